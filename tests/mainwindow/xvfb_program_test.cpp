// The program's window on a real X server (run under xvfb-run by CTest):
// a generated source is dropped on the list, converted through the toolbar,
// and the output file is read back. Skipped on other platforms.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include "engine/job/job.h"
#include "engine/source/source.h"
#include "engine/source/source_open.h"
#include "form_fixture.h"
#include "mainwindow/widgets/preview_panel.h"
#include "mainwindow/widgets/status_cell.h"
#include "player/player.h"

namespace {

TEST(XvfbProgramTest, DropConvertThroughTheToolbarAndReadTheOutputBack)
{
    // Only the xcb platform gives the panel a native X window whose pixels can be grabbed later,
    // so offscreen or other Qt platforms skip instead of failing.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X server";
    QTemporaryDir dir;
    TestVideoForm form;
    form.show();
    // The drag and drop events below go straight to the list's viewport, so the window must be
    // mapped and exposed before they are sent.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("KIVO iPod Video Converter"));

    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(Media("mpeg4_aac.mp4"))});
    // Qt needs a drag enter to be accepted before a drop on the same widget counts, so both events
    // are sent in that order and each acceptance is checked.
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.VideoListView->viewport(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.VideoListView->viewport(), &drop);
    ASSERT_TRUE(drop.isAccepted());
    // If the row count is wrong, the first text shown by the recording presenter is printed, so a
    // refused drop reports the program's own reason.
    ASSERT_EQ(form.JobRowCount(), 1) << (form.presenter.shown.empty() ? "" : form.presenter.shown[0].text);

    // Until output profiles exist the test names the output; its format
    // follows from the name.
    ConvertJob* job = form.JobOfRow(form.JobRow(0));
    // encodeName gives the path in the local 8-bit encoding that the job's C string takes; out is
    // kept because the result is reopened from it at the end.
    const QByteArray out = QFile::encodeName(dir.filePath(QStringLiteral("converted.mp4")));
    ASSERT_TRUE(JobCopyText(job->output_filename, out.constData()));
    // The job's output name was changed behind the form's back, so the row is rebuilt from the job
    // to match it.
    form.UpdateJobRow(job);

    // The click starts a converter thread at once, so straight after it the thread pointer is set
    // and the button is disabled.
    QTest::mouseClick(form.ConvertBtn, Qt::LeftButton);
    ASSERT_NE(form.ConverterThread(), nullptr);
    EXPECT_FALSE(form.ConvertBtn->isEnabled());
    // qWaitFor processes events while it polls, which lets the end of the conversion reach the
    // form and clear the thread pointer; it allows up to 120 s.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.ConverterThread() == nullptr; }, 120000));
    EXPECT_TRUE(form.ConvertBtn->isEnabled());
    EXPECT_EQ(job->result_code, 0);
    EXPECT_EQ(MakeStatusCell(job).text, QStringLiteral("Success"));
    // No presenter text after the run means the conversion showed no message.
    EXPECT_TRUE(form.presenter.shown.empty());

    RecordingPresenter presenter;
    // A separate presenter keeps messages from reopening the output apart from the form's own
    // record.
    ConvertJob* result = OpenSourceAsJob(&presenter, out.constData());
    ASSERT_NE(result, nullptr);
    EXPECT_GT(result->video_stream_choice, 0);
    EXPECT_EQ(result->frame_width, 320);
    EXPECT_EQ(result->frame_height, 240);
    const int64_t duration = result->input_files[0]->ic->duration;
    // If ic is FFmpeg's format context, duration is in microseconds, so the bounds accept 1.5 s to
    // 2.6 s.
    EXPECT_GT(duration, 1500000);
    EXPECT_LT(duration, 2600000);
    // DeleteJob runs only if every ASSERT above passed, because a failed assertion returns from
    // the test early.
    DeleteJob(result);
}

// The preview draws into the panel's own X11 window: grab it from the server.
QColor PanelCentre(QWidget* panel)
{
    // Grabbing by winId reads the pixels from the X server, so it sees what the player drew into
    // the native window and not anything Qt painted.
    const QPixmap grab = panel->screen()->grabWindow(panel->winId());
    const QImage image = grab.toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

TEST(XvfbProgramTest, PlaysARedSourceInThePanelPausesJumpsAndStopsFromTheButtons)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X server";
    TestVideoForm form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    auto* panel = static_cast<PreviewPanel*>(form.Panel1);
    // Exposed is polled because the panel's native child window can become exposed after the
    // top-level window.
    ASSERT_TRUE(QTest::qWaitFor([panel] { return panel->Exposed(); }, 5000));
    EXPECT_TRUE(panel->testAttribute(Qt::WA_NativeWindow));
    // A null paint engine means Qt never paints the panel, which leaves its native window to the
    // player's output.
    EXPECT_EQ(panel->paintEngine(), nullptr);

    ASSERT_TRUE(form.AddSourceFile(Media("red_tone_40s.mkv")));
    form.JobRow(0)->setSelected(true);
    ASSERT_TRUE(form.PlayBtn->isEnabled());
    QTest::mouseClick(form.PlayBtn, Qt::LeftButton);
    ASSERT_EQ(player_is_open(), 1);
    // Starting the preview shows exactly one message: the notice that playing is only for
    // previewing the source.
    ASSERT_EQ(form.presenter.shown.size(), 1u);
    EXPECT_EQ(form.presenter.shown[0].text, "This is only for previewing the source video file.");

    QColor centre;
    const bool red = QTest::qWaitFor(
        [&] {
            centre = PanelCentre(panel);
            // The thresholds tolerate coding and colour conversion error: red above 200, with
            // green and blue each below 60.
            return centre.red() > 200 && centre.green() < 60 && centre.blue() < 60;
        },
        5000);
    // centre keeps the last pixel sampled, so a failure prints what the panel actually showed.
    EXPECT_TRUE(red) << "centre pixel " << centre.red() << "," << centre.green() << "," << centre.blue();

    QTest::mouseClick(form.PauseBtn, Qt::LeftButton);
    EXPECT_EQ(player_is_paused(), 1);
    EXPECT_TRUE(form.PlayBtn->isEnabled());
    QTest::mouseClick(form.NextBtn, Qt::LeftButton);  // 15 s forward, paused again after
    EXPECT_EQ(player_is_paused(), 1);
    QTest::mouseClick(form.PlayBtn, Qt::LeftButton);  // resume
    // The position is in whole seconds and reaches 15 only through the jump; the wait gives
    // playback time to resume.
    EXPECT_TRUE(QTest::qWaitFor([] { return player_position_seconds() >= 15; }, 5000)) << player_position_seconds();
    // The slider follows the player on later updates, so it gets its own wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.VideoSlider->value() >= 15; }, 2000));

    // A resize of the window reaches the picture: it still fills the centre.
    form.resize(form.width(), form.height() + 60);
    // A fixed wait lets the resize reach the native window and the player before the pixels are
    // grabbed again.
    QTest::qWait(400);
    centre = PanelCentre(panel);
    EXPECT_GT(centre.red(), 200) << centre.green() << "," << centre.blue();

    // Stop closes the player and resets the buttons: Pause is disabled and Play is enabled.
    QTest::mouseClick(form.StopBtn, Qt::LeftButton);
    EXPECT_EQ(player_is_open(), 0);
    EXPECT_FALSE(form.PauseBtn->isEnabled());
    EXPECT_TRUE(form.PlayBtn->isEnabled());
}

}  // namespace
