/*
 * Finds, names and deletes the video files the PSP window shows, calling POSIX directly.
 * ListVideoPaths runs FindFilesWithExtension once per extension; that function walks a folder with
 * ForEachEntry and keeps regular files, and ListVideoPaths then drops the names IsUsersVideoName
 * rejects. The file checks here use lstat, so a symbolic link is judged as a link, not by its
 * target.
 */
#include "psp/psp_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/output/thumbnail.h"
#include "engine/output/working_file.h"

namespace {

bool IsRegularFile(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool EndsWithNoCase(const char* name, const char* ending)
{
    const size_t n = std::strlen(name);
    const size_t e = std::strlen(ending);
    // The strict n > e keeps out a name that is only the ending, such as ".mp4".
    return n > e && strcasecmp(name + n - e, ending) == 0;
}

template <typename Visit>
void ForEachEntry(const std::string& folder, Visit visit)
{
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        visit(entry->d_name);
    }
    closedir(dir);
}

}  // namespace

std::string FolderWithSlash(const std::string& folder)
{
    if (!folder.empty() && folder.back() == '/') return folder;
    return folder + "/";
}

std::vector<std::string> FindFilesWithExtension(const std::string& folder, const char* extension)
{
    std::vector<std::string> paths;
    if (folder.empty()) return paths;
    const std::string prefix = FolderWithSlash(folder);
    ForEachEntry(folder, [&](const char* name) {
        if (!EndsWithNoCase(name, extension)) return;
        std::string path = prefix + name;
        if (IsRegularFile(path)) paths.push_back(std::move(path));
    });
    return paths;
}

bool IsUsersVideoName(const std::string& path)
{
    const std::string name = ShownVideoName(path);
    // A conversion's or thumbnail's working file is half written whatever
    // its name says; any other hidden file the user (or another system, as
    // the "._" files on memory sticks) keeps out of sight.
    return !name.empty() && name[0] != '.' && !IsWorkingFileName(name);
}

std::vector<std::string> ListVideoPaths(const std::string& folder)
{
    std::vector<std::string> paths;
    // There is one pass per extension, so every ".mp4" path comes before any ".psp" path.
    for (const char* extension : {".mp4", ".psp"})
        for (std::string& path : FindFilesWithExtension(folder, extension))
            if (IsUsersVideoName(path)) paths.push_back(std::move(path));
    return paths;
}

std::optional<std::string> NextFreePspName(const std::string& folder)
{
    const std::string prefix = FolderWithSlash(folder);
    for (int n = 1; n <= kPspMaxNameNumber; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "M4V%05d.MP4", n);
        std::string candidate = prefix + name;
        struct stat info;
        // Only a missing name (ENOENT) is free. Any other lstat error, such as no permission,
        // counts the name as taken and the next number is tried. For example, n = 7 gives
        // "M4V00007.MP4".
        if (lstat(candidate.c_str(), &info) != 0 && errno == ENOENT) return candidate;
    }
    return std::nullopt;
}

std::string ThumbnailBeside(const std::string& video_path)
{
    const std::string exact = ThmThumbnailName(video_path.c_str());
    if (exact.empty()) return {};
    // The case-blind scan below finds, for example, "M4V00001.THM" when the derived name ends in
    // ".thm"; the first match in directory order wins.
    if (IsRegularFile(exact)) return exact;
    const size_t slash = exact.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : exact.substr(0, slash);
    const std::string wanted = slash == std::string::npos ? exact : exact.substr(slash + 1);
    std::string found;
    ForEachEntry(folder, [&](const char* name) {
        if (!found.empty() || strcasecmp(name, wanted.c_str()) != 0) return;
        const std::string path = FolderWithSlash(folder) + name;
        if (IsRegularFile(path)) found = path;
    });
    return found;
}

std::string ShownVideoName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string LengthText(unsigned seconds)
{
    if (seconds == 0) return "Length: N/A";
    char text[64];
    // 3725 seconds gives "Length: 01:02:05". Hours are not capped, so 360000 seconds prints
    // "100:00:00".
    std::snprintf(text, sizeof text, "Length: %02u:%02u:%02u", seconds / 3600, (seconds / 60) % 60, seconds % 60);
    return text;
}

bool EnsureFolder(const std::string& path)
{
    struct stat info;
    if (lstat(path.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
    if (errno != ENOENT) return false;
    // When mkdir fails, a second lstat still accepts a folder that appeared under the name in the
    // meantime.
    return mkdir(path.c_str(), 0755) == 0 || (lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode));
}

bool DeleteVideoFile(const std::string& path)
{
    // Clear the write protection first, as the device's own file system
    // marks read-only files that way; never through a link.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // O_NONBLOCK keeps open from waiting when the name is a FIFO. O_NOFOLLOW makes open fail on a
    // link, which leaves the mode untouched.
    if (fd >= 0) {
        struct stat info;
        // Only a regular file that lacks the owner's write bit is changed: 07777 keeps the
        // permission bits and S_IWUSR is added.
        if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && !(info.st_mode & S_IWUSR))
            fchmod(fd, (info.st_mode & 07777) | S_IWUSR);
        close(fd);
    }
    // The result comes from unlink alone, whether or not open and fchmod worked; for a link, the
    // link itself is removed.
    return unlink(path.c_str()) == 0;
}
