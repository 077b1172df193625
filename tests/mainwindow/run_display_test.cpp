// The main window while a run goes on: the overall gauge, the fonts and
// colours the skins must leave alone, the Status cell's text, and deleting a
// finished row while the run is paused between jobs.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "engine/job/job.h"
#include "engine/video_converter_thread.h"
#include "form_fixture.h"
#include "mainwindow/job_row_texts.h"
#include "mainwindow/skins/skins.h"
#include "mainwindow/widgets/skin_gauge.h"

namespace {

// This is an upper bound for each wait; qWaitFor returns as soon as its condition holds.
constexpr int kWaitMs = 120000;

// Each job "converts" until the test releases it or a stop is asked.
class HeldRun {
public:
    // Each job's transcode step takes a number in start order and holds until ReleaseOne has been
    // called that many times, or until a stop is asked.
    ConversionSteps Steps()
    {
        ConversionSteps steps;
        steps.open_output = [](ConvertJob*) {};
        steps.transcode = [this](ConvertJob* job, ConversionControl* control) {
            // The counter is atomic because the tests read Started() on the GUI thread while the
            // converter thread increments it.
            const int mine = ++started_;
            while (released_.load() < mine && !control->StopRequested())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            // A stopped job gets result 30; a released job keeps its result code as set elsewhere.
            if (control->StopRequested()) job->result_code = 30;
            // The name is recorded when the job's step ends, so Names() lists jobs in the order
            // they finished. The lock guards against Names() reading on the GUI thread at the same
            // time.
            std::lock_guard lock(lock_);
            names_.push_back(job->output_filename);
        };
        steps.pause_wait = [] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); };
        return steps;
    }
    int Started() const { return started_.load(); }
    void ReleaseOne() { ++released_; }
    std::vector<std::string> Names() const
    {
        std::lock_guard lock(lock_);
        return names_;
    }

private:
    std::atomic<int> started_{0}, released_{0};
    // The mutex is mutable so that the const Names() can lock it.
    mutable std::mutex lock_;
    std::vector<std::string> names_;
};

class RunDisplayTest : public ::testing::Test {
protected:
    // The rows are named out0, out1 and so on in their order at adding time, so Names() can tell
    // which rows actually ran after others have been deleted.
    void Add(std::initializer_list<const char*> sources)
    {
        for (const char* s : sources) form_.dialog_files << Media(s);
        form_.NewBtnClick();
        for (int i = 0; i < form_.JobRowCount(); ++i)
            ASSERT_TRUE(JobCopyText(Job(i)->output_filename, ("out" + std::to_string(i)).c_str()));
    }
    ConvertJob* Job(int row) { return form_.JobOfRow(form_.JobRow(row)); }

    // Members are destroyed in reverse order, so form_ goes before run_, and the steps' captured
    // this stays valid while the form lives.
    HeldRun run_;
    TestVideoForm form_;
};

TEST_F(RunDisplayTest, TheStatusGaugeShowsThePercentageOfAJobWithADurationAndRestsEmpty)
{
    form_.SetConversionSteps(run_.Steps());
    // The source is 2 s long, so the gauge's maximum becomes 2 and it starts at 0%.
    Add({"mpeg4_aac.mp4"});  // 2 s long
    EXPECT_TRUE(form_.MainGauge->ShowProgressText()) << "at rest";
    EXPECT_EQ(form_.MainGauge->DisplayText(), QString());

    form_.ConvertBtnClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return run_.Started() == 1; }, kWaitMs));
    EXPECT_TRUE(form_.MainGauge->ShowPercent());
    EXPECT_FALSE(form_.MainGauge->ShowProgressText());
    EXPECT_EQ(form_.MainGauge->MaxValue(), 2);
    EXPECT_EQ(form_.MainGauge->DisplayText(), QStringLiteral("0%"));

    // A source without a duration shows its time as text; the next run's
    // known duration shows the percentage again, and the rest state forgets
    // the old text.
    form_.MainGauge->SetProgressText(QStringLiteral("00:01:05"));
    run_.ReleaseOne();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form_.ConverterThread() == nullptr; }, kWaitMs));
    EXPECT_EQ(form_.MainGauge->DisplayText(), QString());
    EXPECT_TRUE(form_.MainGauge->ShowProgressText());
    EXPECT_FALSE(form_.MainGauge->ShowPercent());
}

