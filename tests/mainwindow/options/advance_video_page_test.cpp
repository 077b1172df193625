// Page "Advance Video": what typing into each control stores in the job, the
// checks and their messages, the pixel format pair and the fixed quantiser
// that only a change stores.
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <vector>

#include "../page_test_helpers.h"
#include "mainwindow/choice_list_fillers.h"
#include "mainwindow/options/advance_video_page.h"
#include "mainwindow/widgets/skin_combo_box.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace {

// One typed value and its expected outcome. field reads a job member as a double, so a single
// table covers both int and float members.
struct Case {
    const char* control;
    const char* box;  // the pair's box, checked before typing; nullptr: none
    const char* typed;
    std::function<double(const ConvertJob&)> field;
    double stored;        // the field afterwards (a fresh job's value when refused)
    const char* message;  // nullptr: accepted
};

// Labels each parameter with its control and typed text in the test output.
std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.control << " \"" << c.typed << "\""; }

double Qmax(const ConvertJob& j) { return j.video_qmax; }
double Qmin(const ConvertJob& j) { return j.video_qmin; }
double Qscale(const ConvertJob& j) { return j.video_qscale; }
double Qdiff(const ConvertJob& j) { return j.video_qdiff; }
double Lmax(const ConvertJob& j) { return j.video_lmax; }
double Lmin(const ConvertJob& j) { return j.video_lmin; }
double MbLmax(const ConvertJob& j) { return j.video_mb_lmax; }
double MbLmin(const ConvertJob& j) { return j.video_mb_lmin; }
double Gop(const ConvertJob& j) { return j.gop_size; }
double Squish(const ConvertJob& j) { return j.video_qsquish; }

// Messages are compared exactly, including kSquish's trailing newline and its different wording.
constexpr char kMaxQ[] = "Max Quantiser Scale must be >= 1 and <= 31";
constexpr char kMinQ[] = "Min Quantiser Scale must be >= 1 and <= 31";
constexpr char kScale[] = "Quantiser Scale must be >= 0.01 and <= 255";
constexpr char kDiff[] = "Max difference between the quantiser scale must be >= 1 and <= 31";
constexpr char kMaxMb[] = "Max macroblock quantiser scale must be >= 1 and <= 277";
constexpr char kMinMb[] = "Min macroblock quantiser scale must be >= 1 and <= 277";
constexpr char kSquish[] = "quantiser must be >= 0.0 and <= 99.0\n";

// Refused rows expect a fresh job's value: qmax 31, qmin 2, qscale 0, qdiff 3, mb_lmax 3658,
// mb_lmin 236 and qsquish 0. Lambda rows store the typed number times 118, so 31 gives 3658, 2
// gives 236, 277 gives 32686, 1 gives 118 and 3 gives 354. The fresh mb_lmax and mb_lmin are 31 ×
// 118 and 2 × 118.
const Case kCases[] = {
    {"MaxScaleSpinEdit", nullptr, "31", Qmax, 31, nullptr},
    {"MaxScaleSpinEdit", nullptr, "7", Qmax, 7, nullptr},
    {"MaxScaleSpinEdit", nullptr, "0", Qmax, 31, kMaxQ},
    {"MaxScaleSpinEdit", nullptr, "32", Qmax, 31, kMaxQ},
    {"MinScaleSpinEdit", nullptr, "31", Qmin, 31, nullptr},
    {"MinScaleSpinEdit", nullptr, "0", Qmin, 2, kMinQ},
    {"MinScaleSpinEdit", nullptr, "-1", Qmin, 2, kMinQ},
    {"ScaleSpinEdit", nullptr, "2.5", Qscale, 2.5, nullptr},
    {"ScaleSpinEdit", nullptr, "250", Qscale, 250, nullptr},  // above the spin's 225, within the check
    {"ScaleSpinEdit", nullptr, "255.5", Qscale, 0, kScale},
    {"ScaleSpinEdit", nullptr, "0.001", Qscale, 0, kScale},
    {"MaxDiffSpinEdit", nullptr, "31", Qdiff, 31, nullptr},
    {"MaxDiffSpinEdit", nullptr, "0", Qdiff, 3, kDiff},
    {"MaxLFSpinEdit", nullptr, "31", Lmax, 3658, nullptr},
    {"MinLFSpinEdit", nullptr, "2", Lmin, 236, nullptr},
    {"MinLFSpinEdit", nullptr, "0", Lmin, 0, nullptr},  // the frame lambda limits have no check
    {"MaxMQSSpinEdit", nullptr, "277", MbLmax, 32686, nullptr},
    {"MaxMQSSpinEdit", nullptr, "1", MbLmax, 118, nullptr},
    {"MaxMQSSpinEdit", nullptr, "0", MbLmax, 3658, kMaxMb},
    {"MaxMQSSpinEdit", nullptr, "278", MbLmax, 3658, kMaxMb},
    {"MinMQSSpinEdit", nullptr, "3", MbLmin, 354, nullptr},
    {"MinMQSSpinEdit", nullptr, "0", MbLmin, 236, kMinMb},
    {"GOPSpinEdit", "GOPCheckBox", "18", Gop, 18, nullptr},
    {"SquishSpinEdit", "SquishCheckBox", "1", Squish, 1.0, nullptr},
    {"SquishSpinEdit", "SquishCheckBox", "99", Squish, 99.0, nullptr},
    {"SquishSpinEdit", "SquishCheckBox", "100", Squish, 0.0, kSquish},
    {"SquishSpinEdit", "SquishCheckBox", "-0.5", Squish, 0.0, kSquish},
};

