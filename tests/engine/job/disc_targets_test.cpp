/*
 * Checks ApplyTarget against a table of twelve disc targets. For each row a fresh job is filled
 * with marker values no target writes, the target is applied, and every field is compared either
 * with the row's value or, where the row holds kKept, with the marker. Unknown target text must
 * set the error flag and message and leave the job's defaults. An svcd target must move an
 * existing scan_offset pair to the end of the pair list.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "engine/job/codec_options.h"
#include "engine/job/disc_targets.h"
#include "engine/job/job.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

constexpr int kKept = -1;  // the target leaves the field as it was

// One row per target name; rate over rate_base is the frame rate, e.g. 30000 over 1001 for NTSC,
// and fields the target leaves alone hold kKept.
struct TargetCase {
    const char* target;
    int video_codec, audio_codec;
    const char* format;
    int width, height, rate, rate_base, gop;
    int video_bit_rate, rc_max_rate, rc_min_rate, rc_buffer_size;
    bool scan_offset;
    int audio_bit_rate, audio_sample_rate, audio_channels;
    int mux_packet_size, mux_rate;
    float mux_preload;  // kKept: unchanged
};

std::ostream& operator<<(std::ostream& os, const TargetCase& c) { return os << c.target; }

// PAL hands "25" to the frame-rate setter, which reads it as a decimal
// number: 25 x 1001000 over 1001000, exactly 25 frames a second.
constexpr int V1 = AV_CODEC_ID_MPEG1VIDEO, V2 = AV_CODEC_ID_MPEG2VIDEO, MP2 = AV_CODEC_ID_MP2, AC3 = AV_CODEC_ID_AC3;

// clang-format off
const TargetCase kTargets[] = {
    {"pal-vcd",   V1, MP2, "vcd", 352, 288, 25025000, 1001000, 15,       1150000, 1150000, 1150000, 327680, false, 224000, 44100, kKept, 2324, 1411200, 0.44f},
    {"ntsc-vcd",  V1, MP2, "vcd", 352, 240, 30000, 1001, 18, 1150000, 1150000, 1150000, 327680, false, 224000, 44100, kKept, 2324, 1411200, 0.44f},
    {"film-vcd",  V1, MP2, "vcd", 352, 240, 24000, 1001, 18, 1150000, 1150000, 1150000, 327680, false, 224000, 44100, kKept, 2324, 1411200, 0.44f},
    {"pal-svcd",  V2, MP2, "svcd", 480, 576, 25025000, 1001000, 15,       2040000, 2516000, 0, 1835008, true, 224000, 44100, kKept, 2324, kKept, kKept},
    {"ntsc-svcd", V2, MP2, "svcd", 480, 480, 30000, 1001, 18, 2040000, 2516000, 0, 1835008, true, 224000, 44100, kKept, 2324, kKept, kKept},
    {"film-svcd", V2, MP2, "svcd", 480, 480, 24000, 1001, 18, 2040000, 2516000, 0, 1835008, true, 224000, 44100, kKept, 2324, kKept, kKept},
    {"pal-dvd",   V2, AC3, "dvd", 720, 576, 25025000, 1001000, 15,       6000000, 9000000, 0, 1835008, false, 448000, 48000, kKept, 2048, 10080000, kKept},
    {"ntsc-dvd",  V2, AC3, "dvd", 720, 480, 30000, 1001, 18, 6000000, 9000000, 0, 1835008, false, 448000, 48000, kKept, 2048, 10080000, kKept},
    {"film-dvd",  V2, AC3, "dvd", 720, 480, 24000, 1001, 18, 6000000, 9000000, 0, 1835008, false, 448000, 48000, kKept, 2048, 10080000, kKept},
    {"pal-dv",    kKept, kKept, "dv", 720, 576, 25025000, 1001000, kKept,       kKept, kKept, kKept, kKept, false, kKept, 48000, 2, kKept, kKept, kKept},
    {"ntsc-dv",   kKept, kKept, "dv", 720, 480, 30000, 1001, kKept, kKept, kKept, kKept, kKept, false, kKept, 48000, 2, kKept, kKept, kKept},
    {"film-dv",   kKept, kKept, "dv", 720, 480, 30000, 1001, kKept, kKept, kKept, kKept, kKept, false, kKept, 48000, 2, kKept, kKept, kKept},
};
// clang-format on

// Values no target writes, so that a field left alone is seen as such.
void FillWithMarkers(ConvertJob* job)
{
    // Codec ids and picture format differ from every target's, so an unchanged value proves the
    // target left the field alone.
    job->video_codec_id = AV_CODEC_ID_MPEG4;
    job->audio_codec_id = AV_CODEC_ID_AAC;
    job->frame_pix_fmt = AV_PIX_FMT_NV12;
    job->gop_size = 99;
    job->video_bit_rate = 111;
    job->rc_max_rate = 222;
    job->rc_min_rate = 333;
    job->rc_buffer_size = 444;
    job->audio_bit_rate = 555;
    job->audio_sample_rate = 666;
    job->audio_channels = 6;
    job->mux_packet_size = 777;
    job->mux_rate = 888;
    job->mux_preload = 9.5f;
}

// Chooses the expected value, e.g. a gop of kKept with marker 99 expects 99, while a gop of 15
// expects 15; for floats kKept is compared as -1.0f.
template <typename T>
T Expected(T target_value, T marker)
{
    return target_value == static_cast<T>(kKept) ? marker : target_value;
}

class ApplyTargetTest : public ::testing::TestWithParam<TargetCase> {};

TEST_P(ApplyTargetTest, SetsTheTargetsFieldsAndLeavesTheRest)
{
    const TargetCase& c = GetParam();
    ConvertJob* job = NewJob();
    FillWithMarkers(job);
    ApplyTarget(job, c.target);

    EXPECT_EQ(job->error_flag, 0) << job->error_message;
    EXPECT_EQ(job->video_codec_id, Expected<int>(c.video_codec, AV_CODEC_ID_MPEG4));
    EXPECT_EQ(job->audio_codec_id, Expected<int>(c.audio_codec, AV_CODEC_ID_AAC));
    ASSERT_NE(job->output_format, nullptr);
    EXPECT_STREQ(job->output_format->name, c.format);
    EXPECT_EQ(job->frame_width, c.width);
    EXPECT_EQ(job->frame_height, c.height);
    EXPECT_EQ(job->frame_rate, c.rate);
    EXPECT_EQ(job->frame_rate_base, c.rate_base);
    EXPECT_EQ(job->gop_size, Expected(c.gop, 99));
    EXPECT_EQ(job->video_bit_rate, Expected(c.video_bit_rate, 111));
    EXPECT_EQ(job->rc_max_rate, Expected(c.rc_max_rate, 222));
    EXPECT_EQ(job->rc_min_rate, Expected(c.rc_min_rate, 333));
    EXPECT_EQ(job->rc_buffer_size, Expected(c.rc_buffer_size, 444));
    // Only svcd targets add scan_offset, and since a fresh job has no pairs it is then the only
    // one.
    EXPECT_EQ(HasCodecOption(job, "scan_offset"), c.scan_offset ? 1 : 0);
    EXPECT_EQ(job->codec_options->Count, c.scan_offset ? 1 : 0);
    EXPECT_EQ(job->audio_bit_rate, Expected(c.audio_bit_rate, 555));
    EXPECT_EQ(job->audio_sample_rate, Expected(c.audio_sample_rate, 666));
    EXPECT_EQ(job->audio_channels, Expected(c.audio_channels, 6));
    EXPECT_EQ(job->mux_packet_size, Expected(c.mux_packet_size, 777));
    EXPECT_EQ(job->mux_rate, Expected(c.mux_rate, 888));
    EXPECT_FLOAT_EQ(job->mux_preload, Expected(c.mux_preload, 9.5f));
    // Applying a target turns stream copy off for both streams.
    EXPECT_EQ(job->video_stream_copy, 0);
    EXPECT_EQ(job->audio_stream_copy, 0);
    // 720x480 DV is 4:1:1; every other target keeps the job's picture format.
    const bool dv480 = std::string(c.target) == "ntsc-dv" || std::string(c.target) == "film-dv";
    EXPECT_EQ(job->frame_pix_fmt, dv480 ? AV_PIX_FMT_YUV411P : AV_PIX_FMT_NV12);
    DeleteJob(job);
}

INSTANTIATE_TEST_SUITE_P(Twelve, ApplyTargetTest, ::testing::ValuesIn(kTargets));

TEST(ApplyTargetOtherTextTest, ChangesNothingAndReports)
{
    // Bare format, missing system, unknown format, wrong case, unknown system, trailing blank and
    // empty text are all refused, so matching is exact and case-sensitive.
    for (const char* text : {"vcd", "pal-", "pal-cd", "PAL-vcd", "secam-dvd", "pal-dvd ", ""}) {
        SCOPED_TRACE(text);
        ConvertJob* job = NewJob();
        ApplyTarget(job, text);
        EXPECT_EQ(job->error_flag, 1);
        EXPECT_EQ(std::string(job->error_message), std::string("Unknown target: ") + text + "\n");
        // A refused target leaves NewJob's defaults: no output format, width 0 and frame rate 25.
        EXPECT_EQ(job->output_format, nullptr);
        EXPECT_EQ(job->frame_width, 0);
        EXPECT_EQ(job->frame_rate, 25);
        DeleteJob(job);
    }
}

TEST(ApplyTargetOtherTextTest, SvcdReplacesAnEarlierScanOffsetPairAtTheEnd)
{
    ConvertJob* job = NewJob();
    SetCodecOption(job, "scan_offset", nullptr);
    SetCodecOption(job, "mv4", nullptr);
    // Setting scan_offset again follows SetCodecOption's rule, so the pair moves behind "mv4".
    ApplyTarget(job, "ntsc-svcd");
    ASSERT_EQ(job->codec_options->Count, 2);
    EXPECT_STREQ(job->codec_options->Items[0].name, "mv4");
    EXPECT_STREQ(job->codec_options->Items[1].name, "scan_offset");
    DeleteJob(job);
}

}  // namespace