TEST_F(RunDisplayTest, TheStatusCellsTextIsTheOutcomeForAccessibilityTools)
{
    Add({"mono_22050.wav", "mpeg4_aac.mp4", "audio_first.mkv"});
    Job(0)->state = kJobFinished;
    Job(0)->result_code = 0;
    Job(1)->state = kJobFinished;
    // A finished job with result 0 reads "Success", any other result reads "Fail", and a waiting
    // job's cell is empty.
    Job(1)->result_code = 30;
    const QStringList expected = {"Success", "Fail", ""};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(form_.JobRow(i)->text(kStatusColumn), expected[i]) << i;

    // The form is shown before accessibility tools are queried, so the list's table interface can
    // be reached.
    form_.show();
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(form_.VideoListView);
    ASSERT_NE(list, nullptr);
    QAccessibleTableInterface* table = list->tableInterface();
    ASSERT_NE(table, nullptr);
    for (int i = 0; i < 3; ++i) {
        QAccessibleInterface* cell = table->cellAt(i, kStatusColumn);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->text(QAccessible::Name), expected[i]) << i;
    }
    // Rewriting the row keeps the outcome as its text.
    form_.UpdateJobRow(Job(0));
    EXPECT_EQ(form_.JobRow(0)->text(kStatusColumn), QStringLiteral("Success"));
}

TEST_F(RunDisplayTest, AFinishedRowIsDeletedWhileTheRunIsPausedBetweenJobs)
{
    form_.SetConversionSteps(run_.Steps());
    Add({"mono_22050.wav", "mpeg4_aac.mp4", "audio_first.mkv"});
    form_.ConvertBtnClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return run_.Started() == 1; }, kWaitMs));
    // Pause is asked while job 0 is held. After the release, the run stops before the next job,
    // and the 50 ms wait gives the thread time to start one if it were going to.
    form_.PauseConvertingBtnClick();
    run_.ReleaseOne();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Job(0)->state == kJobFinished; }, kWaitMs));
    QTest::qWait(50);
    ASSERT_EQ(run_.Started(), 1) << "paused between jobs";

    form_.JobRow(0)->setSelected(true);
    form_.DeleteBtnClick();
    EXPECT_TRUE(form_.presenter.shown.empty());
    ASSERT_EQ(form_.JobRowCount(), 2);
    // A second deletion while still paused: the job after the deleted one.
    form_.VideoListView->clearSelection();
    form_.JobRow(0)->setSelected(true);
    form_.DeleteBtnClick();
    ASSERT_EQ(form_.JobRowCount(), 1);

    form_.ConvertBtnClick();  // resume: the remaining row converts, once
    ASSERT_TRUE(QTest::qWaitFor([&] { return run_.Started() == 2; }, kWaitMs));
    run_.ReleaseOne();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form_.ConverterThread() == nullptr; }, kWaitMs));
    // out1 never appears, so the deleted job never ran; only out0 and out2 did.
    EXPECT_EQ(run_.Names(), (std::vector<std::string>{"out0", "out2"}));
    EXPECT_EQ(Job(0)->state, kJobFinished);
    EXPECT_TRUE(form_.presenter.shown.empty());
}

TEST_F(RunDisplayTest, TheJobJustPickedIsStillRefusedUntilItHasFinished)
{
    form_.SetConversionSteps(run_.Steps());
    Add({"mono_22050.wav"});
    form_.ConvertBtnClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return run_.Started() == 1; }, kWaitMs));
    form_.JobRow(0)->setSelected(true);
    // The job under conversion refuses deletion: the row stays and one message is shown.
    form_.DeleteBtnClick();
    EXPECT_EQ(form_.JobRowCount(), 1);
    ASSERT_EQ(form_.presenter.shown.size(), 1u);
    run_.ReleaseOne();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form_.ConverterThread() == nullptr; }, kWaitMs));
}