class AdvanceVideoTypingTest : public ::testing::TestWithParam<Case> {};

TEST_P(AdvanceVideoTypingTest, StoresOrRefusesWithTheMessage)
{
    const Case& c = GetParam();
    FakeOptionHost host;
    JobHolder job;
    AdvanceVideoPage page(host);
    // The page is loaded before host.current is set, so nothing Load does can reach the job.
    page.Load(*job.job);
    host.current = job.job;
    // The pair's box is checked with the job already current, so its click handler runs and
    // enables the spin before anything is typed.
    if (c.box) page.findChild<TbsSkinCheckRadioBox*>(QLatin1String(c.box))->SetChecked(true);
    // Takes any message left by checking the box, so the later comparison sees only the message
    // for the typed value.
    TakeMessage(host);

    QWidget* control = page.findChild<QWidget*>(QLatin1String(c.control));
    ASSERT_NE(control, nullptr);
    TypeInto(control, c.typed);
    // The handler under its own name, as leaving the control runs it.
    ASSERT_TRUE(page.RunHandler(QString::fromLatin1(c.control) + QStringLiteral("EditExit")));
    // A refusal leaves the control pending in the FocusExitDispatcher singleton, and that pending
    // control is what focus returns to. An accepted value leaves nothing pending.
    EXPECT_EQ(FocusExitDispatcher::Instance().PendingControl(), c.message ? control : nullptr);
    EXPECT_EQ(TakeMessage(host), c.message ? c.message : "");
    // The expected value goes through float first. Float members such as qscale then compare equal
    // for values like 0.01 that a float cannot hold exactly, and for int members the cast changes
    // nothing.
    EXPECT_DOUBLE_EQ(c.field(*job.job), static_cast<double>(static_cast<float>(c.stored)));
}

INSTANTIATE_TEST_SUITE_P(Controls, AdvanceVideoTypingTest, ::testing::ValuesIn(kCases));

