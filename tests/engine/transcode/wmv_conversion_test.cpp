// Converting the real Windows Media samples end to end: the job reads its
// source through the "wmv" input and our synchronous reader, the output is
// checked against FFmpeg's own decoding of the same file.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "engine/job/output_profiles.h"
#include "engine/source/wmv_input.h"
#include "tests/engine/conversion_helpers.h"

namespace {

// A picture as 8-bit luma of a chosen size.
struct Luma {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
};

Luma ToLuma(const AVFrame* frame, int width, int height)
{
    Luma out;
    out.width = width;
    out.height = height;
    out.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    // A failed context is passed to sws_freeContext too, which accepts null; in that case the
    // picture stays all zero, because resize fills new pixels with 0.
    SwsContext* sws = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), width,
                                     height, AV_PIX_FMT_GRAY8, SWS_BICUBIC, nullptr, nullptr, nullptr);
    uint8_t* dst[4] = {out.pixels.data(), nullptr, nullptr, nullptr};
    // GRAY8 has a single plane, so only the first pointer and stride are used, with a stride of
    // exactly width bytes per row.
    int dst_stride[4] = {width, 0, 0, 0};
    if (sws) sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, dst_stride);
    sws_freeContext(sws);
    return out;
}

// The picture of path's first video stream that is showing at `seconds`
// (the last one starting at or before it), decoded by FFmpeg alone and
// brought to width x height.
Luma PictureAt(const std::string& path, double seconds, int width, int height)
{
    Luma found;
    bool done = false;
    AVFormatContext* ic = nullptr;
    if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) < 0) return found;
    avformat_find_stream_info(ic, nullptr);
    const int index = av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) {
        avformat_close_input(&ic);
        return found;
    }
    const AVStream* st = ic->streams[index];
    // Timestamps are measured from the stream's own start, so 0 s means the first picture even
    // when the container starts later.
    const int64_t start = st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time;
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    AVCodecContext* dec = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(dec, st->codecpar);
    avcodec_open2(dec, codec, nullptr);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // Drains every frame the decoder has ready. Each frame at or before the target replaces the
    // one found so far, and the first later frame ends the search. For a target of 10.0 s and
    // frames at 9.96, 10.0 and 10.04, the 10.0 frame is kept and 10.04 stops the loop. A first
    // frame later than the target is still kept, so the result is empty only when nothing decodes.
    auto take = [&] {
        while (!done && avcodec_receive_frame(dec, frame) >= 0) {
            const int64_t ts = frame->best_effort_timestamp;
            // A frame without any timestamp counts as 0 s, so it can only be kept, never end the
            // search.
            const double t = ts == AV_NOPTS_VALUE ? 0.0 : static_cast<double>(ts - start) * av_q2d(st->time_base);
            // Half a millisecond of slack for timestamps rounded to the container's unit.
            if (t > seconds + 0.0005 && !found.pixels.empty()) done = true;
            else found = ToLuma(frame, width, height);
            av_frame_unref(frame);
        }
    };
    while (!done && av_read_frame(ic, pkt) >= 0) {
        if (pkt->stream_index == index && avcodec_send_packet(dec, pkt) >= 0) take();
        av_packet_unref(pkt);
    }
    // The end of the file was reached before a later frame. Sending null flushes the decoder so
    // that frames still held back for reordering are also considered.
    if (!done) {
        avcodec_send_packet(dec, nullptr);
        take();
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    avformat_close_input(&ic);
    return found;
}

// Peak signal-to-noise ratio of two luma pictures, in dB. Empty or differently sized pictures give
// 0, which fails any threshold. Identical pictures give 99 instead of infinity. An MSE of 65 gives
// about 30 dB, the bound the test uses.
double Psnr(const Luma& a, const Luma& b)
{
    if (a.pixels.empty() || a.pixels.size() != b.pixels.size()) return 0;
    double squared = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        const int d = a.pixels[i] - b.pixels[i];
        squared += d * d;
    }
    const double mse = squared / static_cast<double>(a.pixels.size());
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The container's play length in seconds, as a player would see it.
double ContainerSeconds(const std::string& path)
{
    AVFormatContext* ic = nullptr;
    if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) < 0) return -1;
    avformat_find_stream_info(ic, nullptr);
    // Both failure and an unknown duration give -1. ic->duration is in AV_TIME_BASE units
    // (microseconds).
    const double seconds = ic->duration == AV_NOPTS_VALUE ? -1 : static_cast<double>(ic->duration) / AV_TIME_BASE;
    avformat_close_input(&ic);
    return seconds;
}

