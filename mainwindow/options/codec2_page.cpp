/*
 * Builds the "Codec 2" option page from one declared table of rows and has no handler code of its
 * own. Every control is loaded from and stored to the current job by OptionPage's common rules.
 * Two spin edits bind straight to job fields. Three frame-skip spin edits each sit beside a box
 * that governs them, and the gen_pts box binds a job field. Each remaining box binds a named
 * on/off codec flag. After the table, the constructor only sets how the page's grid hands out
 * spare space.
 */
#include "mainwindow/options/codec2_page.h"

#include <QGridLayout>

#include "mainwindow/widgets/skin_check_radio_box.h"

// Each row gives a control's member name, caption, hint, grid cell, handler name and binding.
// Field ties a control to a ConvertJob member and Flag ties it to a named codec flag. .box names
// the check box that governs a spin edit; each skip box sits in column 0 of the same row as its
// spin edit in column 1. A four-number .at such as GPTSCheckBox's {5, 0, 1, 2} takes one row and
// two columns, so the gen_pts box fills columns 0 and 1 of row 5.
Codec2Page::Codec2Page(OptionHost& host, QWidget* parent)
    : OptionPage(host, "Codec2Page", QStringLiteral("Codec 2"), parent)
{
    // Value controls at the top left; below them two columns of flag boxes;
    // the right-hand column of the page holds the rest of the flags.
    DeclareControls({
        {OPTION_CONTROL(DCSpinEdit), .caption = "dc_precision:", .hint = "intra dc precision.", .at = {0, 1},
         .handler = "DCSpinEditEditExit", .field = Field(&ConvertJob::intra_dc_precision)},
        {OPTION_CONTROL(MEPCSpinEdit), .caption = "mepc:", .hint = "Motion estimation bitrate penalty compensation.",
         .at = {1, 1}, .handler = "MEPCSpinEditEditExit", .field = Field(&ConvertJob::me_penalty_compensation)},
        {OPTION_CONTROL(SkipThresholdCheckBox), .caption = "skip_threshold:", .hint = "frame skip threshold.",
         .at = {2, 0}, .handler = "SkipThresholdCheckBoxClick"},
        {OPTION_CONTROL(SkipThresholdSpinEdit), .hint = "frame skip threshold.", .at = {2, 1},
         .handler = "SkipThresholdSpinEditEditExit", .box = &SkipThresholdCheckBox,
         .field = Field(&ConvertJob::frame_skip_threshold)},
        {OPTION_CONTROL(SkipFactorCheckBox), .caption = "skip_factor:", .hint = "frame skip factor.", .at = {3, 0},
         .handler = "SkipFactorCheckBoxClick"},
        {OPTION_CONTROL(SkipFactorSpinEdit), .hint = "frame skip factor.", .at = {3, 1},
         .handler = "SkipFactorSpinEditEditExit", .box = &SkipFactorCheckBox,
         .field = Field(&ConvertJob::frame_skip_factor)},
        {OPTION_CONTROL(SkipExpCheckBox), .caption = "skip_exp:", .hint = "frame skip exponent.", .at = {4, 0},
         .handler = "SkipExpCheckBoxClick"},
        {OPTION_CONTROL(SkipExpSpinEdit), .hint = "frame skip exponent.", .at = {4, 1},
         .handler = "SkipExpSpinEditEditExit", .box = &SkipExpCheckBox, .field = Field(&ConvertJob::frame_skip_exp)},
        {OPTION_CONTROL(GPTSCheckBox), .caption = "Generate PTS", .at = {5, 0, 1, 2}, .handler = "GPTSCheckBoxClick",
         .field = Field(&ConvertJob::gen_pts)},
        {OPTION_CONTROL(AIVCheckBox), .caption = "Enable AIV", .hint = "Enable h263+ alternative inter vlc.",
         .at = {6, 0}, .handler = "AIVCheckBoxClick", .field = Flag("aiv")},
        {OPTION_CONTROL(AICCheckBox), .caption = "Enable AIC", .hint = "Enable h263+ advanced intra coding.",
         .at = {7, 0}, .handler = "AICCheckBoxClick", .field = Flag("aic")},
        {OPTION_CONTROL(CBPCheckBox), .caption = "Enable CBP", .hint = "Enable rate distortion optimization for cbp.",
         .at = {8, 0}, .handler = "CBPCheckBoxClick", .field = Flag("cbp")},
        {OPTION_CONTROL(UMVCheckBox), .caption = "Enable UMV", .hint = "Enable unlimited motion vectors(H263+).",
         .at = {9, 0}, .handler = "UMVCheckBoxClick", .field = Flag("umv")},
        {OPTION_CONTROL(LOOPCheckBox), .caption = "Enable LOOP", .hint = "Enable loop filter.", .at = {6, 1},
         .handler = "LOOPCheckBoxClick", .field = Flag("loop")},
        {OPTION_CONTROL(GMCCheckBox), .caption = "Enable GMC", .hint = "Enable GMC.", .at = {7, 1},
         .handler = "GMCCheckBoxClick", .field = Flag("gmc")},
        {OPTION_CONTROL(PARTCheckBox), .caption = "Enable PART", .hint = "Enable data partitioning", .at = {8, 1},
         .handler = "PARTCheckBoxClick", .field = Flag("part")},
        {OPTION_CONTROL(MV0CheckBox), .caption = "Enable MV0", .hint = "Always try a mb with mv=<0,0>", .at = {9, 1},
         .handler = "MV0CheckBoxClick", .field = Flag("mv0")},
        {OPTION_CONTROL(QPRDCheckBox), .caption = "Enable QPRD",
         .hint = "use rate distortion optimization for qp selection.", .at = {0, 2}, .handler = "QPRDCheckBoxClick",
         .field = Flag("qprd")},
        {OPTION_CONTROL(SliceCheckBox), .caption = "Enable slice(H263+)", .hint = "Enable Slice structure mode(h263+)",
         .at = {1, 2}, .handler = "SliceCheckBoxClick", .field = Flag("slice")},
        {OPTION_CONTROL(ILMECheckBox), .caption = "Enable ILME", .hint = "interlaced motion estimation", .at = {2, 2},
         .handler = "ILMECheckBoxClick", .field = Flag("ilme")},
        {OPTION_CONTROL(ALTCheckBox), .caption = "Enable  ALT(MPEG2/MPEG4)",
         .hint = "Enable alternate scantable (mpeg2/mpeg4)", .at = {3, 2}, .handler = "ALTCheckBoxClick",
         .field = Flag("alt")},
        {OPTION_CONTROL(MV4CheckBox), .caption = "Enable MV4(MPEG4)",
         .hint = "Enable four motion vector by macroblock (MPEG4)", .at = {4, 2}, .handler = "MV4CheckBoxClick",
         .field = Flag("mv4")},
        {OPTION_CONTROL(OBMCCheckBox), .caption = "Enable OBMC(h263+)",
         .hint = "use overlapped block motion compensation (h263+)", .at = {5, 2}, .handler = "OBMCCheckBoxClick",
         .field = Flag("obmc")},
        {OPTION_CONTROL(QPELCheckBox), .caption = "Enable QPEL", .hint = "Enable 1/4 pel motion compensation.",
         .at = {6, 2}, .handler = "QPELCheckBoxClick", .field = Flag("qpel")},
        {OPTION_CONTROL(ScanOffsetCheckBox), .caption = "Enable Scan Offset",
         .hint = "Will reserve space for svcd scan offset user data.", .at = {7, 2},
         .handler = "ScanOffsetCheckBoxClick", .field = Flag("scan_offset")},
        {OPTION_CONTROL(CGOPCheckBox), .caption = "Enable CGOP", .hint = "Closed GOP.", .at = {8, 2},
         .handler = "CGOPCheckBoxClick", .field = Flag("cgop")},
        {OPTION_CONTROL(TRELLCheckBox), .caption = "Enable TRELL", .hint = "Use trellis quantization", .at = {9, 2},
         .handler = "TRELLCheckBoxClick", .field = Flag("trell")},
    });
    // The stretch factors are set after the table, once every row's cell exists in the grid.
    QGridLayout* grid = Grid();
    // Rows 0 to 9 hold controls and row 10 is empty. With stretch 1 it takes all the spare height,
    // so the controls stay packed at the top instead of spreading down the page.
    grid->setRowStretch(10, 1);
    // Column 1 holds the spin edits and the second flag column, and column 2 holds the right-hand
    // flags. With equal stretch they split any extra width evenly.
    grid->setColumnStretch(1, 1);
    // Column 0, with the skip boxes and the first flag column, has no stretch. While other columns
    // have stretch it gets no extra width and keeps its natural size.
    grid->setColumnStretch(2, 1);
}
