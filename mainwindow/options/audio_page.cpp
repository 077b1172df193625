#include "mainwindow/options/audio_page.h"

#include <QGridLayout>
#include <QLabel>

#include "mainwindow/choice_list_fillers.h"
#include "mainwindow/widgets/skin_check_radio_box.h"
#include "mainwindow/widgets/skin_combo_box.h"

AudioPage::AudioPage(OptionHost& host, QWidget* parent) : OptionPage(host, "AudioPage", QStringLiteral("Audio"), parent)
{
    AudioComboBox = MakeComboBox("AudioComboBox", false, QStringLiteral("Force audio codec ('copy' to copy stream)."));
    DACheckBox = MakeCheckBox("DACheckBox", QStringLiteral("Disable Audio"));
    AudioBitrateComboBox = MakeComboBox("AudioBitrateComboBox", true, QStringLiteral("set audio bitrate (in kbit/s)."));
    QualitySpinEdit =
        MakeSpinEdit("QualitySpinEdit", SpinValueType::kFloat, QStringLiteral("Set audio quality (codec-specific)"));
    QualitySpinEdit->setEnabled(false);
    SampleRateComboBox =
        MakeComboBox("SampleRateComboBox", true, QStringLiteral("set audio sampling rate (in Hz)"));
    VolumeSpinEdit =
        MakeSpinEdit("VolumeSpinEdit", SpinValueType::kInteger, QStringLiteral("change audio volume (256=normal)"));
    ChannelComboBox = MakeComboBox("ChannelComboBox", true, QStringLiteral("set number of audio channels"));
    QualityCheckBox =
        MakeCheckBox("QualityCheckBox", QStringLiteral("Quality:"), QStringLiteral("Set audio quality (codec-specific)"));
    QualitySpinEdit->setAccessibleName(QStringLiteral("Quality:"));

    QGridLayout* grid = Grid();
    grid->addWidget(MakeLabel(QStringLiteral("Audio Codec:"), AudioComboBox), 0, 0);
    grid->addWidget(AudioComboBox, 0, 1);
    grid->addWidget(DACheckBox, 0, 2, 1, 2);
    grid->addWidget(MakeLabel(QStringLiteral("Bitrate:"), AudioBitrateComboBox), 1, 0);
    grid->addWidget(AudioBitrateComboBox, 1, 1);
    grid->addWidget(QualityCheckBox, 1, 2);
    grid->addWidget(QualitySpinEdit, 1, 3);
    grid->addWidget(MakeLabel(QStringLiteral("Sample Rate:"), SampleRateComboBox), 2, 0);
    grid->addWidget(SampleRateComboBox, 2, 1);
    grid->addWidget(MakeLabel(QStringLiteral("Volume:"), VolumeSpinEdit), 2, 2);
    grid->addWidget(VolumeSpinEdit, 2, 3);
    grid->addWidget(MakeLabel(QStringLiteral("Channel:"), ChannelComboBox), 3, 0);
    grid->addWidget(ChannelComboBox, 3, 1);
    grid->setRowStretch(4, 1);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);

    // Tab order as laid out.
    setTabOrder(AudioComboBox, DACheckBox);
    setTabOrder(DACheckBox, AudioBitrateComboBox);
    setTabOrder(AudioBitrateComboBox, QualitySpinEdit);
    setTabOrder(QualitySpinEdit, SampleRateComboBox);
    setTabOrder(SampleRateComboBox, VolumeSpinEdit);
    setTabOrder(VolumeSpinEdit, ChannelComboBox);
    setTabOrder(ChannelComboBox, QualityCheckBox);

    AddRows({
        {.control = DACheckBox, .handler = "DACheckBoxClick", .field = Field(&ConvertJob::audio_disable)},
        {.control = AudioBitrateComboBox,
         .handler = "AudioBitrateComboBoxExit",
         .field = Field(&ConvertJob::audio_bit_rate),
         .scale = 1000,
         .check = NonZero("Invalid Audio Bitrate!")},
        {.control = QualitySpinEdit,
         .handler = "QualitySpinEditEditExit",
         .box = QualityCheckBox,
         .box_handler = "QualityCheckBoxClick",
         .field = Field(&ConvertJob::audio_qscale),
         .sentinel = kNoAudioQScale},
        {.control = SampleRateComboBox,
         .handler = "SampleRateComboBoxExit",
         .field = Field(&ConvertJob::audio_sample_rate),
         .flags = kWriteBack},
        {.control = ChannelComboBox,
         .handler = "ChannelComboBoxExit",
         .field = Field(&ConvertJob::audio_channels),
         .flags = kWriteBack},
        {.control = VolumeSpinEdit, .handler = "VolumeSpinEditEditExit", .field = Field(&ConvertJob::audio_volume)},
    });

    AudioComboBox->OnChange = [this] { AudioComboBoxChange(); };
    AddHandler(QStringLiteral("AudioComboBoxChange"), [this] { AudioComboBoxChange(); });
}

void AudioPage::Load(const ConvertJob& job)
{
    // The rows show the channel count as a number; the matching item, when
    // there is one, then shows its own text. A count that matches no item
    // stays visible, so leaving the box stores this job's count.
    OptionPage::Load(job);

    AudioComboBox->SetItemIndex(-1);
    if (job.audio_codec_id != 0) {
        for (int i = 0; i < AudioComboBox->ItemCount(); ++i) {
            const AVCodec* codec = ItemCodec(AudioComboBox, i);
            if (codec && codec->id == job.audio_codec_id) {
                AudioComboBox->SetItemIndex(i);
                break;
            }
        }
    }

    ChannelComboBox->SetItemIndex(-1);
    for (int i = 0; i < ChannelComboBox->ItemCount(); ++i) {
        if (ItemInt(ChannelComboBox, i, -1) == job.audio_channels) {
            ChannelComboBox->SetItemIndex(i);
            break;
        }
    }
}

void AudioPage::AudioComboBoxChange()
{
    ConvertJob* job = Job();
    if (!job) return;
    const AVCodec* codec = ItemCodec(AudioComboBox, AudioComboBox->ItemIndex());
    if (codec && codec->id != job->audio_codec_id) job->audio_codec_id = codec->id;
}
