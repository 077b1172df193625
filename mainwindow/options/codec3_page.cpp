#include "mainwindow/options/codec3_page.h"

#include <QGridLayout>
#include <iterator>

#include "mainwindow/widgets/skin_check_radio_box.h"

namespace {

// One valued pair of the page.
struct ValuedPair {
    TbsSkinCheckRadioBox* Codec3Page::*box;
    TbsSkinSpinEdit* Codec3Page::*spin;
    const char* box_name;
    const char* spin_name;
    const char* caption;
    const char* hint;
    SpinValueType type;
    const char* option;
    const char* box_handler;
    const char* spin_handler;
};

constexpr SpinValueType kInt = SpinValueType::kInteger;
constexpr SpinValueType kFloat = SpinValueType::kFloat;

// Left column from the top, then the right column.
const ValuedPair kValuedPairs[] = {
    {&Codec3Page::CMPCheckBox, &Codec3Page::CMPSpinEdit, "CMPCheckBox", "CMPSpinEdit", "CMP:",
     "full pel me compare function", kInt, "cmp", "CMPCheckBoxClick", "CMPSpinEditEditExit"},
    {&Codec3Page::SUBCMPCheckBox, &Codec3Page::SUBCMPSpinEdit, "SUBCMPCheckBox", "SUBCMPSpinEdit", "SUBCMP:",
     "sub pel me compare function", kInt, "subcmp", "SUBCMPCheckBoxClick", "SUBCMPSpinEditEditExit"},
    {&Codec3Page::MBCMPCheckBox, &Codec3Page::MBCMPSpinEdit, "MBCMPCheckBox", "MBCMPSpinEdit", "MBCMP:",
     "Macroblock compare function", kInt, "mbcmp", "MBCMPCheckBoxClick", "MBCMPSpinEditEditExit"},
    {&Codec3Page::ILDCTCMPCheckBox, &Codec3Page::ILDCTCMPSpinEdit, "ILDCTCMPCheckBox", "ILDCTCMPSpinEdit", "ILDCTCMP:",
     "Interlaced dct compare function", kInt, "ildctcmp", "ILDCTCMPCheckBoxClick", "ILDCTCMPSpinEditEditExit"},
    {&Codec3Page::NSSEWCheckBox, &Codec3Page::NSSEWSpinEdit, "NSSEWCheckBox", "NSSEWSpinEdit", "NSSEW:",
     "nsse weight", kInt, "nssew", "NSSEWCheckBoxClick", "NSSEWSpinEditEditExit"},
    {&Codec3Page::PRECMPCheckBox, &Codec3Page::PRECMPSpinEdit, "PRECMPCheckBox", "PRECMPSpinEdit", "PRECMP:",
     "pre motion estimation compare function", kInt, "precmp", "PRECMPCheckBoxClick", "PRECMPSpinEditEditExit"},
    {&Codec3Page::LUMIMaskCheckBox, &Codec3Page::LUMIMaskSpinEdit, "LUMIMaskCheckBox", "LUMIMaskSpinEdit", "lumi_mask:",
     "lumimasking", kFloat, "lumi_mask", "LUMIMaskCheckBoxClick", "LUMIMaskSpinEditEditExit"},
    {&Codec3Page::TCPLXMaskCheckBox, &Codec3Page::TCPLXMaskSpinEdit, "TCPLXMaskCheckBox", "TCPLXMaskSpinEdit", "tcplx_mask:",
     "temporal complexity masking", kFloat, "tcplx_mask", "TCPLXMaskCheckBoxClick", "TCPLXMaskSpinEditEditExit"},
    {&Codec3Page::SCPLXMaskCheckBox, &Codec3Page::SCPLXMaskSpinEdit, "SCPLXMaskCheckBox", "SCPLXMaskSpinEdit", "scplx_mask:",
     "spatial complexity masking", kFloat, "scplx_mask", "SCPLXMaskCheckBoxClick", "SCPLXMaskSpinEditEditExit"},
    {&Codec3Page::PMaskCheckBox, &Codec3Page::PMaskSpinEdit, "PMaskCheckBox", "PMaskSpinEdit", "p_mask:",
     "inter masking", kFloat, "p_mask", "PMaskCheckBoxClick", "PMaskSpinEditEditExit"},
    {&Codec3Page::DarkMaskCheckBox, &Codec3Page::DarkMaskSpinEdit, "DarkMaskCheckBox", "DarkMaskSpinEdit", "dark_mask:",
     "darkness masking", kFloat, "dark_mask", "DarkMaskCheckBoxClick", "DarkMaskSpinEditEditExit"},
    {&Codec3Page::ErrorRateCheckBox, &Codec3Page::ErrorRateSpinEdit, "ErrorRateCheckBox", "ErrorRateSpinEdit", "Error rate:",
     "Error rate", kInt, "error_rate", "ErrorRateCheckBoxClick", "ErrorRateSpinEditEditExit"},
    {&Codec3Page::QNSCheckBox, &Codec3Page::QNSSpinEdit, "QNSCheckBox", "QNSSpinEdit", "QNS:",
     "Quantizer noise shaping", kInt, "qns", "QNSCheckBoxClick", "QNSSpinEditEditExit"},
    {&Codec3Page::ErrorResilienceCheckBox, &Codec3Page::ErrorResilienceSpinEdit, "ErrorResilienceCheckBox", "ErrorResilienceSpinEdit", "Error resilience:",
     "Error resilience", kInt, "er", "ErrorResilienceCheckBoxClick", "ErrorResilienceSpinEditEditExit"},
    {&Codec3Page::ErrorConcealmentCheckBox, &Codec3Page::ErrorConcealmentSpinEdit, "ErrorConcealmentCheckBox", "ErrorConcealmentSpinEdit", "Error concealment:",
     "Error concealment", kInt, "ec", "ErrorConcealmentCheckBoxClick", "ErrorConcealmentSpinEditEditExit"},
    {&Codec3Page::DCTALGOCheckBox, &Codec3Page::DCTALGOSpinEdit, "DCTALGOCheckBox", "DCTALGOSpinEdit", "DCT algo:",
     "DCT algo", kInt, "dct", "DCTALGOCheckBoxClick", "DCTALGOSpinEditEditExit"},
    {&Codec3Page::IDCTALGOCheckBox, &Codec3Page::IDCTALGOSpinEdit, "IDCTALGOCheckBox", "IDCTALGOSpinEdit", "IDCT algo:",
     "IDCT algo", kInt, "idct", "IDCTALGOCheckBoxClick", "IDCTALGOSpinEditEditExit"},
};

constexpr int kLeftColumnRows = 9;

}  // namespace

