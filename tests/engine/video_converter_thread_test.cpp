#include "engine/video_converter_thread.h"

#include <gtest/gtest.h>
#include <unistd.h>

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/job/codec_options.h"
#include "engine/job/output_profiles.h"
#include "engine/output/output_setup.h"
#include "engine/output/thumbnail.h"
#include "engine/shared/codec_log.h"
#include "engine/source/source.h"
#include "engine/source/source_open.h"
#include "fake_ui_loop.h"
#include "media.h"
#include "tests/engine/conversion_helpers.h"
#include "tests/engine/full_disk.h"

namespace {

// The main window as the conversion thread sees it. Touched only on the test
// thread, which plays the UI thread.
class FakeHost : public ConverterHost {
public:
    struct Row {
        bool checked;
        ConvertJob* job;
    };
    std::vector<Row> rows;
    std::map<void*, std::vector<int>> images;  // row -> every image it was given
    int row_count_calls = 0;
    int max_value = -1, min_value = -1, value = -1;
    bool show_percent = false, show_progress_text = false;
    std::string progress_text = "untouched";
    int status_color = -1;
    std::string status_caption = "untouched";
    std::vector<std::string> captions;
    std::function<void(const std::string&)> on_caption;  // a UI action at a progress report

    int RowCount() const override
    {
        ++const_cast<FakeHost*>(this)->row_count_calls;
        return static_cast<int>(rows.size());
    }
    bool RowChecked(int row) const override { return rows.at(static_cast<size_t>(row)).checked; }
    ConvertJob* RowJob(int row) const override { return rows.at(static_cast<size_t>(row)).job; }
    void SetRowImage(void* row, int image) override { images[row].push_back(image); }
    void RedrawRow(void*) override {}
    void SetGaugeMaxValue(int v) override { max_value = v; }
    void SetGaugeMinValue(int v) override { min_value = v; }
    void SetGaugeValue(int v) override { value = v; }
    void SetGaugeShowPercent(bool on) override { show_percent = on; }
    void SetGaugeShowProgressText(bool on) override { show_progress_text = on; }
    void SetGaugeProgressText(const char* text) override { progress_text = text; }
    void SetStatusFontColor(int color) override { status_color = color; }
    void SetStatusCaption(const char* text) override
    {
        status_caption = text;
        captions.push_back(text);
        if (on_caption) on_caption(text);
    }
    int ColorToRGB(int color) const override { return color < 0 ? 0x00C0C0C0 : color & 0x00FFFFFF; }
};

struct JobDeleter {
    void operator()(ConvertJob* job) const { DeleteJob(job); }
};
using JobPtr = std::unique_ptr<ConvertJob, JobDeleter>;

JobPtr MakeJob(const char* output)
{
    JobPtr job(NewJob());
    JobCopyText(job->output_filename, output);
    job->list_item = job.get();  // the fake's row handle
    return job;
}

// A source record that only reports a duration (microseconds), as opening
// described it.
SourceFile* MakeTimedSource(int64_t duration)
{
    auto* src = new SourceFile{};
    src->ic = avformat_alloc_context();
    src->ic->duration = duration;
    src->description.duration = duration;
    return src;
}

// ---------------------------------------------------------------- progress

class ShowProgressTest : public ::testing::Test {
protected:
    FakeUiLoop ui_;
    FakeHost host_;
    TVideoConverterThread thread_{&host_, &ui_, ConversionSteps{}, /*create_suspended=*/true};
    JobPtr job_ = MakeJob("out.mp4");
};

TEST_F(ShowProgressTest, WithoutAJobOnlyTheGaugeIsReset)
{
    host_.show_percent = true;
    thread_.ShowProgress();
    EXPECT_EQ(host_.max_value, 100);
    EXPECT_EQ(host_.min_value, 0);
    EXPECT_EQ(host_.value, 0);
    EXPECT_FALSE(host_.show_percent);
    EXPECT_EQ(host_.status_caption, "untouched");
    EXPECT_EQ(host_.progress_text, "untouched");
    EXPECT_TRUE(host_.images.empty());
}

TEST_F(ShowProgressTest, AKnownDurationIsThePercentGaugesMaximum)
{
    job_->input_files[0] = MakeTimedSource(125'900'000);  // 125.9 s
    job_->state = kJobConverting;
    job_->seconds_done = 40;
    std::strcpy(thread_.StatusText(), "frame=  100 q=2.0");
    thread_.CurrentJob = job_.get();
    host_.show_progress_text = true;  // as the gauge rests, or after a job without a duration
    thread_.ShowProgress();
    EXPECT_TRUE(host_.show_percent);
    EXPECT_FALSE(host_.show_progress_text) << "a progress text would hide the percentage";
    EXPECT_EQ(host_.max_value, 125);
    EXPECT_EQ(host_.min_value, 0);
    EXPECT_EQ(host_.value, 40);
    EXPECT_EQ(host_.status_color, 0x000000);
    EXPECT_EQ(host_.status_caption, "frame=  100 q=2.0");

    // Never a maximum at or below the minimum, never a value past the maximum.
    SourceFile* src = job_->input_files[0];
    src->description.duration = 400'000;
    job_->seconds_done = 5;
    thread_.ShowProgress();
    EXPECT_EQ(host_.max_value, 1);
    EXPECT_EQ(host_.value, 1);

    // Twelve joined pieces: the demuxer reads the last piece's 8 s, opening
    // measured 96 s; the gauge counts towards the recording's length.
    src->ic->duration = 8'000'000;
    src->description.duration = 96'000'000;
    src->description.length_measured = true;
    job_->seconds_done = 40;
    thread_.ShowProgress();
    EXPECT_EQ(host_.max_value, 96);
    EXPECT_EQ(host_.value, 40);
}

TEST_F(ShowProgressTest, AConvertingRowCyclesThroughEightImagesAFinishedOneShowsTheIdleImage)
{
    job_->state = kJobConverting;
    job_->row_frame = 6;
    thread_.CurrentJob = job_.get();
    for (int i = 0; i < 4; ++i) thread_.ShowProgress();
    job_->state = kJobFinished;
    host_.status_caption = "kept";
    thread_.ShowProgress();
    EXPECT_EQ(host_.images[job_.get()], (std::vector<int>{53, 54, 47, 48, 61}));
    EXPECT_EQ(host_.status_caption, "kept");
}

struct ClockCase {
    int seconds;
    const char* text;
};
std::ostream& operator<<(std::ostream& os, const ClockCase& c) { return os << c.seconds << " s"; }

const ClockCase kClockCases[] = {
    {0, "00:00:00"}, {65, "00:01:05"}, {3725, "01:02:05"}, {359999, "99:59:59"},
};

class ProgressTextTest : public ShowProgressTest, public ::testing::WithParamInterface<ClockCase> {};

TEST_P(ProgressTextTest, AnUnknownDurationShowsTheTimeConvertedAsText)
{
    job_->state = kJobConverting;
    job_->seconds_done = GetParam().seconds;
    thread_.CurrentJob = job_.get();
    thread_.ShowProgress();
    EXPECT_EQ(host_.progress_text, GetParam().text);
    EXPECT_TRUE(host_.show_progress_text);
    EXPECT_FALSE(host_.show_percent);
    EXPECT_EQ(host_.max_value, 100);
    EXPECT_EQ(host_.value, 0);
}

INSTANTIATE_TEST_SUITE_P(Clock, ProgressTextTest, ::testing::ValuesIn(kClockCases));

struct PadCase {
    const char* name;
    int color;  // 0x00BBGGRR
    int y, u, v;
};
std::ostream& operator<<(std::ostream& os, const PadCase& c) { return os << c.name; }

const PadCase kPadCases[] = {
    {"red", 0x0000FF, 76, 85, 255},
    {"blue", 0xFF0000, 29, 255, 107},
    {"black", 0x000000, 0, 128, 128},
    {"white", 0xFFFFFF, 255, 128, 128},
};

class PadColorTest : public ::testing::TestWithParam<PadCase> {};

TEST_P(PadColorTest, FullRangeBt601)
{
    int yuv[3] = {-1, -1, -1};
    PadColorToYuv(GetParam().color, yuv);
    EXPECT_EQ(yuv[0], GetParam().y);
    EXPECT_EQ(yuv[1], GetParam().u);
    EXPECT_EQ(yuv[2], GetParam().v);
}

INSTANTIATE_TEST_SUITE_P(Colours, PadColorTest, ::testing::ValuesIn(kPadCases));

// ---------------------------------------------------------------- runs

// Records what the worker was given; the transcode writes a status line and
// reports progress once, as the real one does.
struct FakeSteps {
    std::vector<std::string> opened;  // output names, in order (worker thread; read after the end)
    std::vector<std::string> transcoded;
    std::function<void(ConvertJob*)> open_output;  // optional extra behaviour
    std::function<void(ConvertJob*, ConversionControl*)> during_transcode;