// One conversion of a shared sample. The name labels the test and is also its printed form.
struct WmvConvertCase {
    const char* name;
    const char* file;
    int width, height;      // output picture; 0: the source's
    double start;           // start offset, seconds
    double sound_ends;      // where the source's sound ends (seconds); 0: no sound
};
std::ostream& operator<<(std::ostream& os, const WmvConvertCase& c) { return os << c.name; }

const WmvConvertCase kWmvConvertCases[] = {
    // Pictures at a variable rate over 30 s, sound only up to 19.7 s.
    {"wmv3 wma2 whole", kWmv3Sample, 0, 0, 0.0, 19.69},
    {"wmv3 wma2 from 10 s", kWmv3Sample, 0, 0, 10.0, 19.69},
    {"vc1 advanced scaled down", kVc1Sample, 320, 180, 0.0, 0},
};

class WmvConversionTest : public ::testing::TestWithParam<WmvConvertCase> {
protected:
    void SetUp() override { RegisterWmvInputFormat(); }
    ScratchDir dir_;
};

TEST_P(WmvConversionTest, ConvertsToMpeg4AndAacFromTheRequestedStart)
{
    const WmvConvertCase& c = GetParam();
    const std::string source = SharedMediaPath(c.file);
    const std::string output = dir_.File("out.mp4");
    ConvertJob* job = JobFor(source, output);
    ASSERT_NE(job, nullptr);
    // Proves the job reads its source through the "wmv" input registered in SetUp, not through
    // another demuxer.
    ASSERT_EQ(job->input_files[0]->own, &wmv_iformat);
    // The demuxer's length of the whole source, taken before start_offset trims it. The duration
    // checks below expect it minus the start, e.g. 30 - 10 = 20 s.
    const double source_seconds = static_cast<double>(job->input_files[0]->ic->duration) / AV_TIME_BASE;
    const int width = c.width ? c.width : job->frame_width;
    const int height = c.height ? c.height : job->frame_height;
    job->frame_width = width;
    job->frame_height = height;
    job->video_codec_id = AV_CODEC_ID_MPEG4;
    job->audio_codec_id = AV_CODEC_ID_AAC;
    // Seconds become AV_TIME_BASE units: 10.0 becomes 10,000,000.
    job->start_offset = static_cast<int64_t>(c.start * AV_TIME_BASE);
    ASSERT_EQ(RunJob(job), 0) << GetErrorText(job->result_code);
    // The job is deleted before its output is read back, so nothing of it is still held open while
    // the file is inspected.
    DeleteJob(job);

    MediaInfo info;
    ReadMedia(output, &info);
    ASSERT_TRUE(info.opened);
    const StreamInfo* v = info.First(AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->codec, "mpeg4");
    EXPECT_EQ(v->width, width);
    EXPECT_EQ(v->height, height);
    EXPECT_TRUE(v->monotonic_dts);
    EXPECT_NEAR(ContainerSeconds(output), source_seconds - c.start, 0.1);
    EXPECT_NEAR(v->duration, source_seconds - c.start, 0.1);

    const StreamInfo* a = info.First(AVMEDIA_TYPE_AUDIO);
    if (c.sound_ends > 0) {
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->codec, "aac");
        EXPECT_EQ(a->sample_rate, 44100);
        EXPECT_EQ(a->channels, 2);
        EXPECT_TRUE(a->monotonic_dts);
        int64_t samples = 0;
        DecodeAll(output, AVMEDIA_TYPE_AUDIO, [&](const AVFrame* f) { samples += f->nb_samples; });
        // The sound from the start on, give or take encoder priming and a block.
        EXPECT_NEAR(static_cast<double>(samples) / 44100, c.sound_ends - c.start, 0.1);
    } else {
        EXPECT_EQ(a, nullptr);
    }

    // Both pictures are scaled to the same width and height, so Psnr compares equal sizes. The
    // output's first picture must match the source's picture at the requested start.
    const Luma first = PictureAt(output, 0.0, width, height);
    const Luma expected = PictureAt(source, c.start, width, height);
    // An empty reference would make the comparison meaningless, so the test stops here instead.
    ASSERT_FALSE(expected.pixels.empty());
    EXPECT_GT(Psnr(first, expected), 30.0);
}

