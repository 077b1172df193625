#include "mainwindow/options/advance_video_page.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <iterator>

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
    IntraFrameCheckBox = MakeCheckBox("IntraFrameCheckBox", QStringLiteral("Use only intra frames."));
    PFCheckBox = MakeCheckBox("PFCheckBox", QStringLiteral("Pixel Format: "), QStringLiteral("Set pixel format."));
    GOPCheckBox =
        MakeCheckBox("GOPCheckBox", QStringLiteral("GOP Size: "), QStringLiteral("Set the group of picture size."));
    SquishCheckBox = MakeCheckBox("SquishCheckBox", QStringLiteral("Squish:"),
                                  QStringLiteral("How to keep quantiser between qmin and qmax."));
    PFComboBox = MakeComboBox("PFComboBox", false, QStringLiteral("Set pixel format"));
    PFComboBox->setEnabled(false);

    MaxScaleSpinEdit = MakeSpinEdit("MaxScaleSpinEdit", SpinValueType::kInteger,
                                    QStringLiteral("Max video quantiser scale (VBR)."));
    MaxScaleSpinEdit->SetRange(1, 31);
    MaxScaleSpinEdit->SetValue(1);
    MinScaleSpinEdit = MakeSpinEdit("MinScaleSpinEdit", SpinValueType::kInteger,
                                    QStringLiteral("min video quantiser scale (VBR)."));
    MinScaleSpinEdit->SetRange(1, 31);
    ScaleSpinEdit = MakeSpinEdit("ScaleSpinEdit", SpinValueType::kFloat,
                                 QStringLiteral("Use fixed video quantiser scale (VBR)."));
    ScaleSpinEdit->SetRange(0.01, 225);
    ScaleSpinEdit->SetValue(0.01);
    MinLFSpinEdit =
        MakeSpinEdit("MinLFSpinEdit", SpinValueType::kInteger, QStringLiteral("Min video lagrange factor (VBR)"));
    MaxLFSpinEdit =
        MakeSpinEdit("MaxLFSpinEdit", SpinValueType::kInteger, QStringLiteral("Max video lagrange factor (VBR)."));
    MinMQSSpinEdit = MakeSpinEdit("MinMQSSpinEdit", SpinValueType::kInteger,
                                  QStringLiteral("Min macroblock quantiser scale (VBR)."));
    MinMQSSpinEdit->SetRange(1, kMaxMacroblockQuantiser);
    MaxMQSSpinEdit = MakeSpinEdit("MaxMQSSpinEdit", SpinValueType::kInteger,
                                  QStringLiteral("Max macroblock quantiser scale (VBR)."));
    MaxMQSSpinEdit->SetRange(1, kMaxMacroblockQuantiser);
    MaxDiffSpinEdit = MakeSpinEdit("MaxDiffSpinEdit", SpinValueType::kInteger,
                                   QStringLiteral("Max difference between the quantiser scale (VBR)."));
    MaxDiffSpinEdit->SetRange(1, 31);
    MaxDiffSpinEdit->SetValue(1);
    BlurSpinEdit = MakeSpinEdit("BlurSpinEdit", SpinValueType::kFloat, QStringLiteral("Video quantiser scale blur (VBR)."));
    CompressionSpinEdit = MakeSpinEdit("CompressionSpinEdit", SpinValueType::kFloat,
                                       QStringLiteral("Video quantiser scale compression (VBR)."));
    GOPSpinEdit =
        MakeSpinEdit("GOPSpinEdit", SpinValueType::kInteger, QStringLiteral("Set the group of picture size."));
    GOPSpinEdit->setEnabled(false);
    SquishSpinEdit = MakeSpinEdit("SquishSpinEdit", SpinValueType::kFloat,
                                  QStringLiteral("How to keep quantiser between qmin and qmax."));
    SquishSpinEdit->SetRange(0, 99);
    SquishSpinEdit->setEnabled(false);
    PFComboBox->setAccessibleName(PFCheckBox->text().trimmed());
    GOPSpinEdit->setAccessibleName(GOPCheckBox->text().trimmed());
    SquishSpinEdit->setAccessibleName(SquishCheckBox->text().trimmed());

    QGridLayout* grid = Grid();
    grid->addWidget(IntraFrameCheckBox, 0, 0, 1, 2);
    grid->addWidget(PFCheckBox, 1, 0);
    grid->addWidget(PFComboBox, 1, 1);
    grid->addWidget(GOPCheckBox, 2, 0);
    grid->addWidget(GOPSpinEdit, 2, 1);
    grid->addWidget(SquishCheckBox, 3, 0);
    grid->addWidget(SquishSpinEdit, 3, 1);

    // A framed group of labelled spin edits, two to a line.
    const auto group = [this](const char* name, const QString& title,
                              std::initializer_list<std::pair<const char*, TbsSkinSpinEdit*>> spins) {
        auto* box = new QGroupBox(title, this);
        box->setObjectName(QLatin1String(name));
        auto* box_grid = new QGridLayout(box);
        box_grid->setContentsMargins(4, 2, 4, 2);
        int i = 0;
        for (const auto& [label, spin] : spins) {
            QLabel* l = MakeLabel(QString::fromLatin1(label), spin);
            l->setParent(box);
            spin->setParent(box);
            spin->setMinimumWidth(72);  // room for a decimal quantiser such as 0.01
            box_grid->addWidget(l, i / 2, (i % 2) * 2);
            box_grid->addWidget(spin, i / 2, (i % 2) * 2 + 1);
            ++i;
        }
        return box;
    };
    grid->addWidget(group("QuantiserScaleGroupBox", QStringLiteral("Quantiser Scale"),
                          {{"Max:", MaxScaleSpinEdit},
                           {"Min:", MinScaleSpinEdit},
                           {"Scale:", ScaleSpinEdit},
                           {"Max Diff:", MaxDiffSpinEdit},
                           {"Blur:", BlurSpinEdit},
                           {"Compression:", CompressionSpinEdit}}),
                    0, 2, 4, 1);
    grid->addWidget(group("LagrangeFactorGroupBox", QStringLiteral("Lagrange Factor "),
                          {{"Max:", MaxLFSpinEdit}, {"Min:", MinLFSpinEdit}}),
                    4, 0, 1, 2);
    grid->addWidget(group("MacroblockQuantiserScaleGroupBox", QStringLiteral("Macroblock Quantiser Scale "),
                          {{"Max:", MaxMQSSpinEdit}, {"Min:", MinMQSSpinEdit}}),
                    4, 2);
    grid->setRowStretch(5, 1);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);

    QWidget* const order[] = {IntraFrameCheckBox, PFCheckBox,     GOPCheckBox,     SquishCheckBox,
                              PFComboBox,         MaxScaleSpinEdit, MinScaleSpinEdit, ScaleSpinEdit,
                              MinLFSpinEdit,      MaxLFSpinEdit,  MinMQSSpinEdit,  MaxMQSSpinEdit,
                              MaxDiffSpinEdit,    BlurSpinEdit,   CompressionSpinEdit, GOPSpinEdit,
                              SquishSpinEdit};
    for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

    AddRows({
        {.control = IntraFrameCheckBox, .handler = "IntraFrameCheckBoxClick", .field = Field(&ConvertJob::intra_only)},
        {.control = GOPSpinEdit,
         .handler = "GOPSpinEditEditExit",
         .box = GOPCheckBox,
         .box_handler = "GOPCheckBoxClick",
         .field = Field(&ConvertJob::gop_size)},
        {.control = SquishSpinEdit,
         .handler = "SquishSpinEditEditExit",
         .box = SquishCheckBox,
         .box_handler = "SquishCheckBoxClick",
         .field = Field(&ConvertJob::video_qsquish),
         .check = Range(0, 99, "quantiser must be >= 0.0 and <= 99.0\n")},
        {.control = MaxScaleSpinEdit,
         .handler = "MaxScaleSpinEditEditExit",
         .field = Field(&ConvertJob::video_qmax),
         .check = Range(1, 31, "Max Quantiser Scale must be >= 1 and <= 31")},
        {.control = MinScaleSpinEdit,
         .handler = "MinScaleSpinEditEditExit",
         .field = Field(&ConvertJob::video_qmin),
         .check = Range(1, 31, "Min Quantiser Scale must be >= 1 and <= 31")},
        // Only a value the user changed is stored: the spin edit cannot show
        // "no fixed quantiser" (0) and would otherwise turn every job it is
        // left on into one with a fixed quantiser of 0.01.
        {.control = ScaleSpinEdit,
         .handler = "ScaleSpinEditEditExit",
         .field = Field(&ConvertJob::video_qscale),
         .check = Range(0.01, 255, "Quantiser Scale must be >= 0.01 and <= 255"),
         .flags = kStoreWhenChanged},
        {.control = MaxDiffSpinEdit,
         .handler = "MaxDiffSpinEditEditExit",
         .field = Field(&ConvertJob::video_qdiff),
         .check = Range(1, 31, "Max difference between the quantiser scale must be >= 1 and <= 31")},
        {.control = BlurSpinEdit, .handler = "BlurSpinEditEditExit", .field = Field(&ConvertJob::video_qblur)},
        {.control = CompressionSpinEdit,
         .handler = "CompressionSpinEditEditExit",
         .field = Field(&ConvertJob::video_qcomp)},
        {.control = MaxLFSpinEdit,
         .handler = "MaxLFSpinEditEditExit",
         .field = Field(&ConvertJob::video_lmax),
         .scale = kLambdaPerQuantiser},
        {.control = MinLFSpinEdit,
         .handler = "MinLFSpinEditEditExit",
         .field = Field(&ConvertJob::video_lmin),
         .scale = kLambdaPerQuantiser},
        {.control = MaxMQSSpinEdit,
         .handler = "MaxMQSSpinEditEditExit",
         .field = Field(&ConvertJob::video_mb_lmax),
         .scale = kLambdaPerQuantiser,
         .check = StoredRange(1, 32767, "Max macroblock quantiser scale must be >= 1 and <= 277")},
        {.control = MinMQSSpinEdit,
         .handler = "MinMQSSpinEditEditExit",
         .field = Field(&ConvertJob::video_mb_lmin),
         .scale = kLambdaPerQuantiser,
         .check = StoredRange(1, 32767, "Min macroblock quantiser scale must be >= 1 and <= 277")},
    });

    PFCheckBox->OnClick = [this] { PFCheckBoxClick(); };
    PFComboBox->OnChange = [this] { PFComboBoxChange(); };
    AddHandler(QStringLiteral("PFCheckBoxClick"), [this] { PFCheckBoxClick(); });
    AddHandler(QStringLiteral("PFComboBoxChange"), [this] { PFComboBoxChange(); });
}

void AdvanceVideoPage::Load(const ConvertJob& job)
{
    OptionPage::Load(job);
    // The box first (its click only sets the list's enabled state while no
    // job is current), then the item whose attached format is the job's.
    PFCheckBox->SetChecked(job.frame_pix_fmt != -1);
    PFComboBox->SetItemIndex(-1);
    for (int i = 0; i < PFComboBox->ItemCount(); ++i) {
        if (ItemInt(PFComboBox, i, -1) == job.frame_pix_fmt) {
            PFComboBox->SetItemIndex(i);
            break;
        }
    }
}

void AdvanceVideoPage::PFCheckBoxClick()
{
    PFComboBox->setEnabled(PFCheckBox->Checked());
    PFComboBoxChange();
}

void AdvanceVideoPage::PFComboBoxChange()
{
    ConvertJob* job = Job();
    if (!job) return;
    const int index = PFComboBox->ItemIndex();
    job->frame_pix_fmt = PFCheckBox->Checked() && index >= 0 ? ItemInt(PFComboBox, index, -1) : -1;
}
