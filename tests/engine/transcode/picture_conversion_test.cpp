// Pictures of everyday sources convert as the ffmpeg tool converts them:
// steady motion at a changed rate, phone clips upright, a container's display
// aspect, the film's own stream beside a cover track, odd crop bands. The
// references are the tool's conversions, made with the fixtures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/source/source.h"
#include "engine/source/source_open.h"
#include "tests/engine/conversion_helpers.h"

extern "C" {
#include <libavutil/display.h>
}

namespace {

// Which ramp picture (brightness 16 + n) fills each output picture.
std::vector<int> RampPictures(const std::string& path)
{
    std::vector<int> numbers;
    DecodeAll(path, AVMEDIA_TYPE_VIDEO, [&](const AVFrame* f) {
        numbers.push_back(f->data[0][(f->height / 2) * f->linesize[0] + f->width / 2] - 16);
    });
    return numbers;
}

// The luma and chroma planes (or only the luma) of every 4:2:0 picture, row
// by row without padding.
std::vector<uint8_t> Planes(const std::string& path, int planes = 3)
{
    std::vector<uint8_t> bytes;
    DecodeAll(path, AVMEDIA_TYPE_VIDEO, [&](const AVFrame* f) {
        for (int p = 0; p < planes; ++p) {
            const int w = p ? (f->width + 1) / 2 : f->width, h = p ? (f->height + 1) / 2 : f->height;
            for (int y = 0; y < h; ++y)
                bytes.insert(bytes.end(), f->data[p] + y * f->linesize[p], f->data[p] + y * f->linesize[p] + w);
        }
    });
    return bytes;
}

// Steps between the source pictures of consecutive output pictures.
std::vector<int> Steps(const std::vector<int>& numbers)
{
    std::vector<int> steps;
    for (size_t i = 1; i < numbers.size(); ++i) steps.push_back(numbers[i] - numbers[i - 1]);
    return steps;
}

int CountOf(const std::vector<int>& values, int value)
{
    return static_cast<int>(std::count(values.begin(), values.end(), value));
}

class PictureConversionTest : public ::testing::Test {
protected:
    ConvertJob* Job(const char* source, const char* output)
    {
        DeleteJob(job_);
        job_ = JobFor(MediaPath(source), dir_.File(output));
        return job_;
    }
    // A lossless copy of the pictures at the given rate.
    ConvertJob* LosslessJob(const char* source, int rate, int rate_base = 1)
    {
        ConvertJob* job = Job(source, "out.mkv");
        if (!job) return nullptr;
        job->video_codec_id = AV_CODEC_ID_FFV1;
        job->audio_codec_id = AV_CODEC_ID_PCM_S16LE;
        job->frame_rate = rate;
        job->frame_rate_base = rate_base;
        return job;
    }
    std::string Out() const { return dir_.File("out.mkv"); }
    void TearDown() override { DeleteJob(job_); }
    ScratchDir dir_;
    ConvertJob* job_ = nullptr;
};

// 50 pictures a second into 25: every second picture, as the tool keeps them.
TEST_F(PictureConversionTest, HalfTheRateKeepsEverySecondPicture)
{
    ConvertJob* job = LosslessJob("ramp_50p.mkv", 25);
    ASSERT_NE(job, nullptr);
    ASSERT_EQ(RunJob(job), 0);
    const std::vector<int> ours = RampPictures(Out());
    const std::vector<int> tool = RampPictures(MediaPath("ramp_50p.ref.mkv"));
    ASSERT_GT(tool.size(), 90u);
    EXPECT_NEAR(static_cast<double>(ours.size()), static_cast<double>(tool.size()), 1);
    ASSERT_FALSE(ours.empty());
    EXPECT_EQ(ours.front(), 0);
    const std::vector<int> steps = Steps(ours);
    EXPECT_EQ(CountOf(steps, 0), 0) << "repeated pictures";
    EXPECT_EQ(CountOf(steps, 3), 0) << "two pictures skipped in a row";
    // The tool steps by 1 only while it settles at the start, then by 2.
    EXPECT_LE(static_cast<int>(steps.size()) - CountOf(steps, 2), CountOf(Steps(tool), 1));
}

// Pictures half a slot off the output's clock (20 ms after the sound, or a
// start offset of 3.3 s on 25 fps) fill one slot each; only the first
// picture also fills the slot before it. The same pictures as the tool's.
TEST_F(PictureConversionTest, PicturesHalfASlotOffKeepAStepOfOne)
{
    struct Case {
        const char* source;
        int64_t start_offset;
        const char* reference;
    };
    for (const Case& c : {Case{"ramp_late_20ms.mkv", 0, "ramp_late_20ms.ref.mkv"},
                          Case{"ramp_25.mkv", 3300000, "ramp_25_from_3.3s.ref.mkv"}}) {
        SCOPED_TRACE(c.source);
        ConvertJob* job = LosslessJob(c.source, 25);
        ASSERT_NE(job, nullptr);
        job->start_offset = c.start_offset;
        ASSERT_EQ(RunJob(job), 0);
        const std::vector<int> ours = RampPictures(Out());
        const std::vector<int> steps = Steps(ours);
        EXPECT_EQ(CountOf(steps, 0), 1) << "repeated pictures";
        EXPECT_EQ(CountOf(steps, 1), static_cast<int>(steps.size()) - 1) << "skipped pictures";
        EXPECT_EQ(ours, RampPictures(MediaPath(c.reference)));
    }
}

// One picture per 20 s from a 6 s film: its first picture stays, as in the
// tool's output, and the run succeeds with a picture in the file.
TEST_F(PictureConversionTest, RateBelowOnePicturePerFileKeepsTheFirstPicture)
{
    ConvertJob* job = LosslessJob("ramp_25.mkv", 1, 20);
    ASSERT_NE(job, nullptr);
    ASSERT_EQ(RunJob(job), 0);
    const std::vector<int> ours = RampPictures(Out());
    const std::vector<int> tool = RampPictures(MediaPath("ramp_25_at_0.05.ref.mkv"));
    ASSERT_FALSE(ours.empty());
    ASSERT_FALSE(tool.empty());
    EXPECT_EQ(ours.front(), tool.front());
    EXPECT_NEAR(static_cast<double>(ours.size()), static_cast<double>(tool.size()), 1);
}

// A start offset past the last picture leaves the video output empty: not a
// success, although the sound was written.
TEST_F(PictureConversionTest, VideoOutputWithoutAPictureIsAFailure)
{
    ConvertJob* job = Job("short_video.mkv", "out.avi");
    ASSERT_NE(job, nullptr);
    job->video_codec_id = AV_CODEC_ID_MPEG4;
    job->audio_codec_id = AV_CODEC_ID_PCM_S16LE;
    job->start_offset = 2000000;
    EXPECT_EQ(RunJob(job), kResultNothingWritten);
}

// Phone clips whose display matrix turns them: the job sees the upright size,
// the output holds the same upright pictures as the tool's, and a stream copy
// keeps the matrix.
TEST_F(PictureConversionTest, TurnedClipsComeOutUpright)
{
    struct Case {
        const char* name;
        bool quarter;
        int planes;  // compared with the tool's: chroma that is not 4:2:0 is converted
    };
    for (const Case& c : {Case{"rotate_90", true, 3}, Case{"rotate_180", false, 3}, Case{"rotate_270", true, 3},
                          Case{"rotate_90_422", true, 1}}) {
        const std::string name = c.name;
        SCOPED_TRACE(name);
        ConvertJob* job = Job((name + ".mp4").c_str(), "out.mkv");
        ASSERT_NE(job, nullptr);
        const bool quarter = c.quarter;
        EXPECT_EQ(job->frame_width, quarter ? 36 : 64);
        EXPECT_EQ(job->frame_height, quarter ? 64 : 36);
        EXPECT_NEAR(job->frame_aspect_ratio, quarter ? 36.0 / 64 : 64.0 / 36, 0.001);
        job->video_codec_id = AV_CODEC_ID_FFV1;
        ASSERT_EQ(RunJob(job), 0);
        const std::vector<uint8_t> tool = Planes(MediaPath(name + ".ref.mkv"), c.planes);
        ASSERT_FALSE(tool.empty());
        EXPECT_TRUE(Planes(Out(), c.planes) == tool) << "pictures differ from the tool's";

        const int source_turn = SourceRotation(job->input_files[0]->ic->streams[0]);
        EXPECT_NE(source_turn, 0);
        job = Job((name + ".mp4").c_str(), "copy.mp4");
        ASSERT_NE(job, nullptr);
        job->video_stream_copy = 1;
        ASSERT_EQ(RunJob(job), 0);
        AVFormatContext* ic = nullptr;
        ASSERT_EQ(avformat_open_input(&ic, dir_.File("copy.mp4").c_str(), nullptr, nullptr), 0);
        ASSERT_GE(ic->nb_streams, 1u);
        EXPECT_EQ(SourceRotation(ic->streams[0]), source_turn);
        avformat_close_input(&ic);
    }
}

// A 4:3 picture that the container marks 16:9 keeps 16:9, as in the tool's
// conversion.
TEST_F(PictureConversionTest, ContainerDisplayAspectIsKept)
{
    for (const char* ext : {"mkv", "mp4"}) {
        SCOPED_TRACE(ext);
        ConvertJob* job = Job((std::string("shown_16_9.") + ext).c_str(), "out.avi");
        ASSERT_NE(job, nullptr);
        EXPECT_NEAR(job->frame_aspect_ratio, 16.0 / 9, 0.001);
        job->video_codec_id = AV_CODEC_ID_MPEG4;
        ASSERT_EQ(RunJob(job), 0);
        AVRational ours{0, 1}, tool{0, 1};
        for (auto [path, sar] : {std::pair{dir_.File("out.avi"), &ours},
                                 std::pair{MediaPath(std::string("shown_16_9_") + ext + ".ref.avi"), &tool}}) {
            AVFormatContext* ic = nullptr;
            ASSERT_EQ(avformat_open_input(&ic, path.c_str(), nullptr, nullptr), 0);
            avformat_find_stream_info(ic, nullptr);
            *sar = av_guess_sample_aspect_ratio(ic, ic->streams[0], nullptr);
            avformat_close_input(&ic);
        }
        EXPECT_EQ(av_cmp_q(tool, AVRational{4, 3}), 0);
        EXPECT_EQ(av_cmp_q(ours, tool), 0) << ours.num << ":" << ours.den;
    }
}

// The cover picture in a second video track sets neither the film's size nor
// its rate: 4 s at 25 fps stay 100 pictures of 160x120.
TEST_F(PictureConversionTest, CoverTrackDoesNotSetThePictureProperties)
{
    ConvertJob* job = Job("film_with_cover_track.mp4", "out.avi");
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->video_stream_choice, 1);
    EXPECT_EQ(job->frame_width, 160);
    EXPECT_EQ(job->frame_height, 120);
    EXPECT_EQ(job->frame_rate * 1.0 / job->frame_rate_base, 25.0);
    EXPECT_NEAR(job->frame_aspect_ratio, 4.0 / 3, 0.001);
    job->video_codec_id = AV_CODEC_ID_MPEG4;
    job->audio_codec_id = AV_CODEC_ID_PCM_S16LE;
    ASSERT_EQ(RunJob(job), 0);
    MediaInfo info;
    ReadMedia(dir_.File("out.avi"), &info);
    const StreamInfo* video = info.First(AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->width, 160);
    EXPECT_EQ(video->height, 120);
    EXPECT_EQ(av_cmp_q(video->frame_rate, AVRational{25, 1}), 0);
    EXPECT_NEAR(video->packets, 100, 1);
}

// Odd crop bands are rounded as the tool's crop rounds them: the picture
// starts at an even column and row and keeps the asked size.
TEST_F(PictureConversionTest, OddCropBandsAreRoundedLikeTheTool)
{
    ConvertJob* job = Job("marked_64x36.mp4", "out.mkv");
    ASSERT_NE(job, nullptr);
    job->video_codec_id = AV_CODEC_ID_FFV1;
    job->crop_left = 3;
    job->crop_top = 1;
    job->crop_right = 3;
    job->crop_bottom = 1;
    job->frame_width = 58;
    job->frame_height = 34;
    ASSERT_EQ(RunJob(job), 0);
    const std::vector<uint8_t> tool = Planes(MediaPath("marked_odd_crop.ref.mkv"));
    ASSERT_FALSE(tool.empty());
    EXPECT_TRUE(Planes(Out()) == tool) << "pictures differ from the tool's";
}

}  // namespace
