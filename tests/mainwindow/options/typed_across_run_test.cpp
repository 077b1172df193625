// What a user types on the pages of the converting row while its run starts
// and ends: a field being edited keeps its text and stores it when left; only
// the controls that the run locks show the job again.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <string>

#include "../form_fixture.h"
#include "../scripted_run.h"
#include "engine/job/job.h"
#include "mainwindow/choice_list_fillers.h"
#include "mainwindow/options/generial_page.h"
#include "mainwindow/options/option_editor.h"
#include "mainwindow/options/video_page.h"
#include "mainwindow/widgets/skin_combo_box.h"
#include "mainwindow/widgets/skin_edit.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

constexpr int kRunWaitMs = 120000;

std::string JobText(const char* text) { return text ? text : "(none)"; }
std::string Shown(const TbsSkinEdit* field) { return field->Text().toStdString(); }

class TypedAcrossRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        form_.show();
        QApplication::setActiveWindow(&form_);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form_));
        generial_ = form_.Options()->Page<GenerialPage>();
        video_ = form_.Options()->Page<VideoPage>();
        ASSERT_TRUE(generial_ && video_);
    }

    // A source under a profile with disc targets, selected, "Generial" shown.
    ConvertJob* AddSelectedJob()
    {
        for (int i = 0; i < form_.OutputProfileComboBox->ItemCount(); ++i)
            if (std::strcmp(ItemProfile(form_.OutputProfileComboBox, i)->name, "MPEG-1 Video Format") == 0)
                form_.OutputProfileComboBox->SetItemIndex(i);
        form_.dialog_files = {Media("mpeg4_aac.mp4")};
        form_.NewBtnClick();
        EXPECT_EQ(form_.JobRowCount(), 1);
        ConvertJob* job = form_.JobOfRow(form_.JobRow(0));
        EXPECT_TRUE(JobCopyText(job->output_filename, QFile::encodeName(dir_.filePath(QStringLiteral("out.mpg"))).constData()));
        form_.JobRow(0)->setSelected(true);
        form_.OutputPageControl->setCurrentWidget(generial_);
        EXPECT_EQ(form_.GetCurrentJob(), job);
        return job;
    }

    // Clicks into the field and types, without leaving it.
    static void TypeInto(TbsSkinEdit* field, const QString& text)
    {
        if (!field->hasFocus()) {
            field->setFocus(Qt::MouseFocusReason);
            field->end(false);
        }
        QTest::keyClicks(field, text);
    }

    QTemporaryDir dir_;
    TestVideoForm form_;
    GenerialPage* generial_ = nullptr;
    VideoPage* video_ = nullptr;
};