TEST_F(RunDisplayTest, DeleteIsDisabledWhileTheShownJobConvertsAndEnabledOnceItHasFinished)
{
    form_.SetConversionSteps(run_.Steps());
    Add({"mono_22050.wav", "mpeg4_aac.mp4"});
    form_.JobRow(0)->setSelected(true);  // shown before the run starts
    ASSERT_TRUE(form_.DeleteBtn->isEnabled());
    const auto delete_enabled = [&] {
        return std::vector<bool>{form_.DeleteBtn->isEnabled(), form_.Delete1->isEnabled(), form_.Delete2->isEnabled()};
    };
    form_.ConvertBtnClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return run_.Started() == 1; }, kWaitMs));
    QTest::qWait(1);  // the synchronised calls of the job's start have run
    EXPECT_EQ(Job(0)->state, kJobConverting);
    // While the shown job converts, all three delete controls are off.
    EXPECT_EQ(delete_enabled(), (std::vector<bool>{false, false, false}));

    run_.ReleaseOne();  // row 0 finishes, row 1 starts
    ASSERT_TRUE(QTest::qWaitFor([&] { return run_.Started() == 2; }, kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Job(0)->state == kJobFinished; }, kWaitMs));
    // Row 0 stays the shown job; once it has finished, deleting it is allowed again even though
    // row 1 is converting.
    EXPECT_EQ(delete_enabled(), (std::vector<bool>{true, true, true}));

    run_.ReleaseOne();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form_.ConverterThread() == nullptr; }, kWaitMs));
    EXPECT_TRUE(form_.presenter.shown.empty());
}

// --- the skins change colours and images, not these fonts and colours

TEST(SkinnedFontsTest, EverySkinKeepsTheListSummaryAndStatusLineFontsAndColours)
{
    TestVideoForm form;
    SkinTable table;
    BuildSkinTable(table);
    // The value is in blue-green-red byte order: 0xFF0000 gives blue, and, as the checks after the
    // loop show, 0x0000FF gives red.
    form.SetStatusFontColor(0xFF0000);  // blue, as for a success
    // The skin table ends at an entry whose Name is null.
    for (const SkinTableEntry* row = table; row->Name; ++row) {
        ASSERT_TRUE(form.bsSkinData1.LoadCompressedStoredSkin(row->Skin)) << row->Name;
        for (QWidget* w : {static_cast<QWidget*>(form.VideoListView), static_cast<QWidget*>(form.VideoInfoRichEdit),
                           static_cast<QWidget*>(form.TotalStatusPanel)})
            w->ensurePolished();

        const QFont list = form.VideoListView->font();
        EXPECT_EQ(list.family(), QStringLiteral("Arial")) << row->Name;
        EXPECT_EQ(list.pixelSize(), 14) << row->Name;

        const QFont summary = form.VideoInfoRichEdit->font();
        EXPECT_EQ(summary.family(), QStringLiteral("Courier New")) << row->Name;
        EXPECT_EQ(summary.pixelSize(), 12) << row->Name;
        // The summary's columns line up when every character it writes
        // (printable ASCII) advances the same.
        const QFontMetrics metrics(summary);
        const int advance = metrics.horizontalAdvance(QLatin1Char('M'));
        QString uneven;
        // This runs over printable ASCII, from space to '~'; the step past '~' ends the loop.
        for (char c = ' '; c <= '~'; ++c)
            if (metrics.horizontalAdvance(QLatin1Char(c)) != advance) uneven += QLatin1Char(c);
        EXPECT_TRUE(uneven.isEmpty()) << row->Name << ": " << QFontInfo(summary).family().toStdString()
                                      << " advances these unlike 'M': " << uneven.toStdString();
        // The summary's text takes the document's default font, so that font is checked as well as
        // the widget's.
        EXPECT_EQ(form.VideoInfoRichEdit->document()->defaultFont().family(), QStringLiteral("Courier New"));

        EXPECT_EQ(form.TotalStatusPanel->palette().color(QPalette::WindowText), QColor(Qt::blue)) << row->Name;
    }
    // These checks run after every skin has been loaded, so the last skin is still in effect.
    form.SetStatusFontColor(0x000000);
    EXPECT_EQ(form.TotalStatusPanel->palette().color(QPalette::WindowText), QColor(Qt::black));
    form.SetStatusFontColor(0x0000FF);
    EXPECT_EQ(form.TotalStatusPanel->palette().color(QPalette::WindowText), QColor(Qt::red));
}

}  // namespace
