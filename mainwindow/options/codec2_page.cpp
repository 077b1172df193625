#include "mainwindow/options/codec2_page.h"

#include <QGridLayout>
#include <QLabel>
#include <iterator>
#include <vector>

#include "mainwindow/widgets/skin_check_radio_box.h"

Codec2Page::Codec2Page(OptionHost& host, QWidget* parent)
    : OptionPage(host, "Codec2Page", QStringLiteral("Codec 2"), parent)
{
    const auto spin = [this](const char* name, const char* hint) {
        return MakeSpinEdit(name, SpinValueType::kInteger, QString::fromLatin1(hint));
    };
    const auto box = [this](const char* name, const char* caption, const char* hint) {
        return MakeCheckBox(name, QString::fromLatin1(caption), QString::fromLatin1(hint));
    };
    DCSpinEdit = spin("DCSpinEdit", "intra dc precision.");
    MEPCSpinEdit = spin("MEPCSpinEdit", "Motion estimation bitrate penalty compensation.");
    SkipThresholdCheckBox = box("SkipThresholdCheckBox", "skip_threshold:", "frame skip threshold.");
    SkipThresholdSpinEdit = spin("SkipThresholdSpinEdit", "frame skip threshold.");
    SkipFactorCheckBox = box("SkipFactorCheckBox", "skip_factor:", "frame skip factor.");
    SkipFactorSpinEdit = spin("SkipFactorSpinEdit", "frame skip factor.");
    SkipExpCheckBox = box("SkipExpCheckBox", "skip_exp:", "frame skip exponent.");
    SkipExpSpinEdit = spin("SkipExpSpinEdit", "frame skip exponent.");
    for (auto [b, s] : {std::pair{SkipThresholdCheckBox, SkipThresholdSpinEdit}, std::pair{SkipFactorCheckBox, SkipFactorSpinEdit},
                        std::pair{SkipExpCheckBox, SkipExpSpinEdit}}) {
        s->setEnabled(false);
        s->setAccessibleName(b->text().trimmed());
    }
    GPTSCheckBox = box("GPTSCheckBox", "Generate PTS", "");

    AIVCheckBox = box("AIVCheckBox", "Enable AIV", "Enable h263+ alternative inter vlc.");
    AICCheckBox = box("AICCheckBox", "Enable AIC", "Enable h263+ advanced intra coding.");
    CBPCheckBox = box("CBPCheckBox", "Enable CBP", "Enable rate distortion optimization for cbp.");
    UMVCheckBox = box("UMVCheckBox", "Enable UMV", "Enable unlimited motion vectors(H263+).");
    LOOPCheckBox = box("LOOPCheckBox", "Enable LOOP", "Enable loop filter.");
    GMCCheckBox = box("GMCCheckBox", "Enable GMC", "Enable GMC.");
    PARTCheckBox = box("PARTCheckBox", "Enable PART", "Enable data partitioning");
    MV0CheckBox = box("MV0CheckBox", "Enable MV0", "Always try a mb with mv=<0,0>");
    QPRDCheckBox = box("QPRDCheckBox", "Enable QPRD", "use rate distortion optimization for qp selection.");
    SliceCheckBox = box("SliceCheckBox", "Enable slice(H263+)", "Enable Slice structure mode(h263+)");
    ILMECheckBox = box("ILMECheckBox", "Enable ILME", "interlaced motion estimation");
    ALTCheckBox = box("ALTCheckBox", "Enable  ALT(MPEG2/MPEG4)", "Enable alternate scantable (mpeg2/mpeg4)");
    MV4CheckBox = box("MV4CheckBox", "Enable MV4(MPEG4)", "Enable four motion vector by macroblock (MPEG4)");
    OBMCCheckBox = box("OBMCCheckBox", "Enable OBMC(h263+)", "use overlapped block motion compensation (h263+)");
    QPELCheckBox = box("QPELCheckBox", "Enable QPEL", "Enable 1/4 pel motion compensation.");
    ScanOffsetCheckBox =
        box("ScanOffsetCheckBox", "Enable Scan Offset", "Will reserve space for svcd scan offset user data.");
    CGOPCheckBox = box("CGOPCheckBox", "Enable CGOP", "Closed GOP.");
    TRELLCheckBox = box("TRELLCheckBox", "Enable TRELL", "Use trellis quantization");

    // Value controls at the top left; below them two columns of flag boxes;
    // the right-hand column of the page holds the rest of the flags.
    QGridLayout* grid = Grid();
    grid->addWidget(MakeLabel(QStringLiteral("dc_precision:"), DCSpinEdit), 0, 0);
    grid->addWidget(DCSpinEdit, 0, 1);
    grid->addWidget(MakeLabel(QStringLiteral("mepc:"), MEPCSpinEdit), 1, 0);
    grid->addWidget(MEPCSpinEdit, 1, 1);
    grid->addWidget(SkipThresholdCheckBox, 2, 0);
    grid->addWidget(SkipThresholdSpinEdit, 2, 1);
    grid->addWidget(SkipFactorCheckBox, 3, 0);
    grid->addWidget(SkipFactorSpinEdit, 3, 1);
    grid->addWidget(SkipExpCheckBox, 4, 0);
    grid->addWidget(SkipExpSpinEdit, 4, 1);
    grid->addWidget(GPTSCheckBox, 5, 0, 1, 2);
    const std::vector<TbsSkinCheckRadioBox*> below = {AIVCheckBox, AICCheckBox, CBPCheckBox, UMVCheckBox};
    const std::vector<TbsSkinCheckRadioBox*> beside = {LOOPCheckBox, GMCCheckBox, PARTCheckBox, MV0CheckBox};
    const std::vector<TbsSkinCheckRadioBox*> right = {QPRDCheckBox, SliceCheckBox, ILMECheckBox, ALTCheckBox,
                                                      MV4CheckBox,  OBMCCheckBox,  QPELCheckBox, ScanOffsetCheckBox,
                                                      CGOPCheckBox, TRELLCheckBox};
    for (size_t i = 0; i < below.size(); ++i) grid->addWidget(below[i], 6 + static_cast<int>(i), 0);
    for (size_t i = 0; i < beside.size(); ++i) grid->addWidget(beside[i], 6 + static_cast<int>(i), 1);
    for (size_t i = 0; i < right.size(); ++i) grid->addWidget(right[i], static_cast<int>(i), 2);
    grid->setRowStretch(10, 1);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);

    QWidget* const order[] = {DCSpinEdit,   MEPCSpinEdit,  SkipThresholdCheckBox, SkipThresholdSpinEdit,
                              SkipFactorCheckBox, SkipFactorSpinEdit, SkipExpCheckBox, SkipExpSpinEdit,
                              GPTSCheckBox, AIVCheckBox,   AICCheckBox,  CBPCheckBox,  UMVCheckBox,
                              LOOPCheckBox, GMCCheckBox,   PARTCheckBox, MV0CheckBox,  QPRDCheckBox,
                              SliceCheckBox, ILMECheckBox, ALTCheckBox,  MV4CheckBox,  OBMCCheckBox,
                              QPELCheckBox, ScanOffsetCheckBox, CGOPCheckBox, TRELLCheckBox};
    for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

    AddRows({
        {.control = DCSpinEdit, .handler = "DCSpinEditEditExit", .field = Field(&ConvertJob::intra_dc_precision)},
        {.control = MEPCSpinEdit,
         .handler = "MEPCSpinEditEditExit",
         .field = Field(&ConvertJob::me_penalty_compensation)},
        {.control = SkipThresholdSpinEdit,
         .handler = "SkipThresholdSpinEditEditExit",
         .box = SkipThresholdCheckBox,
         .box_handler = "SkipThresholdCheckBoxClick",
         .field = Field(&ConvertJob::frame_skip_threshold)},
        {.control = SkipFactorSpinEdit,
         .handler = "SkipFactorSpinEditEditExit",
         .box = SkipFactorCheckBox,
         .box_handler = "SkipFactorCheckBoxClick",
         .field = Field(&ConvertJob::frame_skip_factor)},
        {.control = SkipExpSpinEdit,
         .handler = "SkipExpSpinEditEditExit",
         .box = SkipExpCheckBox,
         .box_handler = "SkipExpCheckBoxClick",
         .field = Field(&ConvertJob::frame_skip_exp)},
        {.control = GPTSCheckBox, .handler = "GPTSCheckBoxClick", .field = Field(&ConvertJob::gen_pts)},
        {.control = AIVCheckBox, .handler = "AIVCheckBoxClick", .field = Flag("aiv")},
        {.control = AICCheckBox, .handler = "AICCheckBoxClick", .field = Flag("aic")},
        {.control = CBPCheckBox, .handler = "CBPCheckBoxClick", .field = Flag("cbp")},
        {.control = UMVCheckBox, .handler = "UMVCheckBoxClick", .field = Flag("umv")},
        {.control = LOOPCheckBox, .handler = "LOOPCheckBoxClick", .field = Flag("loop")},
        {.control = GMCCheckBox, .handler = "GMCCheckBoxClick", .field = Flag("gmc")},
        {.control = PARTCheckBox, .handler = "PARTCheckBoxClick", .field = Flag("part")},
        {.control = MV0CheckBox, .handler = "MV0CheckBoxClick", .field = Flag("mv0")},
        {.control = QPRDCheckBox, .handler = "QPRDCheckBoxClick", .field = Flag("qprd")},
        {.control = SliceCheckBox, .handler = "SliceCheckBoxClick", .field = Flag("slice")},
        {.control = ILMECheckBox, .handler = "ILMECheckBoxClick", .field = Flag("ilme")},
        {.control = ALTCheckBox, .handler = "ALTCheckBoxClick", .field = Flag("alt")},
        {.control = MV4CheckBox, .handler = "MV4CheckBoxClick", .field = Flag("mv4")},
        {.control = OBMCCheckBox, .handler = "OBMCCheckBoxClick", .field = Flag("obmc")},
        {.control = QPELCheckBox, .handler = "QPELCheckBoxClick", .field = Flag("qpel")},
        {.control = ScanOffsetCheckBox, .handler = "ScanOffsetCheckBoxClick", .field = Flag("scan_offset")},
        {.control = CGOPCheckBox, .handler = "CGOPCheckBoxClick", .field = Flag("cgop")},
        {.control = TRELLCheckBox, .handler = "TRELLCheckBoxClick", .field = Flag("trell")},
    });
}
