// Option page "Video": the video encoder settings of the current job (codec,
// bit rate and rate-control limits, frame rate and size, pad and crop, aspect,
// pass, disc target, "Disable Video").
// UI thread only.
#pragma once

#include <QString>

#include "mainwindow/options/option_page.h"

class TbsSkinColorComboBox;

class VideoPage : public OptionPage {
    Q_OBJECT
public:
    explicit VideoPage(OptionHost& host, QWidget* parent = nullptr);

    // Shows the rows (OptionPage::Load), then the hand-written controls.
    void Load(const ConvertJob& job) override;
    // Selects the target item derived from the job only (part of Load). Call
    // it with no current job.
    void ShowTarget(const ConvertJob& job);

    // Hand-written handlers (rules of their own), under their own names.
    void VideoCodecComboBoxChange();
    void FrameRateComboBoxExit();
    void FrameSizeComboBoxExit();
    void PadEditButtonClick();
    void CropEditButtonClick();
    void PadEditExit();
    void CropEditExit();
    void PadColorComboBoxChange();
    void AspectCheckBoxClick();
    void AspectEditExit();
    void PassSpinEditEditExit();
    void TargetComboBoxChange();

    // Controls, named as in the layout (objectName = member name).
    TbsSkinComboBox* VideoCodecComboBox;
    TbsSkinComboBox* BitrateComboBox;
    TbsSkinComboBox* FrameRateComboBox;
    TbsSkinComboBox* FrameSizeComboBox;
    TbsSkinCheckRadioBox* MBCheckBox;
    TbsSkinSpinEdit* MBSpinEdit;
    TbsSkinSpinEdit* MaxbrSpinEdit;
    TbsSkinCheckRadioBox* BufSizeCheckBox;
    TbsSkinSpinEdit* BufSizeSpinEdit;
    TbsSkinCheckRadioBox* AspectCheckBox;
    TbsSkinEdit* AspectEdit;
    TbsSkinCheckRadioBox* ToleranceCheckBox;
    TbsSkinSpinEdit* ToleranceSpinEdit;
    TbsSkinEdit* PadEdit;
    TbsSkinEdit* CropEdit;
    TbsSkinCheckRadioBox* SQCheckBox;
    TbsSkinCheckRadioBox* DVCheckBox;
    TbsSkinSpinEdit* PassSpinEdit;
    TbsSkinColorComboBox* PadColorComboBox;
    TbsSkinCheckRadioBox* MaxbrCheckBox;
    TbsSkinComboBox* TargetComboBox;

private:
    // The pad or crop button: the dialog on edit's bands; OK writes the text
    // and runs store (the edit's exit handler) for the job it was opened for.
    void EditBandsOfJob(TbsSkinEdit* edit, void (VideoPage::*store)());
    // Reads "left;top;right;bottom" of edit into the four fields (given in
    // that order); refuses with message what cannot be read or is negative.
    void StoreBands(TbsSkinEdit* edit, const char* message, int* left, int* top, int* right, int* bottom);
};

// The disc target a job's output format and frame rate stand for ("pal-vcd",
// "ntsc-svcd", "film-dvd" ...), or an empty text.
QString DerivedTargetText(const ConvertJob& job);
