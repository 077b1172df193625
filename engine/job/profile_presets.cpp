// The 25 presets of the output profiles. Each is one row of settings: the
// setters run first (video codec, audio codec, container, frame size, frame
// rate, GOP size), then the direct field stores. A preset writes only what its
// row names; everything else the job holds (source properties, an earlier
// profile's settings, the user's edits) survives a profile change. A profile
// that makes video turns the job's video on again (an audio profile before it
// turned it off).
#include <cmath>

#include "engine/job/codec_options.h"
#include "engine/job/job_setters.h"
#include "engine/job/output_profiles.h"

namespace {

// A sentinel distinct from every value a row stores: rows write 0 and, for PSP's pixel format, -1,
// so neither can mean "keep".
constexpr int kKeep = -2;          // an int field the preset does not write
// NaN cannot mark "keep" through a comparison, because NaN equals nothing, itself included;
// RunPreset tests it with std::isnan instead.
constexpr float kKeepFloat = NAN;  // a float field the preset does not write

// The rows below are built by positional aggregate initialization in this field order, so a new
// field needs a column in the same place in every row, or the values shift into the wrong fields.
struct PresetRow {
    // setter texts; nullptr = no call
    const char* video_codec;
    const char* audio_codec;
    const char* container;
    const char* frame_size;
    const char* frame_rate;
    const char* gop_size;
    // direct stores; kKeep / kKeepFloat = not written
    int video_bit_rate;
    int frame_pix_fmt;
    // These have no sentinel, so a profile change always resets them: going from Video CD
    // (1150000) to MPEG-1 writes 0 to all three.
    int rc_max_rate, rc_min_rate, rc_buffer_size;  // every preset writes these
    int audio_bit_rate;
    int audio_sample_rate;
    int mux_packet_size;
    int mux_rate;
    float mux_preload;
    // Only true does anything; false writes nothing, so a flag put into the template by an earlier
    // Super Video CD preset is left there.
    bool scan_offset_flag;  // applied to the option template, not as a pair
    // Only the PSP row writes it (1). ApplyProfileToJob clears the field before the preset runs,
    // so K leaves it 0 on that path.
    int make_thumbnail;
    // Every row writes this: 0 for the video rows and 1 for the audio-only rows. OpenOutputFile
    // then leaves out the video stream, even though those rows still name a video codec.
    int video_disable;
};

// Runs one row against the job. A null job returns before any write. A null profile still runs the
// row and records an empty profile name.
void RunPreset(const PresetRow& row, const OutputProfile* profile, ConvertJob* job)
{
    if (!job) return;
    // Cleared first, so the setter error left after the preset comes from this row's texts only.
    ClearJobError(job);

    // A refused text leaves its field and sets the job's setter error; the
    // preset goes on, and the error stays until the next ClearJobError.
    if (row.video_codec) SetVideoCodec(job, row.video_codec);
    if (row.audio_codec) SetAudioCodec(job, row.audio_codec);
    if (row.container) SetOutputFormat(job, row.container);
    if (row.frame_size) SetFrameSize(job, row.frame_size);
    if (row.frame_rate) SetFrameRate(job, row.frame_rate);
    if (row.gop_size) SetGopSize(job, row.gop_size);

    // Rows whose bit rate is K keep whatever rate the job had, from the source or from an earlier
    // profile.
    if (row.video_bit_rate != kKeep) job->video_bit_rate = row.video_bit_rate;
    job->rc_max_rate = row.rc_max_rate;
    job->rc_min_rate = row.rc_min_rate;
    job->rc_buffer_size = row.rc_buffer_size;
    if (row.audio_bit_rate != kKeep) job->audio_bit_rate = row.audio_bit_rate;
    if (row.audio_sample_rate != kKeep) {
        job->audio_sample_rate = row.audio_sample_rate;
        // Marked as given so the output setup hands the rate on even when it equals the default
        // job's value.
        MarkFieldGiven(job, &job->audio_sample_rate);
    }
    if (row.mux_packet_size != kKeep) job->mux_packet_size = row.mux_packet_size;
    if (row.mux_rate != kKeep) job->mux_rate = row.mux_rate;
    if (!std::isnan(row.mux_preload)) job->mux_preload = row.mux_preload;
    // The flag goes straight into the option template and so stays for every
    // later conversion of the job; the codec page shows it unchecked.
    if (row.scan_offset_flag) ApplyCodecOption(job, "scan_offset", nullptr);
    // PSP's -1 is stored, not kept. EncoderPixelFormat reads a negative format as none named and
    // so uses the encoder's first format the scaler can make, or YUV420P when the encoder lists
    // none.
    if (row.frame_pix_fmt != kKeep) {
        job->frame_pix_fmt = row.frame_pix_fmt;
        MarkFieldGiven(job, &job->frame_pix_fmt);
    }
    if (row.make_thumbnail != kKeep) job->make_thumbnail = row.make_thumbnail;
    if (row.video_disable != kKeep) job->video_disable = row.video_disable;

    // Runs last; a preset whose setters refused a text still records the profile's name.
    JobCopyText(job->profile_name, profile ? profile->name : "");
}

// Short names that keep the table's columns aligned.
constexpr int K = kKeep;
constexpr float KF = kKeepFloat;

// clang-format off
//                                  video         audio        container size       rate          gop   vbr      pix  rcmax    rcmin    rcbuf    abr     srate  mpkt  mrate     preload scan   thumb vdis
constexpr PresetRow kMpeg1        {"mpeg1video", "mp2",       "mpeg",  nullptr,   "25",         "18", 1150000, 0,   0,       0,       0,       192000, 44100, K,    K,        KF,     false, K,    0};
// The only row with rc_min_rate equal to rc_max_rate. OpenOutputFile turns preload 0.44 into the
// muxer's "preload" of 440000 µs, and the output setup starts the buffer at 3/4 of 327680, which
// is 245760.
constexpr PresetRow kVideoCd      {"mpeg1video", "mp2",       "vcd",   "352x240", "30000/1001", "18", 1150000, 0,   1150000, 1150000, 327680,  224000, 44100, 2324, 1411200,  0.44f,  false, K,    0};
constexpr PresetRow kMpeg2        {"mpeg2video", "mp2",       "vob",   nullptr,   "25",         "18", 6000000, 0,   0,       0,       0,       192000, 44100, K,    K,        KF,     false, K,    0};
constexpr PresetRow kSuperVideoCd {"mpeg2video", "mp2",       "svcd",  "480x480", "30000/1001", "18", 2040000, 0,   2516000, 0,       1835008, 224000, 44100, 2324, K,        KF,     true,  K,    0};
// With rc_buffer_size 1835008 the encoder's initial buffer occupancy becomes 1376256. mux_rate is
// nonzero, so it reaches the muxer's "muxrate" option.
constexpr PresetRow kDvd          {"mpeg2video", "ac3",       "dvd",   "720x480", "30000/1001", "18", 6000000, 0,   9000000, 0,       1835008, 448000, 48000, 2048, 10080000, KF,     false, K,    0};
constexpr PresetRow kArchosAv500  {"mpeg4",      "mp3",       "avi",   "480x272", nullptr,      nullptr, 1200000, 0, 0,       0,       0,       128000, K,     K,    K,        KF,     false, K,    0};
constexpr PresetRow kArchosAv700  {"mpeg4",      "mp3",       "avi",   "720x480", nullptr,      nullptr, 2000000, 0, 0,       0,       0,       128000, K,     K,    K,        KF,     false, K,    0};
constexpr PresetRow kAviMsMpeg4   {"msmpeg4",    "mp3",       "avi",   nullptr,   nullptr,      nullptr, K,     0,   0,       0,       0,       128000, 44100, K,    K,        KF,     false, K,    0};
constexpr PresetRow kAviMpeg4Vga  {"mpeg4",      "mp3",       "avi",   "640x480", nullptr,      nullptr, K,     0,   0,       0,       0,       128000, K,     K,    K,        KF,     false, K,    0};
constexpr PresetRow kWmv          {"wmv2",       "mp3",       "asf",   nullptr,   nullptr,      nullptr, K,     0,   0,       0,       0,       128000, 44100, K,    K,        KF,     false, K,    0};
// Unlike the other video rows, this row keeps the job's pixel format instead of writing 0.
constexpr PresetRow kAsf          {"msmpeg4",    "mp3",       "asf",   nullptr,   nullptr,      nullptr, K,     K,   0,       0,       0,       128000, 44100, K,    K,        KF,     false, K,    0};
constexpr PresetRow kRealVideo    {"rv10",       "ac3",       "rm",    "320*240", nullptr,      nullptr, 384000, 0,  0,       0,       0,       128000, 48000, K,    K,        KF,     false, K,    0};
// The only row that turns on make_thumbnail and the only one writing -1 for the pixel format.
constexpr PresetRow kPsp          {"mpeg4",      "aac",       "psp",   "320*240", "30000/1001", nullptr, 652000, -1, 0,       0,       0,       64000,  24000, K,    K,        KF,     false, 1,    0};
constexpr PresetRow kMp4          {"mpeg4",      "aac",       "mp4",   "320*240", nullptr,      nullptr, 652000, 0,  0,       0,       0,       128000, K,     K,    K,        KF,     false, K,    0};
constexpr PresetRow k3gp          {"mpeg4",      "aac",       "3gp",   "320*240", nullptr,      nullptr, K,     0,   0,       0,       0,       128000, 44100, K,    K,        KF,     false, K,    0};
constexpr PresetRow k3g2          {"mpeg4",      "aac",       "3g2",   "320*240", nullptr,      nullptr, K,     0,   0,       0,       0,       128000, K,     K,    K,        KF,     false, K,    0};
constexpr PresetRow kMov          {"mpeg4",      "aac",       "mov",   "320*240", nullptr,      nullptr, K,     0,   0,       0,       0,       128000, 44100, K,    K,        KF,     false, K,    0};
// The audio rows write 0 to all three rate-control fields and keep the video bit rate, so a later
// video profile starts from the video bit rate the job had before.
constexpr PresetRow kMp3Audio     {"mpeg4",      "mp3",       "mp3",   nullptr,   nullptr,      nullptr, K,     K,   0,       0,       0,       128000, 44100, K,    K,        KF,     false, K,    1};
constexpr PresetRow kMp2Audio     {"mpeg4",      "mp2",       "mp2",   nullptr,   nullptr,      nullptr, K,     K,   0,       0,       0,       224000, K,     K,    K,        KF,     false, K,    1};
constexpr PresetRow kM4aAudio     {"mpeg4",      "aac",       "mp4",   nullptr,   nullptr,      nullptr, K,     K,   0,       0,       0,       224000, K,     K,    K,        KF,     false, K,    1};
constexpr PresetRow kWmaAudio     {"mpeg4",      "mp3",       "asf",   nullptr,   nullptr,      nullptr, K,     K,   0,       0,       0,       128000, K,     K,    K,        KF,     false, K,    1};
constexpr PresetRow kAc3Audio     {"mpeg4",      "ac3",       "ac3",   nullptr,   nullptr,      nullptr, K,     K,   0,       0,       0,       224000, K,     K,    K,        KF,     false, K,    1};
constexpr PresetRow kOggAudio     {"mpeg4",      "vorbis",    "ogg",   nullptr,   nullptr,      nullptr, K,     K,   0,       0,       0,       224000, K,     K,    K,        KF,     false, K,    1};
constexpr PresetRow kRaAudio      {"mpeg4",      "ac3",       "rm",    nullptr,   nullptr,      nullptr, K,     K,   0,       0,       0,       224000, K,     K,    K,        KF,     false, K,    1};
// The only audio row that keeps the audio bit rate; it writes a sample rate but no bit rate.
constexpr PresetRow kWavAudio     {"mpeg4",      "pcm_s16le", "wav",   nullptr,   nullptr,      nullptr, K,     K,   0,       0,       0,       K,      44100, K,    K,        KF,     false, K,    1};
// clang-format on

}  // namespace

