// Page "Codec 3": each valued box writes its pair with "%d" or "%f" of its
// spin edit, unchecking removes it, loading reads it back; the two flags.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "../page_test_helpers.h"
#include "mainwindow/options/codec3_page.h"

namespace {

// One valued box: the text typed into its spin edit and the exact value text expected in its pair.
struct Case {
    const char* stem;  // the box is stem + "CheckBox", the spin edit stem + "SpinEdit"
    const char* pair;
    const char* typed;
    const char* value;  // the pair's value text
};

// Prints a case as stem and typed text, for example CMP "0".
std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.stem << " \"" << c.typed << "\""; }

// Integer boxes write the value with "%d"; the five mask boxes write it with "%f" and six
// decimals, so 0.3 gives "0.300000" and 1 gives "1.000000". The pair key is given separately
// because it can differ from the stem, as "er" does for ErrorResilience.
const Case kCases[] = {
    {"CMP", "cmp", "2", "2"},
    {"CMP", "cmp", "0", "0"},  // present, with the value 0
    {"SUBCMP", "subcmp", "3", "3"},
    {"MBCMP", "mbcmp", "-1", "-1"},
    {"ILDCTCMP", "ildctcmp", "8", "8"},
    {"NSSEW", "nssew", "12", "12"},
    {"PRECMP", "precmp", "99999999999", "2147483647"},  // beyond 32 bits: the largest int
    {"LUMIMask", "lumi_mask", "0.3", "0.300000"},
    {"TCPLXMask", "tcplx_mask", "0.25", "0.250000"},
    {"SCPLXMask", "scplx_mask", "-0.1", "-0.100000"},
    {"PMask", "p_mask", "1", "1.000000"},
    {"DarkMask", "dark_mask", "0.15", "0.150000"},
    {"ErrorRate", "error_rate", "5", "5"},
    {"QNS", "qns", "1", "1"},
    {"ErrorResilience", "er", "2", "2"},
    {"ErrorConcealment", "ec", "3", "3"},
    {"DCTALGO", "dct", "1", "1"},
    {"IDCTALGO", "idct", "4", "4"},
};

class Codec3ValuedTest : public ::testing::TestWithParam<Case> {};

TEST_P(Codec3ValuedTest, CheckedStoresTheValueTextUncheckedRemovesThePair)
{
    const Case& c = GetParam();
    FakeOptionHost host;
    JobHolder job;
    Codec3Page page(host);
    page.Load(*job.job);
    host.current = job.job;
    const QString stem = QString::fromLatin1(c.stem);
    auto* box = page.findChild<TbsSkinCheckRadioBox*>(stem + QStringLiteral("CheckBox"));
    auto* spin = page.findChild<TbsSkinSpinEdit*>(stem + QStringLiteral("SpinEdit"));
    ASSERT_NE(box, nullptr);
    ASSERT_NE(spin, nullptr);
    // A fresh job has no pairs, so the spin edit loads disabled.
    EXPECT_FALSE(spin->isEnabled());

    TypeInto(spin, c.typed);
    // The exit handler writes nothing while the box is unchecked, even with a value typed.
    page.RunHandler(stem + QStringLiteral("SpinEditEditExit"));  // unchecked: no pair
    EXPECT_TRUE(PairList(job.job).empty());
    // Checking writes exactly one pair from the spin edit's value and shows no message.
    box->SetChecked(true);
    EXPECT_TRUE(spin->isEnabled());
    EXPECT_EQ(PairList(job.job), std::vector<std::string>{std::string(c.pair) + "=" + c.value});
    EXPECT_EQ(TakeMessage(host), "");

    // Unchecking removes the pair; checking again writes it back from the value the spin edit
    // kept.
    box->SetChecked(false);
    EXPECT_FALSE(spin->isEnabled());
    EXPECT_TRUE(PairList(job.job).empty());
    EXPECT_EQ(spin->text().toStdString(), c.typed);  // the spin edit keeps its value
    box->SetChecked(true);
    EXPECT_EQ(PairList(job.job), std::vector<std::string>{std::string(c.pair) + "=" + c.value});

    // Loaded back: the box checked and the value read from the text.
    Codec3Page other(host);
    // A second page is loaded from the same job while the host has no current job, so loading
    // cannot write back.
    host.current = nullptr;
    other.Load(*job.job);
    auto* loaded_box = other.findChild<TbsSkinCheckRadioBox*>(stem + QStringLiteral("CheckBox"));
    auto* loaded_spin = other.findChild<TbsSkinSpinEdit*>(stem + QStringLiteral("SpinEdit"));
    EXPECT_TRUE(loaded_box->Checked());
    EXPECT_TRUE(loaded_spin->isEnabled());
    // The spin edit shows the pair text parsed as a number, for example 2147483647 for the clamped
    // PRECMP row.
    EXPECT_DOUBLE_EQ(loaded_spin->Value(), std::strtod(c.value, nullptr));
}

INSTANTIATE_TEST_SUITE_P(Boxes, Codec3ValuedTest, ::testing::ValuesIn(kCases));