INSTANTIATE_TEST_SUITE_P(Samples, WmvConversionTest, ::testing::ValuesIn(kWmvConvertCases),
                         [](const auto& param_info) {
                             // Test names may only hold letters, digits and underscores, so "wmv3
                             // wma2 from 10 s" becomes "wmv3_wma2_from_10_s".
                             std::string n = param_info.param.name;
                             for (char& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

struct PictureShape {
    int width = 0, height = 0;
    AVRational sar{0, 1};  // as a player takes it (stream, else codec)
};

// The frame size and sample aspect ratio of the best video stream. The zero defaults are kept when
// the file does not open or has no video.
PictureShape ShapeOf(const std::string& path)
{
    PictureShape shape;
    AVFormatContext* ic = nullptr;
    if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) < 0) return shape;
    avformat_find_stream_info(ic, nullptr);
    const int index = av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index >= 0) {
        AVStream* st = ic->streams[index];
        shape.width = st->codecpar->width;
        shape.height = st->codecpar->height;
        shape.sar = av_guess_sample_aspect_ratio(ic, st, nullptr);
    }
    avformat_close_input(&ic);
    return shape;
}

// A source to convert through the iPod profile, paired with the ffmpeg tool's reference conversion
// of it.
struct ShapeCase {
    const char* name;
    std::string source;
    const char* reference;  // the ffmpeg tool's conversion at the iPod profile's settings
};
std::ostream& operator<<(std::ostream& os, const ShapeCase& c) { return os << c.name; }

class WmvShapeTest : public ::testing::TestWithParam<ShapeCase> {
protected:
    void SetUp() override { RegisterWmvInputFormat(); }
    ScratchDir dir_;
};

// A 16:9 film read through the "wmv" input keeps its shape in the iPod
// profile's 320x240 pictures (wider pixels, as the tool writes them), and the
// job shows its aspect.
TEST_P(WmvShapeTest, SixteenNineFilmKeepsItsShapeInTheIpodProfile)
{
    // Each case's source is opened by path, so "wmv3_marked_16_9" covers a marked aspect and
    // "vc1_square_pixels" a 16:9 picture with square pixels.
    const ShapeCase& c = GetParam();
    ConvertJob* job = JobFor(c.source, "unused");
    ASSERT_NE(job, nullptr);
    ASSERT_EQ(job->input_files[0]->own, &wmv_iformat);
    // The aspect is checked on the freshly opened job, before the profile changes its settings.
    EXPECT_NEAR(job->frame_aspect_ratio, 16.0 / 9, 0.01);
    ApplyProfileToJob(dir_.Path().c_str(), FindProfileByName("iPod MPEG-4 Movie"), job);
    // The output name is read after ApplyProfileToJob, which places the output under the scratch
    // folder.
    const std::string output = job->output_filename;
    ASSERT_EQ(RunJob(job), 0) << GetErrorText(job->result_code);
    DeleteJob(job);

    const std::string reference = MediaPath(c.reference);
    const PictureShape ours = ShapeOf(output);
    const PictureShape tool = ShapeOf(reference);
    EXPECT_EQ(tool.width, 320);
    EXPECT_EQ(tool.height, 240);
    EXPECT_EQ(ours.width, tool.width);
    EXPECT_EQ(ours.height, tool.height);
    // Numerator and denominator are compared separately, so an equal ratio written in another
    // reduced form also fails.
    EXPECT_EQ(ours.sar.num, tool.sar.num);
    EXPECT_EQ(ours.sar.den, tool.sar.den);

    MediaInfo ours_info, tool_info;
    ReadMedia(output, &ours_info);
    ReadMedia(reference, &tool_info);
    for (const AVMediaType type : {AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO}) {
        const StreamInfo* theirs = tool_info.First(type);
        const StreamInfo* mine = ours_info.First(type);
        // Both files must have the stream type or both lack it. Durations are then compared within
        // 0.3 s for each type.
        ASSERT_EQ(mine != nullptr, theirs != nullptr) << av_get_media_type_string(type);
        if (theirs) {
            EXPECT_NEAR(mine->duration, theirs->duration, 0.3) << av_get_media_type_string(type);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Films, WmvShapeTest,
                         ::testing::Values(ShapeCase{"wmv3_marked_16_9", MediaPath("wmv3_16_9.wmv"), "wmv3_16_9.ref.mp4"},
                                           ShapeCase{"vc1_square_pixels", SharedMediaPath(kVc1Sample),
                                                     "vc1_advanced.ref.mp4"}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