    ConversionSteps Make()
    {
        ConversionSteps steps;
        steps.open_output = [this](ConvertJob* job) {
            opened.push_back(job->output_filename);
            if (open_output) open_output(job);
        };
        steps.transcode = [this](ConvertJob* job, ConversionControl* control) {
            transcoded.push_back(job->output_filename);
            job->seconds_done = 3;
            job->video_size = 1000;
            std::snprintf(control->StatusText(), control->StatusTextSize(), "converting %s", job->output_filename);
            control->SynchronizeShowProgress();
            if (during_transcode) during_transcode(job, control);
            if (control->StopRequested()) job->result_code = 30;
        };
        steps.pause_wait = [] {};
        return steps;
    }
};

class ConversionRunTest : public ::testing::Test {
protected:
    // Runs a conversion to its end, pumping the UI side.
    void Run(ConversionSteps steps, const std::function<void(TVideoConverterThread&)>& before_start = {})
    {
        bool terminated = false;
        TVideoConverterThread thread(&host_, &ui_, std::move(steps), /*create_suspended=*/true);
        thread_ = &thread;
        thread.SetOnTerminate([&] { terminated = true; });
        if (before_start) before_start(thread);
        thread.Start();
        ui_.PumpUntil([&] { return terminated; });
        thread.WaitFor();
        thread_ = nullptr;
    }

