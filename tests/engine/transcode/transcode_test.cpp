/*
 * Tests the transcoding engine end to end. Most tests build a ConvertJob for a source media file,
 * change its fields, run it with RunJob, and then inspect the output. They read stream metadata
 * with ReadMedia and count or examine decoded pictures and samples with DecodeAll. One
 * parameterised table covers container and codec pairs, and another covers crop and pad checks.
 * The remaining tests cover single behaviours such as frame rate conversion, limits, stopping,
 * start offsets, volume, stream choice, two-pass statistics, progress text and deinterlacing. When
 * a test reruns the same job object, it first points output_filename at a new file with
 * JobCopyText.
 */
#include "engine/transcode/transcode.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
// GCC 12 reports a false -Wmaybe-uninitialized inside <regex> at -O2 with
// the sanitizers on.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop

#include "engine/transcode/progress.h"
#include "engine/transcode/transcode_internal.h"
#include "tests/engine/conversion_helpers.h"

namespace {

namespace fs = std::filesystem;

// One conversion to run and check: source and output names, encoders to force, an optional hook
// that edits the job, and the streams the output must contain. Expected codec names are compared
// against the codec strings that ReadMedia reports.
struct ConvertCase {
    const char* name;
    const char* source;
    const char* output;
    const char* vcodec;  // encoder name, nullptr = the format's default
    const char* acodec;
    // Runs after the encoder ids are set, so it can override any job field, including
    // output_format.
    std::function<void(ConvertJob*)> adjust;
    const char* video_codec;  // expected; nullptr = no video stream
    int width, height;
    const char* audio_codec;  // expected; nullptr = no audio stream
    int sample_rate, channels;
    // Compared with a tolerance of one, so a single extra or missing picture at either end still
    // passes.
    int frames;         // expected video pictures (within one)
    // For example, 50 pictures over 2.0 s is 25 per second, so one frame is 0.04 s; the video
    // check allows 0.041 and the audio check 0.08.
    double duration;    // seconds (within one frame or audio packet)
};

// Lets gtest print a case by its name in failure messages.
std::ostream& operator<<(std::ostream& os, const ConvertCase& c) { return os << c.name; }

const ConvertCase kConvertCases[] = {
    {"mp4 mpeg4 aac", "mpeg4_aac.mp4", "out.mp4", "mpeg4", "aac",
     [](ConvertJob* j) {
         // The avi row below has no hook and expects 320x240, so these fields scale the picture
         // down to 160x120.
         j->frame_width = 160;
         j->frame_height = 120;
     },
     "mpeg4", 160, 120, "aac", 44100, 2, 50, 2.0},
    {"avi mpeg4 mp3", "mpeg4_aac.mp4", "out.avi", "mpeg4", "libmp3lame", nullptr, "mpeg4", 320, 240, "mp3", 44100, 2,
     50, 2.0},
    {"vcd mpeg1 mp2", "mpeg4_aac.mp4", "out.mpg", "mpeg1video", "mp2",
     [](ConvertJob* j) {
         j->frame_width = 352;
         j->frame_height = 288;
         j->video_bit_rate = 1150000;
         j->audio_bit_rate = 224000;
         // Forces the vcd muxer instead of the one guessed from the .mpg extension.
         j->output_format = av_guess_format("vcd", nullptr, nullptr);
     },
     "mpeg1video", 352, 288, "mp2", 44100, 2, 50, 2.0},
    {"3gp h263 amr", "mpeg4_aac.mp4", "out.3gp", "h263", "libopencore_amrnb",
     [](ConvertJob* j) {
         j->frame_width = 176;
         j->frame_height = 144;
         // AMR narrowband works only at 8000 Hz mono, and 12200 is its 12.2 kbit/s mode.
         j->audio_sample_rate = 8000;
         j->audio_channels = 1;
         j->audio_bit_rate = 12200;
     },
     "h263", 176, 144, "amr_nb", 8000, 1, 50, 2.0},
    {"wav from video source", "mpeg4_aac.mp4", "out.wav", nullptr, nullptr, nullptr, nullptr, 0, 0, "pcm_s16le", 44100,
     2, 0, 2.0},
    {"mp3 audio only", "mpeg4_aac.mp4", "out.mp3", nullptr, nullptr, [](ConvertJob* j) { j->audio_bit_rate = 128000; },
     nullptr, 0, 0, "mp3", 44100, 2, 0, 2.0},
    {"48k stereo to 22050 mono", "two_audio.mkv", "out.mkv", "mpeg4", "libvorbis",
     [](ConvertJob* j) {
         // Picks stream 3, which is the stereo stream, and then mixes it down to mono at 22050 Hz.
         j->audio_stream_choice = 3;
         j->audio_sample_rate = 22050;
         j->audio_channels = 1;
     },
     "mpeg4", 160, 120, "vorbis", 22050, 1, 25, 1.0},
    {"wmv2 wma2 source", "wmv2_wma2.wmv", "out.mp4", "mpeg4", "aac", nullptr, "mpeg4", 160, 120, "aac", 44100, 1, 25,
     1.0},
    {"stream copy", "mpeg4_aac.mp4", "out.mkv", nullptr, nullptr,
     [](ConvertJob* j) {
         // With both streams copied, no encoder is set, so the expected codecs and the 320x240
         // size are the source's own.
         j->video_stream_copy = 1;
         j->audio_stream_copy = 1;
     },
     "mpeg4", 320, 240, "aac", 44100, 2, 50, 2.0},
    {"ac3 5.1 downmixed to stereo", "surround.ac3", "out.wav", nullptr, nullptr, [](ConvertJob* j) { j->audio_channels = 2; },
     nullptr, 0, 0, "pcm_s16le", 48000, 2, 0, 0.5},
};

// gtest builds a fresh fixture for each case, so every case writes into its own ScratchDir.
class ConvertTest : public ::testing::TestWithParam<ConvertCase> {
protected:
    ScratchDir dir_;
};

TEST_P(ConvertTest, OutputHasTheRequestedStreams)
{
    const ConvertCase& c = GetParam();
    // The ASSERT stops the test before a null job is dereferenced.
    ConvertJob* job = JobFor(MediaPath(c.source), dir_.File(c.output));
    ASSERT_NE(job, nullptr);
    // Encoders are set before the hook runs, so a hook that changes codec-related fields sees the
    // forced encoders.
    if (c.vcodec) job->video_codec_id = EncoderId(c.vcodec);
    if (c.acodec) job->audio_codec_id = EncoderId(c.acodec);
    if (c.adjust) c.adjust(job);
    // On failure, the message shows the text for the job's result code.
    ASSERT_EQ(RunJob(job), 0) << GetErrorText(job->result_code);
    DeleteJob(job);

    MediaInfo info;
    ReadMedia(dir_.File(c.output), &info);
    ASSERT_TRUE(info.opened);
    // The output must hold exactly the expected streams. For example, "mp3 audio only" expects 0 +
    // 1 = 1, so the source's video must be dropped.
    EXPECT_EQ(info.streams.size(), static_cast<size_t>((c.video_codec ? 1 : 0) + (c.audio_codec ? 1 : 0)));
    if (c.video_codec) {
        const StreamInfo* v = info.First(AVMEDIA_TYPE_VIDEO);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->codec, c.video_codec);
        EXPECT_EQ(v->width, c.width);
        EXPECT_EQ(v->height, c.height);
        // Decode timestamps must never go backwards in the written stream.
        EXPECT_TRUE(v->monotonic_dts);
        // The callback ignores each frame; only the count that DecodeAll returns is used.
        const int pictures = DecodeAll(dir_.File(c.output), AVMEDIA_TYPE_VIDEO, [](const AVFrame*) {});
        EXPECT_NEAR(pictures, c.frames, 1);
        // The duration is checked only when the container reports a positive one.
        if (v->duration > 0) {
            EXPECT_NEAR(v->duration, c.duration, 0.041);
        }
    }
    if (c.audio_codec) {
        const StreamInfo* a = info.First(AVMEDIA_TYPE_AUDIO);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->codec, c.audio_codec);
        EXPECT_EQ(a->sample_rate, c.sample_rate);
        EXPECT_EQ(a->channels, c.channels);
        EXPECT_TRUE(a->monotonic_dts);
        int64_t samples = 0;
        // Adds up nb_samples over every decoded frame. For example, 88200 samples at 44100 Hz
        // gives 2.0 s.
        DecodeAll(dir_.File(c.output), AVMEDIA_TYPE_AUDIO, [&](const AVFrame* f) { samples += f->nb_samples; });
        // All of the source's sound, give or take encoder priming and one frame.
        EXPECT_NEAR(static_cast<double>(samples) / c.sample_rate, c.duration, 0.08);
    }
}

