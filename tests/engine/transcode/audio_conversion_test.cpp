// Sound as a user hears it after a conversion, against the ffmpeg tool's
// conversion of the same source at the same settings: channel layout, sample
// rate and length; sound whose clock goes back; the progress line of each run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "engine/job/output_profiles.h"
#include "tests/engine/conversion_helpers.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

namespace {

struct Sound {
    int sample_rate = 0;
    int channels = 0;
    std::string layout;
    int64_t samples = 0;          // decoded, per channel
    std::vector<double> rms_db;   // level of each channel
    std::vector<double> peak_db;  // loudest sample of each channel (0 dB: full scale)
};

// One decoded sample, full scale 1.0, whatever the decoder's sample format.
double SampleAt(const AVFrame* frame, int channel, int index)
{
    const auto format = static_cast<AVSampleFormat>(frame->format);
    const bool planar = av_sample_fmt_is_planar(format);
    const int channels = frame->ch_layout.nb_channels;
    const uint8_t* plane = frame->extended_data[planar ? channel : 0];
    const size_t at = planar ? static_cast<size_t>(index) : static_cast<size_t>(index) * channels + channel;
    switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8: return (plane[at] - 128) / 128.0;
    case AV_SAMPLE_FMT_S16: return reinterpret_cast<const int16_t*>(plane)[at] / 32768.0;
    case AV_SAMPLE_FMT_S32: return reinterpret_cast<const int32_t*>(plane)[at] / 2147483648.0;
    case AV_SAMPLE_FMT_FLT: return reinterpret_cast<const float*>(plane)[at];
    case AV_SAMPLE_FMT_DBL: return reinterpret_cast<const double*>(plane)[at];
    default: return 0;
    }
}

double Decibels(double power) { return 10 * std::log10(std::max(power, 1e-20)); }

// The first audio stream of a file as its decoder gives it.
Sound SoundOf(const std::string& path)
{
    Sound s;
    std::vector<double> squares, peaks;
    DecodeAll(path, AVMEDIA_TYPE_AUDIO, [&](const AVFrame* frame) {
        s.sample_rate = frame->sample_rate;
        s.channels = frame->ch_layout.nb_channels;
        char name[64] = "";
        av_channel_layout_describe(&frame->ch_layout, name, sizeof(name));
        s.layout = name;
        s.samples += frame->nb_samples;
        squares.resize(static_cast<size_t>(s.channels));
        peaks.resize(static_cast<size_t>(s.channels));
        for (int c = 0; c < s.channels; ++c) {
            for (int i = 0; i < frame->nb_samples; ++i) {
                const double v = SampleAt(frame, c, i);
                squares[static_cast<size_t>(c)] += v * v;
                peaks[static_cast<size_t>(c)] = std::max(peaks[static_cast<size_t>(c)], std::fabs(v));
            }
        }
    });
    for (const double sum : squares)
        s.rms_db.push_back(Decibels(sum / static_cast<double>(std::max<int64_t>(s.samples, 1))));
    for (const double peak : peaks) s.peak_db.push_back(Decibels(peak * peak));
    return s;
}

// Channel by channel within tolerance dB of the tool's; a channel the tool
// leaves silent (below -60 dB) stays silent.
void ExpectSameLevels(const std::vector<double>& ours, const std::vector<double>& tool, double tolerance,
                      const char* what)
{
    ASSERT_EQ(ours.size(), tool.size()) << what;
    for (size_t c = 0; c < ours.size(); ++c) {
        if (tool[c] < -60) EXPECT_LT(ours[c], -60) << what << " of channel " << c;
        else EXPECT_NEAR(ours[c], tool[c], tolerance) << what << " of channel " << c;
    }
}

using AudioConversionTest = JobConversionTest;

