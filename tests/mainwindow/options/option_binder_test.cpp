// The option binder: how rows show a job (units, sentinels, option pairs),
// how every check-box pair of every page stores, and the focus loss that
// runs the handlers (stores at once; a refusal's message and refocus; no
// ping-pong between two refused controls).
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>

#include "../fake_option_host.h"
#include "../page_test_helpers.h"
#include "engine/job/codec_options.h"
#include "engine/job/job_setters.h"
#include "mainwindow/options/advance_video_page.h"
#include "mainwindow/options/audio_page.h"
#include "mainwindow/options/codec1_page.h"
#include "mainwindow/options/codec2_page.h"
#include "mainwindow/options/codec3_page.h"
#include "mainwindow/options/generial_page.h"
#include "mainwindow/options/video_page.h"
#include "mainwindow/widgets/focus_exit_dispatcher.h"
#include "mainwindow/widgets/skin_check_radio_box.h"
#include "mainwindow/widgets/skin_combo_box.h"
#include "mainwindow/widgets/skin_edit.h"

namespace {

// Rows of every kind the pages use, with the units of the editor.
class UnitsPage : public OptionPage {
public:
    // Each row ties a control to a job field. With .scale, the editor shows the field divided by
    // the scale and truncated: for Kbit, 1150999 / 1000 shows 1150. With .box, the control belongs
    // to a check box. .sentinel is the value stored while that box is unchecked. Option() and
    // Flag() store codec option pairs instead of struct fields.
    explicit UnitsPage(OptionHost& host) : OptionPage(host, "UnitsPage", QStringLiteral("Units"))
    {
        // One row per line: the boxes in column 0, the controls in column 1.
        DeclareControls({
            {OPTION_CONTROL(KbitBox), .caption = "kbit", .at = {0, 0}},
            {OPTION_CONTROL(Kbit), .at = {0, 1}, .box = &KbitBox, .field = Field(&ConvertJob::rc_min_rate),
             .scale = 1000},
            {OPTION_CONTROL(KbitText), .at = {1, 1}, .editable = true, .field = Field(&ConvertJob::video_bit_rate),
             .scale = 1000},
            {OPTION_CONTROL(Buffer), .at = {2, 1}, .field = Field(&ConvertJob::rc_buffer_size), .scale = 1024},
            {OPTION_CONTROL(Lambda), .at = {3, 1}, .field = Field(&ConvertJob::video_lmax), .scale = 118},
            {OPTION_CONTROL(BiasBox), .caption = "bias", .at = {4, 0}},
            {OPTION_CONTROL(Bias), .at = {4, 1}, .box = &BiasBox, .field = Field(&ConvertJob::intra_quant_bias),
             .sentinel = 999999},
            {OPTION_CONTROL(Pass), .at = {5, 1}, .min = 1, .max = 2, .field = Field(&ConvertJob::do_pass)},
            {OPTION_CONTROL(LumiBox), .caption = "lumi", .at = {6, 0}},
            {OPTION_CONTROL(Lumi), .at = {6, 1}, .value_type = SpinValueType::kFloat, .box = &LumiBox,
             .field = Option("lumi_mask")},
            {OPTION_CONTROL(CmpBox), .caption = "cmp", .at = {7, 0}},
            {OPTION_CONTROL(Cmp), .at = {7, 1}, .box = &CmpBox, .field = Option("cmp")},
            {OPTION_CONTROL(Vlc), .caption = "vlc", .at = {8, 1}, .field = Flag("vlc")},
            {OPTION_CONTROL(MatrixBox), .caption = "matrix", .at = {9, 0}},
            {OPTION_CONTROL(Matrix), .at = {9, 1}, .box = &MatrixBox, .field = Field(&ConvertJob::intra_matrix_text),
             .flags = kEmptyTextIsNone | kKeepTextWhenNone},
            {OPTION_CONTROL(FormatBox), .caption = "format", .at = {10, 0}},
            {OPTION_CONTROL(Format), .at = {10, 1}, .box = &FormatBox, .field = Field(&ConvertJob::frame_pix_fmt),
             .sentinel = -1},
        });
        // The items carry the data values 0 and 12. A frame_pix_fmt of 12 selects yuvj420p, and
        // the sentinel -1 matches no item.
        Format->AddItem(QStringLiteral("yuv420p"), 0);
        Format->AddItem(QStringLiteral("yuvj420p"), 12);
    }
    // The tests find these controls by their member names through findChild, so each control's
    // object name equals its member's name.
    TbsSkinSpinEdit *Kbit, *Buffer, *Lambda, *Bias, *Pass, *Lumi, *Cmp;
    TbsSkinComboBox *KbitText, *Format;
    TbsSkinEdit* Matrix;
    TbsSkinCheckRadioBox *KbitBox, *BiasBox, *LumiBox, *CmpBox, *Vlc, *MatrixBox, *FormatBox;
};

// Returns the text each kind of editor shows, and empty text for any other widget.
QString Shown(QWidget* control)
{
    if (auto* spin = qobject_cast<TbsSkinSpinEdit*>(control)) return spin->text();
    if (auto* combo = qobject_cast<TbsSkinComboBox*>(control)) return combo->Text();
    if (auto* time = qobject_cast<TbsSkinTimeEdit*>(control)) return time->Text();
    if (auto* edit = qobject_cast<TbsSkinEdit*>(control)) return edit->Text();
    return QString();
}

struct LoadCase {
    const char* name;
    std::function<void(ConvertJob*)> set;
    const char* control;
    const char* shown;
    int checked;  // the pair's box: 1, 0, or -1 for no box
};
// Makes gtest print a case by its name rather than by the bytes of a struct holding a
// std::function.
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

// Worked values: 1835008 / 1024 = 1792 and 1023 / 1024 = 0 for the buffer; 236 / 118 = 2 and 3658
// / 118 = 31 for lambda. -64000 / 1000 = -64, truncated toward zero. Kbit declares no sentinel, so
// 0 is the value that leaves its box unchecked.
const LoadCase kLoadCases[] = {
    {"bit rate truncates to kbit", [](ConvertJob* j) { j->rc_min_rate = 1150999; }, "Kbit", "1150", 1},
    {"bit rate 0 is the unchecked sentinel", [](ConvertJob* j) { j->rc_min_rate = 0; }, "Kbit", "0", 0},
    {"bit rate in a box with text", [](ConvertJob* j) { j->video_bit_rate = -64000; }, "KbitText", "-64", -1},
    {"buffer in kByte", [](ConvertJob* j) { j->rc_buffer_size = 1835008; }, "Buffer", "1792", -1},
    {"buffer below one kByte", [](ConvertJob* j) { j->rc_buffer_size = 1023; }, "Buffer", "0", -1},
    {"lambda 236 on the quantiser scale", [](ConvertJob* j) { j->video_lmax = 236; }, "Lambda", "2", -1},
    {"lambda 3658", [](ConvertJob* j) { j->video_lmax = 3658; }, "Lambda", "31", -1},
    {"bias sentinel shows 0 unchecked", [](ConvertJob* j) { j->intra_quant_bias = 999999; }, "Bias", "0", 0},
    {"bias 0 is a value", [](ConvertJob* j) { j->intra_quant_bias = 0; }, "Bias", "0", 1},
    {"pass 0 clamped by the spin's limits", [](ConvertJob* j) { j->do_pass = 0; }, "Pass", "1", -1},
    {"valued pair read as a decimal", [](ConvertJob* j) { SetCodecOption(j, "lumi_mask", "0.500000"); }, "Lumi",
     "0.5", 1},
    {"missing pair shows 0 unchecked", [](ConvertJob*) {}, "Lumi", "0", 0},
    {"integer pair", [](ConvertJob* j) { SetCodecOption(j, "cmp", "2"); }, "Cmp", "2", 1},
    {"matrix text", [](ConvertJob* j) { JobSetText(&j->intra_matrix_text, "8,16"); }, "Matrix", "8,16", 1},
    {"no matrix keeps the edit's text", [](ConvertJob*) {}, "Matrix", "kept", 0},
    {"pick list selects the carrying item", [](ConvertJob* j) { j->frame_pix_fmt = 12; }, "Format", "yuvj420p", 1},
    {"pick list sentinel selects nothing", [](ConvertJob* j) { j->frame_pix_fmt = -1; }, "Format", "", 0},
};

class RowLoadTest : public ::testing::TestWithParam<LoadCase> {};

TEST_P(RowLoadTest, ShowsTheFieldInTheEditorsUnit)
{
    const LoadCase& c = GetParam();
    FakeOptionHost host;
    UnitsPage page(host);
    // Gives the matrix edit a text, so that kKeepTextWhenNone can be seen to leave it when the job
    // has no matrix.
    page.Matrix->SetText(QStringLiteral("kept"));
    JobHolder job;
    c.set(job.job);
    page.Load(*job.job);
    // SyncPairs sets each paired control's enabled state from its box before the checks below.
    page.Binder().SyncPairs();
    auto* control = page.findChild<QWidget*>(QLatin1String(c.control));
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(Shown(control), QLatin1String(c.shown));
    if (c.checked >= 0) {
        const OptionRow* row = page.Binder().RowOf(control);
        ASSERT_TRUE(row && row->box);
        EXPECT_EQ(row->box->Checked(), c.checked == 1);
        EXPECT_EQ(control->isEnabled(), c.checked == 1) << "a paired edit follows its box";
    }
}

// gtest parameter names may hold only letters, digits and underscores, so every other character
// becomes '_'. The cast to unsigned char keeps std::isalnum defined for bytes above 127.
INSTANTIATE_TEST_SUITE_P(Units, RowLoadTest, ::testing::ValuesIn(kLoadCases),
                         [](const ::testing::TestParamInfo<LoadCase>& param) {
                             std::string name;
                             for (const char* p = param.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

TEST(OptionBinderTest, StoresScaleAndOptionPairsAndPickLists)
{
    FakeOptionHost host;
    UnitsPage page(host);
    JobHolder job;
    host.current = job.job;

    page.Kbit->SetValue(500);
    page.KbitBox->SetChecked(true);
    // Checking the box stores the shown value times the scale: 500 * 1000 = 500000.
    EXPECT_EQ(job->rc_min_rate, 500000);
    page.Buffer->SetValue(1792);
    // Buffer and Lambda have no box, so the row is stored directly: 1792 * 1024 = 1835008 and 31 *
    // 118 = 3658.
    page.Binder().StoreRow(*page.Binder().RowOf(page.Buffer));
    EXPECT_EQ(job->rc_buffer_size, 1835008);
    page.Lambda->SetValue(31);
    page.Binder().StoreRow(*page.Binder().RowOf(page.Lambda));
    EXPECT_EQ(job->video_lmax, 3658);

    page.Lumi->SetValue(0.3);
    page.LumiBox->SetChecked(true);
    char value[kOptTextSize];
    ASSERT_EQ(GetCodecOption(job.job, "lumi_mask", value), 1);
    // A float option pair is stored with six decimals.
    EXPECT_STREQ(value, "0.300000");
    page.Cmp->SetValue(0);
    page.CmpBox->SetChecked(true);
    ASSERT_EQ(GetCodecOption(job.job, "cmp", value), 1);
    // A checked pair stores its value even when that value is 0. Only an unchecked box removes the
    // pair.
    EXPECT_STREQ(value, "0");  // present, with the value 0
    page.Vlc->SetChecked(true);
    // A flag is a pair with an empty value while it is checked, and it is removed entirely when
    // unchecked.
    ASSERT_EQ(GetCodecOption(job.job, "vlc", value), 1);
    EXPECT_STREQ(value, "");
    page.Vlc->SetChecked(false);
    EXPECT_EQ(HasCodecOption(job.job, "vlc"), 0);

    page.Matrix->SetText(QString());
    page.MatrixBox->SetChecked(true);
    // kEmptyTextIsNone makes an empty edit store a null text even while its box is checked.
    EXPECT_EQ(job->intra_matrix_text, nullptr) << "an empty edit stores no text";

    page.FormatBox->SetChecked(true);  // no item selected yet
    // With no item selected, even a checked pick list stores the sentinel -1.
    EXPECT_EQ(job->frame_pix_fmt, -1);
    page.Format->SetItemIndex(1);  // a selection stores at once
    EXPECT_EQ(job->frame_pix_fmt, 12);
    page.FormatBox->SetChecked(false);
    EXPECT_EQ(job->frame_pix_fmt, -1);
}

// --- every pair of every page

std::vector<std::unique_ptr<OptionPage>> AllPages(OptionHost& host)
{
    // One page of each kind, all on the same host, each owned by its unique_ptr.
    std::vector<std::unique_ptr<OptionPage>> pages;
    pages.emplace_back(new GenerialPage(host));
    pages.emplace_back(new VideoPage(host));
    pages.emplace_back(new AudioPage(host));
    pages.emplace_back(new AdvanceVideoPage(host));
    pages.emplace_back(new Codec1Page(host));
    pages.emplace_back(new Codec2Page(host));
    pages.emplace_back(new Codec3Page(host));
    return pages;
}

// Puts a value into a pair's control; what the job should then hold is read
// back by Stored().
void PutSeven(QWidget* control)
{
    // Each kind of control gets a value other than its empty one. A pick list without editable
    // text gets its last item, and one without items is left as it is.
    if (auto* spin = qobject_cast<TbsSkinSpinEdit*>(control))
        spin->SetValue(7);
    else if (auto* time = qobject_cast<TbsSkinTimeEdit*>(control))
        time->SetText(QStringLiteral("00:00:07"));
    else if (auto* edit = qobject_cast<TbsSkinEdit*>(control))
        edit->SetText(QStringLiteral("7"));
    else if (auto* combo = qobject_cast<TbsSkinComboBox*>(control)) {
        if (combo->isEditable())
            combo->SetText(QStringLiteral("7"));
        else if (combo->ItemCount() > 0)
            combo->SetItemIndex(combo->ItemCount() - 1);
    }
}

// Renders the row's field as a string, so that checked and unchecked states can be compared for
// every kind. A null text becomes "none", and a missing option pair becomes "no pair".
std::string Stored(const OptionRow& row, const ConvertJob* job)
{
    const FieldRef& f = row.field;
    switch (f.kind) {
    case FieldRef::Kind::kInt:
        return std::to_string(job->*f.int_field);
    case FieldRef::Kind::kFloat:
        return std::to_string(job->*f.float_field);
    case FieldRef::Kind::kText:
        return job->*f.text_field ? std::string("text ") + (job->*f.text_field) : "none";
    case FieldRef::Kind::kTime:
        return std::to_string(job->*f.time_field);
    case FieldRef::Kind::kOption:
    case FieldRef::Kind::kFlag: {
        char value[kOptTextSize];
        return GetCodecOption(job, f.option, value) ? std::string("pair ") + value : "no pair";
    }
    default:
        return "?";
    }
}

// Unchecks a box; a radio box is unchecked by checking another of its group.
void Uncheck(TbsSkinCheckRadioBox* box)
{
    // Among the radio box's direct siblings, the first other radio in the same group is checked. A
    // radio box without such a partner fails the test.
    if (!box->Radio()) {
        box->SetChecked(false);
        return;
    }
    for (auto* other : box->parentWidget()->findChildren<TbsSkinCheckRadioBox*>(QString(), Qt::FindDirectChildrenOnly))
        if (other != box && other->Radio() && other->GroupIndex() == box->GroupIndex()) {
            other->SetChecked(true);
            return;
        }
    FAIL() << "a radio box without a partner";
}

TEST(OptionBinderTest, EveryPairStoresItsValueCheckedAndItsSentinelUnchecked)
{
    FakeOptionHost host;
    auto pages = AllPages(host);
    int pairs = 0;
    for (auto& page : pages) {
        for (const auto& row : page->Binder().Rows()) {
            if (!row->box) continue;
            ++pairs;
            const std::string name = row->control->objectName().toStdString();
            // A fresh job per pair keeps earlier pairs from affecting what this one stores.
            // host.current is cleared at the end of the row.
            JobHolder job;
            host.current = job.job;
            // The value is put in before the box is checked, while the control is still disabled.
            // Checking must then store that value.
            PutSeven(row->control);
            row->box->SetChecked(true);
            EXPECT_TRUE(row->control->isEnabled()) << name;
            const std::string checked = Stored(*row, job.job);
            Uncheck(row->box);
            EXPECT_FALSE(row->control->isEnabled()) << name;
            const std::string unchecked = Stored(*row, job.job);
            // Unchecking must store something different from the checked value: the sentinel, zero
            // or no pair.
            EXPECT_NE(checked, unchecked) << name;
            row->box->SetChecked(true);
            EXPECT_EQ(Stored(*row, job.job), checked) << name << ": checking again stores the kept value";
            EXPECT_TRUE(row->control->isEnabled()) << name;

            // The sentinel is what a fresh unchecked store leaves: the same as
            // the row's declared sentinel for number fields.
            if (row->field.kind == FieldRef::Kind::kInt) {
                // Checks that an int field's unchecked value is the row's declared sentinel,
                // converted to int.
                EXPECT_EQ(unchecked, std::to_string(static_cast<int>(row->sentinel))) << name;
            }
            if (row->field.kind == FieldRef::Kind::kTime) {
                EXPECT_EQ(unchecked, "0") << name;
            }
            host.current = nullptr;
        }
    }
    // The lower bound checks that the loop saw pairs at all, rather than passing on an empty row
    // list.
    EXPECT_GE(pairs, 4);  // Generial's three and Audio's quality at least
}

TEST(OptionBinderTest, WithoutCurrentJobHandlersStoreNothingButBoxesStillEnable)
{
    FakeOptionHost host;
    JobHolder job;
    AudioPage page(host);
    job->audio_volume = 256;
    page.VolumeSpinEdit->SetValue(512);
    // The handler runs but finds no current job, so the volume stays 256 and the quality scale
    // stays kNoAudioQScale. Checking the box still enables its spin.
    page.RunHandler(QStringLiteral("VolumeSpinEditEditExit"));
    page.QualityCheckBox->SetChecked(true);
    EXPECT_TRUE(page.QualitySpinEdit->isEnabled());
    EXPECT_EQ(job->audio_volume, 256);
    EXPECT_FLOAT_EQ(job->audio_qscale, kNoAudioQScale);
    host.current = job.job;
    // Once the job is current, the same handler stores the volume the spin still shows.
    page.RunHandler(QStringLiteral("VolumeSpinEditEditExit"));
    EXPECT_EQ(job->audio_volume, 512);
}

// --- focus loss

// A shown page (ShownPage) whose host has a current job.
template <typename Page>
struct ShownPageWithJob : ShownPage<Page> {
    // The job member exists before this body runs. `this->host` is needed because host belongs to
    // a dependent base.
    ShownPageWithJob() { this->host.current = job.job; }
    JobHolder job;
};

TEST(FocusExitTest, LeavingStoresAtOnceAndARefusalTakesTheFocusBack)
{
    ShownPageWithJob<AudioPage> shown;
    AudioPage& page = *shown.page;

    page.VolumeSpinEdit->setFocus(Qt::OtherFocusReason);
    page.VolumeSpinEdit->SetValue(300);
    page.ChannelComboBox->setFocus(Qt::TabFocusReason);
    // A focus change stores the value synchronously, before any event is processed.
    EXPECT_EQ(shown.job->audio_volume, 300);  // before any event is processed

    shown.job->audio_bit_rate = 96000;
    page.AudioBitrateComboBox->setFocus(Qt::OtherFocusReason);
    // The text "abc" is refused as a bit rate. Moving the focus away queues the message and takes
    // the focus back to the bit-rate box.
    page.AudioBitrateComboBox->SetText(QStringLiteral("abc"));
    page.SampleRateComboBox->SetText(QStringLiteral("8000"));
    page.SampleRateComboBox->setFocus(Qt::MouseFocusReason);
    EXPECT_TRUE(shown.host.presenter.shown.empty()) << "the message is queued";
    QApplication::processEvents();
    ASSERT_EQ(shown.host.presenter.shown.size(), 1u);
    EXPECT_EQ(shown.host.presenter.shown[0].caption, "ERROR");
    EXPECT_EQ(shown.host.presenter.shown[0].text, "Invalid Audio Bitrate!");
    EXPECT_TRUE(shown.HasFocus(page.AudioBitrateComboBox));
    EXPECT_EQ(shown.job->audio_bit_rate, 96000);
    // The sample-rate box had the focus only briefly. The focus returning from it to the refused
    // box does not store its 8000.
    EXPECT_NE(shown.job->audio_sample_rate, 8000) << "the box the focus came back from stores nothing";
}

TEST(FocusExitTest, AClickThatLeavesARefusedBoxDoesNotReachTheClickedBox)
{
    ShownPageWithJob<AudioPage> shown;
    AudioPage& page = *shown.page;
    shown.job->audio_disable = 0;
    page.AudioBitrateComboBox->setFocus(Qt::OtherFocusReason);
    // A bit rate of 0 is refused, so the click that would leave the box is swallowed. The check
    // box stays unchecked and audio_disable stays 0.
    page.AudioBitrateComboBox->SetText(QStringLiteral("0"));
    QTest::mouseClick(page.DACheckBox, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(shown.host.presenter.shown.size(), 1u);
    EXPECT_FALSE(page.DACheckBox->Checked());
    EXPECT_EQ(shown.job->audio_disable, 0);
    EXPECT_TRUE(shown.HasFocus(page.AudioBitrateComboBox));
    // With an accepted value the same click goes through.
    page.AudioBitrateComboBox->SetText(QStringLiteral("96"));
    QTest::mouseClick(page.DACheckBox, Qt::LeftButton);
    EXPECT_TRUE(page.DACheckBox->Checked());
    EXPECT_EQ(shown.job->audio_disable, 1);
    EXPECT_EQ(shown.job->audio_bit_rate, 96000);
}

TEST(FocusExitTest, PopupsWindowSwitchesAndSuspensionAreNoExit)
{
    ShownPageWithJob<AudioPage> shown;
    AudioPage& page = *shown.page;
    shown.job->audio_volume = 256;
    page.VolumeSpinEdit->setFocus(Qt::OtherFocusReason);
    page.VolumeSpinEdit->SetValue(1);
    // Focus moves caused by a popup or a window switch are no exit, and neither is any move while
    // a Suspend object lives. The volume stays 256 until the backtab move stores 1.
    page.ChannelComboBox->setFocus(Qt::PopupFocusReason);
    page.VolumeSpinEdit->setFocus(Qt::OtherFocusReason);
    page.ChannelComboBox->setFocus(Qt::ActiveWindowFocusReason);
    page.VolumeSpinEdit->setFocus(Qt::OtherFocusReason);
    {
        FocusExitDispatcher::Suspend suspended;
        page.ChannelComboBox->setFocus(Qt::TabFocusReason);
    }
    EXPECT_EQ(shown.job->audio_volume, 256);
    page.VolumeSpinEdit->setFocus(Qt::OtherFocusReason);
    page.ChannelComboBox->setFocus(Qt::BacktabFocusReason);
    EXPECT_EQ(shown.job->audio_volume, 1);
}

TEST(FocusExitTest, TwoRefusedControlsNeverTradeTheFocus)
{
    ShownPageWithJob<GenerialPage> shown;
    GenerialPage& page = *shown.page;
    // The duration box is checked so its edit is enabled. Both texts are refused: the start time
    // has blank fields and the duration has 99 minutes.
    page.DurationCheckBox->SetChecked(true);
    page.StartTimeEdit->SetText(QStringLiteral("  :  :  "));
    page.DurationTimeEdit->SetText(QStringLiteral("00:99:00"));

    page.StartTimeEdit->setFocus(Qt::OtherFocusReason);
    for (int round = 0; round < 3; ++round) {
        page.DurationTimeEdit->setFocus(Qt::TabFocusReason);  // leaves the start time
        // Several rounds of event processing let the queued message and the refocus run completely
        // before the focus is checked.
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        EXPECT_TRUE(shown.HasFocus(page.StartTimeEdit)) << round;
    }
    ASSERT_EQ(shown.host.presenter.shown.size(), 3u) << "one message per leaving, none from the other edit";
    for (const ShownMessage& m : shown.host.presenter.shown) EXPECT_EQ(m.text, "Invalid time value!");
    // Neither refused text was stored, so both times stay at 0.
    EXPECT_EQ(shown.job->start_offset, 0);
    EXPECT_EQ(shown.job->recording_time, 0);
}

}  // namespace