// The spins' ranges do not match the handlers' checks: ScaleSpinEdit stops at 225, yet the table
// stores 250 because its check allows up to 255.
TEST(AdvanceVideoPageTest, LimitsAndStartStateAsTheWindowSetsThem)
{
    FakeOptionHost host;
    AdvanceVideoPage page(host);
    struct Limit {
        TbsSkinSpinEdit* spin;
        double min, max, value;
    };
    for (const Limit& l : {Limit{page.MaxScaleSpinEdit, 1, 31, 1}, Limit{page.MinScaleSpinEdit, 1, 31, 1},
                           Limit{page.ScaleSpinEdit, 0.01, 225, 0.01}, Limit{page.MaxDiffSpinEdit, 1, 31, 1},
                           Limit{page.MinMQSSpinEdit, 1, 277, 1}, Limit{page.MaxMQSSpinEdit, 1, 277, 1},
                           Limit{page.SquishSpinEdit, 0, 99, 0}}) {
        SCOPED_TRACE(l.spin->objectName().toStdString());
        EXPECT_DOUBLE_EQ(l.spin->MinValue(), l.min);
        EXPECT_DOUBLE_EQ(l.spin->MaxValue(), l.max);
        EXPECT_DOUBLE_EQ(l.spin->Value(), l.value);
    }
    // For these five spins the test only requires that the minimum equals the maximum.
    for (TbsSkinSpinEdit* free : {page.MinLFSpinEdit, page.MaxLFSpinEdit, page.BlurSpinEdit,
                                  page.CompressionSpinEdit, page.GOPSpinEdit})
        EXPECT_EQ(free->MinValue(), free->MaxValue()) << free->objectName().toStdString();
    // The pixel format, GOP and squish controls start disabled until their boxes are checked.
    EXPECT_FALSE(page.PFComboBox->isEnabled());
    EXPECT_FALSE(page.GOPSpinEdit->isEnabled());
    EXPECT_FALSE(page.SquishSpinEdit->isEnabled());
    EXPECT_EQ(page.ScaleSpinEdit->ValueType(), SpinValueType::kFloat);
    EXPECT_EQ(page.MaxMQSSpinEdit->ValueType(), SpinValueType::kInteger);
}

TEST(AdvanceVideoPageTest, UncheckedPairsStoreTheirSentinelsAndIntraOnlyItsState)
{
    FakeOptionHost host;
    JobHolder job;
    AdvanceVideoPage page(host);
    page.Load(*job.job);
    host.current = job.job;
    // The value is set before the box is checked, because checking stores the spin's current
    // value.
    page.GOPSpinEdit->SetValue(18);
    page.GOPCheckBox->SetChecked(true);
    EXPECT_TRUE(page.GOPSpinEdit->isEnabled());
    EXPECT_EQ(job->gop_size, 18);
    page.GOPCheckBox->SetChecked(false);
    EXPECT_FALSE(page.GOPSpinEdit->isEnabled());
    // Unchecked, GOP stores 0 and squish stores 0.0, while intra-only stores 1 or 0 to follow its
    // box.
    EXPECT_EQ(job->gop_size, 0);

    page.SquishSpinEdit->SetValue(1);
    page.SquishCheckBox->SetChecked(true);
    EXPECT_FLOAT_EQ(job->video_qsquish, 1.0f);
    page.SquishCheckBox->SetChecked(false);
    EXPECT_FLOAT_EQ(job->video_qsquish, 0.0f);

    page.IntraFrameCheckBox->SetChecked(true);
    EXPECT_EQ(job->intra_only, 1);
    page.IntraFrameCheckBox->SetChecked(false);
    EXPECT_EQ(job->intra_only, 0);
}

// A value typed on the page reaches the encoder even when it equals the
// job's default; untouched fields and refused values are not given.
TEST(AdvanceVideoPageTest, TypedValuesAreGivenEvenAtTheirDefaults)
{
    FakeOptionHost host;
    JobHolder job;
    AdvanceVideoPage page(host);
    page.Load(*job.job);
    host.current = job.job;
    // Tabbing through the page stores what it shows, but gives nothing.
    for (const char* exit : {"GOPSpinEditEditExit", "MaxScaleSpinEditEditExit", "MinScaleSpinEditEditExit"})
        page.RunHandler(QString::fromLatin1(exit));
    EXPECT_FALSE(FieldGiven(job.job, &job->video_qmax));
    EXPECT_FALSE(FieldGiven(job.job, &job->video_qmin));

    // Typed by the user, even over the same text: given.
    const auto type_over = [](QWidget* control, const char* text) {
        auto* edit = control->findChild<QLineEdit*>();
        ASSERT_NE(edit, nullptr);
        edit->selectAll();
        QTest::keyClicks(edit, QString::fromLatin1(text));
    };
    page.GOPCheckBox->SetChecked(true);
    type_over(page.GOPSpinEdit, "12");
    page.RunHandler(QStringLiteral("GOPSpinEditEditExit"));
    // The max spin already shows "31", so typing "31" over it leaves the text unchanged and still
    // counts as typed.
    ASSERT_EQ(page.MaxScaleSpinEdit->text(), QStringLiteral("31"));
    type_over(page.MaxScaleSpinEdit, "31");
    page.RunHandler(QStringLiteral("MaxScaleSpinEditEditExit"));
    EXPECT_EQ(job->gop_size, 12);
    EXPECT_EQ(job->video_qmax, 31);
    EXPECT_TRUE(FieldGiven(job.job, &job->gop_size));
    EXPECT_TRUE(FieldGiven(job.job, &job->video_qmax));
    EXPECT_FALSE(FieldGiven(job.job, &job->video_qdiff));

    // "0" is refused, so video_qmin stays not given even though it was typed.
    TypeInto(page.MinScaleSpinEdit, "0");
    page.RunHandler(QStringLiteral("MinScaleSpinEditEditExit"));
    EXPECT_EQ(TakeMessage(host), "Min Quantiser Scale must be >= 1 and <= 31");
    EXPECT_FALSE(FieldGiven(job.job, &job->video_qmin));
}

