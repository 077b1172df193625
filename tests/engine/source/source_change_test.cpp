// A source that changes on disk after it was added: written over in place,
// replaced under its name, removed or moved away before a run, and cut short
// or removed while a run reads it (as a dropped stick or share leaves it), in
// the three containers that meet an early end each their own way.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "engine/shared/codec_log.h"
#include "engine/source/source.h"
#include "engine/source/source_change.h"
#include "engine/video_converter_thread.h"
#include "fake_ui_loop.h"
#include "fat_volume.h"
#include "tests/engine/conversion_helpers.h"

namespace {

namespace fs = std::filesystem;

std::string FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::set<std::string> FolderNames(const std::string& dir)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
    return names;
}

// Writes bytes into the file at path itself (same inode), as an editor or a
// download that rewrites a file in place does.
void RewriteInPlace(const std::string& path, const std::string& bytes)
{
    const int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
}

// A new file renamed over path, as a copy tool or a camera's sync does.
void ReplaceUnderName(const std::string& path, const std::string& bytes)
{
    const std::string fresh = path + ".new";
    std::ofstream(fresh, std::ios::binary) << bytes;
    fs::rename(fresh, path);
}

// The conversion thread's view of the window: one row, what was described anew.
class OneRowHost : public ConverterHost {
public:
    ConvertJob* job = nullptr;
    std::vector<ConvertJob*> described_again;
    int RowCount() const override { return job ? 1 : 0; }
    bool RowChecked(int) const override { return true; }
    ConvertJob* RowJob(int) const override { return job; }
    void SetRowImage(void*, int) override {}
    void RedrawRow(void*) override {}
    void SourceDescribedAgain(ConvertJob* j) override { described_again.push_back(j); }
    void SetGaugeMaxValue(int) override {}
    void SetGaugeMinValue(int) override {}
    void SetGaugeValue(int) override {}
    void SetGaugeShowPercent(bool) override {}
    void SetGaugeShowProgressText(bool) override {}
    void SetGaugeProgressText(const char*) override {}
    void SetStatusFontColor(int) override {}
    void SetStatusCaption(const char*) override {}
    int ColorToRGB(int color) const override { return color & 0x00FFFFFF; }
};

// Converts the host's row with the real steps, as Convert does.
void ConvertRow(OneRowHost* host)
{
    FakeUiLoop ui;
    bool terminated = false;
    TVideoConverterThread thread(host, &ui, DefaultConversionSteps(), /*create_suspended=*/true);
    thread.SetOnTerminate([&] { terminated = true; });
    thread.Start();
    ui.PumpUntil([&] { return terminated; });
    thread.WaitFor();
}

double SourceSeconds(const ConvertJob* job)
{
    return static_cast<double>(job->input_files[0]->description.duration) / 1e6;
}

// ------------------------------------------------------ before the run

enum class Before { kRewritten, kReplaced, kRemoved, kMoved };

struct BeforeCase {
    const char* what;
    const char* ext;
    Before change;
};

std::ostream& operator<<(std::ostream& os, const BeforeCase& c) { return os << c.what; }

const BeforeCase kBeforeCases[] = {
    {"mp4 written over in place", "mp4", Before::kRewritten},
    {"ts written over in place", "ts", Before::kRewritten},
    {"mkv written over in place", "mkv", Before::kRewritten},
    {"mp4 replaced under its name", "mp4", Before::kReplaced},
    {"ts replaced under its name", "ts", Before::kReplaced},
    {"mkv replaced under its name", "mkv", Before::kReplaced},
    {"mp4 removed", "mp4", Before::kRemoved},
    {"mkv moved to another folder", "mkv", Before::kMoved},
};

class ChangedBeforeTheRunTest : public ::testing::TestWithParam<BeforeCase> {
protected:
    void TearDown() override { DeleteJob(host_.job); }
    ScratchDir dir_;
    OneRowHost host_;
};

