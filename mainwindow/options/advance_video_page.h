// Option page "Advance Video": intra-only coding, pixel format, GOP size,
// quantiser squish, scale and lambda limits of the current job.
// UI thread only.
#pragma once

#include "mainwindow/options/option_page.h"

class AdvanceVideoPage : public OptionPage {
    Q_OBJECT
public:
    explicit AdvanceVideoPage(OptionHost& host, QWidget* parent = nullptr);

    // Shows the rows (OptionPage::Load), then the pixel format pair.
    void Load(const ConvertJob& job) override;

    // The pixel format pair stores on a change of the selection, by the
    // item's attached format: rules of its own.
    void PFCheckBoxClick();
    void PFComboBoxChange();

    // Controls, named as in the layout (objectName = member name), in tab order.
    TbsSkinCheckRadioBox* IntraFrameCheckBox;
    TbsSkinCheckRadioBox* PFCheckBox;
    TbsSkinCheckRadioBox* GOPCheckBox;
    TbsSkinCheckRadioBox* SquishCheckBox;
    TbsSkinComboBox* PFComboBox;
    TbsSkinSpinEdit* MaxScaleSpinEdit;
    TbsSkinSpinEdit* MinScaleSpinEdit;
    TbsSkinSpinEdit* ScaleSpinEdit;
    TbsSkinSpinEdit* MinLFSpinEdit;
    TbsSkinSpinEdit* MaxLFSpinEdit;
    TbsSkinSpinEdit* MinMQSSpinEdit;
    TbsSkinSpinEdit* MaxMQSSpinEdit;
    TbsSkinSpinEdit* MaxDiffSpinEdit;
    TbsSkinSpinEdit* BlurSpinEdit;
    TbsSkinSpinEdit* CompressionSpinEdit;
    TbsSkinSpinEdit* GOPSpinEdit;
    TbsSkinSpinEdit* SquishSpinEdit;
};
