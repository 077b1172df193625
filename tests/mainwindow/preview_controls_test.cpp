// The preview controls of the main window on the offscreen platform, with
// the real player drawing through SDL's dummy driver: the state table, the
// one-time notice, play/pause/stop/jumps/slider, the refresh timer and
// Convert stopping a running preview.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <atomic>
#include <chrono>
#include <thread>

#include "engine/job/job.h"
#include "engine/source/source.h"
#include "form_fixture.h"
#include "mainwindow/preview_button_states.h"
#include "player/player.h"

namespace {

// One row of the expected state table: a label that is printed on failure, then the five inputs in
// the order ComputePreviewButtonStates takes them (open, paused, conversion, job, converting),
// then the four outputs the row expects.
struct TableRow {
    const char* state;
    bool open, paused, conversion, job, converting;
    bool play, controls, timer, remove;
};

// Only a paused preview expects play to be true while a preview is open, because Play resumes a
// paused player and does nothing to a playing one. Remove is false only where no job is selected
// or the current job converts.
const TableRow kTable[] = {
    {"no preview, no conversion, a job selected", false, false, false, true, false, true, false, false, true},
    {"no preview, no job selected", false, false, false, false, false, false, false, false, false},
    {"a conversion thread exists", false, false, true, true, false, false, false, false, true},
    {"a conversion thread exists while a preview is open", true, false, true, true, false, false, false, false, true},
    {"preview playing, no conversion", true, false, false, true, false, false, true, true, true},
    {"preview paused, no conversion", true, true, false, true, false, true, true, true, true},
    {"the current job converts", false, false, true, true, true, false, false, false, false},
};

TEST(PreviewButtonStates, FollowTheTable)
{
    // Each row is checked on its own, and the state text streamed after every expectation names
    // the row that failed.
    for (const TableRow& r : kTable) {
        const PreviewButtonStates s = ComputePreviewButtonStates(r.open, r.paused, r.conversion, r.job, r.converting);
        EXPECT_EQ(s.play, r.play) << r.state;
        EXPECT_EQ(s.controls, r.controls) << r.state;
        EXPECT_EQ(s.timer, r.timer) << r.state;
        EXPECT_EQ(s.remove, r.remove) << r.state;
    }
}

TEST(PreviewTimeLabel, HoursMinutesSecondsOfPositionAndDuration)
{
    // 3725 s is 1 h 2 min 5 s and 7322 s is 2 h 2 min 2 s. The 360000 s case (100 h) shows that
    // the hours field widens past two digits rather than wrapping.
    EXPECT_EQ(FormatPreviewTime(3725, 7322), QStringLiteral("01:02:05/02:02:02"));
    EXPECT_EQ(FormatPreviewTime(0, 0), QStringLiteral("00:00:00/00:00:00"));
    EXPECT_EQ(FormatPreviewTime(59, 360000), QStringLiteral("00:00:59/100:00:00"));
}

class PreviewControlsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The notice is shown once per run, so it is reset before every test; otherwise only the
        // first test to press Play would see it.
        ResetPreviewNoticeForTests();
        form_.show();
    }
    // Stopping here closes any preview a test left open, so the next test's player_is_open checks
    // start from a closed player.
    void TearDown() override { form_.StopBtnClick(); }

    // The row just added is the last row; selecting it makes it the current job that Play
    // previews.
    void AddAndSelect(const QString& path)
    {
        ASSERT_TRUE(form_.AddSourceFile(path));
        form_.JobRow(form_.JobRowCount() - 1)->setSelected(true);
        ASSERT_NE(form_.GetCurrentJob(), nullptr);
    }

    // Pause, Stop, the two jumps and the slider are switched together. This reads Pause and
    // expects the other four to match, so a split between them fails here even when the caller's
    // own expectation holds.
    bool ControlsEnabled() const
    {
        const bool on = form_.PauseBtn->isEnabled();
        EXPECT_EQ(form_.StopBtn->isEnabled(), on);
        EXPECT_EQ(form_.PrevBtn->isEnabled(), on);
        EXPECT_EQ(form_.NextBtn->isEnabled(), on);
        EXPECT_EQ(form_.VideoSlider->isEnabled(), on);
        return on;
    }

    TestVideoForm form_;
};

