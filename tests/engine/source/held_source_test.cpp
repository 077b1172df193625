// A source is read through the one descriptor it holds: its length measured
// while it is probed, and the file opened again for a run that cannot go
// back to its start, are the file held, never what its name leads to by
// then (another film, or a FIFO that would hold the thread).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>

#include "engine/source/source.h"
#include "media.h"
#include "tests/engine/conversion_helpers.h"
#include "tests/engine/opened_source.h"

namespace {

namespace fs = std::filesystem;

constexpr double kHeldSeconds = 96;  // joined_12x8s_h264.ts: twelve pieces of 8 s

SourcePtr OpenUnprobed(const std::string& path)
{
    SourceFile* src = nullptr;
    return SourcePtr(SourceOpen(&src, path.c_str(), nullptr) < 0 ? nullptr : src);
}

// Runs work on a thread of its own; a FIFO left at name is opened for
// writing if work waits on it, so that the test fails instead of hanging.
int WithoutWaiting(const std::string& name, const std::function<int()>& work)
{
    auto done = std::async(std::launch::async, work);
    if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "waits on what the name leads to";
        const int fd = open(name.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) close(fd);
    }
    return done.get();
}

enum class Over { kFilm, kFifo };

class HeldSourceTest : public ::testing::TestWithParam<Over> {};

TEST_P(HeldSourceTest, TheFileHeldIsMeasuredAndOpenedAgainWhateverItsNameLeadsTo)
{
    ScratchDir dir;
    const std::string name = dir.File("film.ts"), other = dir.File("other.ts");
    fs::copy_file(MediaPath("joined_12x8s_h264.ts"), name);
    SourcePtr src = OpenUnprobed(name);
    ASSERT_TRUE(src);

    // Put over the name between the open and the probe.
    if (GetParam() == Over::kFilm)
        fs::copy_file(MediaPath("joined_8x5s_h264.ts"), other);  // 40 s
    else
        ASSERT_EQ(mkfifo(other.c_str(), 0600), 0);
    fs::rename(other, name);

    ASSERT_GE(WithoutWaiting(name, [&] { return SourceFindStreamInfo(src.get()); }), 0);
    EXPECT_TRUE(src->description.length_measured);
    EXPECT_NEAR(static_cast<double>(src->description.duration) / 1e6, kHeldSeconds, 0.01 * kHeldSeconds);

    SourceFile* fresh = nullptr;
    ASSERT_EQ(WithoutWaiting(name, [&] { return SourceReopen(src.get(), &fresh); }), 0);
    SourcePtr again(fresh);
    EXPECT_EQ(again->description.name, name);
    EXPECT_NEAR(static_cast<double>(again->description.duration) / 1e6, kHeldSeconds, 0.01 * kHeldSeconds);
    EXPECT_EQ(again->stamp.inode, src->stamp.inode);
    EXPECT_TRUE(again->file_key == src->file_key);

    // Each reads at its own place: the one opened again reads from the start
    // however far the first has read.
    AVPacket* pkt = av_packet_alloc();
    for (int i = 0; i < 200; ++i) {
        ASSERT_GE(SourceReadPacket(src.get(), pkt), 0);
        av_packet_unref(pkt);
    }
    ASSERT_GE(SourceReadPacket(again.get(), pkt), 0);
    EXPECT_LE(pkt->pos, 4096);
    av_packet_free(&pkt);
}

INSTANTIATE_TEST_SUITE_P(NameLeadsTo, HeldSourceTest, ::testing::Values(Over::kFilm, Over::kFifo),
                         [](const ::testing::TestParamInfo<Over>& param) {
                             return std::string(param.param == Over::kFilm ? "AnotherFilm" : "AFifo");
                         });

}  // namespace
