#include "psp/file_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>

namespace {

using Clock = std::chrono::steady_clock;

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { Reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void Set(int fd)
    {
        Reset();
        fd_ = fd;
    }
    void Reset()
    {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }
    // Closes now and reports a delayed write error.
    bool Close()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || close(fd) == 0;
    }

private:
    int fd_;
};

std::string Reason(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// A new file beside target, created exclusively: ".<name>.part-XXXXXX".
int CreateTempBeside(const std::string& target, std::string* temp_path)
{
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    std::random_device seed;
    std::mt19937 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%06x", static_cast<unsigned>(random() & 0xFFFFFF));
        *temp_path = folder + "." + name + ".part-" + suffix;
        const int fd = open(temp_path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

class ProgressReporter {
public:
    ProgressReporter(const CopyProgressRoutine& routine, uint64_t total) : routine_(routine), total_(total) {}
    void Report(uint64_t copied, bool force)
    {
        if (!routine_) return;
        const Clock::time_point now = Clock::now();
        if (!force && now - last_ < kProgressInterval) return;
        last_ = now;
        routine_(total_, copied);
    }

private:
    const CopyProgressRoutine& routine_;
    uint64_t total_;
    Clock::time_point last_{};
};

// Writes the data back to the disk as it goes, one window behind the copy:
// progress then tells what has reached the device rather than the page
// cache (a memory stick takes long to take what the cache took at once),
// Cancel works all along, and the closing sync has little left to do.
class Writeback {
public:
    explicit Writeback(int fd) : fd_(fd) {}
    void Copied(uint64_t copied)
    {
        if (!enabled_ || copied < started_ + kWritebackWindow) return;
        // Start writing the new window, then wait for the one before it.
        if (sync_file_range(fd_, static_cast<off64_t>(started_), static_cast<off64_t>(copied - started_),
                            SYNC_FILE_RANGE_WRITE) != 0) {
            enabled_ = false;  // not offered here: the closing sync does it all
            return;
        }
        if (started_ > waited_)
            sync_file_range(fd_, static_cast<off64_t>(waited_), static_cast<off64_t>(started_ - waited_),
                            SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
        waited_ = started_;
        started_ = copied;
    }

private:
    static constexpr uint64_t kWritebackWindow = 2u << 20;
    int fd_;
    bool enabled_ = true;
    uint64_t started_ = 0;  // bytes before this have been handed to the disk
    uint64_t waited_ = 0;   // bytes before this are on the disk
};

// Moves the data; returns kCopied at the end of the source.
CopyResult CopyData(int in, int out, const std::atomic<uint8_t>& cancel, ProgressReporter& reporter,
                    std::string* error)
{
    Writeback writeback(out);
    uint64_t copied = 0;
    bool kernel_copy = true;
    std::unique_ptr<char[]> buffer;
    for (;;) {
        if (cancel.load(std::memory_order_relaxed)) return CopyResult::kCancelled;
        ssize_t n = -1;
        if (kernel_copy) {
            loff_t in_offset = static_cast<loff_t>(copied);
            loff_t out_offset = static_cast<loff_t>(copied);
            n = copy_file_range(in, &in_offset, out, &out_offset, kCopyChunkBytes, 0);
            if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
                          errno == EBADF || errno == EPERM)) {
                // Not between these two files (other file systems, special
                // files): move the bytes ourselves from here on.
                kernel_copy = false;
                continue;
            }
        } else {
            if (!buffer) buffer.reset(new char[kCopyChunkBytes]);
            n = pread(in, buffer.get(), kCopyChunkBytes, static_cast<off_t>(copied));
            if (n > 0) {
                ssize_t written = 0;
                while (written < n) {
                    const ssize_t w = pwrite(out, buffer.get() + written, static_cast<size_t>(n - written),
                                             static_cast<off_t>(copied + written));
                    if (w < 0 && errno == EINTR) continue;
                    if (w <= 0) {
                        if (error) *error = Reason("write");
                        return CopyResult::kFailed;
                    }
                    written += w;
                }
            }
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            if (error) *error = Reason("copy");
            return CopyResult::kFailed;
        }
        if (n == 0) break;
        copied += static_cast<uint64_t>(n);
        writeback.Copied(copied);
        reporter.Report(copied, false);
    }
    reporter.Report(copied, true);
    return CopyResult::kCopied;
}

}  // namespace

CopyResult CopyFileWithProgress(const std::string& source, const std::string& target, CopyTargetMode mode,
                                const std::atomic<uint8_t>& cancel, const CopyProgressRoutine& progress,
                                std::string* error)
{
    if (cancel.load()) return CopyResult::kCancelled;

    Fd in(open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) {
        if (error) *error = Reason("open source");
        return CopyResult::kFailed;
    }
    struct stat info;
    if (fstat(in.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        if (error) *error = "source is not a regular file";
        return CopyResult::kFailed;
    }

    // The file being written, removed unless the copy completes.
    std::string written_path;
    Fd out;
    if (mode == CopyTargetMode::kNewFile) {
        out.Set(open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        written_path = target;
    } else {
        struct stat existing;
        if (stat(target.c_str(), &existing) == 0 && existing.st_dev == info.st_dev && existing.st_ino == info.st_ino) {
            if (error) *error = "source and target are the same file";
            return CopyResult::kFailed;
        }
        out.Set(CreateTempBeside(target, &written_path));
    }
    if (out.get() < 0) {
        if (error) *error = Reason("create target");
        return CopyResult::kFailed;
    }

    ProgressReporter reporter(progress, static_cast<uint64_t>(info.st_size));
    reporter.Report(0, true);
    CopyResult result = CopyData(in.get(), out.get(), cancel, reporter, error);
    if (result == CopyResult::kCopied && fsync(out.get()) != 0) {
        if (error) *error = Reason("sync");
        result = CopyResult::kFailed;
    }
    if (!out.Close() && result == CopyResult::kCopied) {
        if (error) *error = Reason("close");
        result = CopyResult::kFailed;
    }
    if (result == CopyResult::kCopied && mode == CopyTargetMode::kReplace &&
        rename(written_path.c_str(), target.c_str()) != 0) {
        if (error) *error = Reason("rename");
        result = CopyResult::kFailed;
    }
    if (result != CopyResult::kCopied) {
        unlink(written_path.c_str());
        return result;
    }
    // The new name itself is on disk once its folder is synced.
    Fd folder(open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0) fsync(folder.get());
    return CopyResult::kCopied;
}
