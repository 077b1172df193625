// Sound as a user hears it after a conversion, against the ffmpeg tool's
// conversion of the same source at the same settings: channel layout, sample
// rate and length; sound whose clock goes back; the progress line of each run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "tests/engine/conversion_helpers.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace {

struct Sound {
    int sample_rate = 0;
    int channels = 0;
    std::string layout;
    int64_t samples = 0;         // decoded, per channel
    std::vector<double> rms_db;  // level of each channel (planar float decoders only)
};

// The first audio stream of a file as its decoder gives it.
Sound SoundOf(const std::string& path)
{
    Sound s;
    std::vector<double> squares;
    DecodeAll(path, AVMEDIA_TYPE_AUDIO, [&](const AVFrame* frame) {
        s.sample_rate = frame->sample_rate;
        s.channels = frame->ch_layout.nb_channels;
        char name[64] = "";
        av_channel_layout_describe(&frame->ch_layout, name, sizeof(name));
        s.layout = name;
        s.samples += frame->nb_samples;
        if (frame->format != AV_SAMPLE_FMT_FLTP) return;
        squares.resize(static_cast<size_t>(s.channels));
        for (int c = 0; c < s.channels; ++c) {
            const auto* samples = reinterpret_cast<const float*>(frame->extended_data[c]);
            for (int i = 0; i < frame->nb_samples; ++i) squares[static_cast<size_t>(c)] += samples[i] * samples[i];
        }
    });
    for (const double sum : squares)
        s.rms_db.push_back(10 * std::log10(sum / static_cast<double>(std::max<int64_t>(s.samples, 1))));
    return s;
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
};

const RateCase kRateCases[] = {
    {"96kToMp2", "rate_96k.wav", "out.mp2", "mp2", "rate_96k.ref.mp2", 48000},
    {"96kToAc3", "rate_96k.wav", "out.ac3", "ac3", "rate_96k.ref.ac3", 48000},
    {"96kToMp3InAvi", "rate_96k.wav", "out.avi", "libmp3lame", "rate_96k.ref.avi", 48000},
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
    EXPECT_EQ(ours.samples, tool.samples);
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
    // Pictures run 5 s; the sound restarts its clock at 3 s and brings 5 s
    // more. In a transport stream the step back starts a new clock for the
    // whole recording, as the ffmpeg tool takes it: all 8 s of sound are
    // kept, and the pictures (the last one held over the gap) end with it.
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
    EXPECT_NEAR(video->duration, ref.First(AVMEDIA_TYPE_VIDEO)->duration, 0.1);
    EXPECT_NEAR(audio->duration, ref.First(AVMEDIA_TYPE_AUDIO)->duration, 0.1);
    EXPECT_NEAR(audio->duration, video->duration, 0.1);
    const Sound ours = SoundOf(dir_.File("out.mkv"));
    const Sound tool = SoundOf(MediaPath("sound_restart.ref.mkv"));
    ASSERT_GT(tool.sample_rate, 0);
    EXPECT_NEAR(static_cast<double>(ours.samples) / ours.sample_rate, 8.0, 0.1);
    EXPECT_NEAR(static_cast<double>(ours.samples - tool.samples) / tool.sample_rate, 0, 0.05);
}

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