    ConvertJob* AddRow(bool checked, const char* output)
    {
        jobs_.push_back(MakeJob(output));
        host_.rows.push_back({checked, jobs_.back().get()});
        return jobs_.back().get();
    }

    // A checked row converting mpeg4_aac.mp4 with the PSP profile into dir;
    // null when the source does not open.
    ConvertJob* AddPspRow(const std::filesystem::path& dir)
    {
        jobs_.emplace_back(OpenSourceAsJob(nullptr, MediaPath("mpeg4_aac.mp4").c_str()));
        ConvertJob* job = jobs_.back().get();
        if (!job) return nullptr;
        job->list_item = job;
        host_.rows.push_back({true, job});
        ApplyProfileToJob(dir.c_str(), FindProfileByName("PSP Video Format"), job);
        return job;
    }

    FakeUiLoop ui_;
    FakeHost host_;
    FakeSteps steps_;
    std::vector<JobPtr> jobs_;
    TVideoConverterThread* thread_ = nullptr;
};

TEST_F(ConversionRunTest, NoCheckedRowConvertsNothing)
{
    ConvertJob* a = AddRow(false, "a.mp4");
    host_.rows.push_back({true, nullptr});
    Run(steps_.Make());
    EXPECT_TRUE(steps_.opened.empty());
    EXPECT_EQ(a->state, kJobWaiting);
    EXPECT_TRUE(host_.images.empty());
}

TEST_F(ConversionRunTest, ConvertsTheCheckedJobsInOrderPassingOverRowsWithoutAJob)
{
    ConvertJob* a = AddRow(true, "a.mp4");
    AddRow(false, "skipped.mp4");
    host_.rows.push_back({true, nullptr});
    ConvertJob* b = AddRow(true, "b.mp4");
    ConvertJob* c = AddRow(true, "c.mp4");
    a->pad_color = 0x0000FF;
    b->pad_color = -16;  // a system colour: the window's RGB for it
    a->result_code = 99;  // from an earlier run
    a->log_lines->push_back("old line");

    Run(steps_.Make());

    EXPECT_EQ(steps_.transcoded, (std::vector<std::string>{"a.mp4", "b.mp4", "c.mp4"}));
    for (ConvertJob* job : {a, b, c}) {
        SCOPED_TRACE(job->output_filename);
        EXPECT_EQ(job->state, kJobFinished);
        EXPECT_EQ(job->result_code, 0);
        EXPECT_EQ(job->seconds_done, 3);  // what the run wrote reached the job
        EXPECT_EQ(job->video_size, 1000);
        // Converting at preparation and at the progress report; idle when finished
        // and at the finish step's progress display.
        EXPECT_EQ(host_.images[job], (std::vector<int>{47, 48, 61, 61}));
    }
    EXPECT_TRUE(a->log_lines->empty());
    EXPECT_EQ((std::vector<int>{a->pad_color_yuv[0], a->pad_color_yuv[1], a->pad_color_yuv[2]}),
              (std::vector<int>{76, 85, 255}));
    EXPECT_EQ(b->pad_color_yuv[0], (306 * 0xC0 + 601 * 0xC0 + 117 * 0xC0 + 512) >> 10);
    EXPECT_EQ(host_.captions.front(), "");  // preparation shows the empty status line
    EXPECT_NE(std::find(host_.captions.begin(), host_.captions.end(), "converting b.mp4"), host_.captions.end());

    // A second Convert runs every checked row again, converted before or not.
    steps_.transcoded.clear();
    Run(steps_.Make());
    EXPECT_EQ(steps_.transcoded, (std::vector<std::string>{"a.mp4", "b.mp4", "c.mp4"}));
}

TEST_F(ConversionRunTest, AnOutputThatCannotBeOpenedIsFinishedWithItsCodeAndNotTranscoded)
{
    ConvertJob* a = AddRow(true, "");
    ConvertJob* b = AddRow(true, "b.mp4");
    steps_.open_output = [](ConvertJob* job) {
        if (!job->output_filename[0]) job->result_code = 1;
    };
    Run(steps_.Make());
    EXPECT_EQ(steps_.transcoded, (std::vector<std::string>{"b.mp4"}));
    EXPECT_EQ(a->result_code, 1);
    EXPECT_EQ(a->state, kJobFinished);
    EXPECT_EQ(host_.images[a].back(), 61);
    EXPECT_EQ(b->result_code, 0);
}

TEST_F(ConversionRunTest, PauseHoldsBackThePickAndAStopWhilePausedEndsTheRun)
{
    ConvertJob* a = AddRow(true, "a.mp4");
    ConversionSteps steps = steps_.Make();
    int waits = 0;  // worker thread; read after the end
    steps.pause_wait = [&] {
        if (++waits == 3) thread_->StopRequestedFlag = 1;  // Stop pressed while paused
    };
    Run(steps, [](TVideoConverterThread& t) { t.PauseRequestedFlag = 1; });
    EXPECT_EQ(waits, 3);
    EXPECT_EQ(host_.row_count_calls, 0);  // no row was ever examined
    EXPECT_TRUE(steps_.opened.empty());
    EXPECT_EQ(a->state, kJobWaiting);

    // Cleared instead (Convert pressed again), the run goes on.
    steps.pause_wait = [&] { thread_->PauseRequestedFlag = 0; };
    Run(steps, [](TVideoConverterThread& t) { t.PauseRequestedFlag = 1; });
    EXPECT_EQ(a->state, kJobFinished);
}

TEST_F(ConversionRunTest, StopDuringTheSecondJobFinishesItWithCode30AndEndsTheRun)
{
    ConvertJob* a = AddRow(true, "a.mp4");
    ConvertJob* b = AddRow(true, "b.mp4");
    ConvertJob* c = AddRow(true, "c.mp4");
    host_.on_caption = [&](const std::string& caption) {
        if (caption == "converting b.mp4") thread_->StopRequestedFlag = 1;  // the Stop button
    };
    Run(steps_.Make());
    EXPECT_EQ(steps_.transcoded, (std::vector<std::string>{"a.mp4", "b.mp4"}));
    EXPECT_EQ(a->result_code, 0);
    EXPECT_EQ(b->result_code, 30);
    EXPECT_EQ(b->state, kJobFinished);
    EXPECT_EQ(host_.images[b].back(), 61);
    EXPECT_EQ(c->state, kJobWaiting);
}

// Rows inserted or deleted above the converting job while it converts.
struct RowEditCase {
    const char* name;
    bool delete_above;  // otherwise a row is inserted at the top
};
std::ostream& operator<<(std::ostream& os, const RowEditCase& c) { return os << c.name; }

const RowEditCase kRowEditCases[] = {
    {"a row deleted above", true},
    {"a row inserted above", false},
};

class RowEditRunTest : public ConversionRunTest, public ::testing::WithParamInterface<RowEditCase> {};

TEST_P(RowEditRunTest, EveryCheckedJobIsConvertedExactlyOnce)
{
    AddRow(false, "idle.mp4");
    AddRow(true, "a.mp4");
    AddRow(true, "b.mp4");
    AddRow(true, "c.mp4");
    JobPtr inserted = MakeJob("new.mp4");
    host_.on_caption = [&](const std::string& caption) {
        if (caption != "converting a.mp4") return;
        if (GetParam().delete_above)
            host_.rows.erase(host_.rows.begin());
        else
            host_.rows.insert(host_.rows.begin(), {false, inserted.get()});
    };
    Run(steps_.Make());
    EXPECT_EQ(steps_.transcoded, (std::vector<std::string>{"a.mp4", "b.mp4", "c.mp4"}));
}

INSTANTIATE_TEST_SUITE_P(Edits, RowEditRunTest, ::testing::ValuesIn(kRowEditCases));

TEST_F(ConversionRunTest, AJobEditedWhileItConvertsKeepsItsRunsSettingsUntilTheNextConversion)
{
    ConvertJob* a = AddRow(true, "first.mp4");
    JobSetText(&a->title, "old title");
    JobSetText(&a->intra_matrix_text, "8,16,19");
    std::atomic<bool> converting{false}, edited{false};
    std::string seen;  // worker thread; read after the end

    steps_.during_transcode = [&](ConvertJob* run, ConversionControl*) {
        converting = true;
        ui_.Wake();
        // Keep reading the run's settings while the UI thread edits the job.
        while (!edited.load()) {
            seen = std::string(run->title) + "|" + run->rc_eq + "|" + run->intra_matrix_text + "|" +
                   run->output_filename;
        }
        seen = std::string(run->title) + "|" + run->rc_eq + "|" + run->intra_matrix_text + "|" + run->output_filename;
    };

    bool terminated = false;
    TVideoConverterThread thread(&host_, &ui_, steps_.Make(), /*create_suspended=*/true);
    thread.SetOnTerminate([&] { terminated = true; });
    thread.Start();
    ui_.PumpUntil([&] { return converting.load(); });
    // The option pages write into the job while it converts.
    JobSetText(&a->title, "new title");
    JobSetText(&a->rc_eq, "tex");
    JobSetText(&a->intra_matrix_text, nullptr);
    JobCopyText(a->output_filename, "second.mp4");
    edited = true;
    ui_.PumpUntil([&] { return terminated; });
    thread.WaitFor();

    EXPECT_EQ(seen, "old title|tex^qComp|8,16,19|first.mp4");
    EXPECT_EQ(a->state, kJobFinished);
    EXPECT_STREQ(a->title, "new title");

    // The edits take effect at the next conversion.
    steps_.during_transcode = [&](ConvertJob* run, ConversionControl*) {
        seen = std::string(run->title) + "|" + run->rc_eq + "|" + (run->intra_matrix_text ? "matrix" : "none") + "|" +
               run->output_filename;
    };
    Run(steps_.Make());
    EXPECT_EQ(seen, "new title|tex|none|second.mp4");
}

std::string Numbers(int count)
{
    std::string text;
    for (int i = 1; i <= count; ++i) text += (i > 1 ? "," : "") + std::to_string(i % 200 + 1);
    return text;
}

TEST_F(ConversionRunTest, TheRunGetsMatricesFromTheirTextsAndTheAppliedOptionPairs)
{
    ConvertJob* a = AddRow(true, "a.mp4");
    JobSetText(&a->intra_matrix_text, Numbers(64).c_str());
    JobSetText(&a->inter_matrix_text, Numbers(63).c_str());  // one short: no matrix, no message
    a->inter_matrix = static_cast<uint16_t*>(av_mallocz(64 * sizeof(uint16_t)));  // left from an earlier run
    ASSERT_EQ(SetCodecOption(a, "bf", "2"), 0);
    JobSetError(a, "an earlier setter error");

    struct Seen {
        bool intra = false, inter = true;
        int last_intra = 0;
        int64_t max_b_frames = -1;
    } seen;  // worker thread; read after the end
    steps_.during_transcode = [&](ConvertJob* run, ConversionControl*) {
        seen.intra = run->intra_matrix != nullptr;
        seen.inter = run->inter_matrix != nullptr;
        if (run->intra_matrix) seen.last_intra = run->intra_matrix[63];
        av_opt_get_int(run->codec_option_context, "bf", 0, &seen.max_b_frames);
    };
    Run(steps_.Make());

    EXPECT_TRUE(seen.intra);
    EXPECT_EQ(seen.last_intra, 64 % 200 + 1);
    EXPECT_FALSE(seen.inter);
    EXPECT_EQ(a->inter_matrix, nullptr);
    EXPECT_EQ(a->error_flag, 0);  // the failed parse shows nothing
    EXPECT_EQ(seen.max_b_frames, 2);
}

// The real output set-up and transcoder behind the thread.
TEST_F(ConversionRunTest, RealConversionsWithThumbnailAndAnOutputThatCannotBeOpened)
{
    char dir_template[] = "/tmp/kivo-run-XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    const std::filesystem::path dir = dir_template;
    const std::string out_a = (dir / "a.mp4").string(), out_c = (dir / "c.avi").string();

    auto add_source = [&](const char* source, const std::string& output) {
        jobs_.emplace_back(OpenSourceAsJob(nullptr, MediaPath(source).c_str()));
        ConvertJob* job = jobs_.back().get();
        EXPECT_NE(job, nullptr);
        JobCopyText(job->output_filename, output.c_str());
        job->list_item = job;
        host_.rows.push_back({true, job});
        return job;
    };
    ConvertJob* a = add_source("mpeg4_aac.mp4", out_a);
    ConvertJob* b = add_source("mpeg4_aac.mp4", "");  // code 1: no output name
    ConvertJob* c = add_source("red_640x360.mp4", out_c);
    ASSERT_TRUE(a && b && c);
    a->make_thumbnail = 1;
    b->make_thumbnail = 1;

    Run(DefaultConversionSteps());

    EXPECT_EQ(a->result_code, 0) << GetErrorText(a->result_code);
    EXPECT_EQ(b->result_code, kResultEmptyOutputName);
    EXPECT_EQ(c->result_code, 0) << GetErrorText(c->result_code);
    for (ConvertJob* job : {a, b, c}) {
        EXPECT_EQ(job->state, kJobFinished);
        EXPECT_EQ(job->output_file_count, 0);  // closed in the finish step
        EXPECT_EQ(host_.images[job].back(), kRowImageIdle);
    }
    EXPECT_GE(a->seconds_done, 1);  // the progress the run reported reached the job
    EXPECT_GT(a->video_size, 0);
    EXPECT_GT(std::filesystem::file_size(out_a), 0u);
    EXPECT_GT(std::filesystem::file_size(out_c), 0u);
    // The finish step made a.mp4's thumbnail from the written output.
    auto thumbnail = DecodeFirstFrame(160, 120, (dir / "a.thm").c_str(), nullptr);
    ASSERT_TRUE(thumbnail.has_value());
    EXPECT_FALSE(std::filesystem::exists(dir / "c.thm"));
    std::filesystem::remove_all(dir);
}

std::string FileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The names in a folder, sorted.
std::vector<std::string> NamesIn(const std::filesystem::path& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// A PSP job converted again: a run that fails keeps the film and the
// thumbnail of the run before, byte for byte, and leaves nothing else.
TEST_F(ConversionRunTest, AFailedRunKeepsTheEarlierFilmAndItsThumbnail)
{
    char dir_template[] = "/tmp/kivo-run-XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    const std::filesystem::path dir = dir_template;
    ConvertJob* job = AddPspRow(dir);
    ASSERT_NE(job, nullptr);
    ASSERT_EQ(std::filesystem::path(job->output_filename), dir / "mpeg4_aac.mp4");

    Run(DefaultConversionSteps());
    ASSERT_EQ(job->result_code, 0) << GetErrorText(job->result_code);
    const std::string film = FileBytes(dir / "mpeg4_aac.mp4"), thumbnail = FileBytes(dir / "mpeg4_aac.thm");
    ASSERT_FALSE(film.empty());
    ASSERT_FALSE(thumbnail.empty());

    // A picture size the encoder refuses (libx264's refusal of an odd width
    // would do too, but it leaks what it had allocated).
    job->frame_width = job->frame_height = 30000;
    Run(DefaultConversionSteps());
    EXPECT_EQ(job->result_code, kResultEncoderOpen);
    EXPECT_TRUE(FileBytes(dir / "mpeg4_aac.mp4") == film) << "the earlier film changed";
    EXPECT_TRUE(FileBytes(dir / "mpeg4_aac.thm") == thumbnail) << "the earlier thumbnail changed";
    EXPECT_EQ(NamesIn(dir), (std::vector<std::string>{"mpeg4_aac.mp4", "mpeg4_aac.thm"}));
    std::filesystem::remove_all(dir);
}

// A PSP job converted again into a folder with room for the film but not for
// its new thumbnail: the film is in place, the earlier thumbnail stays byte
// for byte and the codec log says why there is no new one.
TEST_F(ConversionRunTest, AThumbnailThatCannotBeWrittenKeepsTheEarlierOneAndSaysWhy)
{
    char dir_template[] = "/tmp/kivo-run-XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    const std::filesystem::path dir = dir_template;
    ConvertJob* job = AddPspRow(dir);
    ASSERT_NE(job, nullptr);
    Run(DefaultConversionSteps());
    ASSERT_EQ(job->result_code, 0) << GetErrorText(job->result_code);
    const std::string thumbnail = FileBytes(dir / "mpeg4_aac.thm");
    ASSERT_FALSE(thumbnail.empty());
    std::filesystem::remove(dir / "mpeg4_aac.mp4");

    // The disk fills once the film is written, before the finish step.
    std::unique_ptr<FullDisk> full;
    ConversionSteps steps = DefaultConversionSteps();
    steps.transcode = [&full](ConvertJob* run, ConversionControl* control) {
        Transcode(run, control);
        full = std::make_unique<FullDisk>(100);
    };
    CodecLogLines().Clear();
    Run(steps);
    full.reset();

    EXPECT_EQ(job->result_code, 0) << GetErrorText(job->result_code);
    EXPECT_GT(std::filesystem::file_size(dir / "mpeg4_aac.mp4"), 0u);
    EXPECT_TRUE(FileBytes(dir / "mpeg4_aac.thm") == thumbnail) << "the earlier thumbnail changed";
    const std::string line = (dir / "mpeg4_aac.thm").string() + ": Could not write the thumbnail (File too large)\n";
    const std::vector<std::string> log = CodecLogLines().Snapshot();
    EXPECT_NE(std::find(log.begin(), log.end(), line), log.end()) << "no line " << line;
    EXPECT_EQ(NamesIn(dir), (std::vector<std::string>{"mpeg4_aac.mp4", "mpeg4_aac.thm"}));
    std::filesystem::remove_all(dir);
}

// Convert pressed again and again on sources that cannot go back to their
// start: the run opens the file again for itself and the job keeps that
// source; every run succeeds with the same film (50 pictures, as the ffmpeg
// tool makes of the 2 s sources).
TEST_F(ConversionRunTest, ConvertingTheSameJobAgainGivesTheSameFilm)
{
    char dir_template[] = "/tmp/kivo-run-XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    const std::filesystem::path dir = dir_template;
    for (const char* source : {"no_seek.h264", "sound_first_no_cues.mkv"}) {
        jobs_.emplace_back(OpenSourceAsJob(nullptr, MediaPath(source).c_str()));
        ConvertJob* job = jobs_.back().get();
        ASSERT_NE(job, nullptr);
        job->list_item = job;
        host_.rows.push_back({true, job});
        ApplyProfileToJob(dir.c_str(), FindProfileByName("iPod MPEG-4 Movie"), job);
    }
    std::vector<std::string> first;
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        Run(DefaultConversionSteps());
        for (size_t i = 0; i < jobs_.size(); ++i) {
            const ConvertJob* job = jobs_[i].get();
            ASSERT_EQ(job->result_code, 0) << job->output_filename << ": " << GetErrorText(job->result_code);
            const int pictures = DecodeAll(job->output_filename, AVMEDIA_TYPE_VIDEO, [](const AVFrame*) {});
            EXPECT_NEAR(pictures, 50, 1) << job->output_filename;
            const int sounds = DecodeAll(job->output_filename, AVMEDIA_TYPE_AUDIO, [](const AVFrame*) {});
            const std::string counts = std::to_string(pictures) + "/" + std::to_string(sounds);
            if (run == 0)
                first.push_back(counts);
            else
                EXPECT_EQ(counts, first[i]) << job->output_filename;
        }
    }
    std::filesystem::remove_all(dir);
}

// Outputs that cannot be written fail with their reason in the codec log
// (the source stays as it was); a missing output folder is made.
TEST_F(ConversionRunTest, AFailedOutputSaysWhyInTheCodecLogAndAMissingFolderIsMade)
{
    char dir_template[] = "/tmp/kivo-run-XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    const std::filesystem::path dir = dir_template;
    const std::filesystem::path source = dir / "source.mp4";
    std::filesystem::copy_file(MediaPath("mpeg4_aac.mp4"), source);
    const std::string source_bytes = FileBytes(source);
    std::ofstream(dir / "taken") << "a file where a folder should be";
    const bool root = geteuid() == 0;  // root writes into a read-only folder
    std::filesystem::create_directory(dir / "locked");
    std::filesystem::permissions(dir / "locked", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);

    struct Case {
        std::filesystem::path output;
        int code;
        std::string reason;
    };
    std::vector<Case> cases = {
        {source, kResultCannotOpenOutput, source.string() + " is the source file itself"},
        // The source of the last row, reached through a link to its folder.
        {dir / "link" / "listed.mp4", kResultCannotOpenOutput,
         (dir / "link" / "listed.mp4").string() + " is the source file of another row"},
        {dir / "taken" / "out.avi", kResultCannotOpenOutput, "Not a directory"},
        {dir / "made" / "deeper" / "out.avi", 0, ""},
        // Refused before converting, not after the whole run.
        {dir / (std::string(300, 'n') + ".avi"), kResultCannotOpenOutput, "File name too long"},
    };
    if (!root) cases.push_back({dir / "locked" / "out.avi", kResultCannotOpenOutput, "Permission denied"});
    for (const Case& c : cases) {
        jobs_.emplace_back(OpenSourceAsJob(nullptr, source.c_str()));
        ConvertJob* job = jobs_.back().get();
        ASSERT_NE(job, nullptr);
        JobCopyText(job->output_filename, c.output.c_str());
        job->list_item = job;
        host_.rows.push_back({true, job});
    }
    std::filesystem::create_directory(dir / "listed");
    std::filesystem::create_directory_symlink(dir / "listed", dir / "link");
    const std::filesystem::path listed = dir / "listed" / "listed.mp4";
    std::filesystem::copy_file(source, listed);
    jobs_.emplace_back(OpenSourceAsJob(nullptr, listed.c_str()));
    ASSERT_NE(jobs_.back(), nullptr);
    JobCopyText(jobs_.back()->output_filename, (dir / "listed.avi").c_str());
    host_.rows.push_back({true, jobs_.back().get()});

    CodecLogLines().Clear();
    Run(DefaultConversionSteps());
    const std::vector<std::string> log = CodecLogLines().Snapshot();

    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.output.string());
        const ConvertJob* job = jobs_[i].get();
        EXPECT_EQ(job->result_code, c.code) << GetErrorText(job->result_code);
        if (c.code == 0) {
            EXPECT_GT(std::filesystem::file_size(c.output), 0u);
            continue;
        }
        const std::string line = c.output.string() + ": Could not open output file. (";
        const bool logged = std::any_of(log.begin(), log.end(), [&](const std::string& l) {
            return l.starts_with(line) && l.find(c.reason) != std::string::npos;
        });
        EXPECT_TRUE(logged) << "no line \"" << line << "..." << c.reason << "\" in the codec log";
        EXPECT_NE(GetRunFailureText(job).find(c.reason), std::string::npos) << GetRunFailureText(job);
    }
    EXPECT_TRUE(FileBytes(source) == source_bytes) << "the source changed";
    EXPECT_TRUE(FileBytes(listed) == source_bytes) << "the listed source changed";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "listed"), {}), 1) << "a file beside it";
    EXPECT_EQ(jobs_.back()->result_code, 0) << GetRunFailureText(jobs_.back().get());
    std::filesystem::remove_all(dir);
}