TEST_F(PreviewControlsTest, PlayPauseAndStopFollowThePlayer)
{
    // With no job selected, every preview control is off and the timer is stopped, as in the
    // table's "no job selected" row.
    EXPECT_FALSE(form_.PlayBtn->isEnabled());
    EXPECT_FALSE(ControlsEnabled());
    EXPECT_FALSE(form_.VideoRefreshTimer->isActive());
    AddAndSelect(Media("red_tone_40s.mkv"));
    EXPECT_TRUE(form_.PlayBtn->isEnabled());
    EXPECT_FALSE(ControlsEnabled());

    QTest::mouseClick(form_.PlayBtn, Qt::LeftButton);
    // The presenter records each message the form shows; the first Play records exactly the one
    // notice.
    ASSERT_EQ(form_.presenter.shown.size(), 1u);
    EXPECT_EQ(form_.presenter.shown[0].caption, "Warning");
    EXPECT_EQ(form_.presenter.shown[0].text, "This is only for previewing the source video file.");
    // This is an ASSERT because every later check needs an open player.
    ASSERT_EQ(player_is_open(), 1);
    EXPECT_FALSE(form_.PlayBtn->isEnabled());
    EXPECT_TRUE(ControlsEnabled());
    EXPECT_TRUE(form_.VideoRefreshTimer->isActive());

    // Play on a playing preview changes nothing.
    form_.PlayBtnClick();
    EXPECT_EQ(player_is_paused(), 0);

    // The timer fills the slider and the label.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form_.VideoSlider->value() >= 1; }, 5000));
    EXPECT_EQ(form_.VideoSlider->maximum(), 40);
    // Only the duration half of the label is checked, since the position depends on when the tick
    // ran.
    EXPECT_TRUE(form_.VideoTimeLabel->text().endsWith(QStringLiteral("/00:00:40"))) << form_.VideoTimeLabel->text().toStdString();

    QTest::mouseClick(form_.PauseBtn, Qt::LeftButton);
    EXPECT_EQ(player_is_paused(), 1);
    EXPECT_TRUE(form_.PlayBtn->isEnabled());
    EXPECT_TRUE(ControlsEnabled());
    QTest::mouseClick(form_.PlayBtn, Qt::LeftButton);  // resumes
    EXPECT_EQ(player_is_paused(), 0);
    EXPECT_FALSE(form_.PlayBtn->isEnabled());

    // Stop closes the player and returns the buttons to the table's "no preview, a job selected"
    // row.
    QTest::mouseClick(form_.StopBtn, Qt::LeftButton);
    EXPECT_EQ(player_is_open(), 0);
    EXPECT_TRUE(form_.PlayBtn->isEnabled());
    EXPECT_FALSE(ControlsEnabled());
    EXPECT_FALSE(form_.VideoRefreshTimer->isActive());

    // The notice comes once per run.
    QTest::mouseClick(form_.PlayBtn, Qt::LeftButton);
    EXPECT_EQ(player_is_open(), 1);
    // The count stays at 1, so the second Play showed no new notice.
    EXPECT_EQ(form_.presenter.shown.size(), 1u);
}

