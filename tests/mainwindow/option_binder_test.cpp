// The option binder: rows loaded, stored, paired and refused, and the focus
// loss that runs their handlers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include "fake_option_host.h"
#include "mainwindow/options/audio_page.h"
#include "mainwindow/options/focus_exit_dispatcher.h"
#include "mainwindow/skin_check_radio_box.h"
#include "mainwindow/skin_combo_box.h"

namespace {

// Load shows bits per second as kbit, so 64000 becomes "64". Typing "128 kbit" stores its leading
// number times 1000, which is 128000. "0" is refused, and the job keeps its earlier rate.
TEST(OptionBinderTest, AudioBitrateRowStoresKbitAsBitAndRefusesZero)
{
    FakeOptionHost host;
    JobHolder job;
    AudioPage page(host);
    job->audio_bit_rate = 64000;
    page.Load(*job.job);
    EXPECT_EQ(page.AudioBitrateComboBox->Text(), QStringLiteral("64"));

    // Handlers store only into host.current, so it is set after Load and before the first handler
    // runs.
    host.current = job.job;
    page.AudioBitrateComboBox->SetText(QStringLiteral("128 kbit"));
    ASSERT_TRUE(page.RunHandler(QStringLiteral("AudioBitrateComboBoxExit")));
    EXPECT_EQ(job->audio_bit_rate, 128000);

    page.AudioBitrateComboBox->SetText(QStringLiteral("0"));
    page.RunHandler(QStringLiteral("AudioBitrateComboBoxExit"));
    // The refusal reaches the presenter through the event queue, so it is not in presenter.shown
    // until events are processed.
    QApplication::processEvents();  // the message is queued
    EXPECT_EQ(job->audio_bit_rate, 128000);
    ASSERT_EQ(host.presenter.shown.size(), 1u);
    EXPECT_EQ(host.presenter.shown[0].caption, "ERROR");
    EXPECT_EQ(host.presenter.shown[0].text, "Invalid Audio Bitrate!");
}

// Checking the box enables the spin and stores its value. Unchecking disables the spin and stores
// kNoAudioQScale, but the spin itself keeps showing 4.5.
TEST(OptionBinderTest, QualityPairStoresValueOrSentinelAndFollowsItsBox)
{
    FakeOptionHost host;
    JobHolder job;
    AudioPage page(host);
    host.current = job.job;
    page.QualitySpinEdit->SetValue(4.5);
    page.QualityCheckBox->SetChecked(true);
    EXPECT_TRUE(page.QualitySpinEdit->isEnabled());
    EXPECT_FLOAT_EQ(job->audio_qscale, 4.5f);
    page.QualityCheckBox->SetChecked(false);
    EXPECT_FALSE(page.QualitySpinEdit->isEnabled());
    EXPECT_FLOAT_EQ(job->audio_qscale, kNoAudioQScale);
    EXPECT_EQ(page.QualitySpinEdit->Value(), 4.5);  // the edit keeps its value
}

TEST(OptionBinderTest, WithoutCurrentJobHandlersStoreNothing)
{
    FakeOptionHost host;
    JobHolder job;
    AudioPage page(host);
    job->audio_volume = 256;
    page.VolumeSpinEdit->SetValue(512);
    // host.current is still unset, so the handler runs but the job stays at 256. The same handler
    // stores 512 once a current job is set.
    page.RunHandler(QStringLiteral("VolumeSpinEditEditExit"));
    EXPECT_EQ(job->audio_volume, 256);
    host.current = job.job;
    page.RunHandler(QStringLiteral("VolumeSpinEditEditExit"));
    EXPECT_EQ(job->audio_volume, 512);
}

// A window with the page, shown and active, so focus moves as a user's would.
struct ShownPage {
    // The page is created with the window as parent, so the window owns it and the raw pointer is
    // never deleted. host is declared before window and page, so it exists before the page takes a
    // reference to it.
    ShownPage()
    {
        window.setLayout(new QVBoxLayout);
        page = new AudioPage(host, &window);
        window.layout()->addWidget(page);
        window.show();
        QApplication::setActiveWindow(&window);
        // Focus only moves, and focus-out handlers only run, in an active window. This expectation
        // makes a failed activation show up directly.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    FakeOptionHost host;
    QWidget window;
    AudioPage* page;
};

TEST(OptionBinderTest, LeavingByTabStoresAndARefusalTakesTheFocusBack)
{
    ShownPage shown;
    JobHolder job;
    shown.host.current = job.job;
    AudioPage& page = *shown.page;

    page.VolumeSpinEdit->setFocus(Qt::OtherFocusReason);
    page.VolumeSpinEdit->SetValue(300);
    // Here no handler is called directly: moving focus away by Tab is what runs the volume
    // handler.
    page.ChannelComboBox->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(job->audio_volume, 300);  // stored at once

    page.AudioBitrateComboBox->setFocus(Qt::OtherFocusReason);
    page.AudioBitrateComboBox->SetText(QStringLiteral("abc"));
    // "abc" is refused when focus leaves. After events run, focus is back on the bitrate box or on
    // its inner line edit, so both are accepted.
    page.SampleRateComboBox->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    ASSERT_EQ(shown.host.presenter.shown.size(), 1u);
    EXPECT_EQ(shown.host.presenter.shown[0].text, "Invalid Audio Bitrate!");
    EXPECT_TRUE(page.AudioBitrateComboBox->hasFocus() || page.AudioBitrateComboBox->lineEdit()->hasFocus());
}

}  // namespace