TEST(Codec3PageTest, LeavingACheckedSpinEditMovesItsPairToTheEnd)
{
    FakeOptionHost host;
    JobHolder job;
    Codec3Page page(host);
    page.Load(*job.job);
    host.current = job.job;
    // The value is set before checking, so the first pair is "cmp=2".
    page.CMPSpinEdit->SetValue(2);
    page.CMPCheckBox->SetChecked(true);
    page.VLCCheckBox->SetChecked(true);
    EXPECT_EQ(PairList(job.job), (std::vector<std::string>{"cmp=2", "vlc="}));
    // Rewriting the pair removes it and appends it again, so cmp moves behind vlc although its
    // text is the same.
    page.RunHandler(QStringLiteral("CMPSpinEditEditExit"));
    EXPECT_EQ(PairList(job.job), (std::vector<std::string>{"vlc=", "cmp=2"}));
}

TEST(Codec3PageTest, FlagBoxesAddAndRemoveEmptyPairs)
{
    FakeOptionHost host;
    JobHolder job;
    Codec3Page page(host);
    page.Load(*job.job);
    host.current = job.job;
    // Flag pairs are appended in the order their boxes are checked and carry an empty value.
    page.VLCCheckBox->SetChecked(true);
    page.ACCheckBox->SetChecked(true);
    EXPECT_EQ(PairList(job.job), (std::vector<std::string>{"vlc=", "ac="}));
    page.VLCCheckBox->SetChecked(false);
    page.ACCheckBox->SetChecked(false);
    EXPECT_TRUE(PairList(job.job).empty());
}

TEST(Codec3PageTest, LoadingShowsPairsStoresNothingAndZeroForAbsentOnes)
{
    FakeOptionHost host;
    Codec3Page page(host);
    JobHolder first;
    // A first load with lumi_mask present checks its box and shows 0.5; the next load must undo
    // both.
    SetCodecOption(first.job, "lumi_mask", "0.500000");
    page.Load(*first.job);
    EXPECT_TRUE(page.LUMIMaskCheckBox->Checked());
    EXPECT_DOUBLE_EQ(page.LUMIMaskSpinEdit->Value(), 0.5);

    JobHolder job;
    SetCodecOption(job.job, "dark_mask", "0.150000");
    // A null value gives the pair "ac=" with no value, which still checks its box.
    SetCodecOption(job.job, "ac", nullptr);
    SetCodecOption(job.job, "cmp", "3");
    const std::vector<std::string> pairs = PairList(job.job);
    page.Load(*job.job);
    EXPECT_EQ(PairList(job.job), pairs);
    EXPECT_TRUE(page.DarkMaskCheckBox->Checked());
    EXPECT_TRUE(page.DarkMaskSpinEdit->isEnabled());
    EXPECT_DOUBLE_EQ(page.DarkMaskSpinEdit->Value(), 0.15);
    EXPECT_TRUE(page.ACCheckBox->Checked());
    EXPECT_FALSE(page.VLCCheckBox->Checked());
    EXPECT_FALSE(page.LUMIMaskCheckBox->Checked());
    EXPECT_FALSE(page.LUMIMaskSpinEdit->isEnabled());
    // The mask absent from this job is unchecked, disabled and shown as 0, although the previous
    // load showed 0.5.
    EXPECT_DOUBLE_EQ(page.LUMIMaskSpinEdit->Value(), 0);

    // Leaving the loaded spin edit stores the same text again.
    host.current = job.job;
    page.RunHandler(QStringLiteral("DarkMaskSpinEditEditExit"));
    // The dark mask pair moves behind the two pairs set after it and keeps the same text.
    EXPECT_EQ(PairList(job.job), (std::vector<std::string>{"ac=", "cmp=3", "dark_mask=0.150000"}));
}

// A decimal typed beyond what "%f" can write into a pair's 49 characters is
// held at the spin edit's limit; the pair is stored, never silently dropped.
TEST(Codec3PageTest, DecimalValuesAreLimitedToWhatAPairHolds)
{
    FakeOptionHost host;
    JobHolder job;
    Codec3Page page(host);
    page.Load(*job.job);
    host.current = job.job;
    // Only the five decimal spin edits are limited here, and their range is symmetric around 0.
    for (TbsSkinSpinEdit* spin : {page.LUMIMaskSpinEdit, page.TCPLXMaskSpinEdit, page.SCPLXMaskSpinEdit,
                                  page.PMaskSpinEdit, page.DarkMaskSpinEdit}) {
        EXPECT_DOUBLE_EQ(spin->MaxValue(), kMaxDecimalOptionValue);
        EXPECT_DOUBLE_EQ(spin->MinValue(), -kMaxDecimalOptionValue);
    }
    // The negative limit gives the longest "%f" text in the range, one character longer than the
    // positive one because of its sign; it must leave room in the pair's buffer for the
    // terminating null.
    char longest[64];
    std::snprintf(longest, sizeof longest, "%f", -kMaxDecimalOptionValue);
    EXPECT_LE(std::strlen(longest), static_cast<size_t>(kOptTextSize - 1));

    // The box is checked first, so each exit below writes a pair.
    page.PMaskCheckBox->SetChecked(true);
    // The adjacent literals join into one negative and one positive number far beyond the limit;
    // both are expected to end at the limit's magnitude.
    for (const char* typed : {"-1" "00000000000000000000000000000000000000000000000000", "9" "99999999999999999999999999999999999999999999999999"}) {
        SCOPED_TRACE(typed);
        TypeInto(page.PMaskSpinEdit, typed);
        page.RunHandler(QStringLiteral("PMaskSpinEditEditExit"));
        char value[kOptTextSize] = "";
        ASSERT_EQ(GetCodecOption(job.job, "p_mask", value), 1);
        // Magnitudes are compared because one typed value is negative and the other positive.
        EXPECT_DOUBLE_EQ(std::abs(std::strtod(value, nullptr)), std::abs(std::strtod(longest, nullptr)));
        EXPECT_DOUBLE_EQ(page.PMaskSpinEdit->Value(), std::strtod(value, nullptr));  // shows what is stored
    }
}

