// Page "Codec 1": what typing into each control stores in the job, the
// B-frame check, the texts and their "none", the motion estimation list and
// loading.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "../page_test_helpers.h"
#include "mainwindow/choice_list_fillers.h"
#include "mainwindow/options/codec1_page.h"
#include "mainwindow/widgets/skin_combo_box.h"
#include "mainwindow/widgets/skin_edit.h"

namespace {

// One row of the typing table: the test types the text, sets the box if the row names one, runs
// the control's exit handler, then compares the message and the stored field.
struct Case {
    const char* control;
    const char* box;  // nullptr: none; else checked (or unchecked when box_checked is false)
    bool box_checked;
    const char* typed;
    // Reads the field under test widened to double, so one column serves integer and decimal
    // fields alike.
    std::function<double(const ConvertJob&)> field;
    double stored;        // the field afterwards (a fresh job's value when refused)
    const char* message;  // nullptr: accepted
};

// Lets gtest print a row in failure output, for example BFramesSpinEdit "0" checked; the box state
// is printed only when the row names a box.
std::ostream& operator<<(std::ostream& os, const Case& c)
{
    os << c.control << " \"" << c.typed << "\"";
    if (c.box) os << (c.box_checked ? " checked" : " unchecked");
    return os;
}

// Compared as an exact string with what the host was shown, both in the table and in the two
// B-frame tests below.
constexpr char kBFrames[] = "Number of B frames must be >= 1 and <= 8";

// Rows with an unchecked bias box expect 999999, the value the load test shows as 0. Unchecked B
// frames and motion range expect 0. The three refused B-frame rows expect 0 because a fresh job is
// loaded and nothing was stored before.
const Case kCases[] = {
    {"ComplexitySpinEdit", nullptr, false, "0.5", [](const ConvertJob& j) { return j.rc_initial_cplx; }, 0.5, nullptr},
    {"BQFactorSpinEdit", nullptr, false, "1.25", [](const ConvertJob& j) { return j.b_qfactor; }, 1.25, nullptr},
    {"IQFactorSpinEdit", nullptr, false, "-0.7", [](const ConvertJob& j) { return j.i_qfactor; }, -0.7, nullptr},
    {"BQOffsetSpinEdit", nullptr, false, "2", [](const ConvertJob& j) { return j.b_qoffset; }, 2, nullptr},
    {"IQOffsetSpinEdit", nullptr, false, "0.1", [](const ConvertJob& j) { return j.i_qoffset; }, 0.1, nullptr},
    {"IBiasSpinEdit", "IBiasCheckBox", true, "0", [](const ConvertJob& j) { return j.intra_quant_bias; }, 0, nullptr},
    {"IBiasSpinEdit", "IBiasCheckBox", true, "-64", [](const ConvertJob& j) { return j.intra_quant_bias; }, -64, nullptr},
    {"IBiasSpinEdit", "IBiasCheckBox", false, "5", [](const ConvertJob& j) { return j.intra_quant_bias; }, 999999, nullptr},
    {"PBiasSpinEdit", "PBiasCheckBox", true, "0", [](const ConvertJob& j) { return j.inter_quant_bias; }, 0, nullptr},
    {"PBiasSpinEdit", "PBiasCheckBox", false, "5", [](const ConvertJob& j) { return j.inter_quant_bias; }, 999999, nullptr},
    {"METhresholdSpinEdit", "METhresholdCheckBox", true, "7", [](const ConvertJob& j) { return j.me_threshold; }, 7, nullptr},
    {"METhresholdSpinEdit", "METhresholdCheckBox", true, "0", [](const ConvertJob& j) { return j.me_threshold; }, 0, nullptr},
    {"MBThresholdSpinEdit", "MBThresholdCheckBox", true, "9", [](const ConvertJob& j) { return j.mb_threshold; }, 9, nullptr},
    {"BFramesSpinEdit", "BFramesCheckBox", true, "3", [](const ConvertJob& j) { return j.b_frames; }, 3, nullptr},
    {"BFramesSpinEdit", "BFramesCheckBox", true, "8", [](const ConvertJob& j) { return j.b_frames; }, 8, nullptr},
    {"BFramesSpinEdit", "BFramesCheckBox", false, "3", [](const ConvertJob& j) { return j.b_frames; }, 0, nullptr},
    {"BFramesSpinEdit", "BFramesCheckBox", true, "0", [](const ConvertJob& j) { return j.b_frames; }, 0, kBFrames},
    {"BFramesSpinEdit", "BFramesCheckBox", true, "9", [](const ConvertJob& j) { return j.b_frames; }, 0, kBFrames},
    {"BFramesSpinEdit", "BFramesCheckBox", true, "-1", [](const ConvertJob& j) { return j.b_frames; }, 0, kBFrames},
    {"PreMESpinEdit", "PreMECheckBox", true, "2", [](const ConvertJob& j) { return j.pre_me; }, 2, nullptr},
    {"SCThresholdSpinEdit", "SCThresholdCheckBox", true, "-100", [](const ConvertJob& j) { return j.sc_threshold; }, -100, nullptr},
    {"MERangeSpinEdit", "MERangeCheckBox", true, "1023", [](const ConvertJob& j) { return j.me_range; }, 1023, nullptr},
    {"MERangeSpinEdit", "MERangeCheckBox", false, "1023", [](const ConvertJob& j) { return j.me_range; }, 0, nullptr},
};

// Has no state; each case builds its own host, job and page.
class Codec1TypingTest : public ::testing::TestWithParam<Case> {};

TEST_P(Codec1TypingTest, StoresOrRefusesWithTheMessage)
{
    const Case& c = GetParam();
    FakeOptionHost host;
    JobHolder job;
    Codec1Page page(host);
    // Loading comes before the host points at the job, so only the typing and handlers below can
    // write into it.
    page.Load(*job.job);
    host.current = job.job;
    // Found by object name, so every name in the table must also appear in the name check at the
    // end of the file.
    QWidget* control = page.findChild<QWidget*>(QLatin1String(c.control));
    ASSERT_NE(control, nullptr);
    TypeInto(control, c.typed);
    // Checking or unchecking the box runs its own store and enables or disables the control. Any
    // message from that store is dropped, so only the exit handler's message is compared below.
    if (c.box) {
        auto* box = page.findChild<TbsSkinCheckRadioBox*>(QLatin1String(c.box));
        box->SetChecked(c.box_checked);  // the box's click stores, as the edit's exit does
        EXPECT_EQ(control->isEnabled(), c.box_checked);
        TakeMessage(host);
    }
    // The handler name is the control name plus "EditExit"; RunHandler returns false when no
    // handler has that name, which ends the case here.
    ASSERT_TRUE(page.RunHandler(QString::fromLatin1(c.control) + QStringLiteral("EditExit")));
    // A refused value leaves its control pending with the dispatcher, so the focus can be taken
    // back to it, as the focus test below shows; an accepted one leaves nothing pending.
    EXPECT_EQ(FocusExitDispatcher::Instance().PendingControl(), c.message ? control : nullptr);
    // TakeMessage gives an empty string when nothing was shown, which is what accepted rows
    // expect.
    EXPECT_EQ(TakeMessage(host), c.message ? c.message : "");
    // The expected value goes through float first, so -0.7 and 0.1 match a field kept at float
    // precision; whole numbers, 0.5 and 1.25 are unchanged by the cast.
    EXPECT_DOUBLE_EQ(c.field(*job.job), static_cast<double>(static_cast<float>(c.stored)));
}

INSTANTIATE_TEST_SUITE_P(Controls, Codec1TypingTest, ::testing::ValuesIn(kCases));

TEST(Codec1PageTest, RefusedBFramesKeepThePreviousCount)
{
    FakeOptionHost host;
    JobHolder job;
    Codec1Page page(host);
    page.Load(*job.job);
    host.current = job.job;
    // The range 0 to 8 lets "0" be typed at all; it is the exit handler, not the spin edit's
    // range, that refuses it.
    EXPECT_DOUBLE_EQ(page.BFramesSpinEdit->MinValue(), 0);
    EXPECT_DOUBLE_EQ(page.BFramesSpinEdit->MaxValue(), 8);
    page.BFramesSpinEdit->SetValue(3);
    // Checking stores the spin edit's 3 at once, with no exit handler run.
    page.BFramesCheckBox->SetChecked(true);
    EXPECT_EQ(job->b_frames, 3);
    TypeInto(page.BFramesSpinEdit, "0");
    page.RunHandler(QStringLiteral("BFramesSpinEditEditExit"));
    EXPECT_EQ(TakeMessage(host), kBFrames);
    // Unlike the table's refused rows, the job keeps the 3 stored before, not a fresh job's 0.
    EXPECT_EQ(job->b_frames, 3);
    page.BFramesCheckBox->SetChecked(false);  // unchecked: no B frames, whatever the spin edit shows
    EXPECT_EQ(job->b_frames, 0);
    EXPECT_EQ(TakeMessage(host), "");
}

std::string TextOf(const char* text) { return text ? text : "<none>"; }

TEST(Codec1PageTest, TextsStoreACopyOrNone)
{
    FakeOptionHost host;
    JobHolder job;
    Codec1Page page(host);
    page.Load(*job.job);
    // A fresh job shows this equation; the next lines store the edit's text into the job.
    EXPECT_EQ(page.RCEQEdit->Text(), QStringLiteral("tex^qComp"));
    host.current = job.job;

    TypeInto(page.RCEQEdit, "tex^qComp*2");
    page.RunHandler(QStringLiteral("RCEQEditExit"));
    EXPECT_EQ(TextOf(job->rc_eq), "tex^qComp*2");
    // Empty: no equation, so the encoder keeps its own.
    TypeInto(page.RCEQEdit, "");
    page.RunHandler(QStringLiteral("RCEQEditExit"));
    EXPECT_EQ(TextOf(job->rc_eq), "<none>");

    // Typed before the box is checked: checking stores the edit's current text without an exit
    // handler.
    TypeInto(page.RCOverrideEdit, "0,10,5/20,30,8");
    page.RCOverrideCheckBox->SetChecked(true);
    EXPECT_TRUE(page.RCOverrideEdit->isEnabled());
    EXPECT_EQ(TextOf(job->rc_override_text), "0,10,5/20,30,8");
    TypeInto(page.RCOverrideEdit, "");
    page.RunHandler(QStringLiteral("RCOverrideEditExit"));
    EXPECT_EQ(TextOf(job->rc_override_text), "<none>");

    const char* matrix = "8,16,19,22,26,27,29,34,16,16,22,24,27,29,34,37";
    TypeInto(page.IntrMaxtrixEdit, matrix);
    page.IntrMaxtrixCheckBox->SetChecked(true);
    EXPECT_EQ(TextOf(job->intra_matrix_text), matrix);
    // Unchecking clears the stored text but not the edit, so checking again stores the same matrix
    // back from the edit.
    page.IntrMaxtrixCheckBox->SetChecked(false);
    EXPECT_EQ(TextOf(job->intra_matrix_text), "<none>");
    EXPECT_EQ(page.IntrMaxtrixEdit->Text().toStdString(), matrix);  // the edit keeps its text
    page.IntrMaxtrixCheckBox->SetChecked(true);
    EXPECT_EQ(TextOf(job->intra_matrix_text), matrix);

    // An empty edit stores no text even with its box checked.
    TypeInto(page.InterMatrixEdit, "");
    page.InterMatrixCheckBox->SetChecked(true);
    EXPECT_EQ(TextOf(job->inter_matrix_text), "<none>");
}

TEST(Codec1PageTest, MotionEstimationStoresPositionPlusOneOrEpzs)
{
    FakeOptionHost host;
    QWidget form;
    // The page is a child of form so that FillMpeg4Choices, given form, finds and fills its combo
    // box; form deletes it as its Qt parent.
    auto* page = new Codec1Page(host, &form);
    FillMpeg4Choices(&form, nullptr);
    ASSERT_EQ(page->MEComboBox->ItemCount(), 6);
    EXPECT_EQ(page->MEComboBox->ItemText(0), QStringLiteral("zero"));
    EXPECT_EQ(page->MEComboBox->ItemText(5), QStringLiteral("x1"));
    JobHolder job;
    job->me_method = 2;
    page->Load(*job.job);
    // The list index is the stored method minus one: method 2 shows at index 1.
    EXPECT_EQ(page->MEComboBox->ItemIndex(), 1);
    host.current = job.job;

    // With nothing selected the stored method is 5, the same value index 4 gives; only FieldGiven
    // tells the two apart.
    page->MEComboBox->SetItemIndex(-1);
    page->RunHandler(QStringLiteral("MEComboBoxExit"));
    EXPECT_EQ(job->me_method, 5);
    EXPECT_FALSE(FieldGiven(job.job, &job->me_method));  // nothing chosen: the encoder's own
    page->MEComboBox->SetItemIndex(4);
    page->RunHandler(QStringLiteral("MEComboBoxExit"));
    EXPECT_EQ(job->me_method, 5);
    EXPECT_TRUE(FieldGiven(job.job, &job->me_method));  // epzs chosen: handed on
    // Index 0 stores 1 and index 5 stores 6, the two ends of the list.
    page->MEComboBox->SetItemIndex(0);
    page->RunHandler(QStringLiteral("MEComboBoxExit"));
    EXPECT_EQ(job->me_method, 1);
    page->MEComboBox->SetItemIndex(5);
    page->RunHandler(QStringLiteral("MEComboBoxExit"));
    EXPECT_EQ(job->me_method, 6);

    // Leaving the method as it was loaded hands the encoder nothing new.
    JobHolder untouched;
    // Running the exit with the loaded selection unchanged still leaves the field marked as not
    // given.
    page->Load(*untouched.job);
    host.current = untouched.job;
    page->RunHandler(QStringLiteral("MEComboBoxExit"));
    EXPECT_FALSE(FieldGiven(untouched.job, &untouched->me_method));
}

TEST(Codec1PageTest, PlainBoxesStoreOneOrZero)
{
    FakeOptionHost host;
    JobHolder job;
    Codec1Page page(host);
    page.Load(*job.job);
    host.current = job.job;
    // Plain boxes store on the check change alone; no exit handler is run.
    page.DeinterlaceCheckBox->SetChecked(true);
    page.CalcPSNRCheckBox->SetChecked(true);
    EXPECT_EQ(job->deinterlace, 1);
    EXPECT_EQ(job->do_psnr, 1);
    page.DeinterlaceCheckBox->SetChecked(false);
    page.CalcPSNRCheckBox->SetChecked(false);
    EXPECT_EQ(job->deinterlace, 0);
    EXPECT_EQ(job->do_psnr, 0);
}

TEST(Codec1PageTest, LoadingShowsTheJobStoresNothingAndEnablesEditsByTheirBoxes)
{
    FakeOptionHost host;
    Codec1Page page(host);
    JobHolder job;
    // A bias of 0 loads with its box checked, while the fresh job's default bias loads unchecked
    // and a motion threshold of 0 loads unchecked.
    job->intra_quant_bias = 0;
    job->b_frames = 2;
    job->me_threshold = 0;
    // Each present text checks its box; the intra matrix, absent here, leaves its box unchecked
    // and its edit disabled.
    JobSetText(&job->rc_override_text, "0,10,5");
    JobSetText(&job->inter_matrix_text, "1,2,3");
    page.Load(*job.job);
    EXPECT_TRUE(page.IBiasCheckBox->Checked());
    EXPECT_TRUE(page.IBiasSpinEdit->isEnabled());
    EXPECT_DOUBLE_EQ(page.IBiasSpinEdit->Value(), 0);
    EXPECT_FALSE(page.PBiasCheckBox->Checked());
    EXPECT_FALSE(page.PBiasSpinEdit->isEnabled());
    EXPECT_DOUBLE_EQ(page.PBiasSpinEdit->Value(), 0);  // 999999 shows as 0
    EXPECT_TRUE(page.BFramesCheckBox->Checked());
    EXPECT_DOUBLE_EQ(page.BFramesSpinEdit->Value(), 2);
    EXPECT_FALSE(page.METhresholdCheckBox->Checked());
    EXPECT_TRUE(page.RCOverrideCheckBox->Checked());
    EXPECT_EQ(page.RCOverrideEdit->Text(), QStringLiteral("0,10,5"));
    EXPECT_TRUE(page.InterMatrixCheckBox->Checked());
    EXPECT_FALSE(page.IntrMaxtrixCheckBox->Checked());
    EXPECT_FALSE(page.IntrMaxtrixEdit->isEnabled());
    // Loading wrote nothing back: the set values stand and the untouched bias still has the shared
    // default.
    EXPECT_EQ(job->intra_quant_bias, 0);
    EXPECT_EQ(job->inter_quant_bias, kDefaultIntraQuantBias);
    EXPECT_EQ(job->b_frames, 2);

    // A job without an override text leaves the edit's text as it was.
    JobHolder plain;
    page.Load(*plain.job);
    EXPECT_FALSE(page.RCOverrideCheckBox->Checked());
    EXPECT_FALSE(page.RCOverrideEdit->isEnabled());
    EXPECT_EQ(page.RCOverrideEdit->Text(), QStringLiteral("0,10,5"));
    // Unlike the override edit, the inter matrix edit is expected empty after this load, although
    // the previous job had a matrix text.
    EXPECT_EQ(page.InterMatrixEdit->Text(), QString());
    EXPECT_EQ(plain->rc_override_text, nullptr);
    EXPECT_FALSE(page.BFramesCheckBox->Checked());
}

TEST(Codec1PageTest, LeavingZeroBFramesShowsTheMessageAndTakesTheFocusBack)
{
    // ShownPage shows the page so that TypeAndLeave moves real focus, which a refusal can take
    // back.
    ShownPage<Codec1Page> shown;
    JobHolder job;
    shown.page->Load(*job.job);
    shown.host.current = job.job;
    Codec1Page& page = *shown.page;
    page.BFramesSpinEdit->SetValue(2);
    page.BFramesCheckBox->SetChecked(true);
    ASSERT_EQ(job->b_frames, 2);

    // Leaving with 0 shows one message captioned "ERROR", returns the focus to the spin edit and
    // keeps the 2 already stored.
    shown.TypeAndLeave(page.BFramesSpinEdit, "0", page.PreMECheckBox);
    ASSERT_EQ(shown.host.presenter.shown.size(), 1u);
    EXPECT_EQ(shown.host.presenter.shown[0].caption, "ERROR");
    EXPECT_EQ(shown.host.presenter.shown[0].text, kBFrames);
    EXPECT_TRUE(shown.HasFocus(page.BFramesSpinEdit));
    EXPECT_EQ(job->b_frames, 2);

    // A valid count is stored on leaving, and the focus goes on to the next control.
    shown.TypeAndLeave(page.BFramesSpinEdit, "4", page.PreMECheckBox);
    EXPECT_EQ(job->b_frames, 4);
    EXPECT_TRUE(shown.HasFocus(page.PreMECheckBox));
}

TEST(Codec1PageTest, EveryControlAndHandlerExistsUnderItsName)
{
    FakeOptionHost host;
    Codec1Page page(host);
    EXPECT_EQ(page.Caption(), QStringLiteral("Codec 1"));
    // Handler names follow the controls: spin edits add "EditExit", plain edits and the combo box
    // add "Exit", boxes add "Click".
    ExpectControlsAndHandlers(page,
        {"ComplexitySpinEdit", "BQFactorSpinEdit", "IQFactorSpinEdit", "BQOffsetSpinEdit", "IQOffsetSpinEdit",
         "IBiasCheckBox", "IBiasSpinEdit", "PBiasCheckBox", "PBiasSpinEdit", "RCEQEdit", "RCOverrideCheckBox",
         "RCOverrideEdit", "MEComboBox", "METhresholdCheckBox", "METhresholdSpinEdit", "MBThresholdCheckBox",
         "MBThresholdSpinEdit", "BFramesCheckBox", "BFramesSpinEdit", "PreMECheckBox", "PreMESpinEdit",
         "DeinterlaceCheckBox", "CalcPSNRCheckBox", "IntrMaxtrixCheckBox", "IntrMaxtrixEdit",
         "InterMatrixCheckBox", "InterMatrixEdit", "SCThresholdCheckBox", "SCThresholdSpinEdit",
         "MERangeCheckBox", "MERangeSpinEdit"},
        {"ComplexitySpinEditEditExit", "BQFactorSpinEditEditExit", "IQFactorSpinEditEditExit",
         "BQOffsetSpinEditEditExit", "IQOffsetSpinEditEditExit", "RCEQEditExit", "MEComboBoxExit",
         "DeinterlaceCheckBoxClick", "CalcPSNRCheckBoxClick", "IBiasCheckBoxClick", "IBiasSpinEditEditExit",
         "PBiasCheckBoxClick", "PBiasSpinEditEditExit", "METhresholdCheckBoxClick",
         "METhresholdSpinEditEditExit", "MBThresholdCheckBoxClick", "MBThresholdSpinEditEditExit",
         "BFramesCheckBoxClick", "BFramesSpinEditEditExit", "PreMECheckBoxClick", "PreMESpinEditEditExit",
         "SCThresholdCheckBoxClick", "SCThresholdSpinEditEditExit", "MERangeCheckBoxClick",
         "MERangeSpinEditEditExit", "RCOverrideCheckBoxClick", "RCOverrideEditExit",
         "IntrMaxtrixCheckBoxClick", "IntrMaxtrixEditExit", "InterMatrixCheckBoxClick", "InterMatrixEditExit"});
}

}  // namespace