// No cross-check links the two spins: a minimum of 10 with a maximum of 5 is stored without any
// message.
TEST(AdvanceVideoPageTest, MinimumAboveMaximumIsAccepted)
{
    FakeOptionHost host;
    JobHolder job;
    AdvanceVideoPage page(host);
    page.Load(*job.job);
    host.current = job.job;
    TypeInto(page.MinScaleSpinEdit, "10");
    page.RunHandler(QStringLiteral("MinScaleSpinEditEditExit"));
    TypeInto(page.MaxScaleSpinEdit, "5");
    page.RunHandler(QStringLiteral("MaxScaleSpinEditEditExit"));
    EXPECT_EQ(TakeMessage(host), "");
    EXPECT_EQ(job->video_qmin, 10);
    EXPECT_EQ(job->video_qmax, 5);
}

// A job without a fixed quantiser (0) shows 0.01, the spin edit's least
// value; leaving it unchanged must not give the job a fixed quantiser.
TEST(AdvanceVideoPageTest, FixedQuantiserIsStoredOnlyWhenChanged)
{
    FakeOptionHost host;
    JobHolder job;
    AdvanceVideoPage page(host);
    page.Load(*job.job);
    EXPECT_EQ(page.ScaleSpinEdit->text(), QStringLiteral("0.01"));
    host.current = job.job;
    // Nothing has been typed, so leaving stores nothing and the job keeps 0 rather than the 0.01
    // it shows.
    page.RunHandler(QStringLiteral("ScaleSpinEditEditExit"));
    EXPECT_FLOAT_EQ(job->video_qscale, 0.0f);

    TypeInto(page.ScaleSpinEdit, "2.5");
    page.RunHandler(QStringLiteral("ScaleSpinEditEditExit"));
    EXPECT_FLOAT_EQ(job->video_qscale, 2.5f);
    // Once changed, going back to the text it was loaded with is a change too.
    TypeInto(page.ScaleSpinEdit, "0.01");
    page.RunHandler(QStringLiteral("ScaleSpinEditEditExit"));
    EXPECT_FLOAT_EQ(job->video_qscale, 0.01f);
    // A refused value is refused again when left again.
    TypeInto(page.ScaleSpinEdit, "300");
    page.RunHandler(QStringLiteral("ScaleSpinEditEditExit"));
    EXPECT_EQ(TakeMessage(host), "Quantiser Scale must be >= 0.01 and <= 255");
    page.RunHandler(QStringLiteral("ScaleSpinEditEditExit"));
    EXPECT_EQ(TakeMessage(host), "Quantiser Scale must be >= 0.01 and <= 255");
    EXPECT_FLOAT_EQ(job->video_qscale, 0.01f);

    // Another job, loaded with a fixed quantiser, keeps it when left untouched.
    JobHolder other;
    other->video_qscale = 3.0f;
    // host.current is cleared while the other job loads, so nothing Load triggers can store into
    // the first job.
    host.current = nullptr;
    page.Load(*other.job);
    host.current = other.job;
    page.RunHandler(QStringLiteral("ScaleSpinEditEditExit"));
    EXPECT_FLOAT_EQ(other->video_qscale, 3.0f);
    // Back to the first value it showed counts as no change, too.
    TypeInto(page.ScaleSpinEdit, "4");
    // No handler runs between "4" and "3.00", so on leaving, the value equals the loaded 3 and
    // nothing is stored. In the first job, a leave had stored 2.5 in between, which is why typing
    // 0.01 there counted as a change.
    TypeInto(page.ScaleSpinEdit, "3.00");
    page.RunHandler(QStringLiteral("ScaleSpinEditEditExit"));
    EXPECT_FLOAT_EQ(other->video_qscale, 3.0f);
}

