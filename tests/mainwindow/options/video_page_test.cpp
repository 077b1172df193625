// Page "Video": every check of the page as one table of typed texts, the
// hand-written handlers (pad and crop buttons, aspect, pass, target) and the
// loading of the page's own controls.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <array>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>

#include "../fake_option_host.h"
#include "engine/job/job_setters.h"
#include "mainwindow/choice_list_fillers.h"
#include "mainwindow/dialogs/rect_form.h"
#include "mainwindow/options/option_editor.h"
#include "mainwindow/options/video_page.h"
#include "mainwindow/widgets/skin_check_radio_box.h"
#include "mainwindow/widgets/skin_color_combo_box.h"
#include "mainwindow/widgets/skin_combo_box.h"
#include "mainwindow/widgets/skin_edit.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

// The page in a shown, active window beside one other edit, so that the
// focus leaves a control as a user's Tab would.
struct ShownVideoPage {
    // The page sits beside one line edit in a shown, active window, so moving the focus sends the
    // focus events a user's Tab would send, which run a control's check.
    ShownVideoPage()
    {
        auto* layout = new QVBoxLayout(&window);
        page = new VideoPage(host, &window);
        elsewhere = new QLineEdit(&window);
        elsewhere->setObjectName(QStringLiteral("Elsewhere"));
        layout->addWidget(page);
        layout->addWidget(elsewhere);
        window.show();
        QApplication::setActiveWindow(&window);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    ~ShownVideoPage()
    {
        // A refusal still waiting must not outlive the window.
        QApplication::processEvents();
    }

    // Declared first, so it is destroyed last: the window, with the page built on this host, goes
    // before it.
    FakeOptionHost host;
    QWidget window;
    VideoPage* page;
    QLineEdit* elsewhere;
};

// The widget a user types into: the control or its line edit.
QLineEdit* TypingField(QWidget* control)
{
    // Spin edits and combo boxes hold their line edit as a child. Null comes back when there is
    // none, which callers assert against.
    if (auto* edit = qobject_cast<QLineEdit*>(control)) return edit;
    return control->findChild<QLineEdit*>();
}

bool HasFocus(QWidget* control)
{
    // Focus inside the control counts too, since a spin edit's line edit holds the focus while the
    // spin edit is the named control.
    QWidget* focus = QApplication::focusWidget();
    return focus && (focus == control || control->isAncestorOf(focus));
}

// The job fields a row can store into, as text.
std::string Stored(const ConvertJob& job, const std::string& what)
{
    // Reads a field as the table's field column names it: rates as ints in bit/s, the frame rate
    // as "rate/base", the aspect with four decimals, pad and crop as left;top;right;bottom. An
    // unknown name yields "?name", which no stored text equals, so a misspelt column fails.
    char text[128];
    if (what == "video_bit_rate") return std::to_string(job.video_bit_rate);
    if (what == "rc_min_rate") return std::to_string(job.rc_min_rate);
    if (what == "rc_max_rate") return std::to_string(job.rc_max_rate);
    if (what == "tolerance") return std::to_string(job.video_bit_rate_tolerance);
    if (what == "rc_buffer_size") return std::to_string(job.rc_buffer_size);
    if (what == "do_pass") return std::to_string(job.do_pass);
    if (what == "frame_rate") return std::to_string(job.frame_rate) + "/" + std::to_string(job.frame_rate_base);
    if (what == "frame_size") return std::to_string(job.frame_width) + "x" + std::to_string(job.frame_height);
    if (what == "aspect") {
        std::snprintf(text, sizeof text, "%.4f", static_cast<double>(job.frame_aspect_ratio));
        return text;
    }
    if (what == "pad") {
        std::snprintf(text, sizeof text, "%d;%d;%d;%d", job.pad_left, job.pad_top, job.pad_right, job.pad_bottom);
        return text;
    }
    if (what == "crop") {
        std::snprintf(text, sizeof text, "%d;%d;%d;%d", job.crop_left, job.crop_top, job.crop_right,
                      job.crop_bottom);
        return text;
    }
    return "?" + what;
}

// The job every row starts from.
void SetUpJob(ConvertJob* job)
{
    // These are the values a refused entry must leave: 500000 bit/s, 320x240 at 25/1, pad 2 and
    // crop 4 on each side, aspect 0, pass 0 and every limit 0.
    job->video_bit_rate = 500000;
    job->rc_min_rate = job->rc_max_rate = job->video_bit_rate_tolerance = 0;
    job->rc_buffer_size = 0;
    job->frame_width = 320;
    job->frame_height = 240;
    job->frame_rate = 25;
    job->frame_rate_base = 1;
    job->frame_aspect_ratio = 0.0f;
    job->do_pass = 0;
    job->pad_left = job->pad_top = job->pad_right = job->pad_bottom = 2;
    job->crop_left = job->crop_top = job->crop_right = job->crop_bottom = 4;
}

// One row of the table: typing into control, after checking box when one is named, is either
// stored or refused with message. Either way, field must then read stored.
struct CheckCase {
    const char* control;  // objectName
    const char* box;      // the pair's box checked first, or nullptr
    const char* typed;
    const char* message;  // nullptr: accepted without a message
    const char* field;    // see Stored()
    const char* stored;   // the field after leaving the control
};

std::ostream& operator<<(std::ostream& os, const CheckCase& c)
{
    return os << c.control << " \"" << c.typed << "\"";
}

// Worked limits: the bit rate is multiplied by 1000, so 2147483 gives 2147483000, within int's
// 2147483647, while 2147484 gives 2147484000 and is refused, as is 4294968. The buffer is
// multiplied by 1024: 1792 gives 1835008, and 2097152 would give 2147483648, one past int's range.
// Refused rows keep SetUpJob's values, such as "500000" for the bit rate or "2;2;2;2" for pad.
const CheckCase kCheckCases[] = {
    // Bit rate: kbit/s in, bit/s stored; 0, no number, negative or too large refused.
    {"BitrateComboBox", nullptr, "1150", nullptr, "video_bit_rate", "1150000"},
    {"BitrateComboBox", nullptr, "1150 kbit", nullptr, "video_bit_rate", "1150000"},
    {"BitrateComboBox", nullptr, " +64", nullptr, "video_bit_rate", "64000"},
    {"BitrateComboBox", nullptr, "0", "Invalid Video Bitrate!", "video_bit_rate", "500000"},
    {"BitrateComboBox", nullptr, "abc", "Invalid Video Bitrate!", "video_bit_rate", "500000"},
    {"BitrateComboBox", nullptr, "-64", "Invalid Video Bitrate!", "video_bit_rate", "500000"},
    {"BitrateComboBox", nullptr, "2147483", nullptr, "video_bit_rate", "2147483000"},
    {"BitrateComboBox", nullptr, "2147484", "Invalid Video Bitrate!", "video_bit_rate", "500000"},
    {"BitrateComboBox", nullptr, "4294968", "Invalid Video Bitrate!", "video_bit_rate", "500000"},
    // Rate-control limits and the buffer, each beside its box.
    {"MBSpinEdit", "MBCheckBox", "500", nullptr, "rc_min_rate", "500000"},
    {"MBSpinEdit", "MBCheckBox", "-5", "Invalid Video Bitrate!", "rc_min_rate", "0"},
    {"MaxbrSpinEdit", "MaxbrCheckBox", "3000", nullptr, "rc_max_rate", "3000000"},
    {"MaxbrSpinEdit", "MaxbrCheckBox", "2147484", "Invalid Video Bitrate!", "rc_max_rate", "0"},
    {"ToleranceSpinEdit", "ToleranceCheckBox", "4000", nullptr, "tolerance", "4000000"},
    {"BufSizeSpinEdit", "BufSizeCheckBox", "1792", nullptr, "rc_buffer_size", "1835008"},
    {"BufSizeSpinEdit", "BufSizeCheckBox", "2097152", "Invalid Buffer Size!", "rc_buffer_size", "0"},
    {"BufSizeSpinEdit", "BufSizeCheckBox", "-1", "Invalid Buffer Size!", "rc_buffer_size", "0"},
    // Frame rate and size go through their setters, whose messages are shown.
    {"FrameRateComboBox", nullptr, "30000/1001", nullptr, "frame_rate", "30000/1001"},
    {"FrameRateComboBox", nullptr, "25 - PAL", nullptr, "frame_rate", "25025000/1001000"},
    {"FrameRateComboBox", nullptr, "abc", "Incorrect frame rate(abc).\n", "frame_rate", "25/1"},
    {"FrameSizeComboBox", nullptr, "352x288 - VCD compliant PAL", nullptr, "frame_size", "352x288"},
    {"FrameSizeComboBox", nullptr, "0x0", "Incorrect frame size(0x0).\n", "frame_size", "320x240"},
    {"FrameSizeComboBox", nullptr, "353x288", "Frame size must be a multiple of 2(353x288).\n", "frame_size",
     "352x288"},
    // Pad and crop: four numbers left;top;right;bottom; no number reads 0.
    {"PadEdit", nullptr, "8;16;8;16", nullptr, "pad", "8;16;8;16"},
    {"PadEdit", nullptr, "a;b;c;d", nullptr, "pad", "0;0;0;0"},
    {"PadEdit", nullptr, "8;16;8", "Invalidate Pad value!", "pad", "2;2;2;2"},
    {"PadEdit", nullptr, "-8;16;8;16", "Invalidate Pad value!", "pad", "2;2;2;2"},
    {"CropEdit", nullptr, "6;10;6;10", nullptr, "crop", "6;10;6;10"},
    {"CropEdit", nullptr, "x", "Invalidate Crop value!", "crop", "4;4;4;4"},
    {"CropEdit", nullptr, "0;-2;0;0", "Invalidate Crop value!", "crop", "4;4;4;4"},
    // Aspect through its setter.
    {"AspectEdit", "AspectCheckBox", "16:9", nullptr, "aspect", "1.7778"},
    {"AspectEdit", "AspectCheckBox", "1.3333", nullptr, "aspect", "1.3333"},
    {"AspectEdit", "AspectCheckBox", "4:0", "Incorrect aspect ratio specification.\n", "aspect", "0.0000"},
    // Pass: 1 or 2 only.
    {"PassSpinEdit", nullptr, "2", nullptr, "do_pass", "2"},
    {"PassSpinEdit", nullptr, "3", "pass number can be only 1 or 2.", "do_pass", "0"},
    {"PassSpinEdit", nullptr, "0", "pass number can be only 1 or 2.", "do_pass", "0"},
};

class VideoPageCheckTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(VideoPageCheckTest, TypedTextIsStoredOrRefusedWithTheFocusBack)
{
    const CheckCase& c = GetParam();
    ShownVideoPage shown;
    JobHolder job;
    SetUpJob(job.job);
    // As selecting a row does: every control enabled, then the job loaded.
    EnableControlTree(shown.page, true);
    shown.page->Load(*job.job);
    shown.page->Binder().SyncPairs();
    // The host is given the job only after the load, so only the typing below has a job to store
    // into.
    shown.host.current = job.job;

