// Option page "Codec 1": rate-control shaping, motion estimation, B frames,
// deinterlacing, PSNR and the quantiser matrices of the current job.
// UI thread only.
#pragma once

#include "mainwindow/options/option_page.h"

class Codec1Page : public OptionPage {
    Q_OBJECT
public:
    explicit Codec1Page(OptionHost& host, QWidget* parent = nullptr);

    // Shows the rows (OptionPage::Load), then the motion estimation method.
    void Load(const ConvertJob& job) override;

    // The method list stores its position, not a number in its text.
    void MEComboBoxExit();

    // Controls, named as in the layout (objectName = member name): the left
    // column from the top, then the right column.
    TbsSkinSpinEdit* ComplexitySpinEdit;
    TbsSkinSpinEdit* BQFactorSpinEdit;
    TbsSkinSpinEdit* IQFactorSpinEdit;
    TbsSkinSpinEdit* BQOffsetSpinEdit;
    TbsSkinSpinEdit* IQOffsetSpinEdit;
    TbsSkinCheckRadioBox* IBiasCheckBox;
    TbsSkinSpinEdit* IBiasSpinEdit;
    TbsSkinCheckRadioBox* PBiasCheckBox;
    TbsSkinSpinEdit* PBiasSpinEdit;
    TbsSkinEdit* RCEQEdit;
    TbsSkinCheckRadioBox* RCOverrideCheckBox;
    TbsSkinEdit* RCOverrideEdit;
    TbsSkinComboBox* MEComboBox;
    TbsSkinCheckRadioBox* METhresholdCheckBox;
    TbsSkinSpinEdit* METhresholdSpinEdit;
    TbsSkinCheckRadioBox* MBThresholdCheckBox;
    TbsSkinSpinEdit* MBThresholdSpinEdit;
    TbsSkinCheckRadioBox* BFramesCheckBox;
    TbsSkinSpinEdit* BFramesSpinEdit;
    TbsSkinCheckRadioBox* PreMECheckBox;
    TbsSkinSpinEdit* PreMESpinEdit;
    TbsSkinCheckRadioBox* DeinterlaceCheckBox;
    TbsSkinCheckRadioBox* CalcPSNRCheckBox;
    TbsSkinCheckRadioBox* IntrMaxtrixCheckBox;
    TbsSkinEdit* IntrMaxtrixEdit;
    TbsSkinCheckRadioBox* InterMatrixCheckBox;
    TbsSkinEdit* InterMatrixEdit;
    TbsSkinCheckRadioBox* SCThresholdCheckBox;
    TbsSkinSpinEdit* SCThresholdSpinEdit;
    TbsSkinCheckRadioBox* MERangeCheckBox;
    TbsSkinSpinEdit* MERangeSpinEdit;

private:
    // The method shown at the last load, and whether the user picked one
    // since: only a picked or changed method is handed to the encoder.
    int loaded_me_index_ = -1;
    bool me_picked_ = false;
};
