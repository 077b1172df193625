/*
 * Builds the "Codec 1" option page. The left columns hold rate-control factors, quant biases, the
 * rate-control equation and the override. The right columns hold motion estimation, thresholds, B
 * frames, picture options and matrices. Most controls are declared rows that the base page loads
 * and stores, many of them behind a check box; the motion estimation list is kept by hand. Load
 * records which item it selected and clears me_picked_, the activated connection sets me_picked_,
 * and MEComboBoxExit uses both to decide whether the job's method counts as given by the user.
 */
#include "mainwindow/options/codec1_page.h"

#include <QGridLayout>
#include <QPalette>

#include "mainwindow/widgets/skin_check_radio_box.h"
#include "mainwindow/widgets/skin_combo_box.h"
#include "mainwindow/widgets/skin_edit.h"

namespace {

// This is the top of the B-frame spin edit and of its range check. The check's message repeats the
// number.
constexpr int kMaxBFrames = 8;
// This method number is stored when no item is selected. Numbers count from 1, as in Load.
constexpr int kDefaultMotionEstimation = 5;  // "epzs"

}  // namespace

Codec1Page::Codec1Page(OptionHost& host, QWidget* parent)
    : OptionPage(host, "Codec1Page", QStringLiteral("Codec 1"), parent)
{
    // A short name for the float value type that most of the left-column rows use.
    constexpr SpinValueType kFloat = SpinValueType::kFloat;
    // Left column: rate-control shaping from the top; right column: motion
    // estimation, B frames, the picture boxes and the matrices.
    DeclareControls({
        {OPTION_CONTROL(ComplexitySpinEdit), .caption = "Complexity:",
         .hint = "initial complexity for 1-pass encoding.", .at = {0, 1}, .value_type = kFloat,
         .handler = "ComplexitySpinEditEditExit", .field = Field(&ConvertJob::rc_initial_cplx)},
        {OPTION_CONTROL(BQFactorSpinEdit), .caption = "b_qfactor:", .hint = "qp factor between p and b frames",
         .at = {1, 1}, .value_type = kFloat, .handler = "BQFactorSpinEditEditExit",
         .field = Field(&ConvertJob::b_qfactor)},
        {OPTION_CONTROL(IQFactorSpinEdit), .caption = "i_qfactor:", .hint = "qp factor between p and i frames",
         .at = {2, 1}, .value_type = kFloat, .handler = "IQFactorSpinEditEditExit",
         .field = Field(&ConvertJob::i_qfactor)},
        {OPTION_CONTROL(BQOffsetSpinEdit), .caption = "b_qoffset:", .hint = "qp offset between p and b frames",
         .at = {3, 1}, .value_type = kFloat, .handler = "BQOffsetSpinEditEditExit",
         .field = Field(&ConvertJob::b_qoffset)},
        {OPTION_CONTROL(IQOffsetSpinEdit), .caption = "i_qoffset:", .hint = "qp offset between p and i frames",
         .at = {4, 1}, .value_type = kFloat, .handler = "IQOffsetSpinEditEditExit",
         .field = Field(&ConvertJob::i_qoffset)},
        {OPTION_CONTROL(IBiasCheckBox), .caption = "ibias:", .hint = "intra quant bias", .at = {5, 0},
         .handler = "IBiasCheckBoxClick"},
        {OPTION_CONTROL(IBiasSpinEdit), .hint = "intra quant bias", .at = {5, 1}, .handler = "IBiasSpinEditEditExit",
         .box = &IBiasCheckBox, .field = Field(&ConvertJob::intra_quant_bias), .sentinel = kDefaultIntraQuantBias},
        {OPTION_CONTROL(PBiasCheckBox), .caption = "pbias:", .hint = "inter quant bias", .at = {6, 0},
         .handler = "PBiasCheckBoxClick"},
        {OPTION_CONTROL(PBiasSpinEdit), .hint = "inter quant bias", .at = {6, 1}, .handler = "PBiasSpinEditEditExit",
         .box = &PBiasCheckBox, .field = Field(&ConvertJob::inter_quant_bias), .sentinel = kDefaultIntraQuantBias},
        // An empty equation is none: the encoder then uses its own, where an
        // empty one would keep it from opening.
        {OPTION_CONTROL(RCEQEdit), .caption = "rc_eq:", .hint = "set rate control equation", .at = {7, 1},
         .handler = "RCEQEditExit", .field = Field(&ConvertJob::rc_eq), .flags = kEmptyTextIsNone},
        {OPTION_CONTROL(RCOverrideCheckBox), .caption = "rc_override:",
         .hint = "rate control override for specific intervals", .at = {8, 0}, .handler = "RCOverrideCheckBoxClick"},
        {OPTION_CONTROL(RCOverrideEdit), .hint = "rate control override for specific intervals", .at = {8, 1},
         .handler = "RCOverrideEditExit", .box = &RCOverrideCheckBox, .field = Field(&ConvertJob::rc_override_text),
         .flags = kEmptyTextIsNone | kKeepTextWhenNone},
        {OPTION_CONTROL(MEComboBox), .caption = "motion estimation:", .hint = "set motion estimation method",
         .at = {0, 3}, .own = {OPTION_HANDLER(kExit, MEComboBoxExit)}},
        {OPTION_CONTROL(METhresholdCheckBox), .caption = "me_threshold:", .hint = "motion estimaton threshold",
         .at = {1, 2}, .handler = "METhresholdCheckBoxClick"},
        {OPTION_CONTROL(METhresholdSpinEdit), .hint = "motion estimaton threshold", .at = {1, 3},
         .handler = "METhresholdSpinEditEditExit", .box = &METhresholdCheckBox,
         .field = Field(&ConvertJob::me_threshold)},
        {OPTION_CONTROL(MBThresholdCheckBox), .caption = "mb_threshold:", .hint = "macroblock threshold",
         .at = {2, 2}, .handler = "MBThresholdCheckBoxClick"},
        {OPTION_CONTROL(MBThresholdSpinEdit), .hint = "macroblock threshold", .at = {2, 3},
         .handler = "MBThresholdSpinEditEditExit", .box = &MBThresholdCheckBox,
         .field = Field(&ConvertJob::mb_threshold)},
        {OPTION_CONTROL(BFramesCheckBox), .caption = "B frames:", .hint = "Use 'frames' B frames", .at = {3, 2},
         .handler = "BFramesCheckBoxClick"},
        // 0 with the box checked is refused like any count outside 1..8: the
        // job keeps its count.
        {OPTION_CONTROL(BFramesSpinEdit), .hint = "Use 'frames' B frames", .at = {3, 3}, .min = 0,
         .max = kMaxBFrames, .handler = "BFramesSpinEditEditExit", .box = &BFramesCheckBox,
         .field = Field(&ConvertJob::b_frames),
         .check = Range(1, kMaxBFrames, "Number of B frames must be >= 1 and <= 8")},
        {OPTION_CONTROL(PreMECheckBox), .caption = "preme:", .hint = "pre motion estimation", .at = {4, 2},
         .handler = "PreMECheckBoxClick"},
        {OPTION_CONTROL(PreMESpinEdit), .hint = "pre motion estimation", .at = {4, 3},
         .handler = "PreMESpinEditEditExit", .box = &PreMECheckBox, .field = Field(&ConvertJob::pre_me)},
        {OPTION_CONTROL(DeinterlaceCheckBox), .caption = "Deinterlace Pictures", .hint = "deinterlace pictures",
         .at = {5, 2, 1, 2}, .handler = "DeinterlaceCheckBoxClick", .field = Field(&ConvertJob::deinterlace)},
        {OPTION_CONTROL(CalcPSNRCheckBox), .caption = "Calculate PSNR", .hint = "calculate PSNR of compressed frames",
         .at = {6, 2, 1, 2}, .handler = "CalcPSNRCheckBoxClick", .field = Field(&ConvertJob::do_psnr)},
        {OPTION_CONTROL(IntrMaxtrixCheckBox), .caption = "intra_matrix:", .hint = "specify intra matrix coeffs.",
         .at = {7, 2}, .handler = "IntrMaxtrixCheckBoxClick"},
        {OPTION_CONTROL(IntrMaxtrixEdit), .hint = "specify intra matrix coeffs.", .at = {7, 3},
         .handler = "IntrMaxtrixEditExit", .box = &IntrMaxtrixCheckBox,
         .field = Field(&ConvertJob::intra_matrix_text), .flags = kEmptyTextIsNone},
        {OPTION_CONTROL(InterMatrixCheckBox), .caption = "inter_matrix:", .hint = "specify inter matrix coeffs",
         .at = {8, 2}, .handler = "InterMatrixCheckBoxClick"},
        {OPTION_CONTROL(InterMatrixEdit), .hint = "specify inter matrix coeffs", .at = {8, 3},
         .handler = "InterMatrixEditExit", .box = &InterMatrixCheckBox,
         .field = Field(&ConvertJob::inter_matrix_text), .flags = kEmptyTextIsNone},
        {OPTION_CONTROL(SCThresholdCheckBox), .caption = "sc_threshold:", .hint = "scene change threshold.",
         .at = {9, 2}, .handler = "SCThresholdCheckBoxClick"},
        {OPTION_CONTROL(SCThresholdSpinEdit), .hint = "scene change threshold.", .at = {9, 3},
         .handler = "SCThresholdSpinEditEditExit", .box = &SCThresholdCheckBox,
         .field = Field(&ConvertJob::sc_threshold)},
        {OPTION_CONTROL(MERangeCheckBox), .caption = "me_range:",
         .hint = "Limit motion vectors range (1023 for DivX player).", .at = {10, 2},
         .handler = "MERangeCheckBoxClick"},
        {OPTION_CONTROL(MERangeSpinEdit), .hint = "Limit motion vectors range (1023 for DivX player).",
         .at = {10, 3}, .handler = "MERangeSpinEditEditExit", .box = &MERangeCheckBox,
         .field = Field(&ConvertJob::me_range)},
    });
    // Row 11, below the last row (me_range at row 10), takes the spare height. Value columns 1 and
    // 3 take the spare width.
    QGridLayout* grid = Grid();
    grid->setRowStretch(11, 1);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);

    // The palette is copied from the edit, so only its text colour turns grey and its other
    // colours stay as they were.
    QPalette grey = RCOverrideEdit->palette();
    grey.setColor(QPalette::Text, Qt::gray);
    RCOverrideEdit->setPalette(grey);
    // QComboBox emits activated only for a choice made in the list, so a selection set in code
    // does not raise the flag. Picking the same item again does raise it.
    QObject::connect(MEComboBox, qOverload<int>(&QComboBox::activated), MEComboBox, [this] { me_picked_ = true; });
}

