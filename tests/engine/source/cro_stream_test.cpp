/*
 * Checks a read-only stream over a file through its COM-style interface. The tests cover reads
 * that stop at the end, three seek origins with refusals that leave the position unchanged, Stat
 * without a name, and interface lookups. Writing, locking and cloning calls must be refused, and
 * reference counting must close the file on the last Release. Only regular files may open, and
 * positions beyond 32 bits must work. The fixture writes a 1000-byte patterned file and opens one
 * stream that TearDown releases.
 */
#include "engine/source/cro_stream.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Counts entries in /proc/self/fd, which include "." and ".." and opendir's own descriptor, so
// only differences between two counts mean anything.
int OpenDescriptorCount()
{
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (::readdir(dir)) ++count;
        ::closedir(dir);
    }
    return count;
}

class CROStreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps the folders of concurrent test runs apart.
        dir_ = ::testing::TempDir() + "kivo_crostream_" + std::to_string(::getpid());
        ::mkdir(dir_.c_str(), 0700);
        path_ = dir_ + "/data.bin";
        // The cast wraps modulo 256, for example i = 40 gives 280 - 256 = 24. Since 7 and 256
        // share no factor, any 256 consecutive bytes differ, so a read from the wrong offset fails
        // memcmp.
        for (int i = 0; i < kSize; ++i) bytes_.push_back(static_cast<uint8_t>(i * 7));
        FILE* f = std::fopen(path_.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes_.data(), 1, bytes_.size(), f);
        std::fclose(f);
        // Created with a reference count of one, which TearDown's Release drops.
        stream_ = new CROStream();
        ASSERT_EQ(stream_->Open(path_.c_str()), S_OK);
    }
    void TearDown() override
    {
        if (stream_) stream_->Release();
        // Unlinks every file any test here may create; names that were never made simply fail to
        // unlink, and rmdir then finds the folder empty.
        for (const char* name : {"/data.bin", "/fifo", "/big.bin"}) ::unlink((dir_ + name).c_str());
        ::rmdir(dir_.c_str());
    }
    // A zero move from the current position reports the position without changing it.
    uint64_t Position()
    {
        uint64_t pos = 0;
        EXPECT_EQ(stream_->Seek(0, STREAM_SEEK_CUR, &pos), S_OK);
        return pos;
    }

    static constexpr int kSize = 1000;
    std::string dir_, path_;
    std::vector<uint8_t> bytes_;
    CROStream* stream_ = nullptr;
};

TEST_F(CROStreamTest, ReadsUpToTheEndAndThenNothing)
{
    std::vector<uint8_t> buf(600);
    ULONG got = 0;
    ASSERT_EQ(stream_->Read(buf.data(), 600, &got), S_OK);
    ASSERT_EQ(got, 600u);
    EXPECT_EQ(std::memcmp(buf.data(), bytes_.data(), 600), 0);
    // A short read at the end still succeeds, and so does reading nothing.
    ASSERT_EQ(stream_->Read(buf.data(), 600, &got), S_OK);
    ASSERT_EQ(got, 400u);
    EXPECT_EQ(std::memcmp(buf.data(), bytes_.data() + 600, 400), 0);
    // At the end, a read still returns S_OK with zero bytes rather than an error.
    ASSERT_EQ(stream_->Read(buf.data(), 600, &got), S_OK);
    EXPECT_EQ(got, 0u);
}

struct SeekCase {
    const char* label;
    int64_t move;
    DWORD origin;
    HRESULT result;
    uint64_t position;  // afterwards; the start position is 100
};
std::ostream& operator<<(std::ostream& os, const SeekCase& c) { return os << c.label; }

// Every case starts at 100. Moving past the end is allowed, with 10 beyond 1000 giving 1010, while
// a refused seek must leave the position at 100.
const SeekCase kSeekCases[] = {
    {"from the start", 10, STREAM_SEEK_SET, S_OK, 10},
    {"forward from here", 5, STREAM_SEEK_CUR, S_OK, 105},
    {"back from here", -100, STREAM_SEEK_CUR, S_OK, 0},
    {"back from the end", -1, STREAM_SEEK_END, S_OK, 999},
    {"past the end", 10, STREAM_SEEK_END, S_OK, 1010},
    {"before the start", -1, STREAM_SEEK_SET, HRESULT_FROM_WIN32(ERROR_NEGATIVE_SEEK), 100},
    {"before the start from here", -101, STREAM_SEEK_CUR, HRESULT_FROM_WIN32(ERROR_NEGATIVE_SEEK), 100},
    {"unknown origin", 0, 3, E_INVALIDARG, 100},
};

