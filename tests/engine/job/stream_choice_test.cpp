// Choosing another stream of an opened source (the stream popup's entry, and
// kivo-bench --choose-stream): the job takes that stream's picture shape and
// sound as opening the source gave it the first stream's, and what a profile,
// a target or the user set stays.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

#include "engine/job/disc_targets.h"
#include "engine/job/job_setters.h"
#include "engine/job/output_profiles.h"
#include "engine/source/source_open.h"
#include "tests/engine/conversion_helpers.h"

namespace {

// 640x360 16:9, then 320x240 4:3; stereo 48000 Hz, then mono 16000 Hz.
constexpr char kSource[] = "two_pictures.mkv";
constexpr int kSecondPicture = 1;
constexpr int kSecondTrack = 3;

struct Shape {
    int width = 0, height = 0;
    AVRational sar{0, 1};
    int sample_rate = 0, channels = 0;
};

Shape ShapeOf(const std::string& path)
{
    Shape shape;
    AVFormatContext* ic = nullptr;
    if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) < 0) return shape;
    avformat_find_stream_info(ic, nullptr);
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        AVStream* st = ic->streams[i];
        const AVCodecParameters* par = st->codecpar;
        if (par->codec_type == AVMEDIA_TYPE_VIDEO && shape.width == 0) {
            shape.width = par->width;
            shape.height = par->height;
            shape.sar = av_guess_sample_aspect_ratio(ic, st, nullptr);
        } else if (par->codec_type == AVMEDIA_TYPE_AUDIO && shape.sample_rate == 0) {
            shape.sample_rate = par->sample_rate;
            shape.channels = par->ch_layout.nb_channels;
        }
    }
    avformat_close_input(&ic);
    return shape;
}

struct ProfileCase {
    const char* profile;
    const char* reference;  // the tool's conversion of the same streams at the profile's settings
    const char* extension;
};

std::ostream& operator<<(std::ostream& os, const ProfileCase& c) { return os << c.profile; }

class ChosenStreamConversionTest : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(ChosenStreamConversionTest, ThePictureKeepsItsOwnShapeAndTheSoundIsTheChosenTrack)
{
    const ProfileCase& c = GetParam();
    ScratchDir dir;
    ConvertJob* job = JobWithProfile(MediaPath(kSource), c.profile);
    ASSERT_NE(job, nullptr);
    const std::string output = dir.File(std::string("out.") + c.extension);
    JobCopyText(job->output_filename, output.c_str());
    ASSERT_TRUE(ChooseSourceStream(job, kSecondPicture));
    ASSERT_TRUE(ChooseSourceStream(job, kSecondTrack));
    EXPECT_EQ(job->video_stream_choice, kSecondPicture + 1);
    EXPECT_EQ(job->audio_stream_choice, kSecondTrack + 1);
    ASSERT_EQ(RunJob(job), 0);
    DeleteJob(job);

    const Shape ours = ShapeOf(output);
    const Shape tool = ShapeOf(MediaPath(c.reference));
    ASSERT_GT(tool.width, 0);
    EXPECT_EQ(ours.width, tool.width);
    EXPECT_EQ(ours.height, tool.height);
    // The display aspect is the source picture's 4:3.
    EXPECT_EQ(av_cmp_q(ours.sar, tool.sar), 0) << ours.sar.num << ":" << ours.sar.den << " against the tool's "
                                               << tool.sar.num << ":" << tool.sar.den;
    EXPECT_NEAR(av_q2d(ours.sar) * ours.width / ours.height, 4.0 / 3.0, 0.01);
    EXPECT_EQ(ours.sample_rate, tool.sample_rate);
    EXPECT_EQ(ours.channels, 1);
    EXPECT_EQ(ours.channels, tool.channels);
}

const ProfileCase kProfileCases[] = {
    {"MPEG-1 Video Format", "two_pictures.ref.mpg", "mpg"},  // size, aspect and channels of the source
    {"iPod MPEG-4 Movie", "two_pictures.ref.mp4", "mp4"},    // the profile's size; aspect and sound of the source
    {"DVD Video Format", "two_pictures.ref.vob", "vob"},     // the profile's size and rate: SAR 8:9 like -target ntsc-dvd
};

INSTANTIATE_TEST_SUITE_P(Profiles, ChosenStreamConversionTest, testing::ValuesIn(kProfileCases));

TEST(ChooseSourceStreamTest, CopiesTheStreamsPropertiesButKeepsWhatWasSet)
{
    ConvertJob* job = OpenSourceAsJob(nullptr, MediaPath(kSource).c_str());
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->frame_width, 640);
    EXPECT_NEAR(job->frame_aspect_ratio, 16.0 / 9.0, 1e-3);

    // Nothing set: everything comes from the chosen stream.
    ASSERT_TRUE(ChooseSourceStream(job, kSecondPicture));
    EXPECT_EQ(job->frame_width, 320);
    EXPECT_EQ(job->frame_height, 240);
    EXPECT_NEAR(job->frame_aspect_ratio, 4.0 / 3.0, 1e-3);
    EXPECT_EQ(job->audio_channels, 2);  // the sound stays the first track's
    EXPECT_EQ(job->audio_sample_rate, 48000);

    // Back to the first picture, with a size and a rate the user typed and
    // a sound rate a target gave: those stay, the rest follows the stream.
    SetFrameSize(job, "400x300");
    SetFrameRate(job, "15");
    ApplyTarget(job, "ntsc-vcd");  // 352x240 at 30000/1001, 44100 Hz
    ASSERT_TRUE(ChooseSourceStream(job, 0));
    EXPECT_EQ(job->frame_width, 352);
    EXPECT_EQ(job->frame_height, 240);
    EXPECT_EQ(job->frame_rate, 30000);
    EXPECT_EQ(job->frame_rate_base, 1001);
    EXPECT_NEAR(job->frame_aspect_ratio, 16.0 / 9.0, 1e-3);
    ASSERT_TRUE(ChooseSourceStream(job, kSecondTrack));
    EXPECT_EQ(job->audio_sample_rate, 44100);
    EXPECT_EQ(job->audio_channels, 1);
    EXPECT_EQ(job->video_stream_choice, 1);
    EXPECT_EQ(job->audio_stream_choice, kSecondTrack + 1);

    // No such stream: nothing changes.
    EXPECT_FALSE(ChooseSourceStream(job, 4));
    EXPECT_FALSE(ChooseSourceStream(job, -1));
    EXPECT_EQ(job->video_stream_choice, 1);
    EXPECT_EQ(job->audio_stream_choice, kSecondTrack + 1);
    DeleteJob(job);

    ConvertJob* empty = NewJob();
    EXPECT_FALSE(ChooseSourceStream(empty, 0));
    DeleteJob(empty);
}

}  // namespace
