/*
 * Builds the "Advance Video" option page. The constructor declares every control with its grid
 * place, limits, handler and the ConvertJob field it edits, and OptionPage loads and stores those
 * rows. The pixel format box and list are kept out of that generic handling and are kept in step
 * by Load, PFCheckBoxClick and PFComboBoxChange, which write frame_pix_fmt themselves. The three
 * framed groups are made before the declaration because entries name them as their layout, and
 * they are placed in the page grid afterwards.
 */
#include "mainwindow/options/advance_video_page.h"

#include <QGridLayout>

#include "mainwindow/choice_list_fillers.h"
#include "mainwindow/widgets/skin_check_radio_box.h"
#include "mainwindow/widgets/skin_combo_box.h"

namespace {

// Lambda per quantiser step: the lambda limits are entered on the quantiser
// scale and stored as lambda.
constexpr double kLambdaPerQuantiser = 118;
// The macroblock lambda limits take 1..32767, which whole quantisers reach up to 277.
constexpr int kMaxMacroblockQuantiser = 277;

}  // namespace

AdvanceVideoPage::AdvanceVideoPage(OptionHost& host, QWidget* parent)
    : OptionPage(host, "AdvanceVideoPage", QStringLiteral("Advance Video"), parent)
{
    // Framed groups of labelled spin edits, two to a line.
    QGridLayout* scale = MakeGroup("QuantiserScaleGroupBox", QStringLiteral("Quantiser Scale"));
    // MakeGroup returns the grid inside a new frame. Entries whose .at carries that grid as a
    // fifth value go into the frame; the other entries go into the page grid.
    QGridLayout* lagrange = MakeGroup("LagrangeFactorGroupBox", QStringLiteral("Lagrange Factor "));
    QGridLayout* macroblock =
        MakeGroup("MacroblockQuantiserScaleGroupBox", QStringLiteral("Macroblock Quantiser Scale "));
    // The lagrange and macroblock spin edits show quantiser steps and store lambda, which is the
    // shown value times 118. That is why the macroblock pair checks the stored value: 277 steps
    // give 32686, inside 1..32767, while 278 would give 32804.
    DeclareControls({
        {OPTION_CONTROL(IntraFrameCheckBox), .caption = "Use only intra frames.", .at = {0, 0, 1, 2},
         .handler = "IntraFrameCheckBoxClick", .field = Field(&ConvertJob::intra_only)},
        {OPTION_CONTROL(PFCheckBox), .caption = "Pixel Format: ", .hint = "Set pixel format.", .at = {1, 0},
         .own = {OPTION_HANDLER(kClick, PFCheckBoxClick)}},
        {OPTION_CONTROL(GOPCheckBox), .caption = "GOP Size: ", .hint = "Set the group of picture size.",
         .at = {2, 0}, .handler = "GOPCheckBoxClick"},
        {OPTION_CONTROL(SquishCheckBox), .caption = "Squish:", .hint = "How to keep quantiser between qmin and qmax.",
         .at = {3, 0}, .handler = "SquishCheckBoxClick"},
        // The pixel format pair has rules of its own: no row.
        {OPTION_CONTROL(PFComboBox), .hint = "Set pixel format", .at = {1, 1}, .box = &PFCheckBox,
         .own = {OPTION_HANDLER(kChange, PFComboBoxChange)}},
        {OPTION_CONTROL(MaxScaleSpinEdit), .caption = "Max:", .hint = "Max video quantiser scale (VBR).",
         .at = {0, 1, 1, 1, scale}, .min = 1, .max = 31, .handler = "MaxScaleSpinEditEditExit",
         .field = Field(&ConvertJob::video_qmax), .check = Range(1, 31, "Max Quantiser Scale must be >= 1 and <= 31")},
        {OPTION_CONTROL(MinScaleSpinEdit), .caption = "Min:", .hint = "min video quantiser scale (VBR).",
         .at = {0, 3, 1, 1, scale}, .min = 1, .max = 31, .handler = "MinScaleSpinEditEditExit",
         .field = Field(&ConvertJob::video_qmin), .check = Range(1, 31, "Min Quantiser Scale must be >= 1 and <= 31")},
        // Only a value the user changed is stored: the spin edit cannot show
        // "no fixed quantiser" (0) and would otherwise turn every job it is
        // left on into one with a fixed quantiser of 0.01.
        {OPTION_CONTROL(ScaleSpinEdit), .caption = "Scale:", .hint = "Use fixed video quantiser scale (VBR).",
         .at = {1, 1, 1, 1, scale}, .value_type = SpinValueType::kFloat, .min = 0.01, .max = 225,
         .handler = "ScaleSpinEditEditExit", .field = Field(&ConvertJob::video_qscale),
         .check = Range(0.01, 255, "Quantiser Scale must be >= 0.01 and <= 255"), .flags = kStoreWhenChanged},
        {OPTION_CONTROL(MinLFSpinEdit), .caption = "Min:", .hint = "Min video lagrange factor (VBR)",
         .at = {0, 3, 1, 1, lagrange}, .handler = "MinLFSpinEditEditExit", .field = Field(&ConvertJob::video_lmin),
         .scale = kLambdaPerQuantiser},
        {OPTION_CONTROL(MaxLFSpinEdit), .caption = "Max:", .hint = "Max video lagrange factor (VBR).",
         .at = {0, 1, 1, 1, lagrange}, .handler = "MaxLFSpinEditEditExit", .field = Field(&ConvertJob::video_lmax),
         .scale = kLambdaPerQuantiser},
        {OPTION_CONTROL(MinMQSSpinEdit), .caption = "Min:", .hint = "Min macroblock quantiser scale (VBR).",
         .at = {0, 3, 1, 1, macroblock}, .min = 1, .max = kMaxMacroblockQuantiser,
         .handler = "MinMQSSpinEditEditExit", .field = Field(&ConvertJob::video_mb_lmin), .scale = kLambdaPerQuantiser,
         .check = StoredRange(1, 32767, "Min macroblock quantiser scale must be >= 1 and <= 277")},
        {OPTION_CONTROL(MaxMQSSpinEdit), .caption = "Max:", .hint = "Max macroblock quantiser scale (VBR).",
         .at = {0, 1, 1, 1, macroblock}, .min = 1, .max = kMaxMacroblockQuantiser,
         .handler = "MaxMQSSpinEditEditExit", .field = Field(&ConvertJob::video_mb_lmax), .scale = kLambdaPerQuantiser,
         .check = StoredRange(1, 32767, "Max macroblock quantiser scale must be >= 1 and <= 277")},
        {OPTION_CONTROL(MaxDiffSpinEdit), .caption = "Max Diff:",
         .hint = "Max difference between the quantiser scale (VBR).", .at = {1, 3, 1, 1, scale}, .min = 1, .max = 31,
         .handler = "MaxDiffSpinEditEditExit", .field = Field(&ConvertJob::video_qdiff),
         .check = Range(1, 31, "Max difference between the quantiser scale must be >= 1 and <= 31")},
        {OPTION_CONTROL(BlurSpinEdit), .caption = "Blur:", .hint = "Video quantiser scale blur (VBR).",
         .at = {2, 1, 1, 1, scale}, .value_type = SpinValueType::kFloat, .handler = "BlurSpinEditEditExit",
         .field = Field(&ConvertJob::video_qblur)},
        {OPTION_CONTROL(CompressionSpinEdit), .caption = "Compression:",
         .hint = "Video quantiser scale compression (VBR).", .at = {2, 3, 1, 1, scale},
         .value_type = SpinValueType::kFloat, .handler = "CompressionSpinEditEditExit",
         .field = Field(&ConvertJob::video_qcomp)},
        {OPTION_CONTROL(GOPSpinEdit), .hint = "Set the group of picture size.", .at = {2, 1},
         .handler = "GOPSpinEditEditExit", .box = &GOPCheckBox, .field = Field(&ConvertJob::gop_size)},
        {OPTION_CONTROL(SquishSpinEdit), .hint = "How to keep quantiser between qmin and qmax.", .at = {3, 1},
         .value_type = SpinValueType::kFloat, .min = 0, .max = 99, .handler = "SquishSpinEditEditExit",
         .box = &SquishCheckBox, .field = Field(&ConvertJob::video_qsquish),
         .check = Range(0, 99, "quantiser must be >= 0.0 and <= 99.0\n")},
    });
    // These start values sit at the bottom of each spin edit's range. They are set here because
    // the declaration above is what creates the spin edits.
    MaxScaleSpinEdit->SetValue(1);
    ScaleSpinEdit->SetValue(0.01);
    MaxDiffSpinEdit->SetValue(1);
    for (TbsSkinSpinEdit* spin : {MaxScaleSpinEdit, MinScaleSpinEdit, ScaleSpinEdit, MaxDiffSpinEdit, BlurSpinEdit,
                                  CompressionSpinEdit, MaxLFSpinEdit, MinLFSpinEdit, MaxMQSSpinEdit, MinMQSSpinEdit})
        spin->setMinimumWidth(72);  // room for a decimal quantiser such as 0.01

    // Layout: the quantiser group fills column 2 over rows 0 to 3, beside the check box rows. The
    // lagrange group spans columns 0 and 1 in row 4, and the macroblock group sits in column 2 of
    // row 4. Row 5 takes the spare height and columns 1 and 2 take the spare width.
    QGridLayout* grid = Grid();
    for (QGridLayout* group : {scale, lagrange, macroblock}) group->setContentsMargins(4, 2, 4, 2);
    grid->addWidget(scale->parentWidget(), 0, 2, 4, 1);
    grid->addWidget(lagrange->parentWidget(), 4, 0, 1, 2);
    grid->addWidget(macroblock->parentWidget(), 4, 2);
    grid->setRowStretch(5, 1);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);
}