TEST_F(ConversionRunTest, TheOptionPagesEditAJobWhileTheRealTranscoderConvertsIt)
{
    char dir_template[] = "/tmp/kivo-run-XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    const std::filesystem::path dir = dir_template;
    jobs_.emplace_back(OpenSourceAsJob(nullptr, MediaPath("mpeg4_aac.mp4").c_str()));
    ConvertJob* a = jobs_.back().get();
    ASSERT_NE(a, nullptr);
    host_.rows.push_back({true, a});
    JobCopyText(a->output_filename, (dir / "first.mp4").c_str());
    JobSetText(&a->title, "first");
    JobSetText(&a->intra_matrix_text, Numbers(64).c_str());
    a->make_thumbnail = 1;

    bool terminated = false;
    int edits = 0;
    TVideoConverterThread thread(&host_, &ui_, DefaultConversionSteps(), /*create_suspended=*/true);
    thread.SetOnTerminate([&] { terminated = true; });
    thread.Start();
    // Between the calls it serves, the UI thread rewrites the job's texts
    // while the worker converts (from its preparation to its finish).
    ui_.PumpUntil([&] {
        if (a->state != kJobConverting) return terminated;
        ++edits;
        JobSetText(&a->title, edits % 2 ? "edited" : "edited again");
        JobSetText(&a->rc_eq, edits % 2 ? "tex" : "tex^qComp");
        JobSetText(&a->intra_matrix_text, edits % 2 ? nullptr : Numbers(64).c_str());
        JobSetText(&a->inter_matrix_text, Numbers(64).c_str());
        JobCopyText(a->output_filename, (dir / "second.mp4").c_str());
        return terminated;
    });
    thread.WaitFor();

    EXPECT_EQ(a->result_code, 0) << GetErrorText(a->result_code);
    EXPECT_TRUE(std::filesystem::exists(dir / "first.mp4"));
    EXPECT_FALSE(std::filesystem::exists(dir / "second.mp4"));
    EXPECT_TRUE(std::filesystem::exists(dir / "first.thm"));
    EXPECT_GT(edits, 1);
    std::filesystem::remove_all(dir);
}

TEST_F(ConversionRunTest, WithoutAMainWindowTheBodyReturnsAtOnce)
{
    bool terminated = false;
    TVideoConverterThread thread(nullptr, &ui_, steps_.Make(), /*create_suspended=*/true);
    thread.SetOnTerminate([&] { terminated = true; });
    thread.Start();
    ui_.PumpUntil([&] { return terminated; });
    EXPECT_TRUE(steps_.opened.empty());
}

TEST_F(ConversionRunTest, DestroyingTheThreadWhileItWaitsForTheUiDoesNotDeadlock)
{
    AddRow(true, "a.mp4");
    {
        TVideoConverterThread thread(&host_, &ui_, steps_.Make());
        ui_.WaitForPosted(1);  // the pick waits for the UI, which never serves it
    }
    EXPECT_TRUE(steps_.opened.empty());
}

}  // namespace
