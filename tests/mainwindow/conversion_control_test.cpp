/*
 * Drives the main window's Convert, Pause and Stop controls through TestVideoForm. It checks the
 * button and menu states, the order and visibility of the Status column, and each job's outcome.
 * Real runs convert short media into a temporary folder. ScriptedRun replaces the conversion steps
 * where a test needs a job held mid-run, and releases jobs one at a time. WaitForRunEnd lets QTest
 * process events until ConverterThread() is null, for at most two minutes.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <atomic>
#include <chrono>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "engine/job/job.h"
#include "engine/output/output_setup.h"
#include "engine/shared/codec_log.h"
#include "engine/source/source_open.h"
#include "engine/video_converter_thread.h"
#include "form_fixture.h"
#include "mainwindow/convert_button_states.h"
#include "mainwindow/job_row_texts.h"
#include "mainwindow/source_summary.h"
#include "mainwindow/widgets/skin_gauge.h"
#include "mainwindow/widgets/status_cell.h"
#include "scripted_run.h"

namespace {

// Two minutes, the limit on every wait for a run to end or for a scripted job to start.
constexpr int kRunWaitMs = 120000;

// Reads the three buttons and checks that all six menu actions match them, so every state check
// also covers the menus.
ConvertButtonStates ShownStates(const TKIVOVideoForm& form)
{
    const ConvertButtonStates s{form.ConvertBtn->isEnabled(), form.PauseConvertingBtn->isEnabled(),
                                form.ConvertStopBtn->isEnabled()};
    // The menu entries copy the buttons.
    EXPECT_EQ(form.StartConverting1->isEnabled(), s.convert);
    EXPECT_EQ(form.StartEncoding1->isEnabled(), s.convert);
    EXPECT_EQ(form.PauseConverting1->isEnabled(), s.pause);
    EXPECT_EQ(form.Pause1->isEnabled(), s.pause);
    EXPECT_EQ(form.StopConverting1->isEnabled(), s.stop);
    EXPECT_EQ(form.Stop1->isEnabled(), s.stop);
    return s;
}

// Text form of the three states, so a mismatch prints which control differs.
std::string StatesText(const ConvertButtonStates& s)
{
    return std::string("convert=") + (s.convert ? "on" : "off") + " pause=" + (s.pause ? "on" : "off") +
           " stop=" + (s.stop ? "on" : "off");
}

// A macro, so a failure is reported at the test's own line.
#define EXPECT_STATES(form, c, p, s) \
    EXPECT_EQ(StatesText(ShownStates(form)), StatesText(ConvertButtonStates{c, p, s}))

// Column titles in on-screen order: logicalIndex gives the column shown at each visual place.
QStringList ShownColumnOrder(const TKIVOVideoForm& form)
{
    QStringList order;
    const QHeaderView* header = form.VideoListView->header();
    for (int place = 0; place < kJobColumnCount; ++place)
        order << form.VideoListView->headerItem()->text(header->logicalIndex(place));
    return order;
}

// Order at rest, with Status last.
const QStringList kRestOrder = {"Name", "Type", "Target", "Duration", "Size", "Output File", "Status"};
// During a run Status moves to fourth place, ahead of Duration.
const QStringList kRunOrder = {"Name", "Type", "Target", "Status", "Duration", "Size", "Output File"};

bool WaitForRunEnd(TKIVOVideoForm& form)
{
    return QTest::qWaitFor([&] { return form.ConverterThread() == nullptr; }, kRunWaitMs);
}

class ConversionControlTest : public ::testing::Test {
protected:
    // Gives row i the output out<i>.avi in the temporary folder, and refreshes the row so it shows
    // the new name.
    void AddJobs(std::initializer_list<const char*> sources)
    {
        for (const char* s : sources) form_.dialog_files << Media(s);
        form_.NewBtnClick();
        for (int i = 0; i < form_.JobRowCount(); ++i) {
            ConvertJob* job = form_.JobOfRow(form_.JobRow(i));
            const QString out = dir_.filePath(QStringLiteral("out%1.avi").arg(i));
            ASSERT_TRUE(JobCopyText(job->output_filename, QFile::encodeName(out).constData()));
            form_.UpdateJobRow(job);
        }
    }
    // Job of the row at this position in the list.
    ConvertJob* Job(int row) { return form_.JobOfRow(form_.JobRow(row)); }

    // Declared before form_, so members are destroyed in reverse order and the form is gone before
    // the folder is deleted.
    QTemporaryDir dir_;
    TestVideoForm form_;
};

TEST_F(ConversionControlTest, ConvertWithAnEmptyListAndPauseOrStopWithoutARunDoNothing)
{
    EXPECT_STATES(form_, true, false, false);
    form_.PauseConvertingBtnClick();
    form_.ConvertStopBtnClick();
    form_.ConvertBtnClick();
    // With no rows, Convert starts no thread and the states stay at rest.
    EXPECT_EQ(form_.ConverterThread(), nullptr);
    EXPECT_STATES(form_, true, false, false);
    EXPECT_EQ(ShownColumnOrder(form_), kRestOrder);
}

TEST_F(ConversionControlTest, StateTableAndStatusColumnOverARealRunOfTwoShortJobs)
{
    AddJobs({"mpeg4_aac.mp4", "mono_22050.wav"});
    ASSERT_EQ(form_.JobRowCount(), 2);
    // The second source is audio, so its output is changed to a .wav file.
    ASSERT_TRUE(JobCopyText(Job(1)->output_filename,
                            QFile::encodeName(dir_.filePath(QStringLiteral("out1.wav"))).constData()));

    form_.ConvertBtnClick();
    TVideoConverterThread* thread = form_.ConverterThread();
    ASSERT_NE(thread, nullptr);
    EXPECT_STATES(form_, false, true, true);
    EXPECT_EQ(ShownColumnOrder(form_), kRunOrder);

    // A second Convert, even with its button forced on, starts no second run.
    form_.ConvertBtn->setEnabled(true);
    form_.ConvertBtnClick();
    EXPECT_EQ(form_.ConverterThread(), thread);

    form_.PauseConvertingBtnClick();
    EXPECT_STATES(form_, true, false, true);
    QTest::qWait(200);  // paused: the run waits
    EXPECT_EQ(form_.ConverterThread(), thread);
    form_.ConvertBtnClick();  // resumes the same run
    EXPECT_EQ(form_.ConverterThread(), thread);
    EXPECT_STATES(form_, false, true, true);

    ASSERT_TRUE(WaitForRunEnd(form_));
    EXPECT_STATES(form_, true, false, false);
    EXPECT_EQ(ShownColumnOrder(form_), kRestOrder);
    // After the run: the status text is empty and the gauge is back to 0 of 100 with no percent
    // shown.
    EXPECT_EQ(form_.TotalStatusPanel->text(), QString());
    EXPECT_EQ(form_.MainGauge->MaxValue(), 100);
    EXPECT_EQ(form_.MainGauge->Value(), 0);
    EXPECT_FALSE(form_.MainGauge->ShowPercent());
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Job(i)->state, kJobFinished);
        EXPECT_EQ(Job(i)->result_code, 0) << Job(i)->output_filename;
        EXPECT_EQ(MakeStatusCell(Job(i)).text, QStringLiteral("Success"));
        EXPECT_EQ(form_.RowImage(form_.JobRow(i)), 61);
        EXPECT_TRUE(QFileInfo(QString::fromLocal8Bit(Job(i)->output_filename)).size() > 0);
    }
    // No message was shown during the whole run.
    EXPECT_TRUE(form_.presenter.shown.empty());
}

// At the window's default size: a run with an output that cannot be made
// (a file stands where its folder should be) and one into a folder that is
// missing. The failed row, selected, says why in the status line and the
// codec log; the missing folder is made; the "Status" column is in view.
TEST_F(ConversionControlTest, AFailureSaysWhyAndTheStatusColumnStaysInView)
{
    AddJobs({"mpeg4_aac.mp4", "mono_22050.wav"});
    ASSERT_EQ(form_.JobRowCount(), 2);
    { QFile taken(dir_.filePath(QStringLiteral("taken"))); ASSERT_TRUE(taken.open(QIODevice::WriteOnly)); }
    const QString refused = dir_.filePath(QStringLiteral("taken/out0.avi"));
    const QString made = dir_.filePath(QStringLiteral("made/deeper/out1.wav"));
    ASSERT_TRUE(JobCopyText(Job(0)->output_filename, QFile::encodeName(refused).constData()));
    ASSERT_TRUE(JobCopyText(Job(1)->output_filename, QFile::encodeName(made).constData()));
    form_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form_));
    form_.VideoListView->clearSelection();
    form_.JobRow(0)->setSelected(true);

    form_.ConvertBtnClick();
    ASSERT_TRUE(WaitForRunEnd(form_));

    // The refused output ends with code 7, while the second job still runs, its missing folders
    // are made and it succeeds.
    EXPECT_EQ(Job(0)->result_code, 7);
    EXPECT_EQ(Job(1)->result_code, 0) << GetErrorText(Job(1)->result_code);
    EXPECT_GT(QFileInfo(made).size(), 0);
    const QString reason = QStringLiteral("Not a directory");
    const QString failure = QStringLiteral("ERROR: Could not open output file. (");
    EXPECT_TRUE(form_.TotalStatusPanel->text().startsWith(failure)) << form_.TotalStatusPanel->text().toStdString();
    EXPECT_TRUE(form_.TotalStatusPanel->text().contains(reason)) << form_.TotalStatusPanel->text().toStdString();
    bool logged = false;
    // The codec log must hold a line that starts with the refused path and the failure and
    // contains the system's reason.
    for (const std::string& line : CodecLogLines().Snapshot())
        logged = logged || (line.starts_with(refused.toStdString() + ": Could not open output file.") &&
                            QString::fromStdString(line).contains(reason));
    EXPECT_TRUE(logged) << "no line for " << refused.toStdString() << " in the codec log";

    const QHeaderView* header = form_.VideoListView->header();
    EXPECT_EQ(ShownColumnOrder(form_), kRestOrder);
    // The Status section must lie wholly inside the viewport's width at the window's default size.
    const int left = header->sectionViewportPosition(kStatusColumn);
    EXPECT_GE(left, 0);
    EXPECT_LE(left + header->sectionSize(kStatusColumn), form_.VideoListView->viewport()->width());

    // Selected anew, each row shows its own outcome.
    form_.VideoListView->clearSelection();
    form_.JobRow(1)->setSelected(true);
    // The succeeding row shows kConvertDoneMessage, and the failed row shows its reason again.
    EXPECT_EQ(form_.TotalStatusPanel->text(), QString::fromUtf8(kConvertDoneMessage));
    form_.VideoListView->clearSelection();
    form_.JobRow(0)->setSelected(true);
    EXPECT_TRUE(form_.TotalStatusPanel->text().contains(reason));
}

TEST_F(ConversionControlTest, StopWhilePausedEndsTheRunAndTheStoppedJobFails)
{
    ScriptedRun run;
    form_.SetConversionSteps(run.Steps());
    AddJobs({"mpeg4_aac.mp4", "mono_22050.wav"});
    form_.ConvertBtnClick();
    // The scripted step holds the first job, so its state can be checked while it is still
    // converting.
    ASSERT_TRUE(QTest::qWaitFor([&] { return run.Started() == 1; }, kRunWaitMs));
    EXPECT_EQ(Job(0)->state, kJobConverting);
    form_.PauseConvertingBtnClick();
    // Stop while paused: the buttons go back to rest at once, before the thread has ended.
    form_.ConvertStopBtnClick();
    EXPECT_STATES(form_, true, false, false);
    ASSERT_TRUE(WaitForRunEnd(form_));
    EXPECT_STATES(form_, true, false, false);
    EXPECT_EQ(run.Started(), 1);
    // The stopped job ends with code 30 and shows Fail; the second job never starts and stays
    // waiting.
    EXPECT_EQ(Job(0)->result_code, 30);
    EXPECT_EQ(MakeStatusCell(Job(0)).text, QStringLiteral("Fail"));
    EXPECT_EQ(Job(1)->state, kJobWaiting);
}

TEST_F(ConversionControlTest, NoCheckedRowEndsTheRunAtOnce)
{
    AddJobs({"mono_22050.wav"});
    // With no row checked, the run still begins, since the columns move, then ends without
    // touching the job.
    form_.UnselectAll1Click();
    form_.ConvertBtnClick();
    EXPECT_EQ(ShownColumnOrder(form_), kRunOrder);
    ASSERT_TRUE(WaitForRunEnd(form_));
    EXPECT_EQ(ShownColumnOrder(form_), kRestOrder);
    EXPECT_EQ(Job(0)->state, kJobWaiting);
}

TEST_F(ConversionControlTest, ClosingDuringARunStopsItAndClosesWhenItHasEnded)
{
    ScriptedRun run;
    form_.SetConversionSteps(run.Steps());
    AddJobs({"mpeg4_aac.mp4", "mono_22050.wav"});
    form_.ConvertBtnClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return run.Started() == 1; }, kRunWaitMs));

    EXPECT_FALSE(form_.close());  // refused for now, without waiting here
    // No close event has been accepted yet.
    EXPECT_EQ(form_.closes_accepted, 0);
    ASSERT_NE(form_.ConverterThread(), nullptr);
    EXPECT_TRUE(form_.ConverterThread()->StopRequested());
    EXPECT_EQ(Job(0)->state, kJobConverting) << "the worker still has its job";

    // The window closes once the thread has ended, without a second close call.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form_.closes_accepted == 1; }, kRunWaitMs));
    EXPECT_EQ(form_.ConverterThread(), nullptr);
    EXPECT_EQ(run.Started(), 1);
    EXPECT_EQ(Job(0)->result_code, 30);
}

TEST_F(ConversionControlTest, DeletingDuringARunRefusesTheConvertingJobAndSkipsNoOtherRow)
{
    ScriptedRun run;
    form_.SetConversionSteps(run.Steps());
    AddJobs({"mpeg4_aac.mp4", "mono_22050.wav", "audio_first.mkv", "audio_cover.mp3"});
    std::vector<std::string> expected;
    // Output names in list order, to compare with the names the scripted run started.
    for (int i = 0; i < 4; ++i) expected.push_back(Job(i)->output_filename);
    form_.ConvertBtnClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return run.Started() == 1; }, kRunWaitMs));

    // The converting job stays.
    form_.JobRow(0)->setSelected(true);
    form_.DeleteBtnClick();
    EXPECT_EQ(form_.JobRowCount(), 4);
    // Deleting the converting row keeps all four rows and shows exactly one message.
    ASSERT_EQ(form_.presenter.shown.size(), 1u);
    EXPECT_EQ(form_.presenter.shown[0].text, "You can't delete this video when it is converting");

    // Each time the next job converts, delete the finished row above it: the
    // run must still reach every later row, once.
    for (int started = 2; started <= 4; ++started) {
        run.ReleaseOne();
        ASSERT_TRUE(QTest::qWaitFor([&] { return run.Started() == started; }, kRunWaitMs));
        form_.VideoListView->clearSelection();
        form_.JobRow(0)->setSelected(true);
        // Row 0 is always the finished job just above the converting one, because each earlier
        // finished row has been deleted.
        ASSERT_EQ(form_.GetCurrentJob()->state, kJobFinished);
        form_.DeleteBtnClick();
    }
    run.ReleaseOne();
    ASSERT_TRUE(WaitForRunEnd(form_));
    // Every job started once and in list order, although rows were deleted ahead of the run's
    // position.
    EXPECT_EQ(run.StartedNames(), expected);
    // Only the last job's row remains, and no further message was shown.
    EXPECT_EQ(form_.JobRowCount(), 1);
    EXPECT_EQ(form_.presenter.shown.size(), 1u);
}

}  // namespace