// The pixel formats of the list, as the profile's choice lists fill it.
struct PixelFormatPage {
    PixelFormatPage()
    {
        // The page is a child of form, so FillMpeg4Choices, which is given the form, fills
        // PFComboBox, and form owns the page.
        page = new AdvanceVideoPage(host, &form);
        FillMpeg4Choices(&form, nullptr);
        // Finds the index of "yuvj420p". yuvj420p stays -1 if the list lacks it, and the tests
        // ASSERT against that.
        for (int i = 0; i < page->PFComboBox->ItemCount(); ++i)
            if (page->PFComboBox->ItemText(i) == QStringLiteral("yuvj420p")) yuvj420p = i;
    }
    FakeOptionHost host;
    QWidget form;
    AdvanceVideoPage* page;
    int yuvj420p = -1;
};

TEST(AdvanceVideoPageTest, PixelFormatPairStoresTheItemsFormatOrNone)
{
    PixelFormatPage p;
    ASSERT_GE(p.yuvj420p, 0);
    JobHolder job;
    p.page->Load(*job.job);
    p.host.current = job.job;

    p.page->PFCheckBox->SetChecked(true);
    EXPECT_TRUE(p.page->PFComboBox->isEnabled());
    // The box is checked with no item selected yet, so -1 is stored.
    EXPECT_EQ(job->frame_pix_fmt, -1);  // no item selected yet
    p.page->PFComboBox->SetItemIndex(p.yuvj420p);
    EXPECT_EQ(job->frame_pix_fmt, AV_PIX_FMT_YUVJ420P);
    p.page->PFCheckBox->SetChecked(false);
    EXPECT_FALSE(p.page->PFComboBox->isEnabled());
    EXPECT_EQ(job->frame_pix_fmt, -1);
    // The combo keeps its selected index while disabled, so checking the box again stores that
    // item's format once more.
    p.page->PFCheckBox->SetChecked(true);
    EXPECT_EQ(job->frame_pix_fmt, AV_PIX_FMT_YUVJ420P);
}

TEST(AdvanceVideoPageTest, LoadingShowsTheJobAndStoresNothing)
{
    PixelFormatPage p;
    JobHolder job;
    job->frame_pix_fmt = AV_PIX_FMT_YUVJ420P;
    job->gop_size = 0;
    job->video_qsquish = 2.0f;
    job->video_lmin = 236;
    job->video_lmax = 3658;
    job->video_mb_lmax = 32686;
    job->video_qscale = 0;
    job->intra_only = 1;
    const auto fields = [](const ConvertJob& j) {
        return std::vector<double>{double(j.frame_pix_fmt), double(j.gop_size), j.video_qsquish,
                                   double(j.video_lmin),   double(j.video_lmax), double(j.video_mb_lmax),
                                   j.video_qscale,          double(j.intra_only), double(j.video_qmax),
                                   double(j.video_qmin),    double(j.video_qdiff), j.video_qblur, j.video_qcomp};
    };
    const std::vector<double> before = fields(*job.job);

    p.page->Load(*job.job);
    // Load must not write to the job. The snapshot covers the pixel format, GOP, lambda, quantiser
    // and intra fields.
    EXPECT_EQ(fields(*job.job), before) << "loading changed the job";

    EXPECT_TRUE(p.page->PFCheckBox->Checked());
    EXPECT_TRUE(p.page->PFComboBox->isEnabled());
    EXPECT_EQ(p.page->PFComboBox->ItemIndex(), p.yuvj420p);
    EXPECT_FALSE(p.page->GOPCheckBox->Checked());
    EXPECT_FALSE(p.page->GOPSpinEdit->isEnabled());
    EXPECT_TRUE(p.page->SquishCheckBox->Checked());
    EXPECT_TRUE(p.page->SquishSpinEdit->isEnabled());
    EXPECT_DOUBLE_EQ(p.page->SquishSpinEdit->Value(), 2.0);
    // Lambda fields are shown divided by 118: 236 shows as 2, 3658 as 31 and 32686 as 277.
    EXPECT_DOUBLE_EQ(p.page->MinLFSpinEdit->Value(), 2);
    EXPECT_DOUBLE_EQ(p.page->MaxLFSpinEdit->Value(), 31);
    EXPECT_DOUBLE_EQ(p.page->MaxMQSSpinEdit->Value(), 277);
    EXPECT_TRUE(p.page->IntraFrameCheckBox->Checked());

    // A job that is not edited loads with no pixel format, so the box is unchecked and the index
    // is -1. GOP is checked, showing 12.
    JobHolder plain;
    p.page->Load(*plain.job);
    EXPECT_FALSE(p.page->PFCheckBox->Checked());
    EXPECT_FALSE(p.page->PFComboBox->isEnabled());
    EXPECT_EQ(p.page->PFComboBox->ItemIndex(), -1);
    EXPECT_TRUE(p.page->GOPCheckBox->Checked());
    EXPECT_DOUBLE_EQ(p.page->GOPSpinEdit->Value(), 12);
}