void Codec1Page::Load(const ConvertJob& job)
{
    OptionPage::Load(job);
    // The method numbers count from 1; a number without an item selects none.
    const int index = job.me_method - 1;
    // For example, me_method 5 selects item 4, while 0 or a number past the last item selects
    // none.
    MEComboBox->SetItemIndex(index >= 0 && index < MEComboBox->ItemCount() ? index : -1);
    // The loaded index is kept so the exit handler can see whether the selection has moved since
    // loading. The flag is reset because each job loads unpicked.
    loaded_me_index_ = MEComboBox->ItemIndex();
    me_picked_ = false;
}

void Codec1Page::MEComboBoxExit()
{
    ConvertJob* job = Job();
    // With no current job, nothing is stored.
    if (!job) return;
    const int index = MEComboBox->ItemIndex();
    // With no selection the default method 5 is stored; item i stores i + 1. The field is marked
    // given only for a selected item that the user picked or that differs from the loaded one.
    // Leaving the list untouched, or with nothing selected, stores the number without marking it.
    job->me_method = index < 0 ? kDefaultMotionEstimation : index + 1;
    // Chosen by the user: the encoder gets it, default or not.
    if (index >= 0 && (me_picked_ || index != loaded_me_index_)) MarkFieldGiven(job, &job->me_method);
}
