// Saves a picture of the window with a few rows when KIVO_SCREENSHOT names a
// file (for looking at the layout); skipped otherwise.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QPixmap>
#include <QTest>

#include "engine/job.h"
#include "form_fixture.h"

namespace {

TEST(MainWindowLookTest, SavesAScreenshot)
{
    const QString target = qEnvironmentVariable("KIVO_SCREENSHOT");
    if (target.isEmpty()) GTEST_SKIP() << "set KIVO_SCREENSHOT to a .png path";
    TestVideoForm form;
    form.dialog_files = {Media("mpeg4_aac.mp4"), Media("mono_22050.wav"), Media("audio_first.mkv")};
    form.NewBtnClick();
    ConvertJob* done = form.JobOfRow(form.JobRow(0));
    done->state = kJobFinished;
    ConvertJob* failed = form.JobOfRow(form.JobRow(1));
    failed->state = kJobFinished;
    failed->result_code = 7;
    ConvertJob* busy = form.JobOfRow(form.JobRow(2));
    busy->state = kJobConverting;
    busy->seconds_done = 0;
    form.JobRow(0)->setSelected(true);
    form.VideoListView->header()->moveSection(6, 3);  // as during a run
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QTest::qWait(50);
    ASSERT_TRUE(form.grab().save(target));
    busy->state = kJobWaiting;
}

}  // namespace