class CROStreamSeekTest : public CROStreamTest, public ::testing::WithParamInterface<SeekCase> {};

TEST_P(CROStreamSeekTest, MovesThePositionOrLeavesIt)
{
    const SeekCase& c = GetParam();
    ASSERT_EQ(stream_->Seek(100, STREAM_SEEK_SET, nullptr), S_OK);
    // Prefilled, and checked only on success, since a refusal need not write it.
    uint64_t reported = 12345;
    EXPECT_EQ(stream_->Seek(c.move, c.origin, &reported), c.result);
    if (c.result == S_OK) {
        EXPECT_EQ(reported, c.position);
    }
    EXPECT_EQ(Position(), c.position);
}

INSTANTIATE_TEST_SUITE_P(Cases, CROStreamSeekTest, ::testing::ValuesIn(kSeekCases));

TEST_F(CROStreamTest, SeekWithoutOutPointerMovesAndReadsFromThere)
{
    ASSERT_EQ(stream_->Seek(-3, STREAM_SEEK_END, nullptr), S_OK);
    uint8_t buf[8];
    ULONG got = 0;
    ASSERT_EQ(stream_->Read(buf, sizeof(buf), &got), S_OK);
    ASSERT_EQ(got, 3u);
    EXPECT_EQ(std::memcmp(buf, bytes_.data() + 997, 3), 0);
}