// gtest allows only letters, digits and underscores in parameter names, so every other character
// becomes '_'. For example, "mp4 mpeg4 aac" becomes "mp4_mpeg4_aac".
INSTANTIATE_TEST_SUITE_P(Containers, ConvertTest, ::testing::ValuesIn(kConvertCases),
                         [](const auto& param_info) {
                             std::string n = param_info.param.name;
                             // The cast avoids passing a negative char to isalnum, which is
                             // undefined.
                             for (char& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

using TranscodeTest = JobConversionTest;

// Gray 176x144 into a lossless output with bands: checks every band pixel.
TEST_F(TranscodeTest, PadBandsHoldThePadColourAndThePictureLiesBetween)
{
    // FFV1 is lossless, so band pixels must match the pad colour exactly. The output size is
    // 176+8+8 = 192 wide and 144+16+16 = 176 high.
    ConvertJob* job = Job("gray_176x144.mkv", "out.mkv");
    job->video_codec_id = AV_CODEC_ID_FFV1;
    job->audio_disable = 1;
    job->pad_top = job->pad_bottom = 16;
    job->pad_left = job->pad_right = 8;
    job->pad_color_yuv[0] = 200;
    job->pad_color_yuv[1] = 50;
    job->pad_color_yuv[2] = 60;
    ASSERT_EQ(RunJob(job), 0);
    int checked = 0;
    DecodeAll(dir_.File("out.mkv"), AVMEDIA_TYPE_VIDEO, [&](const AVFrame* f) {
        ASSERT_EQ(f->width, 192);
        ASSERT_EQ(f->height, 176);
        for (int p = 0; p < 3; ++p) {
            // Chroma planes are halved in both directions. For plane 1 that gives w = 96, h = 88,
            // t = 8 and l = 4.
            const int s = p ? 1 : 0;
            const int w = 192 >> s, h = 176 >> s, t = 16 >> s, l = 8 >> s;
            const int color = job->pad_color_yuv[p];
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const bool band = y < t || y >= h - t || x < l || x >= w - l;
                    // Rows are addressed with linesize because a row may hold more bytes than the
                    // picture width.
                    const int v = f->data[p][y * f->linesize[p] + x];
                    if (band) {
                        // An ASSERT inside the lambda returns only from the lambda, so a failing
                        // pixel ends the checks for that frame while decoding goes on.
                        ASSERT_EQ(v, color) << "plane " << p << " at " << x << "," << y;
                    } else {
                        // Between the bands, the gray source stays within 4 of 128 in all three
                        // planes.
                        ASSERT_NEAR(v, 128, 4) << "plane " << p << " at " << x << "," << y;
                    }
                }
        }
        ++checked;
    });
    // Counts the decoded pictures that reached the end of the checks; the source gives 10.
    EXPECT_EQ(checked, 10);
}

// Crop and pad are given as top, bottom, left, right. out_width and out_height are checked only
// when code is 0.
struct BandCase {
    const char* name;
    int crop[4];  // top, bottom, left, right
    int pad[4];
    int width, height;  // frame size before padding
    int code;
    int out_width, out_height;
};

std::ostream& operator<<(std::ostream& os, const BandCase& c) { return os << c.name; }

// For "scale with pad", 96x64 plus 8+8 rows gives 96x80. For "crop, scale and pad", 80x64 plus 8+8
// columns gives 96x64. In "crop eats the picture", 100+100 exceeds the 176-pixel source width. The
// 3-row pad cannot be halved for 4:2:0 chroma.
const BandCase kBandCases[] = {
    {"crop only", {8, 8, 16, 16}, {0, 0, 0, 0}, 144, 128, 0, 144, 128},
    {"scale with pad", {0, 0, 0, 0}, {8, 8, 0, 0}, 96, 64, 0, 96, 80},
    {"crop, scale and pad", {2, 2, 4, 4}, {0, 0, 8, 8}, 80, 64, 0, 96, 64},
    {"negative crop", {-2, 0, 0, 0}, {0, 0, 0, 0}, 176, 146, kResultBadBands, 0, 0},
    {"crop eats the picture", {0, 0, 100, 100}, {0, 0, 0, 0}, 16, 16, kResultBadBands, 0, 0},
    {"odd pad on 4:2:0", {0, 0, 0, 0}, {3, 3, 0, 0}, 176, 144, kResultBadBands, 0, 0},
};

// Mixes the fixture, which provides Job() and dir_, with the parameter interface.
class BandTest : public TranscodeTest, public ::testing::WithParamInterface<BandCase> {};

TEST_P(BandTest, BandsAreCheckedAndApplied)
{
    const BandCase& c = GetParam();
    ConvertJob* job = Job("gray_176x144.mkv", "out.avi");
    job->video_codec_id = AV_CODEC_ID_MPEG4;
    job->audio_disable = 1;
    job->crop_top = c.crop[0];
    job->crop_bottom = c.crop[1];
    job->crop_left = c.crop[2];
    job->crop_right = c.crop[3];
    job->pad_top = c.pad[0];
    job->pad_bottom = c.pad[1];
    job->pad_left = c.pad[2];
    job->pad_right = c.pad[3];
    job->frame_width = c.width;
    job->frame_height = c.height;
    ASSERT_EQ(RunJob(job), c.code);
    // Rejected cases stop at the result code; no output is inspected.
    if (c.code) return;
    MediaInfo info;
    ReadMedia(dir_.File("out.avi"), &info);
    ASSERT_EQ(info.streams.size(), 1u);
    EXPECT_EQ(info.streams[0].width, c.out_width);
    EXPECT_EQ(info.streams[0].height, c.out_height);
    // Cropping and padding change the size but must keep all 10 source pictures.
    EXPECT_EQ(DecodeAll(dir_.File("out.avi"), AVMEDIA_TYPE_VIDEO, [](const AVFrame*) {}), 10);
}

INSTANTIATE_TEST_SUITE_P(Bands, BandTest, ::testing::ValuesIn(kBandCases));

TEST_F(TranscodeTest, FrameRateConversionDuplicatesAndDrops)
{
    // Going from 12.5 to 25 pictures a second roughly doubles the count. The test expects about 25
    // output pictures, at least 20 duplicates and no drops.
    ConvertJob* job = Job("rate_12_5.mkv", "up.avi");
    job->video_codec_id = AV_CODEC_ID_MPEG4;
    job->frame_rate = 25;
    job->frame_rate_base = 1;
    ASSERT_EQ(RunJob(job), 0);
    EXPECT_GE(job->frames_dup, 2 * 10);  // two copies for nearly every picture
    EXPECT_EQ(job->frames_drop, 0);
    EXPECT_NEAR(DecodeAll(dir_.File("up.avi"), AVMEDIA_TYPE_VIDEO, [](const AVFrame*) {}), 25, 1);
    DeleteJob(job);

    // Going from 30 to 15 pictures a second keeps about half: about 15 kept and 15 dropped make up
    // the 30 inputs.
    job = Job("rate_30.mkv", "down.avi");
    job->video_codec_id = AV_CODEC_ID_MPEG4;
    job->frame_rate = 15;
    job->frame_rate_base = 1;
    ASSERT_EQ(RunJob(job), 0);
    EXPECT_NEAR(job->frames_drop, 15, 1);
    EXPECT_NEAR(DecodeAll(dir_.File("down.avi"), AVMEDIA_TYPE_VIDEO, [](const AVFrame*) {}), 15, 1);
}

TEST_F(TranscodeTest, LimitsEndTheConversionEarly)
{
    // Frame limit.
    ConvertJob* job = Job("mpeg4_aac.mp4", "frames.avi");
    // Stops the video at exactly 10 pictures, not at about 10.
    job->max_frames[0] = 10;
    ASSERT_EQ(RunJob(job), 0);
    EXPECT_EQ(DecodeAll(dir_.File("frames.avi"), AVMEDIA_TYPE_VIDEO, [](const AVFrame*) {}), 10);
    DeleteJob(job);

    // Recording time of 1 s out of 2.
    job = Job("mpeg4_aac.mp4", "time.avi");
    // The time is in microseconds: 1000000 is 1 s, which is about 25 pictures at 25 per second.
    job->recording_time = 1000000;
    job->audio_disable = 1;
    ASSERT_EQ(RunJob(job), 0);
    EXPECT_NEAR(DecodeAll(dir_.File("time.avi"), AVMEDIA_TYPE_VIDEO, [](const AVFrame*) {}), 25, 2);
    DeleteJob(job);

    // File size limit of 20 KB: the loop ends after the packet that passes it.
    job = Job("mpeg4_aac.mp4", "size.avi");
    // The limit is in kilobytes. The file must pass 20 KiB but stay under 60 KiB, and it must
    // still open afterwards.
    job->limit_filesize = 20;
    ASSERT_EQ(RunJob(job), 0);
    const auto size = fs::file_size(dir_.File("size.avi"));
    EXPECT_GT(size, 20u * 1024);
    EXPECT_LT(size, 60u * 1024);
    MediaInfo info;
    ReadMedia(dir_.File("size.avi"), &info);
    EXPECT_TRUE(info.opened);
}

TEST_F(TranscodeTest, StopGivesCode30AndAPlayableFile)
{
    // Runs once without and once with pause set. Paused, no picture may reach the file; running,
    // some pictures must, but fewer than the source's 50.
    for (bool paused : {false, true}) {
        ConvertJob* job = Job("mpeg4_aac.mp4", "stopped.mp4");
        job->video_codec_id = AV_CODEC_ID_MPEG4;
        TestControl control;
        control.stop_after_polls = 20;
        control.pause = paused;  // stop pressed while paused ends at once
        ASSERT_EQ(RunJob(job, &control), kResultCancelled) << "paused " << paused;
        MediaInfo info;
        ReadMedia(dir_.File("stopped.mp4"), &info);
        ASSERT_TRUE(info.opened) << "paused " << paused;
        const int pictures = DecodeAll(dir_.File("stopped.mp4"), AVMEDIA_TYPE_VIDEO, [](const AVFrame*) {});
        if (paused)
            EXPECT_EQ(pictures, 0);
        else
            EXPECT_GT(pictures, 0);
        EXPECT_LT(pictures, 50);
        DeleteJob(job);
        // Cleared right after DeleteJob, so job_ never names the freed job in the next pass or at
        // the end of the test.
        job_ = nullptr;
    }
}

TEST_F(TranscodeTest, SecondRunStartsAgainFromTheBeginning)
{
    ConvertJob* job = Job("mpeg4_aac.mp4", "a.avi");
    ASSERT_EQ(RunJob(job), 0);
    // Writes a new output name into the job, so the second run does not overwrite a.avi.
    JobCopyText(job->output_filename, dir_.File("b.avi").c_str());
    ASSERT_EQ(RunJob(job), 0);
    // All 50 pictures again, so state from the first run does not carry over.
    EXPECT_NEAR(DecodeAll(dir_.File("b.avi"), AVMEDIA_TYPE_VIDEO, [](const AVFrame*) {}), 50, 1);
}

TEST_F(TranscodeTest, StartOffsetSkipsTheBeginning)
{
    ConvertJob* job = Job("mpeg4_aac.mp4", "late.avi");
    // Skips 1 s of the 2 s source, which leaves about 25 pictures.
    job->start_offset = 1000000;
    ASSERT_EQ(RunJob(job), 0);
    EXPECT_NEAR(DecodeAll(dir_.File("late.avi"), AVMEDIA_TYPE_VIDEO, [](const AVFrame*) {}), 25, 2);
}

// The only key picture is at 0 s, so the start seek lands 3 s early: the sound
// must still start at the offset, with the pictures.
TEST_F(TranscodeTest, StartOffsetBetweenKeyPicturesKeepsSoundWithThePictures)
{
    ConvertJob* job = Job("one_key.mp4", "late.mkv");
    job->video_codec_id = AV_CODEC_ID_MPEG4;
    job->audio_codec_id = AV_CODEC_ID_VORBIS;
    job->start_offset = 3000000;
    // Both streams must come out about 1 s long, starting at the 3 s offset.
    ASSERT_EQ(RunJob(job), 0);
    MediaInfo info;
    ReadMedia(dir_.File("late.mkv"), &info);
    ASSERT_TRUE(info.opened);
    const StreamInfo* video = info.First(AVMEDIA_TYPE_VIDEO);
    const StreamInfo* audio = info.First(AVMEDIA_TYPE_AUDIO);
    ASSERT_NE(video, nullptr);
    ASSERT_NE(audio, nullptr);
    EXPECT_NEAR(video->duration, 1.0, 0.1);
    EXPECT_NEAR(audio->duration, 1.0, 0.1);
}

TEST_F(TranscodeTest, TimestampJumpOverTenSecondsIsFoldedAwayAndAShorterOneKept)
{
    // The 12 s jump is removed and leaves 25 pictures. The 8 s jump stays: 225 - 25 = 200
    // pictures, which is 8 s at 25 per second.
    for (const auto& [source, pictures] : {std::pair{"jump_12s.mkv", 25}, std::pair{"jump_8s.mkv", 225}}) {
        ConvertJob* job = Job(source, "out.avi");
        job->video_codec_id = AV_CODEC_ID_MPEG4;
        ASSERT_EQ(RunJob(job), 0) << source;
        EXPECT_NEAR(DecodeAll(dir_.File("out.avi"), AVMEDIA_TYPE_VIDEO, [](const AVFrame*) {}), pictures, 2) << source;
        DeleteJob(job);
        job_ = nullptr;
    }
}

TEST_F(TranscodeTest, VolumeScalesAndClampsSamples)
{
    ConvertJob* job = Job("mono_22050.wav", "loud.wav");
    // Sixteen times 256. Samples must reach both ends of the int16 range, which shows that
    // overflowing products are clamped rather than wrapped.
    job->audio_volume = 256 * 16;
    job->audio_sample_rate = 22050;
    job->audio_channels = 1;
    ASSERT_EQ(RunJob(job), 0);
    int lowest = 0, highest = 0;
    DecodeAll(dir_.File("loud.wav"), AVMEDIA_TYPE_AUDIO, [&](const AVFrame* f) {
        // Mono, so sample i is at index i of the first plane.
        const auto* s = reinterpret_cast<const int16_t*>(f->data[0]);
        for (int i = 0; i < f->nb_samples; ++i) {
            lowest = std::min<int>(lowest, s[i]);
            highest = std::max<int>(highest, s[i]);
        }
    });
    EXPECT_EQ(highest, 32767);
    EXPECT_EQ(lowest, -32768);
}

TEST_F(TranscodeTest, SecondAudioStreamIsTakenWhenChosen)
{
    // Choice 0 takes the default stream, which is the mono 440 Hz one, upmixed to stereo; choice 3
    // takes the 880 Hz stream.
    for (const auto& [choice, channels] : {std::pair{0, 1}, std::pair{3, 2}}) {
        ConvertJob* job = Job("two_audio.mkv", "out.wav");
        job->audio_stream_choice = choice;
        job->audio_sample_rate = 48000;
        job->audio_channels = 2;
        ASSERT_EQ(RunJob(job), 0);
        // Stream 2 is mono at 440 Hz, stream 3 stereo at 880 Hz: count zero
        // crossings of the left channel in the first 48000 samples.
        int crossings = 0, seen = 0;
        int16_t previous = 0;
        DecodeAll(dir_.File("out.wav"), AVMEDIA_TYPE_AUDIO, [&](const AVFrame* f) {
            const auto* s = reinterpret_cast<const int16_t*>(f->data[0]);
            for (int i = 0; i < f->nb_samples && seen < 48000; ++i, ++seen) {
                // Left channel of interleaved stereo. A sign change counts as one crossing, two
                // per cycle. For example, 440 Hz over 48000 samples (1 s) gives 880 crossings.
                if ((previous < 0) != (s[2 * i] < 0)) ++crossings;
                previous = s[2 * i];
            }
        });
        EXPECT_NEAR(crossings, choice == 3 ? 1760 : 880, 20) << "choice " << choice;
        (void)channels;
        DeleteJob(job);
        job_ = nullptr;
    }
}

TEST_F(TranscodeTest, UndecodableChosenStreamGivesCode18)
{
    ConvertJob* job = Job("undecodable_first.avi", "out.avi");
    // Chooses stream 1, which has no decoder. Both the code and its exact text are checked.
    job->video_stream_choice = 1;
    EXPECT_EQ(RunJob(job), kResultNoDecoder);
    EXPECT_STREQ(GetErrorText(job->result_code), "Unsupported codec for input stream");
}

TEST_F(TranscodeTest, TwoPassWritesAndReadsTheStatisticsFile)
{
    const fs::path previous = fs::current_path();
    // Pass statistics are written in the current directory, so the test moves into the scratch
    // directory and moves back at the end. An ASSERT failing in between would return before the
    // restore, which is why EXPECT is used.
    fs::current_path(dir_.Path());
    ConvertJob* job = Job("mpeg4_aac.mp4", "pass.avi");
    job->video_codec_id = AV_CODEC_ID_MPEG4;
    job->do_pass = 2;
    // Pass 2 needs the pass 1 log. Without it the run fails, and the failure text names the
    // missing file.
    EXPECT_EQ(RunJob(job), kResultPassLogName);  // no pass 1 yet
    EXPECT_NE(GetRunFailureText(job).find("ffmpeg2pass-0.log: No such file or directory"), std::string::npos)
        << GetRunFailureText(job);

    job->do_pass = 1;
    EXPECT_EQ(RunJob(job), 0);
    EXPECT_TRUE(fs::exists(dir_.File("ffmpeg2pass-0.log")));
    EXPECT_GT(fs::file_size(dir_.File("ffmpeg2pass-0.log")), 0u);

    job->do_pass = 2;
    // Pass 2 writes to a new file and must read the log that pass 1 just wrote.
    JobCopyText(job->output_filename, dir_.File("pass2.avi").c_str());
    EXPECT_EQ(RunJob(job), 0);
    EXPECT_NEAR(DecodeAll(dir_.File("pass2.avi"), AVMEDIA_TYPE_VIDEO, [](const AVFrame*) {}), 50, 1);
    fs::current_path(previous);
}

int64_t g_fake_now = 0;
// Each call advances by 300000 microseconds, so elapsed time depends on how often the clock is
// called and not on the real time. g_fake_now is never reset.
int64_t FakeClock()
{
    g_fake_now += 300000;  // each call 0.3 s later
    return g_fake_now;
}

TEST_F(TranscodeTest, ProgressLinesAndTotals)
{
    SetProgressClock(FakeClock);
    ConvertJob* job = Job("mpeg4_aac.mp4", "out.avi");
    job->do_psnr = 1;
    TestControl control;
    // Captures stderr, where the totals line "video:..kB audio:..kB" is printed.
    testing::internal::CaptureStderr();
    ASSERT_EQ(RunJob(job, &control), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_GE(control.shown.size(), 2u);
    // Takes the middle line, because the first lines show no time yet.
    const std::regex line(R"(Frame: {0,4}\d+ PSNR=Y:\d+\.\d\d U:\d+\.\d\d V:\d+\.\d\d \*:\d+\.\d\d Size: *\d+KB Time:\d+\.\d Bitrate: *\d+\.\dKbits/s)");
    // Before anything is written the time is unknown; later lines show all of it.
    const std::string& middle = control.shown[control.shown.size() / 2];
    EXPECT_TRUE(std::regex_match(middle, line)) << middle;
    // The last line shows frame 50, LPSNR and a time of 2.0.
    const std::regex last(R"(Frame:   50 LPSNR=.* Size: *\d+KB Time:2\.0 Bitrate: *\d+\.\dKbits/s)");
    EXPECT_TRUE(std::regex_match(control.shown.back(), last)) << control.shown.back();
    // seconds_done holds whole seconds, so a run of about 2.0 s may give 1 or 2.
    EXPECT_GE(job->seconds_done, 1);  // whole seconds of about 2.0
    EXPECT_LE(job->seconds_done, 2);
    EXPECT_TRUE(std::regex_search(err, std::regex(R"(\nvideo:\d+kB audio:\d+kB global headers:0kB muxing overhead -?\d+\.\d+%\n)")))
        << err;

    // Audio only: the line starts with the size.
    control.shown.clear();
    // With video disabled, the output changes to a .wav file.
    job->video_disable = 1;
    JobCopyText(job->output_filename, dir_.File("out.wav").c_str());
    ASSERT_EQ(RunJob(job, &control), 0);
    ASSERT_FALSE(control.shown.empty());
    // rfind with a start of 0 matches only at position 0, so this checks that the line starts with
    // "Size:".
    EXPECT_EQ(control.shown.back().rfind("Size:", 0), 0u) << control.shown.back();
}

// A full disk, made with a file size limit in a child process: the write
// failure must end the run with a non-zero code.
TEST_F(TranscodeTest, WriteFailureGivesANonZeroCode)
{
    const std::string out = dir_.File("full.avi");
    // The write failure must end the run with kResultWriteFailed, not with 0.
    EXPECT_EQ(RunJobOnAFullDisk(MediaPath("mpeg4_aac.mp4"), out), kResultWriteFailed);
}

// Combing (rows alternating dark and bright) disappears; a picture that is
// not 8-bit planar is left alone.
TEST(PreprocessVideoFrameTest, DeinterlacesEightBitPlanarPictures)
{
    // Calls PreprocessVideoFrame directly. The run is zero-initialised, and only its job is set.
    ConvertJob* job = NewJob();
    job->deinterlace = 1;
    TranscodeRun run{};
    run.job = job;
    AVFrame* in = av_frame_alloc();
    in->format = AV_PIX_FMT_YUV420P;
    in->width = 16;
    in->height = 8;
    ASSERT_EQ(av_frame_get_buffer(in, 0), 0);
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < (p ? 4 : 8); ++y) std::memset(in->data[p] + y * in->linesize[p], y % 2 ? 200 : 0, p ? 8 : 16);
    AVFrame* out = PreprocessVideoFrame(&run, nullptr, in);
    ASSERT_NE(out, nullptr);
    // Rows 1 to 6 must come out near 100, the average of 0 and 200. Edge rows 0 and 7 are not
    // checked.
    for (int y = 1; y < 7; ++y)
        for (int x = 0; x < 16; ++x) EXPECT_NEAR(out->data[0][y * out->linesize[0] + x], 100, 1) << x << "," << y;
    // The returned picture is a separate frame that the caller frees.
    av_frame_free(&out);

    av_frame_unref(in);
    // The same frame is reallocated as packed RGB24. The call must return nullptr and leave the
    // frame alone.
    in->format = AV_PIX_FMT_RGB24;
    in->width = 16;
    in->height = 8;
    ASSERT_EQ(av_frame_get_buffer(in, 0), 0);
    EXPECT_EQ(PreprocessVideoFrame(&run, nullptr, in), nullptr);
    av_frame_free(&in);
    DeleteJob(job);
}

}  // namespace