Codec3Page::Codec3Page(OptionHost& host, QWidget* parent)
    : OptionPage(host, "Codec3Page", QStringLiteral("Codec 3"), parent)
{
    QGridLayout* grid = Grid();
    QWidget* previous = nullptr;
    int i = 0;
    for (const ValuedPair& p : kValuedPairs) {
        const QString hint = QString::fromLatin1(p.hint);
        TbsSkinCheckRadioBox* box = MakeCheckBox(p.box_name, QString::fromLatin1(p.caption), hint);
        TbsSkinSpinEdit* spin = MakeSpinEdit(p.spin_name, p.type, hint);
        spin->setEnabled(false);
        spin->setAccessibleName(box->text().trimmed());
        // Its "%f" text must fit a pair's value.
        if (p.type == kFloat) spin->SetRange(-kMaxDecimalOptionValue, kMaxDecimalOptionValue);
        this->*p.box = box;
        this->*p.spin = spin;
        const int column = i < kLeftColumnRows ? 0 : 2;
        const int row = i < kLeftColumnRows ? i : i - kLeftColumnRows;
        grid->addWidget(box, row, column);
        grid->addWidget(spin, row, column + 1);
        if (previous) setTabOrder(previous, box);
        setTabOrder(box, spin);
        previous = spin;
        ++i;
    }
    VLCCheckBox = MakeCheckBox("VLCCheckBox", QStringLiteral("Enable VLC"),
                               QStringLiteral("Enable variable length coder / huffman coder."));
    ACCheckBox =
        MakeCheckBox("ACCheckBox", QStringLiteral("Enable arithmetic coder"), QStringLiteral("Enable arithmetic coder."));
    const int foot = static_cast<int>(std::size(kValuedPairs)) - kLeftColumnRows;
    grid->addWidget(VLCCheckBox, foot, 2, 1, 2);
    grid->addWidget(ACCheckBox, foot + 1, 2, 1, 2);
    setTabOrder(previous, VLCCheckBox);
    setTabOrder(VLCCheckBox, ACCheckBox);
    grid->setRowStretch(kLeftColumnRows, 1);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);

    for (const ValuedPair& p : kValuedPairs) {
        AddRows({{.control = this->*p.spin,
                  .handler = p.spin_handler,
                  .box = this->*p.box,
                  .box_handler = p.box_handler,
                  .field = Option(p.option)}});
    }
    AddRows({
        {.control = VLCCheckBox, .handler = "VLCCheckBoxClick", .field = Flag("vlc")},
        {.control = ACCheckBox, .handler = "ACCheckBoxClick", .field = Flag("ac")},
    });
}
