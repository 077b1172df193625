// Option page "Audio": the audio encoder settings of the current job (codec,
// bit rate, quality, sample rate, channels, volume, "Disable Audio"). Writes
// the job's fields directly, no setter. UI thread only.
#pragma once

#include "mainwindow/options/option_page.h"

class AudioPage : public OptionPage {
    Q_OBJECT
public:
    explicit AudioPage(OptionHost& host, QWidget* parent = nullptr);

    void Load(const ConvertJob& job) override;

    // Handlers with rules of their own; the rows' handlers are the binder's.
    void AudioComboBoxChange();

    TbsSkinComboBox* AudioComboBox;
    TbsSkinCheckRadioBox* DACheckBox;
    TbsSkinComboBox* AudioBitrateComboBox;
    TbsSkinSpinEdit* QualitySpinEdit;
    TbsSkinComboBox* SampleRateComboBox;
    TbsSkinSpinEdit* VolumeSpinEdit;
    TbsSkinComboBox* ChannelComboBox;
    TbsSkinCheckRadioBox* QualityCheckBox;
};
