// The codec log window: one window per main window, copying the codec log
// list twice a second and emptying when Convert clears the list.
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "../form_fixture.h"
#include "engine/job/job.h"
#include "engine/shared/codec_log.h"
#include "mainwindow/dialogs/video_log_form.h"

namespace {

// Splitting an empty QString yields one empty string, so an empty memo is mapped to an empty list
// instead, which lets tests compare a cleared memo with QStringList().
QStringList MemoLines(const TKIVOVideoLogForm& form)
{
    const QString text = form.VideoCodecMemo->toPlainText();
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

// Builds the memo lines a list of log entries should produce. Each entry loses one trailing
// newline and is then split at the rest, so "a\n" gives {"a"} and "x:\n  y\n" gives {"x:", "  y"}.
// The entry is taken by value so that pop_back leaves the caller's vector intact.
QStringList ExpectedLines(const std::vector<std::string>& entries)
{
    QStringList lines;
    for (std::string e : entries) {
        if (!e.empty() && e.back() == '\n') e.pop_back();
        lines += QString::fromStdString(e).split(QLatin1Char('\n'));
    }
    return lines;
}

// Zero-based block number of the memo's cursor: with three one-line entries copied, the last line
// is 2.
int CaretLine(const TKIVOVideoLogForm& form) { return form.VideoCodecMemo->textCursor().blockNumber(); }

class VideoLogFormTest : public ::testing::Test {
protected:
    // The codec log list is reached through CodecLogLines() rather than through the form, so it is
    // emptied before and after each test; otherwise one test's entries would appear in the next
    // one's memo.
    void SetUp() override
    {
        ResetCodecLogCapture();
        CodecLogLines().Clear();
    }
    void TearDown() override { CodecLogLines().Clear(); }

    // Held in a unique_ptr so that a test can destroy the main window partway through and check
    // what is destroyed with it.
    std::unique_ptr<TestVideoForm> form_ = std::make_unique<TestVideoForm>();
};

}  // namespace

TEST_F(VideoLogFormTest, ViewingTwiceShowsOneWindowWhichClosingOnlyHides)
{
    EXPECT_EQ(form_->CodecLogForm, nullptr);
    form_->ShowCodecLogForm();
    TKIVOVideoLogForm* log = form_->CodecLogForm;
    ASSERT_NE(log, nullptr);
    EXPECT_TRUE(log->isVisible());
    EXPECT_FALSE(log->isModal());
    EXPECT_EQ(log->windowTitle(), QStringLiteral("Codec Logs"));
    EXPECT_TRUE(log->VideoCodecMemo->isReadOnly());
    EXPECT_EQ(log->Timer1->interval(), 500);

    form_->ShowCodecLogForm();
    EXPECT_EQ(form_->CodecLogForm, log);
    // Counts log windows parented to the main window: two calls to ShowCodecLogForm still leave
    // exactly one.
    EXPECT_EQ(form_->findChildren<TKIVOVideoLogForm*>().size(), 1);

    log->close();
    EXPECT_FALSE(log->isVisible());
    EXPECT_TRUE(log->Timer1->isActive());  // keeps copying while hidden
    form_->ShowCodecLogForm();
    EXPECT_EQ(form_->CodecLogForm, log);
    EXPECT_TRUE(log->isVisible());

    // The main window deletes it.
    QPointer<TKIVOVideoLogForm> alive(log);
    // Destroying the main window deletes its child log window, and QPointer becomes null when its
    // QObject is deleted, so the null check proves the log window went with the main window.
    form_.reset();
    EXPECT_TRUE(alive.isNull());
}

TEST_F(VideoLogFormTest, OpensWithTheWholeLogScrolledToItsLastLineAndCopiesOnlyNewEntries)
{
    const std::vector<std::string> first = {"[mpeg4 @ 0x1] one\n", "two\n", "three\n"};
    for (const std::string& e : first) CodecLogLines().Append(e);
    form_->ShowCodecLogForm();
    TKIVOVideoLogForm* log = form_->CodecLogForm;
    EXPECT_EQ(MemoLines(*log), ExpectedLines(first));
    EXPECT_EQ(CaretLine(*log), 2);
    // CopiedEntries counts list entries, not memo lines; here both equal 3.
    EXPECT_EQ(log->CopiedEntries(), 3u);

    // The timer brings a new entry within half a second.
    CodecLogLines().Append("four\n");
    // qWaitFor runs the event loop so the 500 ms timer can fire; the 2000 ms limit allows about
    // four ticks before the test fails.
    ASSERT_TRUE(QTest::qWaitFor([&] { return log->CopiedEntries() == 4; }, 2000));
    EXPECT_EQ(MemoLines(*log), ExpectedLines({"[mpeg4 @ 0x1] one\n", "two\n", "three\n", "four\n"}));
    EXPECT_EQ(CaretLine(*log), 3);
}

TEST_F(VideoLogFormTest, AnEntryHoldingALineBreakIsCopiedOnce)
{
    // One entry, two memo lines: counting the memo's lines would copy it
    // again, or redo the whole memo, at every tick.
    CodecLogLines().Append("Input stream:\n  Stream #0:0 video\n");
    form_->ShowCodecLogForm();
    TKIVOVideoLogForm* log = form_->CodecLogForm;
    // Timer1Timer is called directly so the ticks need no waiting. Three ticks before and three
    // after the append show the two-line entry is never copied again: the memo ends with 3 lines
    // while CopiedEntries is 2.
    for (int tick = 0; tick < 3; ++tick) log->Timer1Timer();
    CodecLogLines().Append("after\n");
    for (int tick = 0; tick < 3; ++tick) log->Timer1Timer();
    EXPECT_EQ(MemoLines(*log), (QStringList{"Input stream:", "  Stream #0:0 video", "after"}));
    EXPECT_EQ(log->CopiedEntries(), 2u);
}

TEST_F(VideoLogFormTest, AClearedListEmptiesTheMemoEvenWhenItRefilledBeforeTheTick)
{
    CodecLogLines().Append("old 1\n");
    CodecLogLines().Append("old 2\n");
    form_->ShowCodecLogForm();
    TKIVOVideoLogForm* log = form_->CodecLogForm;
    // Clearing the list and then ticking must empty the memo, even though nothing new has been
    // added.
    CodecLogLines().Clear();
    log->Timer1Timer();
    EXPECT_EQ(MemoLines(*log), QStringList());

    CodecLogLines().Append("old 1\n");
    log->Timer1Timer();
    // After one entry was copied, the list is cleared and refilled with three entries before the
    // next tick. Its size (3, above the 1 already copied) hides the clear, yet the memo must show
    // only the new entries, with no "old 1" left.
    CodecLogLines().Clear();
    for (const char* e : {"new 1\n", "new 2\n", "new 3\n"}) CodecLogLines().Append(e);
    log->Timer1Timer();
    EXPECT_EQ(MemoLines(*log), (QStringList{"new 1", "new 2", "new 3"}));
}

TEST_F(VideoLogFormTest, ConvertEmptiesTheOpenWindowAtOnceAndARunsWholeLogAppears)
{
    QTemporaryDir dir;
    form_->dialog_files << Media("mpeg4_aac.mp4");
    form_->NewBtnClick();
    ASSERT_EQ(form_->JobRowCount(), 1);
    ConvertJob* job = form_->JobOfRow(form_->JobRow(0));
    // Sends the output to the temporary folder, which is removed at the end of the test;
    // encodeName gives the local 8-bit form of the path that the job's char buffer holds.
    ASSERT_TRUE(JobCopyText(job->output_filename, QFile::encodeName(dir.filePath("out.avi")).constData()));

    CodecLogLines().Append("a line of an earlier run\n");
    form_->ShowCodecLogForm();
    TKIVOVideoLogForm* log = form_->CodecLogForm;
    ASSERT_EQ(MemoLines(*log).size(), 1);

    // Hold the run at its start so that the memo is seen right after Convert.
    std::atomic<bool> go{false};
    ConversionSteps steps = DefaultConversionSteps();
    auto open_output = steps.open_output;
    // The wrapped step spins until go is set, which holds the conversion thread before it opens
    // the output. The original step is captured by value so it still runs afterwards.
    steps.open_output = [&go, open_output](ConvertJob* j) {
        while (!go.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        open_output(j);
    };
    form_->SetConversionSteps(steps);
    form_->ConvertBtnClick();
    // No timer tick has run since ConvertBtnClick, so the memo is already empty when Convert
    // returns: it is emptied at once, not at the next copy.
    EXPECT_EQ(MemoLines(*log), QStringList());
    go = true;

    ASSERT_TRUE(QTest::qWaitFor([&] { return form_->ConverterThread() == nullptr; }, 120000));
    EXPECT_EQ(job->result_code, 0);
    // Convert cleared the list, so the snapshot holds only this run's entries.
    const std::vector<std::string> run = CodecLogLines().Snapshot();
    ASSERT_FALSE(run.empty()) << "the set-up logged nothing";
    ASSERT_TRUE(QTest::qWaitFor([&] { return log->CopiedEntries() == run.size(); }, 2000));
    EXPECT_EQ(MemoLines(*log), ExpectedLines(run));
    // After copying, the cursor sits on the memo's last block, which means the view follows the
    // newest line.
    EXPECT_EQ(CaretLine(*log), log->VideoCodecMemo->document()->blockCount() - 1);
}