// Each wrapper passes its profile pointer through unchanged, so the profile that holds the preset,
// not the row, supplies the recorded name; profiles that share a wrapper therefore differ only in
// that name.
void PresetMpeg1(const OutputProfile* p, ConvertJob* job) { RunPreset(kMpeg1, p, job); }
void PresetVideoCd(const OutputProfile* p, ConvertJob* job) { RunPreset(kVideoCd, p, job); }
void PresetMpeg2(const OutputProfile* p, ConvertJob* job) { RunPreset(kMpeg2, p, job); }
void PresetSuperVideoCd(const OutputProfile* p, ConvertJob* job) { RunPreset(kSuperVideoCd, p, job); }
void PresetDvd(const OutputProfile* p, ConvertJob* job) { RunPreset(kDvd, p, job); }
void PresetArchosAv500(const OutputProfile* p, ConvertJob* job) { RunPreset(kArchosAv500, p, job); }
void PresetArchosAv700(const OutputProfile* p, ConvertJob* job) { RunPreset(kArchosAv700, p, job); }
void PresetAviMsMpeg4(const OutputProfile* p, ConvertJob* job) { RunPreset(kAviMsMpeg4, p, job); }
void PresetAviMpeg4Vga(const OutputProfile* p, ConvertJob* job) { RunPreset(kAviMpeg4Vga, p, job); }
void PresetWmv(const OutputProfile* p, ConvertJob* job) { RunPreset(kWmv, p, job); }
void PresetAsf(const OutputProfile* p, ConvertJob* job) { RunPreset(kAsf, p, job); }
void PresetRealVideo(const OutputProfile* p, ConvertJob* job) { RunPreset(kRealVideo, p, job); }
void PresetPsp(const OutputProfile* p, ConvertJob* job) { RunPreset(kPsp, p, job); }
void PresetMp4(const OutputProfile* p, ConvertJob* job) { RunPreset(kMp4, p, job); }
void Preset3gp(const OutputProfile* p, ConvertJob* job) { RunPreset(k3gp, p, job); }
void Preset3g2(const OutputProfile* p, ConvertJob* job) { RunPreset(k3g2, p, job); }
void PresetMov(const OutputProfile* p, ConvertJob* job) { RunPreset(kMov, p, job); }
void PresetMp3Audio(const OutputProfile* p, ConvertJob* job) { RunPreset(kMp3Audio, p, job); }
void PresetMp2Audio(const OutputProfile* p, ConvertJob* job) { RunPreset(kMp2Audio, p, job); }
void PresetM4aAudio(const OutputProfile* p, ConvertJob* job) { RunPreset(kM4aAudio, p, job); }
void PresetWmaAudio(const OutputProfile* p, ConvertJob* job) { RunPreset(kWmaAudio, p, job); }
void PresetAc3Audio(const OutputProfile* p, ConvertJob* job) { RunPreset(kAc3Audio, p, job); }
void PresetOggAudio(const OutputProfile* p, ConvertJob* job) { RunPreset(kOggAudio, p, job); }
void PresetRaAudio(const OutputProfile* p, ConvertJob* job) { RunPreset(kRaAudio, p, job); }
void PresetWavAudio(const OutputProfile* p, ConvertJob* job) { RunPreset(kWavAudio, p, job); }