TEST_F(CROStreamTest, StatNeedsTheNoNameFlagAndGivesTypeAndSizeOnly)
{
    STATSTG st;
    // Filled with 0xAB so any field Stat leaves unset fails the zero and null checks below.
    std::memset(&st, 0xAB, sizeof(st));
    // The default flag asks for a name, which this stream refuses to give.
    EXPECT_EQ(stream_->Stat(&st, STATFLAG_DEFAULT), E_INVALIDARG);
    EXPECT_EQ(stream_->Stat(nullptr, STATFLAG_NONAME), E_INVALIDARG);
    ASSERT_EQ(stream_->Stat(&st, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(st.type, STGTY_STREAM);
    EXPECT_EQ(st.cbSize, static_cast<uint64_t>(kSize));
    EXPECT_EQ(st.pwcsName, nullptr);
    EXPECT_EQ(st.mtime.dwLowDateTime, 0u);
    EXPECT_EQ(st.grfMode, 0u);
    EXPECT_EQ(st.clsid, GUID{});
}

TEST_F(CROStreamTest, OffersIStreamAndIUnknownOnly)
{
    void* object = nullptr;
    ASSERT_EQ(stream_->QueryInterface(IID_IStream, &object), S_OK);
    EXPECT_EQ(object, static_cast<IStream*>(stream_));
    ASSERT_EQ(stream_->QueryInterface(IID_IUnknown, &object), S_OK);
    EXPECT_EQ(object, static_cast<IStream*>(stream_));
    // Both lookups took a reference: two more Releases leave the creator's.
    EXPECT_EQ(stream_->Release(), 2u);
    EXPECT_EQ(stream_->Release(), 1u);
    // Made non-null so the check below shows that a failed lookup clears the out pointer.
    object = &object;
    // Refused even though IStream derives from ISequentialStream.
    EXPECT_EQ(stream_->QueryInterface(IID_ISequentialStream, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
}

TEST_F(CROStreamTest, RefusesEveryWritingLockingAndCloningCall)
{
    uint8_t byte = 1;
    ULONG n = 0;
    uint64_t a = 0, b = 0;
    IStream* clone = nullptr;
    EXPECT_EQ(stream_->Write(&byte, 1, &n), E_NOTIMPL);
    EXPECT_EQ(stream_->SetSize(0), E_NOTIMPL);
    EXPECT_EQ(stream_->CopyTo(stream_, 1, &a, &b), E_NOTIMPL);
    EXPECT_EQ(stream_->Commit(0), E_NOTIMPL);
    EXPECT_EQ(stream_->Revert(), E_NOTIMPL);
    EXPECT_EQ(stream_->LockRegion(0, 1, 0), E_NOTIMPL);
    EXPECT_EQ(stream_->UnlockRegion(0, 1, 0), E_NOTIMPL);
    EXPECT_EQ(stream_->Clone(&clone), E_NOTIMPL);
    STATSTG st{};
    ASSERT_EQ(stream_->Stat(&st, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(st.cbSize, static_cast<uint64_t>(kSize));  // the file is untouched
}

TEST_F(CROStreamTest, LastReleaseClosesTheFile)
{
    // Read before the new stream opens, so the counts below attribute exactly one descriptor to
    // it.
    const int before = OpenDescriptorCount();
    auto* other = new CROStream();
    ASSERT_EQ(other->Open(path_.c_str()), S_OK);
    EXPECT_EQ(OpenDescriptorCount(), before + 1);
    other->AddRef();
    // Dropping the AddRef leaves one reference, and the descriptor stays open until that reference
    // goes too.
    EXPECT_EQ(other->Release(), 1u);
    EXPECT_EQ(OpenDescriptorCount(), before + 1);
    EXPECT_EQ(other->Release(), 0u);
    EXPECT_EQ(OpenDescriptorCount(), before);
}

TEST_F(CROStreamTest, OnlyExistingRegularFilesOpen)
{
    const int before = OpenDescriptorCount();
    struct Refusal {
        std::string path;
        HRESULT result;
    };
    ASSERT_EQ(::mkfifo((dir_ + "/fifo").c_str(), 0600), 0);
    const Refusal refusals[] = {
        {dir_ + "/missing.bin", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
        {dir_, E_FAIL},            // a folder
        {dir_ + "/fifo", E_FAIL},  // would block a reader waiting for a writer
        {"/dev/null", E_FAIL},     // a device
    };
    for (const Refusal& r : refusals) {
        auto* s = new CROStream();
        // A missing file gives the file-not-found code, and anything that exists but is not a
        // regular file gives E_FAIL.
        EXPECT_EQ(s->Open(r.path.c_str()), r.result) << r.path;
        EXPECT_FALSE(s->HasFile()) << r.path;
        uint8_t buf[4];
        // Prefilled with 7 so the check shows a failed read writes zero.
        ULONG got = 7;
        EXPECT_LT(s->Read(buf, sizeof(buf), &got), 0) << r.path;
        EXPECT_EQ(got, 0u);
        s->Release();
    }
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), static_cast<HRESULT>(0x80070002u));
    // Failed opens must not leave a descriptor behind.
    EXPECT_EQ(OpenDescriptorCount(), before);
}

TEST_F(CROStreamTest, PositionsAndSizesBeyondFourGigabytes)
{
    // A sparse 5 GB file with a marker in its last bytes.
    const std::string big = dir_ + "/big.bin";
    // 5 * 2^30 = 5368709120 bytes, past 2^32. Writing only the last four bytes leaves the rest of
    // the file sparse.
    constexpr int64_t kBig = 5LL * 1024 * 1024 * 1024;
    const int fd = ::open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const char marker[] = "END!";
    ASSERT_EQ(::pwrite(fd, marker, 4, kBig - 4), 4);
    ::close(fd);

    auto* s = new CROStream();
    ASSERT_EQ(s->Open(big.c_str()), S_OK);
    STATSTG st{};
    ASSERT_EQ(s->Stat(&st, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(st.cbSize, static_cast<uint64_t>(kBig));
    uint64_t pos = 0;
    ASSERT_EQ(s->Seek(-4, STREAM_SEEK_END, &pos), S_OK);
    EXPECT_EQ(pos, static_cast<uint64_t>(kBig - 4));
    char buf[4];
    ULONG got = 0;
    ASSERT_EQ(s->Read(buf, 4, &got), S_OK);
    ASSERT_EQ(got, 4u);
    EXPECT_EQ(std::memcmp(buf, marker, 4), 0);
    // A distance whose low 32 bits alone would point elsewhere.
    ASSERT_EQ(s->Seek(kBig - 4, STREAM_SEEK_SET, &pos), S_OK);
    EXPECT_EQ(pos, static_cast<uint64_t>(kBig - 4));
    // Moving back kBig - 8 from kBig - 4 lands at 4, which also checks a negative 64-bit
    // current-relative move.
    ASSERT_EQ(s->Seek(-(kBig - 8), STREAM_SEEK_CUR, &pos), S_OK);
    EXPECT_EQ(pos, 4u);
    s->Release();
}

}  // namespace
