/*
 * Tests the Status column of the job list and the Convert, Pause and Stop button rule.
 * MakeStatusCell turns a job into one of three cells: the default drawing for no job or a waiting
 * one, a coloured result text for a finished job, or a gauge for a converting one. A form fixture
 * then paints finished rows and checks their colours in the grabbed image. A table checks
 * ComputeConvertButtonStates for each combination of thread, pause and stop request.
 */
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QImage>
#include <QTest>
#include <ostream>

#include "../form_fixture.h"
#include "engine/job/job.h"
#include "engine/source/source.h"
#include "engine/source/source_open.h"
#include "mainwindow/convert_button_states.h"
#include "mainwindow/skins/readable_colors.h"
#include "mainwindow/widgets/job_columns.h"
#include "mainwindow/widgets/status_cell.h"

namespace {

// --- what the Status cell shows

TEST(StatusCellTest, WaitingJobAndNoJobDrawTheDefaultWay)
{
    // Both a null job and a freshly made job use the default drawing.
    EXPECT_EQ(MakeStatusCell(nullptr).kind, StatusCell::kDefault);
    ConvertJob* job = NewJob();
    EXPECT_EQ(MakeStatusCell(job).kind, StatusCell::kDefault);
    DeleteJob(job);
}

struct ResultCase {
    int result_code;
    const char* text;
    Qt::GlobalColor color;
};

std::ostream& operator<<(std::ostream& os, const ResultCase& c) { return os << c.result_code; }

// Code 0 shows "Success" in blue. Codes 7 and 30 both show "Fail" in red.
const ResultCase kResultCases[] = {
    {0, "Success", Qt::blue},
    {7, "Fail", Qt::red},
    {30, "Fail", Qt::red},  // stopped by the user
};

class FinishedStatusCellTest : public ::testing::TestWithParam<ResultCase> {};

TEST_P(FinishedStatusCellTest, ShowsTheOutcome)
{
    ConvertJob* job = NewJob();
    job->state = kJobFinished;
    job->result_code = GetParam().result_code;
    const StatusCell cell = MakeStatusCell(job);
    EXPECT_EQ(cell.kind, StatusCell::kResultText);
    EXPECT_EQ(cell.text, QLatin1String(GetParam().text));
    EXPECT_EQ(cell.color, QColor(GetParam().color));
    DeleteJob(job);
}

INSTANTIATE_TEST_SUITE_P(Cases, FinishedStatusCellTest, ::testing::ValuesIn(kResultCases));

TEST(StatusCellTest, ConvertingJobShowsSecondsOfTheDurationOrElapsedTime)
{
    RecordingPresenter presenter;
    ConvertJob* job = OpenSourceAsJob(&presenter, MediaPath("mpeg4_aac.mp4").c_str());
    ASSERT_NE(job, nullptr);
    job->state = kJobConverting;
    job->seconds_done = 1;
    StatusCell cell = MakeStatusCell(job);
    EXPECT_EQ(cell.kind, StatusCell::kGauge);
    EXPECT_TRUE(cell.show_percent);
    EXPECT_FALSE(cell.show_progress_text);
    // With a known duration the gauge's maximum is that duration in seconds, here 2, and its value
    // is seconds_done, so one second shows as a percentage.
    EXPECT_EQ(cell.max_value, 2);
    EXPECT_EQ(cell.value, 1);

    // A source that does not know its duration: elapsed time, empty bar.
    job->input_files[0]->description.duration = AV_NOPTS_VALUE;
    job->seconds_done = 65;
    cell = MakeStatusCell(job);
    EXPECT_FALSE(cell.show_percent);
    EXPECT_TRUE(cell.show_progress_text);
    EXPECT_EQ(cell.progress_text, QStringLiteral("00:01:05"));
    // Without a duration the text shows 65 seconds as 00:01:05, and a maximum of 100 with value 0
    // leaves the bar empty.
    EXPECT_EQ(cell.max_value, 100);
    EXPECT_EQ(cell.value, 0);
    DeleteJob(job);
}

TEST(ElapsedTextTest, FormatsHoursMinutesSeconds)
{
    EXPECT_EQ(FormatElapsedSeconds(65), "00:01:05");
    // 3725 seconds is 1 hour (3600) plus 2 minutes (120) plus 5 seconds.
    EXPECT_EQ(FormatElapsedSeconds(3725), "01:02:05");
    EXPECT_EQ(FormatElapsedSeconds(0), "00:00:00");
}

// The painted cell: the outcome's colour appears inside the Status cell of a
// finished row, wherever the column is shown.
bool CellHasColour(const QImage& image, const QRect& cell, QColor colour)
{
    // QRect's bottom() and right() are inclusive, so the loops cover every pixel of the cell,
    // edges included.
    for (int y = cell.top(); y <= cell.bottom(); ++y)
        for (int x = cell.left(); x <= cell.right(); ++x)
            if (image.pixelColor(x, y) == colour) return true;
    return false;
}

TEST(StatusCellTest, FinishedRowsPaintSuccessInBlueAndFailInRed)
{
    TestVideoForm form;
    form.dialog_files = {Media("mpeg4_aac.mp4"), Media("mono_22050.wav")};
    form.NewBtnClick();
    ConvertJob* ok = form.JobOfRow(form.JobRow(0));
    ConvertJob* failed = form.JobOfRow(form.JobRow(1));
    ok->state = failed->state = kJobFinished;
    failed->result_code = 7;
    // This moves the Status column to the fourth place on screen. The cell is then located through
    // its logical index, so the check follows the column wherever it is drawn.
    form.VideoListView->header()->moveSection(kStatusColumn, 3);
    // Rendered without showing the window (no platform window needed).
    form.VideoListView->resize(600, 200);
    const QImage image = form.VideoListView->viewport()->grab().toImage();
    const QRect ok_cell = form.VideoListView->visualItemRect(form.JobRow(0)).intersected(
        QRect(form.VideoListView->header()->sectionViewportPosition(kStatusColumn), 0,
              form.VideoListView->columnWidth(kStatusColumn), image.height()));
    // The failed row is taken as the next row down, one row height below the first.
    const QRect failed_cell = ok_cell.translated(0, ok_cell.height());
    // Blue and red, or the shade of them that stands out from the skin's rows.
    const QColor row = form.VideoListView->palette().color(QPalette::Base);
    EXPECT_TRUE(CellHasColour(image, ok_cell, ShadeReaching(Qt::blue, row)));
    EXPECT_FALSE(CellHasColour(image, ok_cell, ShadeReaching(Qt::red, row)));
    EXPECT_TRUE(CellHasColour(image, failed_cell, ShadeReaching(Qt::red, row)));
}

// --- Convert, Pause and Stop

struct ButtonCase {
    const char* situation;
    bool thread, paused, stopping;
    ConvertButtonStates expected;
};

std::ostream& operator<<(std::ostream& os, const ButtonCase& c) { return os << c.situation; }

// In these five rows, Convert is enabled with no thread or while paused, Pause while a thread runs
// unpaused, and Stop while a thread exists and no stop is requested.
const ButtonCase kButtonCases[] = {
    {"no thread", false, false, false, {true, false, false}},
    {"running", true, false, false, {false, true, true}},
    {"paused", true, true, false, {true, false, true}},
    {"stop requested", true, false, true, {false, true, false}},
    {"paused and stop requested", true, true, true, {true, false, false}},
};

class ConvertButtonStatesTest : public ::testing::TestWithParam<ButtonCase> {};

TEST_P(ConvertButtonStatesTest, FollowTheRunState)
{
    const ButtonCase& c = GetParam();
    const ConvertButtonStates s = ComputeConvertButtonStates(c.thread, c.paused, c.stopping);
    EXPECT_EQ(s.convert, c.expected.convert);
    EXPECT_EQ(s.pause, c.expected.pause);
    EXPECT_EQ(s.stop, c.expected.stop);
}

INSTANTIATE_TEST_SUITE_P(Cases, ConvertButtonStatesTest, ::testing::ValuesIn(kButtonCases));

}  // namespace
