#include "mainwindow/options/codec1_page.h"

#include <QGridLayout>
#include <QLabel>
#include <QPalette>
#include <algorithm>
#include <iterator>

#include "mainwindow/widgets/skin_check_radio_box.h"
#include "mainwindow/widgets/skin_combo_box.h"
#include "mainwindow/widgets/skin_edit.h"

namespace {

constexpr int kMaxBFrames = 8;
constexpr int kDefaultMotionEstimation = 5;  // "epzs"

}  // namespace

Codec1Page::Codec1Page(OptionHost& host, QWidget* parent)
    : OptionPage(host, "Codec1Page", QStringLiteral("Codec 1"), parent)
{
    const auto spin = [this](const char* name, SpinValueType type, const char* hint) {
        return MakeSpinEdit(name, type, QString::fromLatin1(hint));
    };
    // A box and the edit it governs: the same hint, the edit disabled.
    const auto box = [this](const char* name, const char* caption, const char* hint, QWidget* edit) {
        TbsSkinCheckRadioBox* b = MakeCheckBox(name, QString::fromLatin1(caption), QString::fromLatin1(hint));
        edit->setEnabled(false);
        edit->setAccessibleName(b->text().trimmed());
        return b;
    };
    constexpr SpinValueType kFloat = SpinValueType::kFloat;
    constexpr SpinValueType kInt = SpinValueType::kInteger;

    ComplexitySpinEdit = spin("ComplexitySpinEdit", kFloat, "initial complexity for 1-pass encoding.");
    BQFactorSpinEdit = spin("BQFactorSpinEdit", kFloat, "qp factor between p and b frames");
    IQFactorSpinEdit = spin("IQFactorSpinEdit", kFloat, "qp factor between p and i frames");
    BQOffsetSpinEdit = spin("BQOffsetSpinEdit", kFloat, "qp offset between p and b frames");
    IQOffsetSpinEdit = spin("IQOffsetSpinEdit", kFloat, "qp offset between p and i frames");
    IBiasSpinEdit = spin("IBiasSpinEdit", kInt, "intra quant bias");
    IBiasCheckBox = box("IBiasCheckBox", "ibias:", "intra quant bias", IBiasSpinEdit);
    PBiasSpinEdit = spin("PBiasSpinEdit", kInt, "inter quant bias");
    PBiasCheckBox = box("PBiasCheckBox", "pbias:", "inter quant bias", PBiasSpinEdit);
    RCEQEdit = MakeEdit("RCEQEdit", QStringLiteral("set rate control equation"));
    RCOverrideEdit = MakeEdit("RCOverrideEdit", QStringLiteral("rate control override for specific intervals"));
    RCOverrideCheckBox =
        box("RCOverrideCheckBox", "rc_override:", "rate control override for specific intervals", RCOverrideEdit);
    QPalette grey = RCOverrideEdit->palette();
    grey.setColor(QPalette::Text, Qt::gray);
    RCOverrideEdit->setPalette(grey);
    MEComboBox = MakeComboBox("MEComboBox", false, QStringLiteral("set motion estimation method"));
    METhresholdSpinEdit = spin("METhresholdSpinEdit", kInt, "motion estimaton threshold");
    METhresholdCheckBox = box("METhresholdCheckBox", "me_threshold:", "motion estimaton threshold", METhresholdSpinEdit);
    MBThresholdSpinEdit = spin("MBThresholdSpinEdit", kInt, "macroblock threshold");
    MBThresholdCheckBox = box("MBThresholdCheckBox", "mb_threshold:", "macroblock threshold", MBThresholdSpinEdit);
    BFramesSpinEdit = spin("BFramesSpinEdit", kInt, "Use 'frames' B frames");
    BFramesSpinEdit->SetRange(0, kMaxBFrames);
    BFramesCheckBox = box("BFramesCheckBox", "B frames:", "Use 'frames' B frames", BFramesSpinEdit);
    PreMESpinEdit = spin("PreMESpinEdit", kInt, "pre motion estimation");
    PreMECheckBox = box("PreMECheckBox", "preme:", "pre motion estimation", PreMESpinEdit);
    DeinterlaceCheckBox =
        MakeCheckBox("DeinterlaceCheckBox", QStringLiteral("Deinterlace Pictures"), QStringLiteral("deinterlace pictures"));
    CalcPSNRCheckBox = MakeCheckBox("CalcPSNRCheckBox", QStringLiteral("Calculate PSNR"),
                                    QStringLiteral("calculate PSNR of compressed frames"));
    IntrMaxtrixEdit = MakeEdit("IntrMaxtrixEdit", QStringLiteral("specify intra matrix coeffs."));
    IntrMaxtrixCheckBox = box("IntrMaxtrixCheckBox", "intra_matrix:", "specify intra matrix coeffs.", IntrMaxtrixEdit);
    InterMatrixEdit = MakeEdit("InterMatrixEdit", QStringLiteral("specify inter matrix coeffs"));
    InterMatrixCheckBox = box("InterMatrixCheckBox", "inter_matrix:", "specify inter matrix coeffs", InterMatrixEdit);
    SCThresholdSpinEdit = spin("SCThresholdSpinEdit", kInt, "scene change threshold.");
    SCThresholdCheckBox = box("SCThresholdCheckBox", "sc_threshold:", "scene change threshold.", SCThresholdSpinEdit);
    MERangeSpinEdit = spin("MERangeSpinEdit", kInt, "Limit motion vectors range (1023 for DivX player).");
    MERangeCheckBox =
        box("MERangeCheckBox", "me_range:", "Limit motion vectors range (1023 for DivX player).", MERangeSpinEdit);

    // Left column: labelled controls and pairs; right column the same.
    QGridLayout* grid = Grid();
    int row = 0;
    const auto labelled = [&](int column, const char* label, QWidget* control) {
        grid->addWidget(MakeLabel(QString::fromLatin1(label), control), row, column);
        grid->addWidget(control, row, column + 1);
        ++row;
    };
    const auto paired = [&](int column, TbsSkinCheckRadioBox* b, QWidget* control) {
        grid->addWidget(b, row, column);
        grid->addWidget(control, row, column + 1);
        ++row;
    };
    labelled(0, "Complexity:", ComplexitySpinEdit);
    labelled(0, "b_qfactor:", BQFactorSpinEdit);
    labelled(0, "i_qfactor:", IQFactorSpinEdit);
    labelled(0, "b_qoffset:", BQOffsetSpinEdit);
    labelled(0, "i_qoffset:", IQOffsetSpinEdit);
    paired(0, IBiasCheckBox, IBiasSpinEdit);
    paired(0, PBiasCheckBox, PBiasSpinEdit);
    labelled(0, "rc_eq:", RCEQEdit);
    paired(0, RCOverrideCheckBox, RCOverrideEdit);
    const int rows = row;
    row = 0;
    labelled(2, "motion estimation:", MEComboBox);
    paired(2, METhresholdCheckBox, METhresholdSpinEdit);
    paired(2, MBThresholdCheckBox, MBThresholdSpinEdit);
    paired(2, BFramesCheckBox, BFramesSpinEdit);
    paired(2, PreMECheckBox, PreMESpinEdit);
    grid->addWidget(DeinterlaceCheckBox, row++, 2, 1, 2);
    grid->addWidget(CalcPSNRCheckBox, row++, 2, 1, 2);
    paired(2, IntrMaxtrixCheckBox, IntrMaxtrixEdit);
    paired(2, InterMatrixCheckBox, InterMatrixEdit);
    paired(2, SCThresholdCheckBox, SCThresholdSpinEdit);
    paired(2, MERangeCheckBox, MERangeSpinEdit);
    grid->setRowStretch(std::max(row, rows), 1);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);

    QWidget* const order[] = {ComplexitySpinEdit,  BQFactorSpinEdit,    IQFactorSpinEdit,  BQOffsetSpinEdit,
                              IQOffsetSpinEdit,    IBiasCheckBox,       IBiasSpinEdit,     PBiasCheckBox,
                              PBiasSpinEdit,       RCEQEdit,            RCOverrideCheckBox, RCOverrideEdit,
                              MEComboBox,          METhresholdCheckBox, METhresholdSpinEdit, MBThresholdCheckBox,
                              MBThresholdSpinEdit, BFramesCheckBox,     BFramesSpinEdit,   PreMECheckBox,
                              PreMESpinEdit,       DeinterlaceCheckBox, CalcPSNRCheckBox,  IntrMaxtrixCheckBox,
                              IntrMaxtrixEdit,     InterMatrixCheckBox, InterMatrixEdit,   SCThresholdCheckBox,
                              SCThresholdSpinEdit, MERangeCheckBox,     MERangeSpinEdit};
    for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

    AddRows({
        {.control = ComplexitySpinEdit,
         .handler = "ComplexitySpinEditEditExit",
         .field = Field(&ConvertJob::rc_initial_cplx)},
        {.control = BQFactorSpinEdit, .handler = "BQFactorSpinEditEditExit", .field = Field(&ConvertJob::b_qfactor)},
        {.control = IQFactorSpinEdit, .handler = "IQFactorSpinEditEditExit", .field = Field(&ConvertJob::i_qfactor)},
        {.control = BQOffsetSpinEdit, .handler = "BQOffsetSpinEditEditExit", .field = Field(&ConvertJob::b_qoffset)},
        {.control = IQOffsetSpinEdit, .handler = "IQOffsetSpinEditEditExit", .field = Field(&ConvertJob::i_qoffset)},
        {.control = IBiasSpinEdit,
         .handler = "IBiasSpinEditEditExit",
         .box = IBiasCheckBox,
         .box_handler = "IBiasCheckBoxClick",
         .field = Field(&ConvertJob::intra_quant_bias),
         .sentinel = kDefaultIntraQuantBias},
        {.control = PBiasSpinEdit,
         .handler = "PBiasSpinEditEditExit",
         .box = PBiasCheckBox,
         .box_handler = "PBiasCheckBoxClick",
         .field = Field(&ConvertJob::inter_quant_bias),
         .sentinel = kDefaultIntraQuantBias},
        // An empty equation is none: the encoder then uses its own, where an
        // empty one would keep it from opening.
        {.control = RCEQEdit, .handler = "RCEQEditExit", .field = Field(&ConvertJob::rc_eq), .flags = kEmptyTextIsNone},
        {.control = RCOverrideEdit,
         .handler = "RCOverrideEditExit",
         .box = RCOverrideCheckBox,
         .box_handler = "RCOverrideCheckBoxClick",
         .field = Field(&ConvertJob::rc_override_text),
         .flags = kEmptyTextIsNone | kKeepTextWhenNone},
        {.control = METhresholdSpinEdit,
         .handler = "METhresholdSpinEditEditExit",
         .box = METhresholdCheckBox,
         .box_handler = "METhresholdCheckBoxClick",
         .field = Field(&ConvertJob::me_threshold)},
        {.control = MBThresholdSpinEdit,
         .handler = "MBThresholdSpinEditEditExit",
         .box = MBThresholdCheckBox,
         .box_handler = "MBThresholdCheckBoxClick",
         .field = Field(&ConvertJob::mb_threshold)},
        // 0 with the box checked is refused like any count outside 1..8: the
        // job keeps its count.
        {.control = BFramesSpinEdit,
         .handler = "BFramesSpinEditEditExit",
         .box = BFramesCheckBox,
         .box_handler = "BFramesCheckBoxClick",
         .field = Field(&ConvertJob::b_frames),
         .check = Range(1, kMaxBFrames, "Number of B frames must be >= 1 and <= 8")},
        {.control = PreMESpinEdit,
         .handler = "PreMESpinEditEditExit",
         .box = PreMECheckBox,
         .box_handler = "PreMECheckBoxClick",
         .field = Field(&ConvertJob::pre_me)},
        {.control = DeinterlaceCheckBox,
         .handler = "DeinterlaceCheckBoxClick",
         .field = Field(&ConvertJob::deinterlace)},
        {.control = CalcPSNRCheckBox, .handler = "CalcPSNRCheckBoxClick", .field = Field(&ConvertJob::do_psnr)},
        {.control = IntrMaxtrixEdit,
         .handler = "IntrMaxtrixEditExit",
         .box = IntrMaxtrixCheckBox,
         .box_handler = "IntrMaxtrixCheckBoxClick",
         .field = Field(&ConvertJob::intra_matrix_text),
         .flags = kEmptyTextIsNone},
        {.control = InterMatrixEdit,
         .handler = "InterMatrixEditExit",
         .box = InterMatrixCheckBox,
         .box_handler = "InterMatrixCheckBoxClick",
         .field = Field(&ConvertJob::inter_matrix_text),
         .flags = kEmptyTextIsNone},
        {.control = SCThresholdSpinEdit,
         .handler = "SCThresholdSpinEditEditExit",
         .box = SCThresholdCheckBox,
         .box_handler = "SCThresholdCheckBoxClick",
         .field = Field(&ConvertJob::sc_threshold)},
        {.control = MERangeSpinEdit,
         .handler = "MERangeSpinEditEditExit",
         .box = MERangeCheckBox,
         .box_handler = "MERangeCheckBoxClick",
         .field = Field(&ConvertJob::me_range)},
    });

    MEComboBox->OnExit = [this] { MEComboBoxExit(); };
    QObject::connect(MEComboBox, qOverload<int>(&QComboBox::activated), MEComboBox, [this] { me_picked_ = true; });
    AddHandler(QStringLiteral("MEComboBoxExit"), [this] { MEComboBoxExit(); });
}

void Codec1Page::Load(const ConvertJob& job)
{
    OptionPage::Load(job);
    // The method numbers count from 1; a number without an item selects none.
    const int index = job.me_method - 1;
    MEComboBox->SetItemIndex(index >= 0 && index < MEComboBox->ItemCount() ? index : -1);
    loaded_me_index_ = MEComboBox->ItemIndex();
    me_picked_ = false;
}

void Codec1Page::MEComboBoxExit()
{
    ConvertJob* job = Job();
    if (!job) return;
    const int index = MEComboBox->ItemIndex();
    job->me_method = index < 0 ? kDefaultMotionEstimation : index + 1;
    // Chosen by the user: the encoder gets it, default or not.
    if (index >= 0 && (me_picked_ || index != loaded_me_index_)) MarkFieldGiven(job, &job->me_method);
}