TEST_F(PreviewControlsTest, JumpsAndTheSliderSeekAndAPausedPreviewStaysPaused)
{
    AddAndSelect(Media("red_tone_40s.mkv"));
    form_.PlayBtnClick();
    ASSERT_EQ(player_is_open(), 1);
    form_.NextBtnClick();  // 15 s forward
    // Seeks complete in the player on their own time, so the test waits on the position rather
    // than checking it at once.
    ASSERT_TRUE(QTest::qWaitFor([] { return player_position_seconds() >= 15; }, 5000)) << player_position_seconds();

    form_.PauseBtnClick();
    // A jump from about 15 s back by 15 s lands near 0, below the 10 s the wait accepts, and the
    // player stays paused.
    form_.PrevBtnClick();  // 15 s back
    EXPECT_EQ(player_is_paused(), 1);
    ASSERT_TRUE(QTest::qWaitFor([] { return player_position_seconds() < 10; }, 5000)) << player_position_seconds();

    // Running the tick by hand first puts the slider at the paused position, so setValue(30) is a
    // real change that the slider reports as a user's move.
    form_.VideoRefreshTimerTimer();
    form_.VideoSlider->setValue(30);  // a user's move seeks
    EXPECT_EQ(player_is_paused(), 1);
    form_.PauseBtnClick();
    ASSERT_TRUE(QTest::qWaitFor([] { return player_position_seconds() >= 30; }, 5000)) << player_position_seconds();

    // The timer's own updates of the slider start no seek.
    form_.VideoRefreshTimerTimer();
    // If a tick's own write to the slider started a seek, the position could drift from the value
    // just written; equality shows it did not.
    EXPECT_EQ(form_.VideoSlider->value(), player_position_seconds());
}

// A recording of twelve 8 s pieces joined end to end, each restarting its
// clock: the label and the slider take the length the row shows (all 96 s,
// not the last piece's 8), and the slider reaches the last piece.
TEST_F(PreviewControlsTest, AJoinedRecordingShowsAndReachesItsWholeLength)
{
    AddAndSelect(Media("joined_12x8s_h264.ts"));
    const ConvertJob* job = form_.GetCurrentJob();
    // The duration is held in microseconds; dividing by 1000000 gives whole seconds, about 96 for
    // twelve 8 s pieces.
    const int length = static_cast<int>(job->input_files[0]->description.duration / 1000000);
    ASSERT_GE(length, 90);
    form_.PlayBtnClick();
    ASSERT_EQ(player_is_open(), 1);
    form_.VideoRefreshTimerTimer();
    EXPECT_EQ(form_.VideoSlider->maximum(), length);
    // mid(9) drops the nine characters "00:00:00/", leaving only the duration, for example
    // "00:01:36" for 96 s.
    EXPECT_TRUE(form_.VideoTimeLabel->text().endsWith(FormatPreviewTime(0, length).mid(9)))
        << form_.VideoTimeLabel->text().toStdString();

    // Into the last piece, past its one key picture: the play starts from
    // that picture, at the piece's start, rather than showing nothing.
    form_.VideoSlider->setValue(length - 4);
    ASSERT_TRUE(QTest::qWaitFor([&] { return player_position_seconds() >= length - 8; }, 5000))
        << player_position_seconds();
    form_.VideoRefreshTimerTimer();
    EXPECT_GE(form_.VideoSlider->value(), length - 8);
    EXPECT_LE(form_.VideoSlider->value(), length);
}

// The jump buttons found as a user finds them, by what they read: the left
// one reads "Backward" and jumps back, the right one reads "Forward" and
// jumps ahead; their hints and accessible names say the same.
TEST_F(PreviewControlsTest, EachJumpButtonGoesTheWayItsCaptionSays)
{
    // The buttons are found by their visible text among the control panel's push buttons; the
    // lambda returns nullptr when no button reads the caption.
    const auto captioned = [this](const char* caption) -> QPushButton* {
        for (QPushButton* b : form_.ControlPanel->findChildren<QPushButton*>())
            if (b->text() == QLatin1String(caption)) return b;
        return nullptr;
    };
    QPushButton* back = captioned("Backward");
    QPushButton* ahead = captioned("Forward");
    ASSERT_NE(back, nullptr);
    ASSERT_NE(ahead, nullptr);
    EXPECT_EQ(back->y(), ahead->y());
    // Both buttons sit on the same row, with Backward to the left of Forward.
    EXPECT_LT(back->x(), ahead->x());
    EXPECT_TRUE(back->toolTip().contains(QStringLiteral("back"))) << back->toolTip().toStdString();
    EXPECT_TRUE(ahead->toolTip().contains(QStringLiteral("ahead"))) << ahead->toolTip().toStdString();
    for (QPushButton* b : {back, ahead}) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(b);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->text(QAccessible::Name), b->text());
        EXPECT_EQ(a->text(QAccessible::Description), b->toolTip());
    }

    AddAndSelect(Media("red_tone_40s.mkv"));
    form_.PlayBtnClick();
    ASSERT_EQ(player_is_open(), 1);
    QTest::mouseClick(ahead, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([] { return player_position_seconds() >= 15; }, 5000)) << player_position_seconds();
    QTest::mouseClick(back, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([] { return player_position_seconds() < 10; }, 5000)) << player_position_seconds();
}