TEST(AdvanceVideoPageTest, LeavingARefusedValueShowsTheMessageAndTakesTheFocusBack)
{
    // Focus in this test moves between controls of a shown, active window rather than through
    // RunHandler.
    ShownPage<AdvanceVideoPage> shown;
    JobHolder job;
    shown.page->Load(*job.job);
    shown.host.current = job.job;
    AdvanceVideoPage& page = *shown.page;

    shown.TypeAndLeave(page.MaxMQSSpinEdit, "0", page.MaxDiffSpinEdit);
    ASSERT_EQ(shown.host.presenter.shown.size(), 1u);
    EXPECT_EQ(shown.host.presenter.shown[0].caption, "ERROR");
    EXPECT_EQ(shown.host.presenter.shown[0].text, kMaxMb);
    EXPECT_TRUE(shown.HasFocus(page.MaxMQSSpinEdit));
    // The refused "0" leaves the fresh job's 31 × 118 in place.
    EXPECT_EQ(job->video_mb_lmax, 31 * 118);

    // "200" is accepted, so 200 × 118 = 23600 is stored, no second message appears, and focus
    // reaches the target control.
    shown.TypeAndLeave(page.MaxMQSSpinEdit, "200", page.MaxDiffSpinEdit);
    EXPECT_EQ(shown.host.presenter.shown.size(), 1u);
    EXPECT_EQ(job->video_mb_lmax, 200 * 118);
    EXPECT_TRUE(shown.HasFocus(page.MaxDiffSpinEdit));
}

TEST(AdvanceVideoPageTest, EveryControlAndHandlerExistsUnderItsName)
{
    FakeOptionHost host;
    AdvanceVideoPage page(host);
    EXPECT_EQ(page.Caption(), QStringLiteral("Advance Video"));
    // Controls and handlers are looked up by these names, and the typing test builds handler names
    // as the control name plus "EditExit", so renaming either side breaks those lookups.
    ExpectControlsAndHandlers(
        page,
        {"IntraFrameCheckBox", "PFCheckBox", "GOPCheckBox", "SquishCheckBox", "PFComboBox", "MaxScaleSpinEdit",
         "MinScaleSpinEdit", "ScaleSpinEdit", "MinLFSpinEdit", "MaxLFSpinEdit", "MinMQSSpinEdit", "MaxMQSSpinEdit",
         "MaxDiffSpinEdit", "BlurSpinEdit", "CompressionSpinEdit", "GOPSpinEdit", "SquishSpinEdit"},
        {"IntraFrameCheckBoxClick", "PFCheckBoxClick", "PFComboBoxChange", "GOPCheckBoxClick", "GOPSpinEditEditExit",
         "SquishCheckBoxClick", "SquishSpinEditEditExit", "MaxScaleSpinEditEditExit", "MinScaleSpinEditEditExit",
         "ScaleSpinEditEditExit", "MaxDiffSpinEditEditExit", "BlurSpinEditEditExit", "CompressionSpinEditEditExit",
         "MaxLFSpinEditEditExit", "MinLFSpinEditEditExit", "MaxMQSSpinEditEditExit", "MinMQSSpinEditEditExit"});
}

}  // namespace
