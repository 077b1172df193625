// Page "Video" inside the main window: a chosen target reloads every page,
// and settings typed on the page reach the converted output.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

#include "../form_fixture.h"
#include "engine/job/job.h"
#include "mainwindow/choice_list_fillers.h"
#include "mainwindow/options/audio_page.h"
#include "mainwindow/options/generial_page.h"
#include "mainwindow/options/option_editor.h"
#include "mainwindow/options/video_page.h"
#include "mainwindow/widgets/skin_check_radio_box.h"
#include "mainwindow/widgets/skin_combo_box.h"
#include "mainwindow/widgets/skin_edit.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

// Upper bound in milliseconds for a whole conversion to end: 120000 ms is two minutes, used by the
// wait in RunToEnd.
constexpr int kRunWaitMs = 120000;

// ffprobe's view of a file's first video stream: "key" -> "value".
std::map<std::string, std::string> ProbeVideo(const std::string& path)
{
    // The path goes in single quotes so a folder with spaces stays one argument. Error output is
    // discarded, so a file ffprobe cannot read gives an empty map, as a failed popen does.
    std::map<std::string, std::string> fields;
    const std::string command =
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
        "stream=codec_name,width,height,sample_aspect_ratio,avg_frame_rate,nb_read_frames,bit_rate "
        "-of compact=p=0 '" + path + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return fields;
    char line[4096];
    while (std::fgets(line, sizeof(line), pipe)) {
        // With compact=p=0 each stream is printed as one line of key=value items joined by '|'.
        // The newline is cut first so the last value carries none: "width=192|height=160" gives
        // width "192" and height "160".
        std::stringstream items(std::string(line).substr(0, std::strcspn(line, "\n")));
        std::string item;
        while (std::getline(items, item, '|')) {
            const size_t eq = item.find('=');
            // Only the first '=' splits, so a value that itself holds '=' is kept whole. An item
            // without '=' is skipped, and a key seen again overwrites the earlier value.
            if (eq != std::string::npos) fields[item.substr(0, eq)] = item.substr(eq + 1);
        }
    }
    pclose(pipe);
    return fields;
}

int ProfileIndex(const TKIVOVideoForm& form, const char* name)
{
    // Returns the first item whose profile name matches exactly, skipping items without a profile.
    // Returns -1 when none matches, which AddJob reports with the name.
    for (int i = 0; i < form.OutputProfileComboBox->ItemCount(); ++i)
        if (const OutputProfile* p = ItemProfile(form.OutputProfileComboBox, i); p && std::strcmp(p->name, name) == 0)
            return i;
    return -1;
}

class VideoPageFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        form_.show();
        QApplication::setActiveWindow(&form_);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form_));
        page_ = form_.Options()->Page<VideoPage>();
        ASSERT_NE(page_, nullptr);
    }

    // Adds the source with the profile chosen first, writes to the scratch
    // folder and selects the row, which loads the job into the pages.
    ConvertJob* AddJob(const char* profile, const char* source, const QString& output)
    {
        // EXPECT rather than ASSERT, because gtest's fatal assertions only compile in functions
        // returning void. The profile is picked before NewBtnClick so the new row is made under
        // it.
        const int index = ProfileIndex(form_, profile);
        EXPECT_GE(index, 0) << profile;
        form_.OutputProfileComboBox->SetItemIndex(index);
        form_.dialog_files = {Media(source)};
        form_.NewBtnClick();
        EXPECT_EQ(form_.JobRowCount(), 1);
        ConvertJob* job = form_.JobOfRow(form_.JobRow(0));
        // The output is named in the scratch folder, encoded for the file system, before the row
        // is selected, so what the pages load already names it.
        EXPECT_TRUE(JobCopyText(job->output_filename, QFile::encodeName(output).constData()));
        form_.JobRow(0)->setSelected(true);
        EXPECT_EQ(form_.GetCurrentJob(), job);
        form_.OutputPageControl->setCurrentWidget(page_);
        return job;
    }

    // Types text into control as a user would and leaves it with Tab.
    void Type(QWidget* control, const QString& text)
    {
        // Selecting all first makes the typing replace the shown text. Moving the focus to the
        // codec box is what leaves the control and runs its check. processEvents lets a queued
        // refusal reach the presenter before it is read.
        control->setFocus(Qt::TabFocusReason);
        QLineEdit* field = qobject_cast<QLineEdit*>(control) ? qobject_cast<QLineEdit*>(control)
                                                             : control->findChild<QLineEdit*>();
        ASSERT_NE(field, nullptr) << control->objectName().toStdString();
        field->selectAll();
        QTest::keyClicks(field, text);
        page_->VideoCodecComboBox->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        // The streamed text, which calls front(), is only built when the expectation fails, that
        // is when shown is not empty.
        EXPECT_TRUE(form_.presenter.shown.empty())
            << control->objectName().toStdString() << ": " << form_.presenter.shown.front().text;
    }

    bool RunToEnd()
    {
        form_.ConvertBtnClick();
        // ConvertBtnClick starts the run; false means the converter thread still existed after
        // kRunWaitMs.
        return QTest::qWaitFor([&] { return form_.ConverterThread() == nullptr; }, kRunWaitMs);
    }

    QTemporaryDir dir_;
    TestVideoForm form_;
    VideoPage* page_ = nullptr;
};

