// Page "Codec 2": the plain values, the frame-skip pairs and the eighteen
// flag boxes, each an on/off codec option pair of the job.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "../page_test_helpers.h"
#include "engine/job/disc_targets.h"
#include "mainwindow/options/codec2_page.h"

namespace {

// A flag box and the key of the codec option pair that checking adds with an empty value and
// unchecking removes.
struct Flag {
    const char* box;
    const char* pair;
};

// Prints a case by its box name in gtest output.
std::ostream& operator<<(std::ostream& os, const Flag& f) { return os << f.box; }

// Each box's handler is its name plus "Click", which the test below runs directly.
const Flag kFlags[] = {
    {"AIVCheckBox", "aiv"},   {"AICCheckBox", "aic"},           {"CBPCheckBox", "cbp"},   {"UMVCheckBox", "umv"},
    {"LOOPCheckBox", "loop"}, {"GMCCheckBox", "gmc"},           {"PARTCheckBox", "part"}, {"MV0CheckBox", "mv0"},
    {"QPRDCheckBox", "qprd"}, {"SliceCheckBox", "slice"},       {"ILMECheckBox", "ilme"}, {"ALTCheckBox", "alt"},
    {"MV4CheckBox", "mv4"},   {"OBMCCheckBox", "obmc"},         {"QPELCheckBox", "qpel"},
    {"ScanOffsetCheckBox", "scan_offset"}, {"CGOPCheckBox", "cgop"}, {"TRELLCheckBox", "trell"},
};

class Codec2FlagTest : public ::testing::TestWithParam<Flag> {};

TEST_P(Codec2FlagTest, CheckingAppendsAnEmptyPairAndUncheckingRemovesIt)
{
    const Flag& f = GetParam();
    FakeOptionHost host;
    JobHolder job;
    Codec2Page page(host);
    page.Load(*job.job);
    host.current = job.job;
    // An earlier pair shows that checking appends at the end and leaves what is already there in
    // place.
    SetCodecOption(job.job, "cmp", "2");  // a pair before it keeps its place
    auto* box = page.findChild<TbsSkinCheckRadioBox*>(QLatin1String(f.box));
    ASSERT_NE(box, nullptr);

    box->SetChecked(true);
    EXPECT_EQ(PairList(job.job), (std::vector<std::string>{"cmp=2", std::string(f.pair) + "="}));
    // Running the click handler while still checked must not add the pair a second time.
    ASSERT_TRUE(page.RunHandler(QString::fromLatin1(f.box) + QStringLiteral("Click")));  // again: still one pair
    EXPECT_EQ(PairList(job.job).size(), 2u);
    box->SetChecked(false);
    EXPECT_EQ(PairList(job.job), std::vector<std::string>{"cmp=2"});
    // Unchecking an already unchecked box changes nothing.
    box->SetChecked(false);
    EXPECT_EQ(PairList(job.job), std::vector<std::string>{"cmp=2"});

    // Loading shows the pair's presence and changes no pair.
    SetCodecOption(job.job, f.pair, nullptr);
    host.current = nullptr;
    page.Load(*job.job);
    EXPECT_TRUE(box->Checked());
    EXPECT_EQ(PairList(job.job), (std::vector<std::string>{"cmp=2", std::string(f.pair) + "="}));
}

INSTANTIATE_TEST_SUITE_P(Boxes, Codec2FlagTest, ::testing::ValuesIn(kFlags));

TEST(Codec2PageTest, ReCheckingMovesThePairToTheEnd)
{
    FakeOptionHost host;
    JobHolder job;
    Codec2Page page(host);
    page.Load(*job.job);
    host.current = job.job;
    // Unchecking removes the pair and checking appends it again, so aiv, checked first, ends up
    // after aic.
    page.AIVCheckBox->SetChecked(true);
    page.AICCheckBox->SetChecked(true);
    page.AIVCheckBox->SetChecked(false);
    page.AIVCheckBox->SetChecked(true);
    EXPECT_EQ(PairList(job.job), (std::vector<std::string>{"aic=", "aiv="}));
}

TEST(Codec2PageTest, ValuesAndFrameSkipPairsStoreTruncatedIntegers)
{
    FakeOptionHost host;
    JobHolder job;
    Codec2Page page(host);
    page.Load(*job.job);
    host.current = job.job;

    TypeInto(page.DCSpinEdit, "10");
    page.RunHandler(QStringLiteral("DCSpinEditEditExit"));
    EXPECT_EQ(job->intra_dc_precision, 10);
    TypeInto(page.MEPCSpinEdit, "-3");
    page.RunHandler(QStringLiteral("MEPCSpinEditEditExit"));
    EXPECT_EQ(job->me_penalty_compensation, -3);
    TypeInto(page.MEPCSpinEdit, "99999999999");  // beyond 32 bits: the largest int
    page.RunHandler(QStringLiteral("MEPCSpinEditEditExit"));
    EXPECT_EQ(job->me_penalty_compensation, 2147483647);

    // Points at the int field each box and spin edit store, so one loop checks all three
    // frame-skip pairs.
    struct Pair {
        TbsSkinCheckRadioBox* box;
        TbsSkinSpinEdit* spin;
        int ConvertJob::*field;
        const char* handler;
    };
    for (const Pair& p : {Pair{page.SkipThresholdCheckBox, page.SkipThresholdSpinEdit,
                               &ConvertJob::frame_skip_threshold, "SkipThresholdSpinEditEditExit"},
                          Pair{page.SkipFactorCheckBox, page.SkipFactorSpinEdit, &ConvertJob::frame_skip_factor,
                               "SkipFactorSpinEditEditExit"},
                          Pair{page.SkipExpCheckBox, page.SkipExpSpinEdit, &ConvertJob::frame_skip_exp,
                               "SkipExpSpinEditEditExit"}}) {
        SCOPED_TRACE(p.handler);
        // The spin edit stays disabled until its box is checked.
        EXPECT_FALSE(p.spin->isEnabled());
        TypeInto(p.spin, "5");
        // Checking stores the typed 5 at once, without the exit handler.
        p.box->SetChecked(true);
        EXPECT_TRUE(p.spin->isEnabled());
        EXPECT_EQ(job.job->*p.field, 5);
        // Zero is accepted as a value while the box is checked.
        TypeInto(p.spin, "0");
        page.RunHandler(QString::fromLatin1(p.handler));
        EXPECT_EQ(job.job->*p.field, 0);
        TypeInto(p.spin, "7");
        // Unchecking stores 0, not the typed 7, and disables the spin edit.
        p.box->SetChecked(false);
        EXPECT_FALSE(p.spin->isEnabled());
        EXPECT_EQ(job.job->*p.field, 0);
        page.RunHandler(QString::fromLatin1(p.handler));  // the box decides, not the enabled state
        EXPECT_EQ(job.job->*p.field, 0);
    }

    // GPTS is a plain box storing 1 or 0.
    page.GPTSCheckBox->SetChecked(true);
    EXPECT_EQ(job->gen_pts, 1);
    page.GPTSCheckBox->SetChecked(false);
    EXPECT_EQ(job->gen_pts, 0);
}

TEST(Codec2PageTest, LoadingSetsEnabledStatesAndStoresNothing)
{
    FakeOptionHost host;
    Codec2Page page(host);
    JobHolder job;
    // A skip factor of 4 loads with its box checked, and a threshold of 0 loads with its box
    // unchecked.
    job->frame_skip_factor = 4;
    job->frame_skip_threshold = 0;
    ApplyTarget(job.job, "ntsc-svcd");  // adds the pair "scan_offset"
    ASSERT_EQ(HasCodecOption(job.job, "scan_offset"), 1);
    const std::vector<std::string> pairs = PairList(job.job);
    page.Load(*job.job);
    // Loading left every pair as it was.
    EXPECT_EQ(PairList(job.job), pairs);
    EXPECT_TRUE(page.ScanOffsetCheckBox->Checked());
    EXPECT_TRUE(page.SkipFactorCheckBox->Checked());
    EXPECT_TRUE(page.SkipFactorSpinEdit->isEnabled());
    EXPECT_DOUBLE_EQ(page.SkipFactorSpinEdit->Value(), 4);
    EXPECT_FALSE(page.SkipThresholdCheckBox->Checked());
    EXPECT_FALSE(page.SkipThresholdSpinEdit->isEnabled());
    EXPECT_EQ(job->frame_skip_factor, 4);
    // The DC spin edit shows 8 taken from the fresh job.
    EXPECT_DOUBLE_EQ(page.DCSpinEdit->Value(), 8);

    // Once the host points at the job, unchecking removes the pair the target added.
    host.current = job.job;
    page.ScanOffsetCheckBox->SetChecked(false);
    EXPECT_EQ(HasCodecOption(job.job, "scan_offset"), 0);
}

TEST(Codec2PageTest, LeavingASpinEditByTabStoresIt)
{
    ShownPage<Codec2Page> shown;
    JobHolder job;
    shown.page->Load(*job.job);
    shown.host.current = job.job;
    // Tabbing from the DC spin edit to the next one runs the exit handler, which stores 9 and
    // shows no message.
    shown.TypeAndLeave(shown.page->DCSpinEdit, "9", shown.page->MEPCSpinEdit);
    EXPECT_EQ(job->intra_dc_precision, 9);
    EXPECT_TRUE(shown.host.presenter.shown.empty());
}

TEST(Codec2PageTest, EveryControlAndHandlerExistsUnderItsName)
{
    FakeOptionHost host;
    Codec2Page page(host);
    EXPECT_EQ(page.Caption(), QStringLiteral("Codec 2"));
    // Every checkbox has a "Click" handler and every spin edit an "EditExit" one.
    ExpectControlsAndHandlers(page,
        {"DCSpinEdit", "MEPCSpinEdit", "SkipThresholdCheckBox", "SkipThresholdSpinEdit", "SkipFactorCheckBox",
         "SkipFactorSpinEdit", "SkipExpCheckBox", "SkipExpSpinEdit", "GPTSCheckBox", "AIVCheckBox",
         "AICCheckBox", "CBPCheckBox", "UMVCheckBox", "LOOPCheckBox", "GMCCheckBox", "PARTCheckBox",
         "MV0CheckBox", "QPRDCheckBox", "SliceCheckBox", "ILMECheckBox", "ALTCheckBox", "MV4CheckBox",
         "OBMCCheckBox", "QPELCheckBox", "ScanOffsetCheckBox", "CGOPCheckBox", "TRELLCheckBox"},
        {"DCSpinEditEditExit", "MEPCSpinEditEditExit", "GPTSCheckBoxClick", "SkipThresholdCheckBoxClick",
         "SkipThresholdSpinEditEditExit", "SkipFactorCheckBoxClick", "SkipFactorSpinEditEditExit",
         "SkipExpCheckBoxClick", "SkipExpSpinEditEditExit", "AIVCheckBoxClick", "AICCheckBoxClick",
         "CBPCheckBoxClick", "UMVCheckBoxClick", "LOOPCheckBoxClick", "GMCCheckBoxClick", "PARTCheckBoxClick",
         "MV0CheckBoxClick", "QPRDCheckBoxClick", "SliceCheckBoxClick", "ILMECheckBoxClick",
         "ALTCheckBoxClick", "MV4CheckBoxClick", "OBMCCheckBoxClick", "QPELCheckBoxClick",
         "ScanOffsetCheckBoxClick", "CGOPCheckBoxClick", "TRELLCheckBoxClick"});
}

}  // namespace
