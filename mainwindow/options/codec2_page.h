// Option page "Codec 2": DC precision, ME penalty, frame skipping, gen_pts
// and the codec flag pairs of the current job.
// UI thread only.
#pragma once

#include "mainwindow/options/option_page.h"

class Codec2Page : public OptionPage {
    Q_OBJECT
public:
    explicit Codec2Page(OptionHost& host, QWidget* parent = nullptr);

    // Every control follows the common rules: the rows are the whole page.

    // Controls, named as in the layout (objectName = member name).
    TbsSkinSpinEdit* DCSpinEdit;
    TbsSkinSpinEdit* MEPCSpinEdit;
    TbsSkinCheckRadioBox* SkipThresholdCheckBox;
    TbsSkinSpinEdit* SkipThresholdSpinEdit;
    TbsSkinCheckRadioBox* SkipFactorCheckBox;
    TbsSkinSpinEdit* SkipFactorSpinEdit;
    TbsSkinCheckRadioBox* SkipExpCheckBox;
    TbsSkinSpinEdit* SkipExpSpinEdit;
    TbsSkinCheckRadioBox* GPTSCheckBox;
    // Flag boxes, one on/off codec option pair each.
    TbsSkinCheckRadioBox* AIVCheckBox;
    TbsSkinCheckRadioBox* AICCheckBox;
    TbsSkinCheckRadioBox* CBPCheckBox;
    TbsSkinCheckRadioBox* UMVCheckBox;
    TbsSkinCheckRadioBox* LOOPCheckBox;
    TbsSkinCheckRadioBox* GMCCheckBox;
    TbsSkinCheckRadioBox* PARTCheckBox;
    TbsSkinCheckRadioBox* MV0CheckBox;
    TbsSkinCheckRadioBox* QPRDCheckBox;
    TbsSkinCheckRadioBox* SliceCheckBox;
    TbsSkinCheckRadioBox* ILMECheckBox;
    TbsSkinCheckRadioBox* ALTCheckBox;
    TbsSkinCheckRadioBox* MV4CheckBox;
    TbsSkinCheckRadioBox* OBMCCheckBox;
    TbsSkinCheckRadioBox* QPELCheckBox;
    TbsSkinCheckRadioBox* ScanOffsetCheckBox;
    TbsSkinCheckRadioBox* CGOPCheckBox;
    TbsSkinCheckRadioBox* TRELLCheckBox;
};