// The run converts the file as it is at its start, and the row's job
// describes that file; a file that is gone fails the row with its name, and
// one that was only moved is still the row's film.
TEST_P(ChangedBeforeTheRunTest, TheRunConvertsTheFileAsItIsOrSaysWhyNot)
{
    const BeforeCase& c = GetParam();
    const std::string ext = c.ext;
    const std::string source = dir_.File("clip." + ext), output = dir_.File("film.avi");
    fs::copy_file(MediaPath("changed_before." + ext), source);
    host_.job = JobFor(source, output);
    ConvertJob* job = host_.job;
    ASSERT_NE(job, nullptr);
    job->list_item = job;
    ASSERT_EQ(job->frame_width, 160);
    ASSERT_NEAR(SourceSeconds(job), 4.0, 0.2);

    const std::string after = FileBytes(MediaPath("changed_after." + ext));
    switch (c.change) {
    case Before::kRewritten: RewriteInPlace(source, after); break;
    case Before::kReplaced: ReplaceUnderName(source, after); break;
    case Before::kRemoved: fs::remove(source); break;
    case Before::kMoved: fs::create_directory(dir_.File("away")); fs::rename(source, dir_.File("away/clip." + ext)); break;
    }
    ConvertRow(&host_);
    ASSERT_EQ(job->state, kJobFinished);

    if (c.change == Before::kRemoved) {
        EXPECT_EQ(job->result_code, kResultSourceGone);
        EXPECT_NE(GetRunFailureText(job).find(source), std::string::npos) << GetRunFailureText(job);
        EXPECT_FALSE(fs::exists(output));
        EXPECT_TRUE(host_.described_again.empty());
        return;
    }
    ASSERT_EQ(job->result_code, 0) << GetRunFailureText(job);
    MediaInfo info;
    ReadMedia(output, &info);
    const StreamInfo* video = info.First(AVMEDIA_TYPE_VIDEO);
    const StreamInfo* audio = info.First(AVMEDIA_TYPE_AUDIO);
    ASSERT_NE(video, nullptr);
    ASSERT_NE(audio, nullptr);

    if (c.change == Before::kMoved) {
        // The file the row holds is whole and unchanged: that is its film.
        EXPECT_TRUE(host_.described_again.empty());
        EXPECT_EQ(video->width, 160);
        EXPECT_NEAR(video->duration, 4.0, 0.15);
        EXPECT_NEAR(audio->duration, 4.0, 0.15);
        return;
    }
    // Described anew before the run: the row shows what was converted.
    EXPECT_EQ(host_.described_again, std::vector<ConvertJob*>{job});
    EXPECT_NEAR(SourceSeconds(job), 8.0, 0.2);
    EXPECT_EQ(job->frame_width, 320);
    EXPECT_EQ(job->frame_height, 240);
    EXPECT_EQ(job->audio_channels, 2);
    EXPECT_EQ(video->width, 320);
    EXPECT_EQ(video->height, 240);
    EXPECT_EQ(video->packets, 200);
    EXPECT_NEAR(video->duration, 8.0, 0.15);
    EXPECT_NEAR(audio->duration, 8.0, 0.15);
    EXPECT_EQ(audio->channels, 2);

    // Once described, the file is the job's: the next run finds no change
    // and writes the same film.
    host_.described_again.clear();
    const std::string film = FileBytes(output);
    ConvertRow(&host_);
    EXPECT_EQ(job->result_code, 0) << GetRunFailureText(job);
    EXPECT_TRUE(host_.described_again.empty());
    MediaInfo again;
    ReadMedia(output, &again);
    ASSERT_NE(again.First(AVMEDIA_TYPE_VIDEO), nullptr);
    EXPECT_EQ(again.First(AVMEDIA_TYPE_VIDEO)->packets, 200);
}

INSTANTIATE_TEST_SUITE_P(Sources, ChangedBeforeTheRunTest, ::testing::ValuesIn(kBeforeCases));

// Written over with something that is no film, the source is refused with
// its name; nothing is written.
TEST(SourceChangeTest, AFileThatNoLongerOpensIsRefusedWithItsName)
{
    ScratchDir dir;
    const std::string source = dir.File("clip.mp4");
    fs::copy_file(MediaPath("changed_before.mp4"), source);
    ConvertJob* job = JobFor(source, dir.File("film.avi"));
    ASSERT_NE(job, nullptr);
    RewriteInPlace(source, std::string(5000, 'x'));
    std::string note;
    EXPECT_EQ(DescribeChangedSourceAgain(job, &note), SourceRefresh::kRefused);
    EXPECT_NE(note.find(source), std::string::npos) << note;
    // The job keeps the file it held, still described as it was.
    EXPECT_NEAR(SourceSeconds(job), 4.0, 0.2);
    DeleteJob(job);
}

// Renamed after it was added, on a volume where a rename alone changes the
// file's time (FAT and exFAT through FUSE), or on any volume with its time
// changed after the rename: the file the row holds is still its film, read
// through the descriptor it holds, and converts whole.
class RenamedBeforeTheRunTest : public ::testing::TestWithParam<const char*> {};

TEST_P(RenamedBeforeTheRunTest, TheFileHeldConvertsUnderItsNewName)
{
    const std::string kind = GetParam();
    ScratchDir dir;
    FatVolume volume;
    if (!kind.empty() && !volume.Mount(kind)) GTEST_SKIP() << "no " << kind << " volume can be mounted here";
    const std::string folder = kind.empty() ? dir.Path() : volume.Path();
    const std::string source = folder + "/clip.ts", renamed = folder + "/renamed.ts";
    const std::string output = dir.File("film.avi");
    std::ofstream(source, std::ios::binary) << FileBytes(MediaPath("changed_before.ts"));  // no copy_file on fusefat
    OneRowHost host;
    host.job = JobFor(source, output);
    ConvertJob* job = host.job;
    ASSERT_NE(job, nullptr);
    job->list_item = job;

    fs::rename(source, renamed);
    if (kind.empty()) {
        const timespec later[2] = {{0, UTIME_OMIT}, {job->input_files[0]->stamp.modified.tv_sec + 3600, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, renamed.c_str(), later, 0), 0);
    }
    ConvertRow(&host);
    ASSERT_EQ(job->state, kJobFinished);
    EXPECT_EQ(job->result_code, 0) << GetRunFailureText(job);
    EXPECT_NEAR(SourceSeconds(job), 4.0, 0.2);
    EXPECT_EQ(job->frame_width, 160);
    MediaInfo info;
    ReadMedia(output, &info);
    const StreamInfo* video = info.First(AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->width, 160);
    EXPECT_NEAR(video->duration, 4.0, 0.15);
    DeleteJob(job);
}