TEST_F(PreviewControlsTest, APreviewThatClosesByItselfIsNoticedAtTheNextTick)
{
    // The temporary folder and the copy inside it are removed when the test ends, and the shared
    // media file is left untouched.
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("gone.mkv"));
    ASSERT_TRUE(QFile::copy(Media("red_tone_40s.mkv"), copy));
    AddAndSelect(copy);
    // The job was already added from the file, but the player reopens it by name, so opening fails
    // and the player closes itself.
    ASSERT_TRUE(QFile::remove(copy));  // the player opens the file again by its name
    form_.PlayBtnClick();
    ASSERT_TRUE(QTest::qWaitFor([] { return player_is_open() == 0; }, 5000));
    // This gives the refresh timer time to tick after the player closes, so the tick that sees the
    // closed player has run.
    QTest::qWait(300);
    EXPECT_FALSE(form_.VideoRefreshTimer->isActive());
    EXPECT_TRUE(form_.PlayBtn->isEnabled());
    EXPECT_FALSE(ControlsEnabled());
    EXPECT_EQ(form_.presenter.shown.size(), 1u);  // the notice only
}

TEST_F(PreviewControlsTest, ConvertStopsARunningPreviewAndDisablesEveryControl)
{
    // The converter thread polls this flag, so the conversion stays running while the test
    // inspects the window.
    std::atomic<bool> release{false};
    // The first step marks the job as succeeding, the second holds until release is set, and the
    // third sleeps 10 ms.
    form_.SetConversionSteps({[](ConvertJob* job) { job->result_code = 0; },
                              [&release](ConvertJob*, ConversionControl*) {
                                  while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                              },
                              [] { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }});
    AddAndSelect(Media("red_tone_40s.mkv"));
    form_.PlayBtnClick();
    ASSERT_EQ(player_is_open(), 1);
    form_.ConvertBtnClick();
    // Convert closes the preview before it returns; the check runs straight after the click, with
    // no wait.
    EXPECT_EQ(player_is_open(), 0);
    ASSERT_NE(form_.ConverterThread(), nullptr);
    EXPECT_FALSE(form_.PlayBtn->isEnabled());
    EXPECT_FALSE(ControlsEnabled());
    EXPECT_FALSE(form_.VideoRefreshTimer->isActive());
    // Remove only turns off once the thread has marked the job as converting; recomputing the
    // buttons then gives the table's "current job converts" row, with all three delete controls
    // off.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form_.GetCurrentJob()->state == kJobConverting; }, 5000));
    form_.UpdatePreviewButtons();
    EXPECT_FALSE(form_.DeleteBtn->isEnabled());
    EXPECT_FALSE(form_.Delete1->isEnabled());
    EXPECT_FALSE(form_.Delete2->isEnabled());
    // Releasing lets the transcode step return; once the thread is gone, Play and Delete are
    // enabled again.
    release = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return form_.ConverterThread() == nullptr; }, 10000));
    EXPECT_TRUE(form_.PlayBtn->isEnabled());
    EXPECT_TRUE(form_.DeleteBtn->isEnabled());
}

}  // namespace