    QWidget* control = shown.page->findChild<QWidget*>(QLatin1String(c.control));
    ASSERT_NE(control, nullptr);
    if (c.box) {
        auto* box = shown.page->findChild<TbsSkinCheckRadioBox*>(QLatin1String(c.box));
        ASSERT_NE(box, nullptr);
        // The box is checked first because its edit is disabled until then, and a disabled control
        // cannot take the focus.
        box->SetChecked(true);
        ASSERT_TRUE(control->isEnabled());
    }
    control->setFocus(Qt::TabFocusReason);
    QLineEdit* field = TypingField(control);
    ASSERT_NE(field, nullptr);
    field->selectAll();
    QTest::keyClicks(field, QLatin1String(c.typed));
    // Moving the focus to the other edit is what leaves the control and runs its check.
    // processEvents then delivers what the check queued, such as the message and the focus sent
    // back.
    shown.elsewhere->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();

    EXPECT_EQ(Stored(*job.job, c.field), c.stored);
    if (c.message) {
        ASSERT_EQ(shown.host.presenter.shown.size(), 1u);
        // A refusal shows exactly one message, with the caption "ERROR".
        EXPECT_EQ(shown.host.presenter.shown[0].caption, "ERROR");
        EXPECT_EQ(shown.host.presenter.shown[0].text, c.message);
        EXPECT_TRUE(HasFocus(control)) << "the focus goes back to the control";
    } else {
        // shown[0] is read only when the expectation fails, that is when the list is not empty.
        EXPECT_TRUE(shown.host.presenter.shown.empty()) << shown.host.presenter.shown[0].text;
        EXPECT_TRUE(HasFocus(shown.elsewhere));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, VideoPageCheckTest, ::testing::ValuesIn(kCheckCases));

class VideoPageTest : public ::testing::Test {
protected:
    void SetUp() override { SetUpJob(job_.job); }
    FakeOptionHost host_;
    JobHolder job_;
    // Declared after host_, so it is built on a host that already exists. It is never shown, so
    // its handlers run through SetChecked, SetSelectedColor, SetItemIndex or RunHandler rather
    // than through focus changes.
    VideoPage page_{host_};
};

TEST_F(VideoPageTest, PairedBoxesStoreTheirValueOrZeroAndSetTheEditsState)
{
    page_.Load(*job_.job);
    host_.current = job_.job;
    struct Pair {
        TbsSkinCheckRadioBox* box;
        TbsSkinSpinEdit* spin;
        // A pointer to member lets one loop check a different int field of the job for each pair.
        int ConvertJob::*field;
        // value is what the spin edit holds and stored is what the job must get: ×1000 for the
        // rates, ×1024 for the buffer, so 1792 becomes 1835008.
        int value, stored;
    };
    const Pair pairs[] = {
        {page_.MBCheckBox, page_.MBSpinEdit, &ConvertJob::rc_min_rate, 500, 500000},
        {page_.MaxbrCheckBox, page_.MaxbrSpinEdit, &ConvertJob::rc_max_rate, 2516, 2516000},
        {page_.ToleranceCheckBox, page_.ToleranceSpinEdit, &ConvertJob::video_bit_rate_tolerance, 40, 40000},
        {page_.BufSizeCheckBox, page_.BufSizeSpinEdit, &ConvertJob::rc_buffer_size, 1792, 1835008},
    };
    // For each pair, checking the box enables its spin edit and stores the value; clearing it
    // disables the edit and stores 0.
    for (const Pair& p : pairs) {
        SCOPED_TRACE(p.box->objectName().toStdString());
        EXPECT_FALSE(p.spin->isEnabled());
        p.spin->SetValue(p.value);
        p.box->SetChecked(true);
        EXPECT_TRUE(p.spin->isEnabled());
        EXPECT_EQ(job_.job->*p.field, p.stored);
        p.box->SetChecked(false);
        EXPECT_FALSE(p.spin->isEnabled());
        EXPECT_EQ(job_.job->*p.field, 0);
    }

    // Aspect: checked stores the edit's ratio and shows it with two decimals.
    page_.AspectEdit->SetText(QStringLiteral("16:9"));
    page_.AspectCheckBox->SetChecked(true);
    EXPECT_TRUE(page_.AspectEdit->isEnabled());
    EXPECT_NEAR(job_->frame_aspect_ratio, 16.0 / 9.0, 1e-6);
    EXPECT_EQ(page_.AspectEdit->Text(), QStringLiteral("1.78"));
    // The edit now holds the rounded "1.78", so leaving it stores 1.78 rather than 16/9; the shown
    // rounding feeds back into the job.
    page_.RunHandler(QStringLiteral("AspectEditExit"));  // left again: 1.78 itself
    EXPECT_FLOAT_EQ(job_->frame_aspect_ratio, 1.78f);
    page_.AspectCheckBox->SetChecked(false);
    EXPECT_FALSE(page_.AspectEdit->isEnabled());
    EXPECT_EQ(job_->frame_aspect_ratio, 0.0f);
    EXPECT_TRUE(host_.presenter.shown.empty());
}

TEST_F(VideoPageTest, SwitchesColourAndCodecStoreOnlyTheirOwnField)
{
    page_.Load(*job_.job);
    host_.current = job_.job;
    // The bit rate is kept to show that the switches, turned on and off again, leave it as it was.
    const int bit_rate = job_->video_bit_rate;
    page_.DVCheckBox->SetChecked(true);
    EXPECT_EQ(job_->video_disable, 1);
    page_.SQCheckBox->SetChecked(true);
    EXPECT_EQ(job_->same_quality, 1);
    page_.DVCheckBox->SetChecked(false);
    page_.SQCheckBox->SetChecked(false);
    EXPECT_EQ(job_->video_disable, 0);
    EXPECT_EQ(job_->same_quality, 0);
    EXPECT_TRUE(page_.BitrateComboBox->isEnabled());
    EXPECT_EQ(job_->video_bit_rate, bit_rate);

    // The colour is stored as the same integer the box was given.
    page_.PadColorComboBox->SetSelectedColor(0x0000FF);
    EXPECT_EQ(job_->pad_color, 0x0000FF);

    const AVCodec* mpeg4 = avcodec_find_encoder_by_name("mpeg4");
    ASSERT_NE(mpeg4, nullptr);
    // The item carries the encoder as its data, and choosing it stores that encoder's codec id.
    page_.VideoCodecComboBox->AddItem(QStringLiteral("mpeg4"), QVariant::fromValue(mpeg4));
    page_.VideoCodecComboBox->SetItemIndex(0);
    EXPECT_EQ(job_->video_codec_id, AV_CODEC_ID_MPEG4);
    // None of these changes asks the host to redo the row or reload the pages, unlike a target
    // near the end of this file.
    EXPECT_TRUE(host_.row_updates.empty());
    EXPECT_TRUE(host_.reloads.empty());
}

TEST_F(VideoPageTest, PassStoresOnlyWhatTheUserChangedSinceTheLoad)
{
    // Pass 0 shows as 1; passing through the spin edit keeps pass 0.
    page_.Load(*job_.job);
    host_.current = job_.job;
    // Pass 0 has no spin value of its own, so the load shows 1. Leaving without a change must not
    // turn the 0 into a 1.
    EXPECT_EQ(page_.PassSpinEdit->Value(), 1);
    page_.RunHandler(QStringLiteral("PassSpinEditEditExit"));
    EXPECT_EQ(job_->do_pass, 0);

    // stepBy changes the value as the arrows do, 1 to 2 and back to 1, each change stored on
    // leaving.
    page_.PassSpinEdit->stepBy(1);
    page_.RunHandler(QStringLiteral("PassSpinEditEditExit"));
    EXPECT_EQ(job_->do_pass, 2);
    page_.PassSpinEdit->stepBy(-1);
    page_.RunHandler(QStringLiteral("PassSpinEditEditExit"));
    EXPECT_EQ(job_->do_pass, 1);

    // A refusal resets the spin edit to 1 and keeps the job's pass.
    job_->do_pass = 2;
    // The host has no job during the load, so the load stores nothing. The spin edit then shows
    // the job's 2.
    host_.current = nullptr;
    page_.Load(*job_.job);
    host_.current = job_.job;
    EXPECT_EQ(page_.PassSpinEdit->Value(), 2);
    // Text is written straight into the line edit, as typing leaves it, without stepping.
    page_.PassSpinEdit->findChild<QLineEdit*>()->setText(QStringLiteral("7"));
    page_.RunHandler(QStringLiteral("PassSpinEditEditExit"));
    // The refusal arrives through the event loop, so the message and the reset to 1 are only seen
    // after processEvents.
    QApplication::processEvents();
    EXPECT_EQ(job_->do_pass, 2);
    EXPECT_EQ(page_.PassSpinEdit->Value(), 1);
    ASSERT_EQ(host_.presenter.shown.size(), 1u);
    EXPECT_EQ(host_.presenter.shown[0].text, "pass number can be only 1 or 2.");
    // The reset is the page's, not the user's: leaving again stores nothing.
    page_.RunHandler(QStringLiteral("PassSpinEditEditExit"));
    EXPECT_EQ(job_->do_pass, 2);
}

// Runs the page's pad or crop button; act sees the dialog and closes it.
// Returns the four values the dialog opened with (left, top, right, bottom).
std::array<int, 4> RunBandButton(VideoPage& page, const char* handler,
                                 const std::function<void(TKIVORectForm&)>& act)
{
    // -1 in every place means the dialog was never seen.
    std::array<int, 4> shown{-1, -1, -1, -1};
    // RunHandler shows the dialog modally, so a zero timer set before it fires inside the dialog's
    // own loop and finds the dialog as the active modal widget. act must close it for RunHandler
    // to return.
    QTimer::singleShot(0, [&] {
        auto* form = qobject_cast<TKIVORectForm*>(QApplication::activeModalWidget());
        if (!form) return;
        shown = {static_cast<int>(form->LeftSpinEdit->Value()), static_cast<int>(form->TopSpinEdit->Value()),
                 static_cast<int>(form->RightSpinEdit->Value()), static_cast<int>(form->BottomSpinEdit->Value())};
        act(*form);
    });
    EXPECT_TRUE(page.RunHandler(QLatin1String(handler)));
    return shown;
}

TEST_F(VideoPageTest, PadAndCropButtonsWriteTheTextAndOkStoresIt)
{
    page_.Load(*job_.job);
    host_.current = job_.job;
    EXPECT_EQ(page_.PadEdit->Text(), QStringLiteral("2;2;2;2"));
    EXPECT_EQ(page_.CropEdit->Text(), QStringLiteral("4;4;4;4"));

    // Unreadable text opens the dialog with zeros.
    page_.PadEdit->SetText(QStringLiteral("x"));
    // "x" reads as no numbers, so the dialog opens at zeros, and OK writes the four values back as
    // "8;16;10;18".
    const auto zeros = RunBandButton(page_, "PadEditButtonClick", [](TKIVORectForm& form) {
        form.LeftSpinEdit->SetValue(8);
        form.TopSpinEdit->SetValue(16);
        form.RightSpinEdit->SetValue(10);
        form.BottomSpinEdit->SetValue(18);
        form.OkButton->click();
    });
    EXPECT_EQ(zeros, (std::array<int, 4>{0, 0, 0, 0}));
    EXPECT_EQ(page_.PadEdit->Text(), QStringLiteral("8;16;10;18"));
    EXPECT_EQ(Stored(*job_.job, "pad"), "8;16;10;18") << "OK stores without the edit being left";

    // The crop button opens with the edit's bands in their order; Cancel keeps the text.
    page_.CropEdit->SetText(QStringLiteral("1;2;3;4"));
    // Only the left band changes before Cancel, and neither the text nor the job's crop, still
    // SetUpJob's 4;4;4;4, moves.
    const auto given = RunBandButton(page_, "CropEditButtonClick", [](TKIVORectForm& form) {
        form.LeftSpinEdit->SetValue(40);
        form.CancelButton->click();
    });
    EXPECT_EQ(given, (std::array<int, 4>{1, 2, 3, 4}));
    EXPECT_EQ(page_.CropEdit->Text(), QStringLiteral("1;2;3;4"));
    EXPECT_EQ(Stored(*job_.job, "crop"), "4;4;4;4");

    // Without a job the buttons work all the same.
    host_.current = nullptr;
    // With no job, OK on an unchanged dialog writes the same text back, and the handler still
    // completes.
    RunBandButton(page_, "CropEditButtonClick", [](TKIVORectForm& form) { form.OkButton->click(); });
    EXPECT_EQ(page_.CropEdit->Text(), QStringLiteral("1;2;3;4"));
}

TEST_F(VideoPageTest, LoadingShowsTheJobAndChangesNothing)
{
    job_->pad_left = 8;
    job_->pad_top = 16;
    job_->pad_right = 8;
    job_->pad_bottom = 16;
    job_->frame_aspect_ratio = 16.0f / 9.0f;
    job_->pad_color = 0xFF0000;
    job_->do_pass = 2;
    job_->rc_buffer_size = 1835008;
    job_->video_bit_rate = 1150999;
    job_->frame_rate = 24;
    job_->frame_width = 0;
    job_->frame_height = 0;
    // A byte copy taken before the load; the memcmp that follows shows Load wrote nothing into the
    // job.
    ConvertJob before = *job_.job;
    page_.Load(*job_.job);
    EXPECT_EQ(std::memcmp(&before, job_.job, sizeof before), 0);
    std::memset(&before, 0, sizeof before);  // shares the job's texts: never freed

    EXPECT_EQ(page_.PadEdit->Text(), QStringLiteral("8;16;8;16"));
    EXPECT_EQ(page_.CropEdit->Text(), QStringLiteral("4;4;4;4"));
    EXPECT_EQ(page_.PadColorComboBox->SelectedColor(), 0xFF0000);
    EXPECT_EQ(page_.AspectEdit->Text(), QStringLiteral("1.78"));
    EXPECT_TRUE(page_.AspectCheckBox->Checked());
    EXPECT_TRUE(page_.AspectEdit->isEnabled());
    EXPECT_EQ(page_.PassSpinEdit->Value(), 2);
    // 1835008 / 1024 = 1792, with the box checked because the buffer is not 0.
    EXPECT_EQ(page_.BufSizeSpinEdit->Value(), 1792);
    EXPECT_TRUE(page_.BufSizeCheckBox->Checked());
    // 1150999 bit/s shows as "1150", so the kbit/s text is cut, not rounded to 1151.
    EXPECT_EQ(page_.BitrateComboBox->Text(), QStringLiteral("1150"));
    // 24/1 shows with two decimals, and a 0x0 size is shown as it is rather than refused.
    EXPECT_EQ(page_.FrameRateComboBox->Text(), QStringLiteral("24.00"));
    EXPECT_EQ(page_.FrameSizeComboBox->Text(), QStringLiteral("0x0"));

    // A rate with no denominator shows as the fraction it is.
    job_->frame_rate = 25;
    job_->frame_rate_base = 0;
    job_->frame_aspect_ratio = 0.0f;
    page_.Load(*job_.job);
    // With a base of 0 no decimal can be shown, so the rate appears as its fraction. An aspect of
    // 0 clears the box and disables its edit.
    EXPECT_EQ(page_.FrameRateComboBox->Text(), QStringLiteral("25/0"));
    EXPECT_FALSE(page_.AspectCheckBox->Checked());
    EXPECT_FALSE(page_.AspectEdit->isEnabled());
}

struct TargetCase {
    const char* format;
    int rate, base;
    const char* target;
};

TEST(VideoPageTargetTest, DerivedFromTheDiscFormatAndTheFrameRate)
{
    // A target comes only from a disc format with a matching rate: svcd at 30000/1001 gives
    // ntsc-svcd, dvd at 24000/1001 gives film-dvd, vcd at 25/1 gives pal-vcd. mp4, dvd at 24/1, a
    // base of 0 and no format give no target.
    const TargetCase cases[] = {
        {"svcd", 30000, 1001, "ntsc-svcd"}, {"mp4", 30000, 1001, ""}, {"dvd", 24000, 1001, "film-dvd"},
        {"vcd", 25, 1, "pal-vcd"},          {"dvd", 24, 1, ""},       {"dvd", 25, 0, ""},
        {nullptr, 25, 1, ""},
    };
    for (const TargetCase& c : cases) {
        JobHolder job;
        // Without a format, the job's output format is left as JobHolder made it.
        if (c.format) job->output_format = av_guess_format(c.format, nullptr, nullptr);
        job->frame_rate = c.rate;
        job->frame_rate_base = c.base;
        EXPECT_EQ(DerivedTargetText(*job.job), QLatin1String(c.target))
            << (c.format ? c.format : "none") << " " << c.rate << "/" << c.base;
    }
}

TEST_F(VideoPageTest, ATargetIsAppliedThenTheRowAndEveryPageAreRedone)
{
    // The items are added before the load. None of them matches the job, so the load selects
    // nothing and the index stays -1.
    for (const char* t : {"pal-dvd", "ntsc-dvd", "film-dvd"}) page_.TargetComboBox->AddItem(QLatin1String(t));
    page_.Load(*job_.job);
    EXPECT_EQ(page_.TargetComboBox->ItemIndex(), -1);
    host_.current = job_.job;
    // An error is set beforehand to see whether applying the target clears it.
    JobSetError(job_.job, "earlier\n");
    page_.TargetComboBox->SetItemIndex(1);
    EXPECT_STREQ(job_->output_format->name, "dvd");
    EXPECT_EQ(Stored(*job_.job, "frame_size"), "720x480");
    EXPECT_EQ(Stored(*job_.job, "frame_rate"), "30000/1001");
    EXPECT_STREQ(job_->error_message, "earlier\n") << "the error is not cleared first";
    // Unlike the switches, a target makes the host redo this row and reload every page, each once
    // with this job.
    EXPECT_EQ(host_.row_updates, std::vector<ConvertJob*>{job_.job});
    EXPECT_EQ(host_.reloads, std::vector<ConvertJob*>{job_.job});
    EXPECT_TRUE(host_.presenter.shown.empty());

    // Loaded again, the box shows the job's target.
    host_.current = nullptr;
    // With no current job, the load derives ntsc-dvd from the dvd format and 30000/1001 and
    // selects it, and asks for no further reload.
    page_.Load(*job_.job);
    EXPECT_EQ(page_.TargetComboBox->Text(), QStringLiteral("ntsc-dvd"));
    EXPECT_EQ(host_.reloads.size(), 1u) << "the load's own selection stores nothing";
}

}  // namespace