void AdvanceVideoPage::Load(const ConvertJob& job)
{
    // The generic rows come first. The pixel format pair is not among them and is set after.
    OptionPage::Load(job);
    // The box first (its click only sets the list's enabled state while no
    // job is current), then the item whose attached format is the job's.
    PFCheckBox->SetChecked(job.frame_pix_fmt != -1);
    // The selection is cleared first, so a format that no item carries leaves the list with
    // nothing selected.
    PFComboBox->SetItemIndex(-1);
    for (int i = 0; i < PFComboBox->ItemCount(); ++i) {
        // The first item whose attached format equals the job's format is selected, and the search
        // stops there.
        if (ItemInt(PFComboBox, i, -1) == job.frame_pix_fmt) {
            PFComboBox->SetItemIndex(i);
            break;
        }
    }
}

void AdvanceVideoPage::PFCheckBoxClick()
{
    // The list can be used only while the box is checked. The store follows at once, so unchecking
    // the box also resets the job's format to -1.
    PFComboBox->setEnabled(PFCheckBox->Checked());
    PFComboBoxChange();
}

void AdvanceVideoPage::PFComboBoxChange()
{
    ConvertJob* job = Job();
    // With no current job, the click changes only the enabled state.
    if (!job) return;
    const int index = PFComboBox->ItemIndex();
    // The item's format is stored only when the box is checked and an item is selected; otherwise
    // -1 is stored. For example, a checked box with item 2 holding 0 stores 0, while an unchecked
    // box stores -1 whatever is selected.
    job->frame_pix_fmt = PFCheckBox->Checked() && index >= 0 ? ItemInt(PFComboBox, index, -1) : -1;
}