TEST_F(AudioConversionTest, LayoutTheEncoderLacksGivesItsLargestFittingOne)
{
    // 7.1 into AC-3, which takes at most 5.1: 5.1 as the tool mixes it, not mono.
    ConvertJob* job = Job("seven_one.wav", "out.ac3");
    ASSERT_NE(job, nullptr);
    ASSERT_EQ(job->audio_channels, 8);
    ASSERT_EQ(RunJob(job), 0) << GetErrorText(job->result_code);
    const Sound ours = SoundOf(dir_.File("out.ac3"));
    const Sound tool = SoundOf(MediaPath("seven_one.ref.ac3"));
    EXPECT_EQ(ours.channels, 6);
    EXPECT_EQ(ours.layout, tool.layout);
    EXPECT_EQ(ours.sample_rate, tool.sample_rate);
    EXPECT_EQ(ours.samples, tool.samples);
    // Each channel sounds as loud as in the tool's mix.
    ASSERT_EQ(tool.rms_db.size(), 6u);
    ASSERT_EQ(ours.rms_db.size(), 6u);
    for (size_t c = 0; c < ours.rms_db.size(); ++c) EXPECT_NEAR(ours.rms_db[c], tool.rms_db[c], 0.5) << "channel " << c;
}

struct RateCase {
    const char* name;
    const char* source;
    const char* output;
    const char* encoder;
    const char* reference;  // the ffmpeg tool's conversion with that encoder
    int expected_rate;
    // The container plays the encoder's priming and keeps no note of it
    // (AVI): our sound leaves it out of its start and lasts as the source
    // does, where the tool's runs on by it.
    bool priming_left_out = false;
};

const RateCase kRateCases[] = {
    {"96kToMp2", "rate_96k.wav", "out.mp2", "mp2", "rate_96k.ref.mp2", 48000},
    {"96kToAc3", "rate_96k.wav", "out.ac3", "ac3", "rate_96k.ref.ac3", 48000},
    {"96kToMp3InAvi", "rate_96k.wav", "out.avi", "libmp3lame", "rate_96k.ref.avi", 48000, true},
    {"96kToMp3InAsf", "rate_96k.wav", "out.asf", "libmp3lame", "rate_96k.ref.asf", 48000},
    {"8kToAc3", "rate_8k.wav", "out.ac3", "ac3", "rate_8k.ref.ac3", 32000},
    {"22050ToAc3", "mono_22050.wav", "out.ac3", "ac3", "mono_22050.ref.ac3", 32000},
};

void PrintTo(const RateCase& c, std::ostream* os) { *os << c.name; }

class SampleRateTest : public AudioConversionTest, public ::testing::WithParamInterface<RateCase> {};

// A rate the encoder does not list is no failure: the nearest listed one
// serves, as the tool picks it, and the sound keeps its length.
TEST_P(SampleRateTest, RateTheEncoderLacksGivesItsNearestOne)
{
    const RateCase& c = GetParam();
    ConvertJob* job = Job(c.source, c.output);
    ASSERT_NE(job, nullptr);
    job->audio_codec_id = EncoderId(c.encoder);
    ASSERT_NE(job->audio_codec_id, 0) << c.encoder;
    ASSERT_EQ(RunJob(job), 0) << GetErrorText(job->result_code);
    const Sound ours = SoundOf(dir_.File(c.output));
    const Sound tool = SoundOf(MediaPath(c.reference));
    EXPECT_EQ(tool.sample_rate, c.expected_rate);
    EXPECT_EQ(ours.sample_rate, tool.sample_rate);
    EXPECT_EQ(ours.channels, tool.channels);
    if (!c.priming_left_out) {
        EXPECT_EQ(ours.samples, tool.samples);
        return;
    }
    // Whole MP3 frames (1152 samples) that cover the source, the priming
    // in the first of them.
    const Sound source = SoundOf(MediaPath(c.source));
    ASSERT_GT(source.sample_rate, 0);
    const int64_t source_samples = source.samples * ours.sample_rate / source.sample_rate;
    EXPECT_GE(ours.samples, source_samples);
    EXPECT_LT(ours.samples, source_samples + 1152);
    EXPECT_LT(ours.samples, tool.samples);
}

