// What the window shows of a converting job's source while the run reads it:
// a transport stream whose sound moves to a new PID at the joins, so the
// run's demuxer adds streams to its own table (and moves that table) while
// the window rewrites the row, shows the summary and paints the status cell
// over and over. Run under ThreadSanitizer this catches any read of the run's
// format context from the window's thread.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <string>

#include "engine/conversion_helpers.h"
#include "engine/job/job.h"
#include "engine/job/output_profiles.h"
#include "engine/output/output_setup.h"
#include "engine/video_converter_thread.h"
#include "form_fixture.h"
#include "mainwindow/job_row_texts.h"
#include "mainwindow/source_summary.h"
#include "mainwindow/widgets/status_cell.h"

namespace {

constexpr qint64 kRunWaitMs = 240000;

std::string SummaryText(const ConvertJob* job)
{
    std::string text;
    for (const SummaryLine& line : MakeSourceSummary(job)) text += line.text + "\n";
    return text;
}

std::string RowText(const ConvertJob* job)
{
    const JobRowTexts t = MakeJobRowTexts(job);
    return t.name.value_or("-") + " | " + t.type.value_or("-") + " | " + t.duration.value_or("-") + " | " +
           t.size.value_or("-") + " | " + t.target + " | " + t.output_file;
}

int Pictures(const std::string& path)
{
    return DecodeAll(path, AVMEDIA_TYPE_VIDEO, [](const AVFrame*) {});
}

TEST(SourceTextsDuringRunTest, TheWindowShowsTheSourceAsOpenedWhileTheRunMeetsNewStreams)
{
    QTemporaryDir dir;
    TestVideoForm form;
    form.dialog_files = {Media("sound_new_pids.ts")};
    form.NewBtnClick();
    ASSERT_EQ(form.JobRowCount(), 1);
    ConvertJob* job = form.JobOfRow(form.JobRow(0));
    ApplyProfileToJob(QFile::encodeName(dir.path()).constData(), FindProfileByName("iPod MPEG-4 Movie"), job);
    form.UpdateJobRow(job);
    const std::string output = job->output_filename;

    // Opening finds the pictures and the first piece's sound only, and
    // measures the length of the four 4 s pieces (their timestamps restart).
    const std::string summary = SummaryText(job);
    const std::string row = RowText(job);
    EXPECT_NE(summary.find("\nAudio:\n"), std::string::npos) << summary;
    EXPECT_EQ(summary.find("\nAudio 1:\n"), std::string::npos) << summary;
    EXPECT_EQ(row, MediaPath("sound_new_pids.ts") + " | mpegts | 00:00:16.0 | 160x120 | iPod MPEG-4 Movie | " + output);

    form.ConvertBtnClick();
    ASSERT_NE(form.ConverterThread(), nullptr);
    int rounds = 0, changed = 0;
    QElapsedTimer clock;
    clock.start();
    while (form.ConverterThread() && clock.elapsed() < kRunWaitMs) {
        if (SummaryText(job) != summary || RowText(job) != row) ++changed;
        // Selecting the row shows its summary; the row is rewritten as a
        // profile change or an edit of its output name does; the status
        // cell is painted.
        form.VideoListView->clearSelection();
        form.JobRow(0)->setSelected(true);
        form.UpdateJobRow(job);
        MakeStatusCell(job);
        form.VideoPopupMenuPopup();
        QCoreApplication::processEvents();
        ++rounds;
    }
    ASSERT_EQ(form.ConverterThread(), nullptr) << "the run did not end";
    EXPECT_GT(rounds, 0);
    EXPECT_EQ(changed, 0) << "of " << rounds;
    ASSERT_EQ(job->state, kJobFinished);
    ASSERT_EQ(job->result_code, 0) << GetErrorText(job->result_code);

    // The source still reads as it was opened.
    EXPECT_EQ(SummaryText(job), summary);
    EXPECT_EQ(RowText(job), row);

    // The film of all four pieces, as the tool's conversion of it.
    const std::string reference = MediaPath("sound_new_pids.ref.mp4");
    MediaInfo ours, tool;
    ReadMedia(output, &ours);
    ReadMedia(reference, &tool);
    const StreamInfo* got = ours.First(AVMEDIA_TYPE_VIDEO);
    const StreamInfo* want = tool.First(AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(got, nullptr);
    ASSERT_NE(want, nullptr);
    EXPECT_EQ(got->width, want->width);
    EXPECT_EQ(got->height, want->height);
    EXPECT_NEAR(got->duration, want->duration, 0.3);
    // The first piece's sound reaches past its pictures, and the next piece
    // starts after it (the tool lays it under the next piece): one picture
    // more may hold over that.
    EXPECT_GE(Pictures(output), Pictures(reference));
    EXPECT_LE(Pictures(output), Pictures(reference) + 2);
    EXPECT_NE(ours.First(AVMEDIA_TYPE_AUDIO), nullptr);
}

}  // namespace