TEST_F(VideoPageFormTest, ChoosingNtscDvdSetsTheTargetAndReloadsEveryPage)
{
    ConvertJob* job = AddJob("MPEG-2 Video Format", "mpeg4_aac.mp4", dir_.filePath(QStringLiteral("out.vob")));
    ASSERT_TRUE(page_->TargetComboBox->isEnabled());
    const int ntsc_dvd = page_->TargetComboBox->findText(QStringLiteral("ntsc-dvd"));
    ASSERT_GE(ntsc_dvd, 0);

    // Choosing the item is all it takes: the job gets the target's values and every page is
    // reloaded, as checked below.
    page_->TargetComboBox->SetItemIndex(ntsc_dvd);

    EXPECT_STREQ(job->output_format->name, "dvd");
    EXPECT_EQ(job->frame_width, 720);
    EXPECT_EQ(job->frame_height, 480);
    // Cross-multiplied so the rate is compared as a fraction without floating point. 30000/1001
    // gives 30000·1001 = 1001·30000, and a scaled form such as 60000/2002 passes too.
    EXPECT_EQ(job->frame_rate * 1001LL, job->frame_rate_base * 30000LL);
    EXPECT_EQ(job->video_bit_rate, 6000000);
    EXPECT_EQ(form_.GetCurrentJob(), job);
    EXPECT_TRUE(form_.presenter.shown.empty());

    // Every page shows the target's values.
    EXPECT_EQ(page_->TargetComboBox->Text(), QStringLiteral("ntsc-dvd"));
    // startsWith lets a description after the numbers still match.
    EXPECT_TRUE(page_->FrameSizeComboBox->Text().startsWith(QStringLiteral("720x480")))
        << page_->FrameSizeComboBox->Text().toStdString();
    EXPECT_TRUE(page_->FrameRateComboBox->Text().startsWith(QStringLiteral("29.97")))
        << page_->FrameRateComboBox->Text().toStdString();
    // The box shows kbit/s, so 6000000 bit/s reads "6000".
    EXPECT_EQ(page_->BitrateComboBox->Text(), QStringLiteral("6000"));
    EXPECT_TRUE(page_->MaxbrCheckBox->Checked());
    EXPECT_TRUE(page_->MaxbrSpinEdit->isEnabled());
    EXPECT_EQ(page_->MaxbrSpinEdit->Value(), 9000);
    EXPECT_TRUE(page_->BufSizeCheckBox->Checked());
    // The buffer box counts units of 1024, so 1792 stands for 1835008 stored.
    EXPECT_EQ(page_->BufSizeSpinEdit->Value(), 1792);
    EXPECT_FALSE(page_->MBCheckBox->Checked());
    EXPECT_FALSE(page_->MBSpinEdit->isEnabled());
    auto* audio = form_.Options()->Page<AudioPage>();
    EXPECT_EQ(audio->SampleRateComboBox->Text(), QStringLiteral("48000"));
    EXPECT_EQ(audio->AudioBitrateComboBox->Text(), QStringLiteral("448"));
    auto* generial = form_.Options()->Page<GenerialPage>();
    // The general page's box is read back through its item's muxer, so the check is on the output
    // format it selects, not on its text.
    const AVOutputFormat* shown_format =
        ItemMuxer(generial->VideoFormatComboBox, generial->VideoFormatComboBox->ItemIndex());
    ASSERT_NE(shown_format, nullptr);
    EXPECT_STREQ(shown_format->name, "dvd");

    // A target the setter refuses is not reported.
    page_->TargetComboBox->AddItem(QStringLiteral("secam-dvd"));
    // The added item is the last one. Choosing it must leave the presenter empty.
    page_->TargetComboBox->SetItemIndex(page_->TargetComboBox->ItemCount() - 1);
    EXPECT_TRUE(form_.presenter.shown.empty());
}

// What the page's settings mean to the ffmpeg tool: crop, scale to the frame
// size, pad, frame rate, bit rate, and the aspect of the picture without its
// bands (its pixel shape, 16:9 over 176x144 = 16:11).
constexpr char kReferenceSettings[] =
    "-vf crop=304:208:8:16,scale=176:144,pad=192:160:8:8,setsar=16/11 -r 15 -c:v mpeg4 -b:v 300k -an";

