/*
 * Builds the "Codec 3" option page from one declared row table. It lays out two grid columns of
 * box-and-spin-edit pairs, each spin edit bound to a named valued codec option and governed by the
 * box beside it. Below them, two boxes are bound to named on/off flags. Loading and storing go
 * through OptionPage's common rules, so the page declares no handlers of its own. The five masking
 * spin edits hold decimals within plus or minus kMaxDecimalOptionValue; the other spin edits set
 * no value type or range here. Last, the constructor sets the grid's stretch.
 */
#include "mainwindow/options/codec3_page.h"

#include <QGridLayout>

#include "mainwindow/widgets/skin_check_radio_box.h"

Codec3Page::Codec3Page(OptionHost& host, QWidget* parent)
    : OptionPage(host, "Codec3Page", QStringLiteral("Codec 3"), parent)
{
    // Each valued pair: its box, then the spin edit it governs. A decimal
    // spin edit holds no more than its "%f" text can carry in a pair's value.
    constexpr SpinValueType kFloat = SpinValueType::kFloat;
    // Option binds a spin edit by codec option name, and several names differ from the caption.
    // For example, "Error resilience" binds "er", "Error concealment" binds "ec", "DCT algo" binds
    // "dct" and "IDCT algo" binds "idct". A search for a caption's text will not find its option.
    // Every decimal row uses the same range with ends of equal magnitude, so a negative mask value
    // gets the same headroom as a positive one. At the lower end, -1e40, the printed text reaches
    // the full 49 characters, because it also carries the sign.
    DeclareControls({
        // Left column from the top.
        {OPTION_CONTROL(CMPCheckBox), .caption = "CMP:", .hint = "full pel me compare function", .at = {0, 0},
         .handler = "CMPCheckBoxClick"},
        {OPTION_CONTROL(CMPSpinEdit), .hint = "full pel me compare function", .at = {0, 1},
         .handler = "CMPSpinEditEditExit", .box = &CMPCheckBox, .field = Option("cmp")},
        {OPTION_CONTROL(SUBCMPCheckBox), .caption = "SUBCMP:", .hint = "sub pel me compare function", .at = {1, 0},
         .handler = "SUBCMPCheckBoxClick"},
        {OPTION_CONTROL(SUBCMPSpinEdit), .hint = "sub pel me compare function", .at = {1, 1},
         .handler = "SUBCMPSpinEditEditExit", .box = &SUBCMPCheckBox, .field = Option("subcmp")},
        {OPTION_CONTROL(MBCMPCheckBox), .caption = "MBCMP:", .hint = "Macroblock compare function", .at = {2, 0},
         .handler = "MBCMPCheckBoxClick"},
        {OPTION_CONTROL(MBCMPSpinEdit), .hint = "Macroblock compare function", .at = {2, 1},
         .handler = "MBCMPSpinEditEditExit", .box = &MBCMPCheckBox, .field = Option("mbcmp")},
        {OPTION_CONTROL(ILDCTCMPCheckBox), .caption = "ILDCTCMP:", .hint = "Interlaced dct compare function",
         .at = {3, 0}, .handler = "ILDCTCMPCheckBoxClick"},
        {OPTION_CONTROL(ILDCTCMPSpinEdit), .hint = "Interlaced dct compare function", .at = {3, 1},
         .handler = "ILDCTCMPSpinEditEditExit", .box = &ILDCTCMPCheckBox, .field = Option("ildctcmp")},
        {OPTION_CONTROL(NSSEWCheckBox), .caption = "NSSEW:", .hint = "nsse weight", .at = {4, 0},
         .handler = "NSSEWCheckBoxClick"},
        {OPTION_CONTROL(NSSEWSpinEdit), .hint = "nsse weight", .at = {4, 1}, .handler = "NSSEWSpinEditEditExit",
         .box = &NSSEWCheckBox, .field = Option("nssew")},
        {OPTION_CONTROL(PRECMPCheckBox), .caption = "PRECMP:", .hint = "pre motion estimation compare function",
         .at = {5, 0}, .handler = "PRECMPCheckBoxClick"},
        {OPTION_CONTROL(PRECMPSpinEdit), .hint = "pre motion estimation compare function", .at = {5, 1},
         .handler = "PRECMPSpinEditEditExit", .box = &PRECMPCheckBox, .field = Option("precmp")},
        {OPTION_CONTROL(LUMIMaskCheckBox), .caption = "lumi_mask:", .hint = "lumimasking", .at = {6, 0},
         .handler = "LUMIMaskCheckBoxClick"},
        {OPTION_CONTROL(LUMIMaskSpinEdit), .hint = "lumimasking", .at = {6, 1}, .value_type = kFloat,
         .min = -kMaxDecimalOptionValue, .max = kMaxDecimalOptionValue, .handler = "LUMIMaskSpinEditEditExit",
         .box = &LUMIMaskCheckBox, .field = Option("lumi_mask")},
        {OPTION_CONTROL(TCPLXMaskCheckBox), .caption = "tcplx_mask:", .hint = "temporal complexity masking",
         .at = {7, 0}, .handler = "TCPLXMaskCheckBoxClick"},
        {OPTION_CONTROL(TCPLXMaskSpinEdit), .hint = "temporal complexity masking", .at = {7, 1}, .value_type = kFloat,
         .min = -kMaxDecimalOptionValue, .max = kMaxDecimalOptionValue, .handler = "TCPLXMaskSpinEditEditExit",
         .box = &TCPLXMaskCheckBox, .field = Option("tcplx_mask")},
        {OPTION_CONTROL(SCPLXMaskCheckBox), .caption = "scplx_mask:", .hint = "spatial complexity masking",
         .at = {8, 0}, .handler = "SCPLXMaskCheckBoxClick"},
        {OPTION_CONTROL(SCPLXMaskSpinEdit), .hint = "spatial complexity masking", .at = {8, 1}, .value_type = kFloat,
         .min = -kMaxDecimalOptionValue, .max = kMaxDecimalOptionValue, .handler = "SCPLXMaskSpinEditEditExit",
         .box = &SCPLXMaskCheckBox, .field = Option("scplx_mask")},
        // Right column from the top.
        {OPTION_CONTROL(PMaskCheckBox), .caption = "p_mask:", .hint = "inter masking", .at = {0, 2},
         .handler = "PMaskCheckBoxClick"},
        {OPTION_CONTROL(PMaskSpinEdit), .hint = "inter masking", .at = {0, 3}, .value_type = kFloat,
         .min = -kMaxDecimalOptionValue, .max = kMaxDecimalOptionValue, .handler = "PMaskSpinEditEditExit",
         .box = &PMaskCheckBox, .field = Option("p_mask")},
        {OPTION_CONTROL(DarkMaskCheckBox), .caption = "dark_mask:", .hint = "darkness masking", .at = {1, 2},
         .handler = "DarkMaskCheckBoxClick"},
        {OPTION_CONTROL(DarkMaskSpinEdit), .hint = "darkness masking", .at = {1, 3}, .value_type = kFloat,
         .min = -kMaxDecimalOptionValue, .max = kMaxDecimalOptionValue, .handler = "DarkMaskSpinEditEditExit",
         .box = &DarkMaskCheckBox, .field = Option("dark_mask")},
        {OPTION_CONTROL(ErrorRateCheckBox), .caption = "Error rate:", .hint = "Error rate", .at = {2, 2},
         .handler = "ErrorRateCheckBoxClick"},
        {OPTION_CONTROL(ErrorRateSpinEdit), .hint = "Error rate", .at = {2, 3}, .handler = "ErrorRateSpinEditEditExit",
         .box = &ErrorRateCheckBox, .field = Option("error_rate")},
        {OPTION_CONTROL(QNSCheckBox), .caption = "QNS:", .hint = "Quantizer noise shaping", .at = {3, 2},
         .handler = "QNSCheckBoxClick"},
        {OPTION_CONTROL(QNSSpinEdit), .hint = "Quantizer noise shaping", .at = {3, 3},
         .handler = "QNSSpinEditEditExit", .box = &QNSCheckBox, .field = Option("qns")},
        {OPTION_CONTROL(ErrorResilienceCheckBox), .caption = "Error resilience:", .hint = "Error resilience",
         .at = {4, 2}, .handler = "ErrorResilienceCheckBoxClick"},
        {OPTION_CONTROL(ErrorResilienceSpinEdit), .hint = "Error resilience", .at = {4, 3},
         .handler = "ErrorResilienceSpinEditEditExit", .box = &ErrorResilienceCheckBox, .field = Option("er")},
        {OPTION_CONTROL(ErrorConcealmentCheckBox), .caption = "Error concealment:", .hint = "Error concealment",
         .at = {5, 2}, .handler = "ErrorConcealmentCheckBoxClick"},
        {OPTION_CONTROL(ErrorConcealmentSpinEdit), .hint = "Error concealment", .at = {5, 3},
         .handler = "ErrorConcealmentSpinEditEditExit", .box = &ErrorConcealmentCheckBox, .field = Option("ec")},
        {OPTION_CONTROL(DCTALGOCheckBox), .caption = "DCT algo:", .hint = "DCT algo", .at = {6, 2},
         .handler = "DCTALGOCheckBoxClick"},
        {OPTION_CONTROL(DCTALGOSpinEdit), .hint = "DCT algo", .at = {6, 3}, .handler = "DCTALGOSpinEditEditExit",
         .box = &DCTALGOCheckBox, .field = Option("dct")},
        {OPTION_CONTROL(IDCTALGOCheckBox), .caption = "IDCT algo:", .hint = "IDCT algo", .at = {7, 2},
         .handler = "IDCTALGOCheckBoxClick"},
        {OPTION_CONTROL(IDCTALGOSpinEdit), .hint = "IDCT algo", .at = {7, 3}, .handler = "IDCTALGOSpinEditEditExit",
         .box = &IDCTALGOCheckBox, .field = Option("idct")},
        // Under the right column.
        {OPTION_CONTROL(VLCCheckBox), .caption = "Enable VLC", .hint = "Enable variable length coder / huffman coder.",
         .at = {8, 2, 1, 2}, .handler = "VLCCheckBoxClick", .field = Flag("vlc")},
        {OPTION_CONTROL(ACCheckBox), .caption = "Enable arithmetic coder", .hint = "Enable arithmetic coder.",
         .at = {9, 2, 1, 2}, .handler = "ACCheckBoxClick", .field = Flag("ac")},
    });
    // The stretch calls come after the table, when rows 0 to 9 and columns 0 to 3 are filled.
    QGridLayout* grid = Grid();
    // Row 9 is the last row and holds the arithmetic-coder box. Stretching it gives that row all
    // the spare height, so rows 0 to 8 keep their natural height and stay together at the top.
    grid->setRowStretch(9, 1);
    // Column 1 holds the left pairs' spin edits and shares extra width evenly with column 3. The
    // box columns 0 and 2 have no stretch and keep their natural width.
    grid->setColumnStretch(1, 1);
    // Column 3 holds the right pairs' spin edits. The two flag boxes span columns 2 and 3, so they
    // widen along with it.
    grid->setColumnStretch(3, 1);
}
