/*
 * Builds the "Audio" option page from declared rows bound to the current job's audio fields. Two
 * choices are handled outside that generic loading: the codec list, matched by codec id, and the
 * selection of the channel list. AudioComboBoxChange writes the id of the picked codec into the
 * job.
 */
#include "mainwindow/options/audio_page.h"

#include <QGridLayout>

#include "mainwindow/choice_list_fillers.h"
#include "mainwindow/widgets/skin_check_radio_box.h"
#include "mainwindow/widgets/skin_combo_box.h"

// The bitrate is entered in kbit/s and scaled by 1000 into the job, so 128 is stored as 128000.
// Sample rate and channels are editable lists that carry the kWriteBack flag.
AudioPage::AudioPage(OptionHost& host, QWidget* parent) : OptionPage(host, "AudioPage", QStringLiteral("Audio"), parent)
{
    // Tab order as laid out, but for the quality box, which comes last.
    DeclareControls({
        {OPTION_CONTROL(AudioComboBox), .caption = "Audio Codec:", .hint = "Force audio codec ('copy' to copy stream).",
         .at = {0, 1}, .own = {OPTION_HANDLER(kChange, AudioComboBoxChange)}},
        {OPTION_CONTROL(DACheckBox), .caption = "Disable Audio", .at = {0, 2, 1, 2}, .handler = "DACheckBoxClick",
         .field = Field(&ConvertJob::audio_disable)},
        {OPTION_CONTROL(AudioBitrateComboBox), .caption = "Bitrate:", .hint = "set audio bitrate (in kbit/s).",
         .at = {1, 1}, .editable = true, .handler = "AudioBitrateComboBoxExit",
         .field = Field(&ConvertJob::audio_bit_rate), .scale = 1000, .check = NonZero("Invalid Audio Bitrate!")},
        {OPTION_CONTROL(QualitySpinEdit), .hint = "Set audio quality (codec-specific)", .at = {1, 3},
         .value_type = SpinValueType::kFloat, .handler = "QualitySpinEditEditExit", .box = &QualityCheckBox,
         .field = Field(&ConvertJob::audio_qscale), .sentinel = kNoAudioQScale},
        {OPTION_CONTROL(SampleRateComboBox), .caption = "Sample Rate:", .hint = "set audio sampling rate (in Hz)",
         .at = {2, 1}, .editable = true, .handler = "SampleRateComboBoxExit",
         .field = Field(&ConvertJob::audio_sample_rate), .flags = kWriteBack},
        {OPTION_CONTROL(VolumeSpinEdit), .caption = "Volume:", .hint = "change audio volume (256=normal)", .at = {2, 3},
         .handler = "VolumeSpinEditEditExit", .field = Field(&ConvertJob::audio_volume)},
        {OPTION_CONTROL(ChannelComboBox), .caption = "Channel:", .hint = "set number of audio channels", .at = {3, 1},
         .editable = true, .handler = "ChannelComboBoxExit", .field = Field(&ConvertJob::audio_channels),
         .flags = kWriteBack},
        {OPTION_CONTROL(QualityCheckBox), .caption = "Quality:", .hint = "Set audio quality (codec-specific)",
         .at = {1, 2}, .handler = "QualityCheckBoxClick"},
    });
    // Row 4 takes the spare height, and value columns 1 and 3 take the spare width.
    QGridLayout* grid = Grid();
    grid->setRowStretch(4, 1);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
}

void AudioPage::Load(const ConvertJob& job)
{
    // The rows show the channel count as a number; the matching item, when
    // there is one, then shows its own text. A count that matches no item
    // stays visible, so leaving the box stores this job's count.
    OptionPage::Load(job);

    // The list is cleared first, so a codec id of 0, or one that no item carries, leaves nothing
    // selected. An id of 0 skips the search entirely.
    AudioComboBox->SetItemIndex(-1);
    if (job.audio_codec_id != 0) {
        for (int i = 0; i < AudioComboBox->ItemCount(); ++i) {
            // Items that carry no codec are passed over.
            const AVCodec* codec = ItemCodec(AudioComboBox, i);
            if (codec && codec->id == job.audio_codec_id) {
                AudioComboBox->SetItemIndex(i);
                break;
            }
        }
    }

    // The list is cleared first, so a count that matches no item keeps the number shown by the
    // rows.
    ChannelComboBox->SetItemIndex(-1);
    for (int i = 0; i < ChannelComboBox->ItemCount(); ++i) {
        // An item matches when its attached integer equals the job's channel count. The first
        // match wins.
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
    // Nothing is written when the selection yields no codec or when the codec's id is already the
    // job's.
    const AVCodec* codec = ItemCodec(AudioComboBox, AudioComboBox->ItemIndex());
    if (codec && codec->id != job->audio_codec_id) job->audio_codec_id = codec->id;
}
