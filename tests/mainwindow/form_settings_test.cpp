#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMenuBar>
#include <QStandardPaths>
#include <QTreeWidget>

#include <cstring>
#include <string>

#include "engine/job/job.h"
#include "form_fixture.h"
#include "mainwindow/choice_list_fillers.h"
#include "mainwindow/job_row_texts.h"
#include "mainwindow/options/option_editor.h"
#include "mainwindow/options/video_page.h"
#include "mainwindow/skins/skins.h"
#include "mainwindow/widgets/skin_check_radio_box.h"
#include "mainwindow/widgets/skin_combo_box.h"
#include "platform/settings_store.h"

namespace {

// The tests' main gives every run a user folder of its own, so the window
// reads and writes settings there.
TEST(FormSettingsTest, StartUpLoadsASkinStoresItsNameAndFindsTheVideosFolder)
{
    TestVideoForm form;
    const std::optional<std::string> stored = form.Settings()->ReadText(kSkinNameValue);
    ASSERT_TRUE(stored);
    // No test leaves a skin name behind, so every start picks by the tick count.
    EXPECT_TRUE(*stored == "Morden" || *stored == "Green Morph") << *stored;
    EXPECT_EQ(form.bsSkinData1.current(),
              *stored == "Morden" ? &bsCompressedStoredSkin10 : &bsCompressedStoredSkin7);
    EXPECT_FALSE(qApp->styleSheet().isEmpty());
    EXPECT_EQ(form.GaugeSkinName, *stored == "Morden" ? QStringLiteral("statusgauge") : QStringLiteral("gauge"));
    const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    EXPECT_EQ(QString::fromUtf8(form.DefaultOutputFolder.get()), videos);
    EXPECT_TRUE(QDir(videos).exists());

    // The profile list stands with its first entry selected.
    EXPECT_EQ(form.OutputProfileComboBox->ItemCount(), kOutputProfileCount);
    EXPECT_EQ(form.OutputProfileComboBox->ItemIndex(), 0);
    EXPECT_EQ(form.OutputProfileComboBox->Text(), QStringLiteral("iPod MPEG-4 Movie (*.mp4)"));

    // The Option menu offers the two commands.
    QStringList captions;
    for (QAction* action : form.menuBar()->actions())
        if (action->menu() && action->menu()->objectName() == QStringLiteral("Option1"))
            for (QAction* entry : action->menu()->actions()) captions << entry->text();
    EXPECT_EQ(captions, (QStringList{QStringLiteral("Change Skin ..."), QString(),
                                     QStringLiteral("Choose default output directory")}));
}

TEST(FormSettingsTest, StoredSkinNameWinsAtTheNextStart)
{
    {
        TestVideoForm first;
        ASSERT_TRUE(first.Settings()->WriteText(kSkinNameValue, "progressive BLUE"));
    }
    TestVideoForm second;
    EXPECT_EQ(second.bsSkinData1.current(), &bsCompressedStoredSkin2);
    EXPECT_EQ(second.Settings()->ReadText(kSkinNameValue), "Progressive Blue");
    EXPECT_EQ(second.GaugeSkinName, QStringLiteral("statusgauge"));
    second.Settings()->WriteText(kSkinNameValue, "");
}

TEST(FormSettingsTest, AddedFileIsNamedFromTheDefaultFolderWithTheSelectedProfile)
{
    TestVideoForm form;
    std::strcpy(form.DefaultOutputFolder.get(), "/out/videos");
    form.dialog_files = {Media("mpeg4_aac.mp4")};
    form.NewBtnClick();
    ASSERT_EQ(form.JobRowCount(), 1);
    ConvertJob* job = form.JobOfRow(form.JobRow(0));
    EXPECT_STREQ(job->profile_name, "iPod MPEG-4 Movie");
    EXPECT_STREQ(job->output_filename, "/out/videos/mpeg4_aac.mp4");
    EXPECT_EQ(form.JobRow(0)->text(kTargetColumn), QStringLiteral("iPod MPEG-4 Movie"));
    EXPECT_EQ(form.JobRow(0)->text(kOutputFileColumn), QStringLiteral("/out/videos/mpeg4_aac.mp4"));
}

// An audio profile turns the shown job's video off and ticks "Disable
// Video"; a video profile picked after it gives the job its pictures back,
// and the box shows it.
TEST(FormSettingsTest, AVideoProfileAfterAnAudioProfileTurnsVideoOnAgain)
{
    TestVideoForm form;
    form.dialog_files = {Media("mpeg4_aac.mp4")};
    form.NewBtnClick();
    ASSERT_EQ(form.JobRowCount(), 1);
    form.JobRow(0)->setSelected(true);
    ConvertJob* job = form.GetCurrentJob();
    ASSERT_NE(job, nullptr);
    TbsSkinCheckRadioBox* disable_video = form.Options()->Page<VideoPage>()->DVCheckBox;

    auto pick = [&](const char* name) {
        for (int i = 0; i < kOutputProfileCount; ++i)
            if (ItemProfile(form.OutputProfileComboBox, i)->name == std::string(name))
                form.OutputProfileComboBox->SetItemIndex(i);  // as a pick from the list does
        ASSERT_STREQ(job->profile_name, name);
    };
    for (const char* video_profile : {"DVD Video Format", "VideoCD Format", "iPod MPEG-4 Movie"}) {
        SCOPED_TRACE(video_profile);
        pick("MP3 - MPEG Layer-3 Audio");
        EXPECT_EQ(job->video_disable, 1);
        EXPECT_TRUE(disable_video->Checked());
        pick(video_profile);
        EXPECT_EQ(job->video_disable, 0);
        EXPECT_FALSE(disable_video->Checked());
        EXPECT_TRUE(disable_video->isEnabled());
    }
}

TEST(FormSettingsTest, PickingAProfileReprofilesTheShownJobOnly)
{
    TestVideoForm form;
    std::strcpy(form.DefaultOutputFolder.get(), "/out");
    form.dialog_files = {Media("mpeg4_aac.mp4"), Media("mono_22050.wav")};
    form.NewBtnClick();
    ASSERT_EQ(form.JobRowCount(), 2);
    form.JobRow(1)->setSelected(true);
    ConvertJob* shown = form.GetCurrentJob();
    ASSERT_EQ(shown, form.JobOfRow(form.JobRow(1)));

    const int dvd = 7;
    ASSERT_EQ(ItemProfile(form.OutputProfileComboBox, dvd)->name, std::string("DVD Video Format"));
    form.OutputProfileComboBox->SetItemIndex(dvd);  // as a pick from the list does

    EXPECT_STREQ(shown->profile_name, "DVD Video Format");
    EXPECT_STREQ(shown->output_filename, "/out/mono_22050.vob");
    EXPECT_EQ(form.JobRow(1)->text(kOutputFileColumn), QStringLiteral("/out/mono_22050.vob"));
    EXPECT_STREQ(form.JobOfRow(form.JobRow(0))->profile_name, "iPod MPEG-4 Movie");

    // With no job shown, a pick only decides the profile of jobs added later.
    form.VideoListView->clearSelection();
    ASSERT_EQ(form.GetCurrentJob(), nullptr);
    form.OutputProfileComboBox->SetItemIndex(27);
    EXPECT_STREQ(shown->profile_name, "DVD Video Format");
    form.dialog_files = {Media("mpeg4_aac.mp4")};
    form.NewBtnClick();
    EXPECT_STREQ(form.JobOfRow(form.JobRow(2))->profile_name, "WAV Format");
}

}  // namespace
