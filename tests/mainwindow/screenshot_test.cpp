// Saves a picture of the window at its default size with five rows (one
// unchecked, one converting, two finished) when KIVO_SCREENSHOT names a file,
// in the skin KIVO_SCREENSHOT_SKIN names (else the start-up choice), on the
// option page KIVO_SCREENSHOT_PAGE numbers (else the first); skipped otherwise. scripts/window-screenshots takes them under Xvfb.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QPixmap>
#include <QTabWidget>
#include <QTest>
#include <memory>

#include "engine/job/job.h"
#include "form_fixture.h"
#include "mainwindow/job_row_texts.h"
#include "mainwindow/widgets/skin_gauge.h"

namespace {

TEST(MainWindowLookTest, SavesAScreenshot)
{
    const QString target = qEnvironmentVariable("KIVO_SCREENSHOT");
    if (target.isEmpty()) GTEST_SKIP() << "set KIVO_SCREENSHOT to a .png path";
    const QByteArray skin = qgetenv("KIVO_SCREENSHOT_SKIN");
    std::unique_ptr<StartSkin> start;
    if (!skin.isEmpty()) start = std::make_unique<StartSkin>(skin.constData());
    TestVideoForm form;
    form.dialog_files = {Media("mpeg4_aac.mp4"), Media("mono_22050.wav"), Media("audio_first.mkv"),
                         Media("mpeg4_aac.mp4"), Media("mono_22050.wav")};
    form.NewBtnClick();
    ConvertJob* done = form.JobOfRow(form.JobRow(0));
    done->state = kJobFinished;
    ConvertJob* failed = form.JobOfRow(form.JobRow(1));
    failed->state = kJobFinished;
    failed->result_code = 7;
    ConvertJob* busy = form.JobOfRow(form.JobRow(3));
    busy->state = kJobConverting;
    busy->seconds_done = 1;  // half of its 2 s
    form.JobRow(4)->setCheckState(kNameColumn, Qt::Unchecked);
    form.JobRow(0)->setSelected(true);
    form.VideoListView->header()->moveSection(kStatusColumn, 3);  // as during a run
    form.MainGauge->SetShowProgressText(false);
    form.MainGauge->SetShowPercent(true);
    form.MainGauge->SetValue(73);
    form.OutputPageControl->setCurrentIndex(qEnvironmentVariableIntValue("KIVO_SCREENSHOT_PAGE"));
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QTest::qWait(100);
    ASSERT_TRUE(form.grab().save(target));
    busy->state = kJobWaiting;
}

}  // namespace
