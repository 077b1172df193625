// Option page "Codec 3": the valued codec option pairs and the two flag
// pairs of the current job.
// UI thread only.
#pragma once

#include "mainwindow/options/option_page.h"

// The largest magnitude a decimal pair's spin edit holds: "%f" of it (sign,
// 41 digits, point and 6 decimals) just fits the 49 characters of a pair's value.
inline constexpr double kMaxDecimalOptionValue = 1e40;

class Codec3Page : public OptionPage {
    Q_OBJECT
public:
    explicit Codec3Page(OptionHost& host, QWidget* parent = nullptr);

    // Every control follows the common rules: the rows are the whole page.

    // Controls, named as in the layout (objectName = member name): the
    // valued boxes and their spin edits, left column then right, then the
    // two flag boxes.
    TbsSkinCheckRadioBox* CMPCheckBox;
    TbsSkinSpinEdit* CMPSpinEdit;
    TbsSkinCheckRadioBox* SUBCMPCheckBox;
    TbsSkinSpinEdit* SUBCMPSpinEdit;
    TbsSkinCheckRadioBox* MBCMPCheckBox;
    TbsSkinSpinEdit* MBCMPSpinEdit;
    TbsSkinCheckRadioBox* ILDCTCMPCheckBox;
    TbsSkinSpinEdit* ILDCTCMPSpinEdit;
    TbsSkinCheckRadioBox* NSSEWCheckBox;
    TbsSkinSpinEdit* NSSEWSpinEdit;
    TbsSkinCheckRadioBox* PRECMPCheckBox;
    TbsSkinSpinEdit* PRECMPSpinEdit;
    TbsSkinCheckRadioBox* LUMIMaskCheckBox;
    TbsSkinSpinEdit* LUMIMaskSpinEdit;
    TbsSkinCheckRadioBox* TCPLXMaskCheckBox;
    TbsSkinSpinEdit* TCPLXMaskSpinEdit;
    TbsSkinCheckRadioBox* SCPLXMaskCheckBox;
    TbsSkinSpinEdit* SCPLXMaskSpinEdit;
    TbsSkinCheckRadioBox* PMaskCheckBox;
    TbsSkinSpinEdit* PMaskSpinEdit;
    TbsSkinCheckRadioBox* DarkMaskCheckBox;
    TbsSkinSpinEdit* DarkMaskSpinEdit;
    TbsSkinCheckRadioBox* ErrorRateCheckBox;
    TbsSkinSpinEdit* ErrorRateSpinEdit;
    TbsSkinCheckRadioBox* QNSCheckBox;
    TbsSkinSpinEdit* QNSSpinEdit;
    TbsSkinCheckRadioBox* ErrorResilienceCheckBox;
    TbsSkinSpinEdit* ErrorResilienceSpinEdit;
    TbsSkinCheckRadioBox* ErrorConcealmentCheckBox;
    TbsSkinSpinEdit* ErrorConcealmentSpinEdit;
    TbsSkinCheckRadioBox* DCTALGOCheckBox;
    TbsSkinSpinEdit* DCTALGOSpinEdit;
    TbsSkinCheckRadioBox* IDCTALGOCheckBox;
    TbsSkinSpinEdit* IDCTALGOSpinEdit;
    TbsSkinCheckRadioBox* VLCCheckBox;
    TbsSkinCheckRadioBox* ACCheckBox;
};