// Worked numbers: crop 8;16;8;16 is left;top;right;bottom, matching ffmpeg's crop=304:208:8:16,
// which keeps 304x208 from x 8, y 16. Scaled to 176x144 and padded by 8 on each side, this gives
// 176+8+8 = 192 by 144+8+8 = 160, the width and height expected below.
TEST_F(VideoPageFormTest, SettingsTypedOnThePageReachTheOutput)
{
    const QString output = dir_.filePath(QStringLiteral("typed.mp4"));
    ConvertJob* job = AddJob("MPEG-4 Video Format", "mpeg4_aac.mp4", output);

    Type(page_->FrameSizeComboBox, QStringLiteral("176x144"));
    Type(page_->FrameRateComboBox, QStringLiteral("15"));
    Type(page_->BitrateComboBox, QStringLiteral("300"));
    Type(page_->CropEdit, QStringLiteral("8;16;8;16"));
    Type(page_->PadEdit, QStringLiteral("8;8;8;8"));
    // Clicked only when unchecked, since a second click would clear the box and disable the aspect
    // edit.
    if (!page_->AspectCheckBox->Checked()) page_->AspectCheckBox->click();
    Type(page_->AspectEdit, QStringLiteral("16:9"));
    // The page shows 16/9 with two decimals, as 1.78.
    EXPECT_EQ(page_->AspectEdit->Text(), QStringLiteral("1.78"));
    // The typed values are checked in the job before the run, so a failure here points at the page
    // rather than at the conversion.
    ASSERT_EQ(job->frame_width, 176);
    ASSERT_EQ(job->crop_top, 16);
    ASSERT_EQ(job->pad_left, 8);

    ASSERT_TRUE(RunToEnd());
    ASSERT_EQ(job->result_code, 0) << job->error_message;

    const std::string reference = dir_.filePath(QStringLiteral("reference.mp4")).toStdString();
    // The reference is made by the ffmpeg tool from the same source with kReferenceSettings;
    // std::system returns 0 when the command succeeds.
    const std::string command = "ffmpeg -nostdin -v error -y -i '" + MediaPath("mpeg4_aac.mp4") + "' " +
                                kReferenceSettings + " '" + reference + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    auto got = ProbeVideo(output.toStdString());
    auto want = ProbeVideo(reference);
    EXPECT_EQ(got["width"], "192");
    EXPECT_EQ(got["height"], "160");
    EXPECT_EQ(got["avg_frame_rate"], "15/1");
    EXPECT_EQ(got["sample_aspect_ratio"], "16:11");
    // Beyond the fixed numbers, each of these keys must equal the reference's, so both agree on
    // codec, size, rate and pixel shape.
    for (const char* key : {"codec_name", "width", "height", "avg_frame_rate", "sample_aspect_ratio"})
        EXPECT_EQ(got[key], want[key]) << key;
    // The 2 s source gives 30 pictures at 15/1; the tool's rate conversion
    // rounds its last picture's time up and adds up to two more.
    EXPECT_EQ(std::atoi(got["nb_read_frames"].c_str()), 30);
    EXPECT_NEAR(std::atoi(got["nb_read_frames"].c_str()), std::atoi(want["nb_read_frames"].c_str()), 2);
    // The rate control aims at 300 kbit/s as the tool's does.
    const double rate = std::atof(got["bit_rate"].c_str());
    const double want_rate = std::atof(want["bit_rate"].c_str());
    // Encoders differ in how close they get to a target rate, so the output only has to land
    // between 0.6 and 1.5 times the reference's rate.
    EXPECT_GT(rate, 0.6 * want_rate) << got["bit_rate"] << " vs " << want["bit_rate"];
    EXPECT_LT(rate, 1.5 * want_rate) << got["bit_rate"] << " vs " << want["bit_rate"];
}

TEST_F(VideoPageFormTest, ATwoPassJobSetOnThePageRunsBothPasses)
{
    // The statistics file is written to the current folder.
    const QString kept = QDir::currentPath();
    // The current folder becomes the scratch folder, so the statistics file lands where the check
    // after the first run looks.
    ASSERT_TRUE(QDir::setCurrent(dir_.path()));
    const QString output = dir_.filePath(QStringLiteral("two_pass.mp4"));
    ConvertJob* job = AddJob("MPEG-4 Video Format", "mpeg4_aac.mp4", output);
    Type(page_->BitrateComboBox, QStringLiteral("200"));

    Type(page_->PassSpinEdit, QStringLiteral("1"));
    EXPECT_EQ(job->do_pass, 1);
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(job->result_code, 0) << job->error_message;
    // The statistics file the first pass is expected to leave; a size of 0 would mean nothing was
    // written to it.
    const QFileInfo stats(dir_.filePath(QStringLiteral("ffmpeg2pass-0.log")));
    EXPECT_TRUE(stats.exists());
    EXPECT_GT(stats.size(), 0);

    // Pass 2 reads them: without the first pass's file it cannot run at all.
    QFile::remove(output);
    // The output was removed just before, so the file probed afterwards can only come from this
    // second pass.
    Type(page_->PassSpinEdit, QStringLiteral("2"));
    EXPECT_EQ(job->do_pass, 2);
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(job->result_code, 0) << job->error_message;
    auto got = ProbeVideo(output.toStdString());
    EXPECT_EQ(got["codec_name"], "mpeg4");
    // No frame rate is typed in this test; the 2 s source gives about 50 pictures, with one either
    // way allowed.
    EXPECT_NEAR(std::atoi(got["nb_read_frames"].c_str()), 50, 1);
    // The folder is set back so later tests do not write into the scratch folder.
    QDir::setCurrent(kept);
}

}  // namespace