INSTANTIATE_TEST_SUITE_P(Encoders, SampleRateTest, ::testing::ValuesIn(kRateCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(AudioConversionTest, ResamplerTailIsKept)
{
    // 48 kHz to 44.1 kHz: the resampler's last samples belong to the sound.
    ConvertJob* job = Job("tone_48k.wav", "out.wav");
    ASSERT_NE(job, nullptr);
    job->audio_sample_rate = 44100;
    ASSERT_EQ(RunJob(job), 0) << GetErrorText(job->result_code);
    const Sound ours = SoundOf(dir_.File("out.wav"));
    const Sound tool = SoundOf(MediaPath("tone_48k.ref.wav"));
    EXPECT_EQ(ours.sample_rate, 44100);
    EXPECT_EQ(tool.samples, 44100);
    EXPECT_EQ(ours.samples, tool.samples);
}

TEST_F(AudioConversionTest, SoundThatRestartsItsClockEndsWithThePictures)
{
    // Two pieces: 3 s of pictures and sound, then one whose sound restarts
    // the clock 3 s back and brings 5 s, its 2 s of pictures beginning 3 s
    // in (written after the sound's restart), where the pictures of the
    // first were due on its clock. In a transport stream the step back
    // starts a new clock: all 8 s of sound are kept, the new sound going on
    // where the sound before ended, and the second piece's pictures are in
    // it, 3 s in: the film's pictures end with its sound at 8 s (the ffmpeg
    // tool moves only their last 1.5 s 3 s later).
    ConvertJob* job = Job("sound_restart.ts", "out.mkv");
    ASSERT_NE(job, nullptr);
    job->video_codec_id = AV_CODEC_ID_MPEG4;
    job->audio_codec_id = AV_CODEC_ID_PCM_S16LE;
    ASSERT_EQ(RunJob(job), 0) << GetErrorText(job->result_code);
    MediaInfo info, ref;
    ReadMedia(dir_.File("out.mkv"), &info);
    ReadMedia(MediaPath("sound_restart.ref.mkv"), &ref);
    const StreamInfo* video = info.First(AVMEDIA_TYPE_VIDEO);
    const StreamInfo* audio = info.First(AVMEDIA_TYPE_AUDIO);
    ASSERT_NE(video, nullptr);
    ASSERT_NE(audio, nullptr);
    ASSERT_NE(ref.First(AVMEDIA_TYPE_VIDEO), nullptr);
    ASSERT_NE(ref.First(AVMEDIA_TYPE_AUDIO), nullptr);
    EXPECT_NEAR(video->duration, 8.0, 0.1);
    EXPECT_NEAR(audio->duration, ref.First(AVMEDIA_TYPE_AUDIO)->duration, 0.1);
    const Sound ours = SoundOf(dir_.File("out.mkv"));
    const Sound tool = SoundOf(MediaPath("sound_restart.ref.mkv"));
    ASSERT_GT(tool.sample_rate, 0);
    EXPECT_NEAR(static_cast<double>(ours.samples) / ours.sample_rate, 8.0, 0.1);
    EXPECT_NEAR(static_cast<double>(ours.samples - tool.samples) / tool.sample_rate, 0, 0.05);
}

double Seconds(const Sound& s) { return s.sample_rate > 0 ? static_cast<double>(s.samples) / s.sample_rate : 0; }

// Where the pictures and the sound of a file end, in seconds, as the ffprobe
// tool reads them: the end of each stream's last packet (its time plus its
// length, when known). An AVI file times its sound by the sample count in its
// header, and its packet times for a codec without fixed blocks (Speex) are
// not times at all: there the stream's start plus its length counts.
struct StreamEnds {
    double video = NAN, audio = NAN;
    int sample_rate = 0;
};

StreamEnds EndsOf(const std::string& path)
{
    StreamEnds ends;
    const Probed probed = Probe(path, "index,start_time,duration,sample_rate");
    const ProbedStream* video = OfType(probed, "video");
    const ProbedStream* audio = OfType(probed, "audio");
    if (!video || !audio) return ends;
    ends.sample_rate = std::atoi(audio->fields.at("sample_rate").c_str());
    if (probed.format_name == "avi") {
        const auto end = [](const ProbedStream* s) {
            return std::atof(s->fields.at("start_time").c_str()) + std::atof(s->fields.at("duration").c_str());
        };
        ends.video = end(video);
        ends.audio = end(audio);
        return ends;
    }
    const std::string video_index = video->fields.at("index"), audio_index = audio->fields.at("index");
    const std::string command =
        "ffprobe -v error -show_entries packet=stream_index,pts_time,duration_time -of csv=p=0 '" + path + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return ends;
    char line[256];
    while (std::fgets(line, sizeof(line), pipe)) {
        char index[16] = "", pts[32] = "", duration[32] = "";
        if (std::sscanf(line, "%15[^,],%31[^,],%31[^,\n]", index, pts, duration) < 2 || !std::strcmp(pts, "N/A"))
            continue;
        const double end = std::atof(pts) + std::atof(duration);  // "N/A" reads as 0
        double* at = index == video_index ? &ends.video : index == audio_index ? &ends.audio : nullptr;
        if (at && !(end <= *at)) *at = end;
    }
    pclose(pipe);
    return ends;
}

struct SyncCase {
    const char* name;
    const char* profile;
    const char* encoder;  // nullptr: the profile's own
    int asked_rate;
    int taken_rate;         // the encoder's nearest
    const char* reference;  // the ffmpeg tool's conversion at the taken rate
};

// The source: 10 s of pictures with 44.1 kHz stereo sound.
const SyncCase kSyncCases[] = {
    {"DvdAc3Asked22050", "DVD Video Format", nullptr, 22050, 32000, "av_10s.ref_ac3_32000.vob"},
    {"Mpeg1Mp2Asked96000", "MPEG-1 Video Format", nullptr, 96000, 48000, "av_10s.ref_mp2_48000.mpg"},
    {"Mpeg4AacAsked50000", "MPEG-4 Video Format", nullptr, 50000, 48000, "av_10s.ref_aac_48000.mp4"},
    {"AsfMp3Asked96000", "ASF - Advanced Streaming Format", nullptr, 96000, 48000, "av_10s.ref_mp3_48000.asf"},
    {"AsfSpeexAsked44100", "ASF - Advanced Streaming Format", "libspeex", 44100, 32000, "av_10s.ref_speex_32000.asf"},
    // Encoders of one rate and one channel that publish neither, at the
    // profile's own rate and the source's two channels: 8 kHz and 16 kHz mono.
    {"ThreeGppAmrNbAtTheProfilesRate", "3GPP - 3rd Generation Partnership Project", "libopencore_amrnb", 44100, 8000,
     "av_10s.ref_amrnb_8000.3gp"},
    {"ThreeGppAmrWbAtTheProfilesRate", "3GPP - 3rd Generation Partnership Project", "libvo_amrwbenc", 44100, 16000,
     "av_10s.ref_amrwb_16000.3gp"},
};

void PrintTo(const SyncCase& c, std::ostream* os) { *os << c.name; }

class EncoderRateSyncTest : public AudioConversionTest, public ::testing::WithParamInterface<SyncCase> {};

// A rate from the option list that the profile's encoder lacks: the encoder's
// nearest rate is taken, and the sound is timed at that rate, so it ends with
// the pictures as the tool's conversion at that rate does. The codec log says
// which rate and channel count the encoder got; the job keeps its own.
TEST_P(EncoderRateSyncTest, SoundAtTheEncodersNearestRateEndsWithThePictures)
{
    const SyncCase& c = GetParam();
    if (c.encoder && !avcodec_find_encoder_by_name(c.encoder)) GTEST_SKIP() << "no " << c.encoder;
    ConvertJob* job = Job("av_10s.avi", "unused");
    ASSERT_NE(job, nullptr);
    ApplyProfileToJob(dir_.Path().c_str(), FindProfileByName(c.profile), job);
    if (c.encoder) job->audio_codec_id = EncoderId(c.encoder);
    job->audio_sample_rate = c.asked_rate;
    ResetCodecLogCapture();
    CodecLogLines().Clear();
    ASSERT_EQ(RunJob(job), 0) << GetRunFailureText(job);
    EXPECT_EQ(job->audio_sample_rate, c.asked_rate);
    EXPECT_EQ(job->audio_channels, 2);

    const StreamEnds ours = EndsOf(job->output_filename);
    const StreamEnds tool = EndsOf(MediaPath(c.reference));
    EXPECT_EQ(ours.sample_rate, c.taken_rate);
    EXPECT_EQ(tool.sample_rate, c.taken_rate);
    EXPECT_NEAR(tool.audio, tool.video, 0.2) << "the tool's own conversion";
    EXPECT_NEAR(ours.audio, ours.video, 0.2) << "sound against pictures";
    EXPECT_NEAR(ours.audio - ours.video, tool.audio - tool.video, 0.2) << "against the tool";
    // The sound itself is all there at the encoder's rate.
    const Sound sound = SoundOf(job->output_filename);
    const Sound tool_sound = SoundOf(MediaPath(c.reference));
    EXPECT_EQ(sound.sample_rate, c.taken_rate);
    EXPECT_EQ(sound.channels, tool_sound.channels);
    EXPECT_NEAR(Seconds(sound), 10.0, 0.15);

    const std::vector<std::string> log = CodecLogLines().Snapshot();
    const auto logged = [&](const std::string& text) {
        return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
    };
    const std::string encoder = avcodec_find_encoder(static_cast<AVCodecID>(job->audio_codec_id))->name;
    EXPECT_TRUE(logged("Sample rate " + std::to_string(c.asked_rate) + " Hz is not supported by encoder " + encoder +
                       "; " + std::to_string(c.taken_rate) + " Hz is used"))
        << ::testing::PrintToString(log);
    EXPECT_EQ(logged("Channel count 2 is not supported by encoder " + encoder + "; 1 is used"),
              tool_sound.channels == 1)
        << ::testing::PrintToString(log);
}

INSTANTIATE_TEST_SUITE_P(Profiles, EncoderRateSyncTest, ::testing::ValuesIn(kSyncCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

struct TrackCase {
    const char* name;
    const char* source;     // stereo 48 kHz first (default) track, another second
    const char* profile;
    const char* reference;  // the ffmpeg tool's conversion of the first track
};

const TrackCase kTrackCases[] = {
    {"SecondTrackMono16kToOgg", "two_tracks.mkv", "OGG - Ogg Vorbis Audio", "two_tracks.ref.ogg"},
    {"SecondTrack51ToDvd", "two_tracks_51.mkv", "DVD Video Format", "two_tracks_51.ref.vob"},
};

void PrintTo(const TrackCase& c, std::ostream* os) { *os << c.name; }

class ChosenTrackTest : public AudioConversionTest, public ::testing::WithParamInterface<TrackCase> {};

// The sound's channels and rate are the converted track's: another track's
// never reach the job or the output.
TEST_P(ChosenTrackTest, SoundKeepsTheChosenTracksChannelsAndRate)
{
    const TrackCase& c = GetParam();
    ConvertJob* job = Job(c.source, "unused");
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->audio_stream_choice, 2);
    EXPECT_EQ(job->audio_channels, 2);
    EXPECT_EQ(job->audio_sample_rate, 48000);
    ApplyProfileToJob(dir_.Path().c_str(), FindProfileByName(c.profile), job);
    ASSERT_EQ(RunJob(job), 0) << GetErrorText(job->result_code);
    const Sound ours = SoundOf(job->output_filename);
    const Sound tool = SoundOf(MediaPath(c.reference));
    EXPECT_EQ(tool.channels, 2);
    EXPECT_EQ(ours.channels, tool.channels);
    EXPECT_EQ(ours.sample_rate, tool.sample_rate);
    EXPECT_NEAR(Seconds(ours), Seconds(tool), 0.3);
    ExpectSameLevels(ours.rms_db, tool.rms_db, 1.0, "level");
}

INSTANTIATE_TEST_SUITE_P(Films, ChosenTrackTest, ::testing::ValuesIn(kTrackCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Quad sound (front and back pairs) into stereo MP3: a tone at back left
// stays on the left at the level of the tool's mix, as the library's matrix
// for quad puts it.
TEST_F(AudioConversionTest, LayoutIsMixedByItsOwnMatrix)
{
    ConvertJob* job = Job("quad_back_left.flac", "unused");
    ASSERT_NE(job, nullptr);
    ApplyProfileToJob(dir_.Path().c_str(), FindProfileByName("MP3 - MPEG Layer-3 Audio"), job);
    ASSERT_EQ(RunJob(job), 0) << GetErrorText(job->result_code);
    const Sound ours = SoundOf(job->output_filename);
    const Sound tool = SoundOf(MediaPath("quad_back_left.ref.mp3"));
    ASSERT_EQ(tool.rms_db.size(), 2u);
    ASSERT_LT(tool.rms_db[1], -60);  // the tool's mix: left only
    EXPECT_EQ(ours.channels, 2);
    EXPECT_EQ(ours.sample_rate, tool.sample_rate);
    EXPECT_NEAR(Seconds(ours), Seconds(tool), 0.3);
    ExpectSameLevels(ours.rms_db, tool.rms_db, 1.0, "level");
}

struct FullScaleCase {
    const char* name;
    const char* output;
    AVCodecID codec;
    const char* reference;  // the tool's stereo mix with that encoder
};

const FullScaleCase kFullScaleCases[] = {
    {"Aac", "out.m4a", AV_CODEC_ID_AAC, "full_scale_51.ref.m4a"},
    {"FloatWav", "out.wav", AV_CODEC_ID_PCM_F32LE, "full_scale_51.ref.wav"},
};

void PrintTo(const FullScaleCase& c, std::ostream* os) { *os << c.name; }

class FullScaleMixTest : public AudioConversionTest, public ::testing::WithParamInterface<FullScaleCase> {};

// A stereo mix of full-scale 5.1 rises far above full scale; encoders that
// take floating-point samples keep those peaks, as in the tool's mix, rather
// than having them clipped to 16 bits on the way.
TEST_P(FullScaleMixTest, PeaksAboveFullScaleReachTheEncoder)
{
    const FullScaleCase& c = GetParam();
    ConvertJob* job = Job("full_scale_51.ac3", c.output);
    ASSERT_NE(job, nullptr);
    job->audio_codec_id = c.codec;
    job->audio_channels = 2;
    job->audio_bit_rate = 192000;
    ASSERT_EQ(RunJob(job), 0) << GetErrorText(job->result_code);
    const Sound ours = SoundOf(dir_.File(c.output));
    const Sound tool = SoundOf(MediaPath(c.reference));
    ASSERT_EQ(tool.peak_db.size(), 2u);
    ASSERT_GT(tool.peak_db[0], 3.0);
    EXPECT_EQ(ours.channels, 2);
    EXPECT_EQ(ours.sample_rate, tool.sample_rate);
    EXPECT_NEAR(Seconds(ours), Seconds(tool), 0.3);
    ExpectSameLevels(ours.peak_db, tool.peak_db, 1.0, "peak");
    ExpectSameLevels(ours.rms_db, tool.rms_db, 1.0, "level");
}

INSTANTIATE_TEST_SUITE_P(Encoders, FullScaleMixTest, ::testing::ValuesIn(kFullScaleCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

int64_t g_fake_now = 0;
int64_t FakeClock()
{
    g_fake_now += 100000;  // each call 0.1 s later
    return g_fake_now;
}

// The second run of a process reports from its own start as the first does:
// no line shows the unknown time (10000000000.0 s) before anything is written.
TEST_F(AudioConversionTest, EachRunReportsFromItsOwnStart)
{
    if (!avcodec_find_encoder_by_name("libx264")) GTEST_SKIP() << "no libx264";
    SetProgressClock(FakeClock);
    ConvertJob* job = Job("mpeg4_aac.mp4", "first.mkv");
    ASSERT_NE(job, nullptr);
    job->video_codec_id = AV_CODEC_ID_H264;  // holds its first pictures back
    for (const char* output : {"first.mkv", "second.mkv"}) {
        JobCopyText(job->output_filename, dir_.File(output).c_str());
        TestControl control;
        ASSERT_EQ(RunJob(job, &control), 0) << GetErrorText(job->result_code);
        ASSERT_FALSE(control.shown.empty());
        for (const std::string& line : control.shown)
            EXPECT_EQ(line.find("Time:10000000000.0"), std::string::npos) << output << ": " << line;
        EXPECT_NE(control.shown.back().find("Time:2.0"), std::string::npos) << control.shown.back();
        EXPECT_GE(job->seconds_done, 1);  // whole seconds of about 2.0
        EXPECT_LE(job->seconds_done, 2);
    }
}

}  // namespace