TEST(Codec3PageTest, LeavingASpinEditByTabStoresItsPair)
{
    ShownPage<Codec3Page> shown;
    JobHolder job;
    shown.page->Load(*job.job);
    shown.host.current = job.job;
    Codec3Page& page = *shown.page;
    page.LUMIMaskCheckBox->SetChecked(true);
    // The box is checked first, then tabbing from the spin edit to the next box runs the exit
    // handler with real focus.
    shown.TypeAndLeave(page.LUMIMaskSpinEdit, "0.3", page.TCPLXMaskCheckBox);
    char value[kOptTextSize] = "";
    ASSERT_EQ(GetCodecOption(job.job, "lumi_mask", value), 1);
    EXPECT_STREQ(value, "0.300000");
    EXPECT_TRUE(shown.host.presenter.shown.empty());
}

TEST(Codec3PageTest, EveryControlAndHandlerExistsUnderItsName)
{
    FakeOptionHost host;
    Codec3Page page(host);
    EXPECT_EQ(page.Caption(), QStringLiteral("Codec 3"));
    // Each valued stem has a box and a spin edit, with "Click" and "EditExit" handlers; VLC and AC
    // are boxes alone.
    ExpectControlsAndHandlers(page,
        {"CMPCheckBox", "CMPSpinEdit", "SUBCMPCheckBox", "SUBCMPSpinEdit", "MBCMPCheckBox", "MBCMPSpinEdit",
         "ILDCTCMPCheckBox", "ILDCTCMPSpinEdit", "NSSEWCheckBox", "NSSEWSpinEdit", "PRECMPCheckBox",
         "PRECMPSpinEdit", "LUMIMaskCheckBox", "LUMIMaskSpinEdit", "TCPLXMaskCheckBox", "TCPLXMaskSpinEdit",
         "SCPLXMaskCheckBox", "SCPLXMaskSpinEdit", "PMaskCheckBox", "PMaskSpinEdit", "DarkMaskCheckBox",
         "DarkMaskSpinEdit", "ErrorRateCheckBox", "ErrorRateSpinEdit", "QNSCheckBox", "QNSSpinEdit",
         "ErrorResilienceCheckBox", "ErrorResilienceSpinEdit", "ErrorConcealmentCheckBox",
         "ErrorConcealmentSpinEdit", "DCTALGOCheckBox", "DCTALGOSpinEdit", "IDCTALGOCheckBox",
         "IDCTALGOSpinEdit", "VLCCheckBox", "ACCheckBox"},
        {"CMPCheckBoxClick", "CMPSpinEditEditExit", "SUBCMPCheckBoxClick", "SUBCMPSpinEditEditExit",
         "MBCMPCheckBoxClick", "MBCMPSpinEditEditExit", "ILDCTCMPCheckBoxClick", "ILDCTCMPSpinEditEditExit",
         "NSSEWCheckBoxClick", "NSSEWSpinEditEditExit", "PRECMPCheckBoxClick", "PRECMPSpinEditEditExit",
         "LUMIMaskCheckBoxClick", "LUMIMaskSpinEditEditExit", "TCPLXMaskCheckBoxClick",
         "TCPLXMaskSpinEditEditExit", "SCPLXMaskCheckBoxClick", "SCPLXMaskSpinEditEditExit",
         "PMaskCheckBoxClick", "PMaskSpinEditEditExit", "DarkMaskCheckBoxClick", "DarkMaskSpinEditEditExit",
         "ErrorRateCheckBoxClick", "ErrorRateSpinEditEditExit", "QNSCheckBoxClick", "QNSSpinEditEditExit",
         "ErrorResilienceCheckBoxClick", "ErrorResilienceSpinEditEditExit", "ErrorConcealmentCheckBoxClick",
         "ErrorConcealmentSpinEditEditExit", "DCTALGOCheckBoxClick", "DCTALGOSpinEditEditExit",
         "IDCTALGOCheckBoxClick", "IDCTALGOSpinEditEditExit", "VLCCheckBoxClick", "ACCheckBoxClick"});
}

}  // namespace
