// A source written to while a run reads it fails the run however the run
// ends: at a duration, size or frame limit, or by Stop, as at the source's
// end. Unchanged, the same runs succeed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>

#include "engine/output/output_setup.h"
#include "engine/transcode/progress.h"
#include "tests/engine/conversion_helpers.h"

namespace {

namespace fs = std::filesystem;

std::string FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes the film into the file itself (same inode, new time), as a program
// that rewrites a file in place does, before the run reads its packet number
// at_poll (the packet loop asks about a pause before each packet). Stops the
// run at stop_at_poll when that is set.
class RewritingControl : public TestControl {
public:
    std::string path;
    std::string film;
    int at_poll = 30;
    int stop_at_poll = -1;
    bool rewrite = true;

    bool PauseRequested() const override
    {
        if (++pause_polls_ == at_poll && rewrite) {
            const int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
            EXPECT_GE(fd, 0);
            if (fd >= 0) {
                EXPECT_EQ(write(fd, film.data(), film.size()), static_cast<ssize_t>(film.size()));
                close(fd);
            }
        }
        return false;
    }
    bool StopRequested() const override { return stop_at_poll >= 0 && pause_polls_ >= stop_at_poll; }

private:
    mutable int pause_polls_ = 0;
};

struct EndCase {
    const char* name;
    std::function<void(ConvertJob*)> limit;  // sets the limit; none for Stop
    int stop_at_poll;
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

// A 30 s film of 160x120 at 25 fps: each limit ends the run within its
// first seconds, long before the source's end.
const EndCase kEndCases[] = {
    {"duration", [](ConvertJob* job) { job->recording_time = 3 * 1000000LL; }, -1},
    {"frames", [](ConvertJob* job) { job->max_frames[0] = 60; }, -1},
    {"size", [](ConvertJob* job) { job->limit_filesize = 40; }, -1},
    {"stop", [](ConvertJob*) {}, 200},
};

class ChangeAtRunEndTest : public ::testing::TestWithParam<EndCase> {};

TEST_P(ChangeAtRunEndTest, ARunEndedBeforeTheSourcesEndFailsWhenTheSourceWasWrittenTo)
{
    const EndCase& c = GetParam();
    ScratchDir dir;
    const std::string source = dir.File("film.mkv"), output = dir.File("out.avi");
    fs::copy_file(MediaPath("cut_short_30s.mkv"), source);
    ConvertJob* job = JobFor(source, output);
    ASSERT_NE(job, nullptr);
    c.limit(job);

    // The same film again: what the run reads cannot tell, only the file's
    // stamp can. Another film's bytes past the reader would end the run at
    // once, where the check at the source's end already sees the change.
    const std::string film = FileBytes(source);
    auto control_for = [&](bool rewrite) {
        auto control = std::make_unique<RewritingControl>();
        control->path = source;
        control->film = film;
        control->rewrite = rewrite;
        control->stop_at_poll = c.stop_at_poll;
        return control;
    };

    // Unchanged, the run ends at its limit (or Stop) with its output.
    EXPECT_EQ(RunJob(job, control_for(false).get()), c.stop_at_poll >= 0 ? kResultCancelled : kResultOk)
        << GetRunFailureText(job);
    ASSERT_TRUE(fs::exists(output));
    EXPECT_LT(job->seconds_done, 20) << "the run was not ended early";

    // Written to during the run: the run fails, naming the file, and leaves
    // no partial output behind.
    fs::remove(output);
    EXPECT_EQ(RunJob(job, control_for(true).get()), kResultSourceChanged);
    EXPECT_NE(GetRunFailureText(job).find(source), std::string::npos) << GetRunFailureText(job);
    EXPECT_FALSE(fs::exists(output));
    DeleteJob(job);
}

INSTANTIATE_TEST_SUITE_P(Ends, ChangeAtRunEndTest, ::testing::ValuesIn(kEndCases),
                         [](const ::testing::TestParamInfo<EndCase>& c) { return c.param.name; });

}  // namespace
