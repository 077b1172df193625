// Encoders whose listed pixel formats they or the scaler cannot all take, and
// encoders that refuse a picture: the first get the nearest format they take
// (as the ffmpeg tool picks it), the second end the run with their own reason.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "engine/job/output_profiles.h"
#include "engine/output/output_setup.h"
#include "tests/engine/conversion_helpers.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace {

constexpr char kSource[] = "mpeg4_aac.mp4";  // 320x240 at 25/s, 2 s: 50 pictures

struct FormatCase {
    const char* profile;
    AVCodecID codec;
    const char* extension;
    AVPixelFormat format;  // the ffmpeg tool's choice for a yuv420p source (ljpeg: the tool fails)
};

std::ostream& operator<<(std::ostream& os, const FormatCase& c) { return os << avcodec_get_name(c.codec); }

class EncoderFormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(EncoderFormatTest, TheEncoderGetsTheNearestFormatItTakesAndEveryPictureReadsBack)
{
    const FormatCase& c = GetParam();
    ScratchDir dir;
    ConvertJob* job = JobWithProfile(MediaPath(kSource), c.profile);
    ASSERT_NE(job, nullptr);
    job->video_codec_id = c.codec;
    const std::string output = dir.File(std::string("out.") + c.extension);
    JobCopyText(job->output_filename, output.c_str());
    ASSERT_EQ(RunJob(job), 0) << GetRunFailureText(job);
    DeleteJob(job);

    int format = AV_PIX_FMT_NONE;
    const int pictures = DecodeAll(output, AVMEDIA_TYPE_VIDEO, [&](const AVFrame* frame) { format = frame->format; });
    EXPECT_EQ(pictures, 50);
    EXPECT_EQ(format, c.format) << av_get_pix_fmt_name(static_cast<AVPixelFormat>(format));
}

const FormatCase kFormatCases[] = {
    // zmbv lists pal8 first, which the scaler cannot make.
    {"AVI - Audio-Video Interleaved", AV_CODEC_ID_ZMBV, "avi", AV_PIX_FMT_BGR0},
    // The JPEG encoders list limited-range YUV they refuse at normal compliance.
    {"AVI - Audio-Video Interleaved", AV_CODEC_ID_MJPEG, "avi", AV_PIX_FMT_YUVJ420P},
    {"MOV - QuickTime", AV_CODEC_ID_MJPEG, "mov", AV_PIX_FMT_YUVJ420P},
    {"AVI - Audio-Video Interleaved", AV_CODEC_ID_LJPEG, "avi", AV_PIX_FMT_YUVJ420P},
};

INSTANTIATE_TEST_SUITE_P(Encoders, EncoderFormatTest, testing::ValuesIn(kFormatCases));

TEST(EncoderRefusalTest, AnEncoderRefusingAPictureEndsTheRunWithItsOwnReason)
{
    // A minimum rate far above what a small picture needs: the MPEG-1
    // encoder refuses the stuffing the rate would take ("stuffing too large").
    ScratchDir dir;
    ConvertJob* job = JobWithProfile(MediaPath(kSource), "MPEG-1 Video Format");
    ASSERT_NE(job, nullptr);
    job->video_bit_rate = job->rc_max_rate = job->rc_min_rate = 200000000;
    job->rc_buffer_size = 20000000;
    const std::string output = dir.File("refused.mpg");
    JobCopyText(job->output_filename, output.c_str());
    EXPECT_EQ(RunJob(job), kResultEncodeFailed);
    const std::string text = GetRunFailureText(job);
    EXPECT_NE(text.find("The encoder failed while encoding the output."), std::string::npos) << text;
    EXPECT_NE(text.find("the mpeg1video encoder: "), std::string::npos) << text;
    DeleteJob(job);
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path())) << "a failed run leaves no file";
}

}  // namespace