TEST_F(TypedAcrossRunTest, ATitleTypedWhileTheRowConvertsSurvivesTheRunsStartAndEndAndIsStoredWhenLeft)
{
    ScriptedRun run;
    ConversionSteps steps = run.Steps();
    // As the real output set-up does, the run guesses a format the job lacks
    // from the name it writes.
    steps.open_output = [](ConvertJob* job) {
        if (!job->output_format) job->output_format = av_guess_format(nullptr, job->output_filename, nullptr);
    };
    form_.SetConversionSteps(steps);
    ConvertJob* job = AddSelectedJob();
    ASSERT_TRUE(video_->TargetComboBox->isEnabled());
    job->output_format = nullptr;
    form_.LoadJobIntoControls(job);
    ASSERT_EQ(generial_->VideoFormatComboBox->ItemIndex(), -1);

    // A field left before the run stores as usual.
    TypeInto(generial_->AuthorEdit, QStringLiteral("An author"));
    TypeInto(generial_->TitileEdit, QStringLiteral("A title "));
    ASSERT_EQ(JobText(job->author), "An author");
    ASSERT_EQ(JobText(job->title), "(none)");

    form_.ConvertBtnClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return run.Started() == 1; }, kRunWaitMs));
    EXPECT_FALSE(generial_->OutputVideoFileEdit->isEnabled());
    EXPECT_FALSE(video_->TargetComboBox->isEnabled());
    // The field being edited kept its text and its focus; the user goes on.
    EXPECT_TRUE(generial_->TitileEdit->hasFocus());
    EXPECT_EQ(Shown(generial_->TitileEdit), "A title ");
    TypeInto(generial_->TitileEdit, QStringLiteral("typed across the run"));

    run.ReleaseOne();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form_.ConverterThread() == nullptr; }, kRunWaitMs));
    ASSERT_EQ(job->state, kJobFinished);
    EXPECT_EQ(job->result_code, 0);
    EXPECT_TRUE(generial_->OutputVideoFileEdit->isEnabled());
    EXPECT_TRUE(generial_->VideoFormatComboBox->isEnabled());
    EXPECT_TRUE(form_.OutputProfileComboBox->isEnabled());
    EXPECT_TRUE(video_->TargetComboBox->isEnabled());

    // Still there. What the field held when the run started went into the
    // job before the run read it; what was typed since waits for the exit.
    EXPECT_TRUE(generial_->TitileEdit->hasFocus());
    EXPECT_EQ(Shown(generial_->TitileEdit), "A title typed across the run");
    EXPECT_EQ(JobText(job->title), "A title ");
    // The fields not being edited show the job: the author stored before,
    // the format the run brought back.
    EXPECT_EQ(Shown(generial_->AuthorEdit), "An author");
    ASSERT_NE(job->output_format, nullptr);
    EXPECT_EQ(ItemMuxer(generial_->VideoFormatComboBox, generial_->VideoFormatComboBox->ItemIndex()),
              job->output_format);

    // Leaving the field stores it.
    QTest::keyClick(generial_->TitileEdit, Qt::Key_Tab);
    EXPECT_FALSE(generial_->TitileEdit->hasFocus());
    EXPECT_EQ(JobText(job->title), "A title typed across the run");
    EXPECT_TRUE(form_.presenter.shown.empty());

    // Shown again from the job, the page says the same.
    form_.VideoListView->clearSelection();
    form_.JobRow(0)->setSelected(true);
    EXPECT_EQ(Shown(generial_->TitileEdit), "A title typed across the run");
}

// A real conversion: a title typed as it starts, not yet left when it ends, is
// still shown afterwards and stored when left.
TEST_F(TypedAcrossRunTest, ARealRunsEndKeepsTheTitleBeingTyped)
{
    ConvertJob* job = AddSelectedJob();
    form_.ConvertBtnClick();
    ASSERT_NE(form_.ConverterThread(), nullptr);
    TypeInto(generial_->TitileEdit, QStringLiteral("Typed while converting"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form_.ConverterThread() == nullptr; }, kRunWaitMs));
    EXPECT_EQ(job->result_code, 0);
    EXPECT_EQ(Shown(generial_->TitileEdit), "Typed while converting");
    generial_->AuthorEdit->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(JobText(job->title), "Typed while converting");
}

// The pages shown again for another reason (a stream chosen from the list's
// menu) while a title is being typed: the title stays and is stored when
// left; the fields not being edited show what the job now holds.
TEST_F(TypedAcrossRunTest, AStreamChosenWhileATitleIsTypedKeepsTheTitle)
{
    // 640x360 16:9, then 320x240 4:3.
    form_.dialog_files = {Media("two_pictures.mkv")};
    form_.NewBtnClick();
    ASSERT_EQ(form_.JobRowCount(), 1);
    form_.JobRow(0)->setSelected(true);
    ConvertJob* job = form_.GetCurrentJob();
    ASSERT_NE(job, nullptr);
    form_.OutputPageControl->setCurrentWidget(generial_);
    TypeInto(generial_->TitileEdit, QStringLiteral("Typed before the choice"));

    form_.VideoPopupMenuPopup();
    QAction* second = form_.ChooseVideoStream1->actions().value(1);
    ASSERT_NE(second, nullptr);
    second->trigger();
    ASSERT_EQ(job->video_stream_choice, 2);

    EXPECT_EQ(Shown(video_->AspectEdit), "1.33");
    EXPECT_TRUE(generial_->TitileEdit->hasFocus());
    EXPECT_EQ(Shown(generial_->TitileEdit), "Typed before the choice");
    TypeInto(generial_->TitileEdit, QStringLiteral(", and after"));
    QTest::keyClick(generial_->TitileEdit, Qt::Key_Tab);
    EXPECT_EQ(JobText(job->title), "Typed before the choice, and after");
}

}  // namespace