INSTANTIATE_TEST_SUITE_P(Volumes, RenamedBeforeTheRunTest, ::testing::Values("", "vfat", "exfat"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                             return std::string(*param.param ? param.param : "plain");
                         });

// ------------------------------------------------------ during the run

// Changes the source file before the run reads its packet number at_poll
// (the packet loop asks about a pause before each packet).
class ChangingControl : public TestControl {
public:
    std::function<void()> change;
    int at_poll = 40;
    bool PauseRequested() const override
    {
        if (++pause_polls_ == at_poll && change) change();
        return false;
    }

private:
    mutable int pause_polls_ = 0;
};

enum class During { kCutShort, kRemoved, kReplaced };

struct DuringCase {
    const char* what;
    const char* ext;
    During change;
};

std::ostream& operator<<(std::ostream& os, const DuringCase& c) { return os << c.what; }

const DuringCase kDuringCases[] = {
    {"mp4 cut short", "mp4", During::kCutShort},
    {"ts cut short", "ts", During::kCutShort},
    {"mkv cut short", "mkv", During::kCutShort},
    {"mkv removed", "mkv", During::kRemoved},
    {"ts replaced under its name", "ts", During::kReplaced},
};

class ChangedDuringTheRunTest : public ::testing::TestWithParam<DuringCase> {};

// Cut short or removed while it converts, the source fails the run with its
// name and the film of the run before stays as it was; a file renamed over
// its name leaves the film it read whole.
TEST_P(ChangedDuringTheRunTest, ARunThatDidNotReadTheWholeFilmFailsAndKeepsTheEarlierOne)
{
    const DuringCase& c = GetParam();
    ScratchDir dir;
    const std::string ext = c.ext;
    const std::string source = dir.File("long." + ext), output = dir.File("film.avi");
    fs::copy_file(MediaPath("cut_short_30s." + ext), source);
    ConvertJob* job = JobFor(source, output);
    ASSERT_NE(job, nullptr);
    ASSERT_EQ(RunJob(job), 0) << GetRunFailureText(job);
    const std::string film = FileBytes(output);
    ASSERT_FALSE(film.empty());

    ChangingControl control;
    const uintmax_t size = fs::file_size(source);
    control.change = [&] {
        switch (c.change) {
        case During::kCutShort: fs::resize_file(source, size / 4); break;
        case During::kRemoved: fs::remove(source); break;
        case During::kReplaced: ReplaceUnderName(source, FileBytes(MediaPath("changed_after." + ext))); break;
        }
    };
    const int code = RunJob(job, &control);
    if (c.change == During::kReplaced) {
        EXPECT_EQ(code, 0) << GetRunFailureText(job);
        MediaInfo info;
        ReadMedia(output, &info);
        ASSERT_NE(info.First(AVMEDIA_TYPE_VIDEO), nullptr);
        EXPECT_NEAR(info.First(AVMEDIA_TYPE_VIDEO)->duration, 30.0, 0.15);
        DeleteJob(job);
        return;
    }
    EXPECT_EQ(code, kResultSourceChanged);
    EXPECT_NE(GetRunFailureText(job).find(source), std::string::npos) << GetRunFailureText(job);
    EXPECT_TRUE(FileBytes(output) == film) << "the earlier film changed";
    std::set<std::string> names{"film.avi"};
    if (c.change == During::kCutShort) names.insert("long." + ext);
    EXPECT_EQ(FolderNames(dir.Path()), names);
    DeleteJob(job);
}

INSTANTIATE_TEST_SUITE_P(Sources, ChangedDuringTheRunTest, ::testing::ValuesIn(kDuringCases));

// A source cut short before its first run, never read whole since it was
// opened, is not converted as though its end were the film's either (a
// headless run has no step that describes it anew).
TEST(SourceChangeTest, ARunOfASourceCutShortSinceItOpenedFails)
{
    for (const char* ext : {"mp4", "ts", "mkv"}) {
        SCOPED_TRACE(ext);
        ScratchDir dir;
        const std::string source = dir.File(std::string("long.") + ext);
        fs::copy_file(MediaPath(std::string("cut_short_30s.") + ext), source);
        ConvertJob* job = JobFor(source, dir.File("film.avi"));
        ASSERT_NE(job, nullptr);
        fs::resize_file(source, fs::file_size(source) / 3);
        EXPECT_EQ(RunJob(job), kResultSourceChanged);
        EXPECT_FALSE(fs::exists(dir.File("film.avi")));
        DeleteJob(job);
    }
}

}  // namespace
