// Conversions of awkward real-world sources (no index, timestamp jumps and
// gaps, damaged timestamps, early stops, limits, downmix, DV, a full disk,
// phone clips on a 90 kHz clock, TV recordings joined end to end),
// checked against what the ffmpeg tool makes of the same source where it
// gives the reference (the references are made with the fixtures).
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <iterator>
#include <ostream>
#include <set>

#include "engine/job/disc_targets.h"
#include "engine/job/output_profiles.h"
#include "engine/transcode/progress.h"
#include "tests/engine/conversion_helpers.h"
#include "tests/engine/full_disk.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace {

namespace fs = std::filesystem;

int Pictures(const std::string& path)
{
    return DecodeAll(path, AVMEDIA_TYPE_VIDEO, [](const AVFrame*) {});
}

// Seconds from the first picture to the first bright one (mean luma above
// 200), counting pictures of a constant-rate output.
double FirstFlash(const std::string& path, double frame_time)
{
    int index = 0, found = -1;
    DecodeAll(path, AVMEDIA_TYPE_VIDEO, [&](const AVFrame* f) {
        if (found < 0) {
            int64_t sum = 0;
            for (int y = 0; y < f->height; ++y)
                for (int x = 0; x < f->width; ++x) sum += f->data[0][y * f->linesize[0] + x];
            if (sum / (f->width * f->height) > 200) found = index;
        }
        ++index;
    });
    return found < 0 ? -1 : found * frame_time;
}

// Seconds from the first sample to the first loud one (16-bit sound).
double FirstBeep(const std::string& path)
{
    int64_t samples = 0, found = -1;
    int rate = 0;
    DecodeAll(path, AVMEDIA_TYPE_AUDIO, [&](const AVFrame* f) {
        rate = f->sample_rate;
        const auto* s = reinterpret_cast<const int16_t*>(f->data[0]);
        const int channels = f->ch_layout.nb_channels;
        for (int i = 0; i < f->nb_samples && found < 0; ++i)
            if (std::abs(s[i * channels]) > 1000) found = samples + i;
        samples += f->nb_samples;
    });
    return found < 0 || rate == 0 ? -1 : static_cast<double>(found) / rate;
}

// Times (s) at which a film turns white (mean luma past 128 after a darker
// picture) and its sound turns loud after a quarter of a second of quiet,
// both read from the decoded timestamps, as a player places them.
struct FlashesAndBeeps {
    std::vector<double> flashes, beeps;
};

FlashesAndBeeps FindFlashesAndBeeps(const std::string& path)
{
    FlashesAndBeeps found;
    AVRational tb{0, 1};
    const auto keep_time_base = [&tb](AVCodecContext* dec) { tb = dec->pkt_timebase; };
    bool bright = false;
    DecodeAll(
        path, AVMEDIA_TYPE_VIDEO,
        [&](const AVFrame* f) {
            int64_t sum = 0;
            for (int y = 0; y < f->height; ++y)
                for (int x = 0; x < f->width; ++x) sum += f->data[0][y * f->linesize[0] + x];
            const bool now = sum / (f->width * f->height) > 128;
            if (now && !bright && f->best_effort_timestamp != AV_NOPTS_VALUE)
                found.flashes.push_back(static_cast<double>(f->best_effort_timestamp) * av_q2d(tb));
            bright = now;
        },
        keep_time_base);
    int64_t quiet = INT64_MAX / 2;
    DecodeAll(
        path, AVMEDIA_TYPE_AUDIO,
        [&](const AVFrame* f) {
            if (f->best_effort_timestamp == AV_NOPTS_VALUE || f->sample_rate <= 0) return;
            const double start = static_cast<double>(f->best_effort_timestamp) * av_q2d(tb);
            for (int i = 0; i < f->nb_samples; ++i) {
                if (std::fabs(FirstChannelSample(f, i)) < 0.06) {
                    ++quiet;
                    continue;
                }
                if (quiet > f->sample_rate / 4) found.beeps.push_back(start + static_cast<double>(i) / f->sample_rate);
                quiet = 0;
            }
        },
        keep_time_base);
    return found;
}

// The largest distance (s) from one of the times from to the one of to
// nearest it.
double Farthest(const std::vector<double>& from, const std::vector<double>& to)
{
    double worst = 0;
    for (const double a : from) {
        double nearest = 1e9;
        for (const double b : to) nearest = std::min(nearest, std::fabs(b - a));
        worst = std::max(worst, nearest);
    }
    return worst;
}

// The largest distance (s) from a flash to the beep nearest it.
double WorstFlashToBeep(const FlashesAndBeeps& film) { return Farthest(film.flashes, film.beeps); }

// count flashes and as many beeps, every flash within 45 ms of its beep.
void ExpectFlashesWithTheirBeeps(const std::string& path, size_t count)
{
    const FlashesAndBeeps film = FindFlashesAndBeeps(path);
    EXPECT_EQ(film.flashes.size(), count);
    EXPECT_EQ(film.beeps.size(), count);
    EXPECT_LE(WorstFlashToBeep(film), 0.045);
}

// Both the pictures and the sound of a film last seconds, within tolerance.
void ExpectStreamsLast(const std::string& path, double seconds, double tolerance)
{
    MediaInfo info;
    ReadMedia(path, &info);
    for (const AVMediaType type : {AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO}) {
        const StreamInfo* stream = info.First(type);
        ASSERT_NE(stream, nullptr) << av_get_media_type_string(type);
        EXPECT_NEAR(stream->duration, seconds, tolerance) << av_get_media_type_string(type);
    }
}

// Runs job with the named profile's settings, its output in dir; returns the
// output's path, empty when the run failed.
std::string ConvertWithProfile(ConvertJob* job, const ScratchDir& dir, const char* profile)
{
    EXPECT_NE(job, nullptr);
    const OutputProfile* settings = FindProfileByName(profile);
    EXPECT_NE(settings, nullptr) << profile;
    if (!job || !settings) return {};
    ApplyProfileToJob(dir.Path().c_str(), settings, job);
    const int code = RunJob(job);
    EXPECT_EQ(code, 0) << GetErrorText(code);
    return code == 0 ? std::string(job->output_filename) : std::string();
}

// Level of the first channel in dB of full scale (planar float sound, as the
// AAC decoder gives it).
double LevelDb(const std::string& path)
{
    double sum = 0;
    int64_t count = 0;
    DecodeAll(path, AVMEDIA_TYPE_AUDIO, [&](const AVFrame* f) {
        if (f->format != AV_SAMPLE_FMT_FLTP) return;
        const auto* s = reinterpret_cast<const float*>(f->data[0]);
        for (int i = 0; i < f->nb_samples; ++i) sum += static_cast<double>(s[i]) * s[i];
        count += f->nb_samples;
    });
    return count ? 10 * std::log10(sum / static_cast<double>(count)) : -1000;
}

std::string FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::set<std::string> FolderNames(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

class ConversionFaultTest : public ::testing::Test {
protected:
    ConvertJob* Job(const char* source, const char* output)
    {
        DeleteJob(job_);
        job_ = JobFor(MediaPath(source), dir_.File(output));
        return job_;
    }
    void TearDown() override { DeleteJob(job_); }
    ScratchDir dir_;
    ConvertJob* job_ = nullptr;
};

// Pictures that begin 12 s into a transport stream: found by looking further
// than the first probe, they convert with the sound. Pictures that begin
// past that look (65 s in) refuse the run before anything is written, the
// reason naming the stream and what it lacks.
TEST_F(ConversionFaultTest, PicturesThatBeginLateConvertOrSayWhatIsMissing)
{
    ConvertJob* job = Job("late_pictures_12s.ts", "late12.mp4");
    ASSERT_EQ(RunJob(job), 0) << GetRunFailureText(job);
    MediaInfo info;
    ReadMedia(dir_.File("late12.mp4"), &info);
    const StreamInfo* video = info.First(AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->width, 320);
    EXPECT_EQ(video->height, 240);
    EXPECT_GE(Pictures(dir_.File("late12.mp4")), 100);  // the source's 4 s at 25/s
    ASSERT_NE(info.First(AVMEDIA_TYPE_AUDIO), nullptr);
    // The pictures are at their time: they end with the sound at 16 s, the
    // first one shown from the start until its own time comes.
    EXPECT_NEAR(video->duration, 16.0, 0.2);
    EXPECT_NEAR(info.First(AVMEDIA_TYPE_AUDIO)->duration, 16.0, 0.2);

    job = Job("late_pictures_65s.ts", "late65.mp4");
    EXPECT_EQ(RunJob(job), kResultEncoderOpen);
    const std::string text = GetRunFailureText(job);
    EXPECT_NE(text.find("stream #1 (video, h264) shows no picture size"), std::string::npos) << text;
    EXPECT_NE(text.find("late_pictures_65s.ts"), std::string::npos) << text;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.Path()), fs::directory_iterator()), 1)
        << "nothing written beside late12.mp4";
}

// An FLV without an index cannot seek to its start: the run must not lose
// the pictures the failed seek skipped (nor duplicate one to fill their time),
// the first run or the next.
TEST_F(ConversionFaultTest, SourcesWithoutIndexConvertWhole)
{
    for (const char* source : {"no_index.flv", "no_cues.mkv"}) {
        SCOPED_TRACE(source);
        ConvertJob* job = Job(source, "out.avi");
        job->video_codec_id = AV_CODEC_ID_MPEG4;
        for (int run = 0; run < 2; ++run) {
            ASSERT_EQ(RunJob(job), 0) << GetErrorText(job->result_code);
            // The FLV's pictures start 25 ms in: the first one also fills
            // the slot before it.
            EXPECT_LE(job->frames_dup, 2) << "run " << run;
            EXPECT_NEAR(Pictures(dir_.File("out.avi")), 50, 1) << "run " << run;
        }
        job->start_offset = 1000000;
        ASSERT_EQ(RunJob(job), 0) << GetErrorText(job->result_code);
        EXPECT_NEAR(Pictures(dir_.File("out.avi")), 25, 1);
    }
}

// Nothing to convert from the start time on: an empty output is no success,
// and it is not left behind.
TEST_F(ConversionFaultTest, RunThatWritesNothingFailsAndLeavesNoFile)
{
    ConvertJob* job = Job("mpeg4_aac.mp4", "empty.avi");
    job->start_offset = 10000000;  // the clip lasts 2 s
    EXPECT_EQ(RunJob(job), kResultNothingWritten);
    EXPECT_STREQ(GetErrorText(job->result_code),
                 "Nothing was converted: the source gave no picture or sound from the start time on.");
    EXPECT_FALSE(fs::exists(dir_.File("empty.avi")));
}

// H.264 holds a second and more of pictures: a stop must still get them out.
TEST_F(ConversionFaultTest, StopDrainsTheEncodersAndKeepsTheTrailer)
{
    const int libx264 = EncoderId("libx264");
    if (!libx264) GTEST_SKIP() << "no libx264";
    ConvertJob* job = Job("mpeg4_aac.mp4", "stopped.mkv");
    job->video_codec_id = libx264;
    job->audio_codec_id = AV_CODEC_ID_AAC;
    TestControl control;
    control.stop_after_polls = 60;
    ASSERT_EQ(RunJob(job, &control), kResultCancelled);
    MediaInfo info;
    ReadMedia(dir_.File("stopped.mkv"), &info);
    ASSERT_TRUE(info.opened);
    const StreamInfo* video = info.First(AVMEDIA_TYPE_VIDEO);
    const StreamInfo* audio = info.First(AVMEDIA_TYPE_AUDIO);
    ASSERT_NE(video, nullptr);
    ASSERT_NE(audio, nullptr);
    EXPECT_GT(video->packets, 10);
    EXPECT_LT(video->packets, 50);
    EXPECT_NEAR(video->duration, audio->duration, 0.2);
}

// One picture 4.7 hours ahead: no flood of copies, every picture kept.
TEST_F(ConversionFaultTest, DamagedTimestampGivesNoBurstOfCopies)
{
    ConvertJob* job = Job("damaged_ts.flv", "out.avi");
    job->video_codec_id = AV_CODEC_ID_MPEG4;
    job->frame_rate = 25;  // the damage makes the source's nominal rate 125
    job->frame_rate_base = 1;
    ASSERT_EQ(RunJob(job), 0) << GetErrorText(job->result_code);
    EXPECT_LT(fs::file_size(dir_.File("out.avi")), 1024u * 1024);
    EXPECT_NEAR(Pictures(dir_.File("out.avi")), 50, 2);
}

// A 12 s jump that nothing folds away (timestamps kept as they are) is taken
// for a bad timestamp: no burst of copies.
TEST_F(ConversionFaultTest, CopiesAreBoundedAgainstATimestampFarAhead)
{
    ConvertJob* job = Job("jump_12s.mkv", "out.avi");
    job->video_codec_id = AV_CODEC_ID_MPEG4;
    job->copy_ts = 1;
    ASSERT_EQ(RunJob(job), 0) << GetErrorText(job->result_code);
    EXPECT_NEAR(Pictures(dir_.File("out.avi")), 25, 2);  // not 25 + 300 copies
}

// The duration and size limits are seen inside a long run of copies: the
// 8 s gap of this clip (under the jump limit) is filled only up to them.
TEST_F(ConversionFaultTest, LimitsEndALongRunOfCopies)
{
    ConvertJob* job = Job("jump_8s.mkv", "time.avi");
    job->video_codec_id = AV_CODEC_ID_MPEG4;
    job->recording_time = 2000000;
    ASSERT_EQ(RunJob(job), 0) << GetErrorText(job->result_code);
    EXPECT_EQ(Pictures(dir_.File("time.avi")), 50);

    job = Job("jump_8s.mkv", "size.avi");
    job->video_codec_id = AV_CODEC_ID_MPEG4;
    job->limit_filesize = 40;
    ASSERT_EQ(RunJob(job), 0) << GetErrorText(job->result_code);
    EXPECT_LT(fs::file_size(dir_.File("size.avi")), 60u * 1024);  // the whole gap makes about 250 KB
}

// Stop is seen inside a long run of copies too: a clip of two pictures 9 s
// apart (under the jump limit) with a stop after the first packets.
TEST_F(ConversionFaultTest, StopEndsALongRunOfCopies)
{
    ConvertJob* job = Job("jump_8s.mkv", "out.avi");
    job->video_codec_id = AV_CODEC_ID_MPEG4;
    TestControl control;
    control.stop_after_polls = 14;  // the packet loop polls once per packet
    ASSERT_EQ(RunJob(job, &control), kResultCancelled);
    EXPECT_LT(Pictures(dir_.File("out.avi")), 100);  // the 8 s gap would take 200
}

// 150 pictures with a 15 s jump half-way: all of them, and the sound too.
TEST_F(ConversionFaultTest, ForwardJumpKeepsEveryPicture)
{
    ConvertJob* job = Job("jump_15s_av.mkv", "out.mkv");
    job->video_codec_id = AV_CODEC_ID_MPEG4;
    job->audio_codec_id = AV_CODEC_ID_VORBIS;
    ASSERT_EQ(RunJob(job), 0) << GetErrorText(job->result_code);
    EXPECT_NEAR(Pictures(dir_.File("out.mkv")), 150, 2);
    MediaInfo info;
    ReadMedia(dir_.File("out.mkv"), &info);
    ASSERT_NE(info.First(AVMEDIA_TYPE_AUDIO), nullptr);
    EXPECT_NEAR(info.First(AVMEDIA_TYPE_AUDIO)->duration, 6.0, 0.1);
}

// After a gap the flash comes with its beep, as in the ffmpeg tool's output.
TEST_F(ConversionFaultTest, PictureAfterAGapShowsAtItsOwnTime)
{
    ConvertJob* job = Job("gap_flash_beep.mkv", "out.avi");
    job->video_codec_id = AV_CODEC_ID_MPEG4;
    job->audio_codec_id = AV_CODEC_ID_PCM_S16LE;
    job->frame_rate = 25;
    job->frame_rate_base = 1;
    ASSERT_EQ(RunJob(job), 0) << GetErrorText(job->result_code);
    const double flash = FirstFlash(dir_.File("out.avi"), 0.04), beep = FirstBeep(dir_.File("out.avi"));
    const std::string ref = MediaPath("gap_flash_beep.ref.avi");
    const double ref_flash = FirstFlash(ref, 0.04), ref_beep = FirstBeep(ref);
    ASSERT_GT(flash, 0);
    ASSERT_GT(ref_flash, 0);
    EXPECT_NEAR(beep, 1.64, 0.005);
    EXPECT_NEAR(flash - beep, 0, 0.021);
    EXPECT_NEAR(flash - beep, ref_flash - ref_beep, 0.041);
    EXPECT_NEAR(Pictures(dir_.File("out.avi")), Pictures(ref), 1);
}

// Stream copy from 1.5 s starts at the key picture of 1 s, as the ffmpeg
// tool's copy does; every copied picture decodes.
TEST_F(ConversionFaultTest, StreamCopyFromAnOffsetStartsAtAKeyPicture)
{
    ConvertJob* job = Job("key_each_second.mp4", "copy.mkv");
    job->video_stream_copy = 1;
    job->audio_stream_copy = 1;
    job->start_offset = 1500000;
    ASSERT_EQ(RunJob(job), 0) << GetErrorText(job->result_code);
    MediaInfo ours, ref;
    ReadMedia(dir_.File("copy.mkv"), &ours);
    ReadMedia(MediaPath("key_each_second.ref.mkv"), &ref);
    ASSERT_NE(ours.First(AVMEDIA_TYPE_VIDEO), nullptr);
    ASSERT_NE(ref.First(AVMEDIA_TYPE_VIDEO), nullptr);
    EXPECT_EQ(ours.First(AVMEDIA_TYPE_VIDEO)->packets, ref.First(AVMEDIA_TYPE_VIDEO)->packets);
    EXPECT_EQ(Pictures(dir_.File("copy.mkv")), ref.First(AVMEDIA_TYPE_VIDEO)->packets);
}

// A copy of a variable-rate source counts its time by timestamps: 3 s of an
// 8 s clip whose nominal rate is twice its real one.
TEST_F(ConversionFaultTest, DurationLimitOnAVariableRateCopyCountsTimestamps)
{
    ConvertJob* job = Job("vfr_20_60.mkv", "copy.mkv");
    job->video_stream_copy = 1;
    job->recording_time = 3000000;
    ASSERT_EQ(RunJob(job), 0) << GetErrorText(job->result_code);
    MediaInfo info;
    ReadMedia(dir_.File("copy.mkv"), &info);
    ASSERT_NE(info.First(AVMEDIA_TYPE_VIDEO), nullptr);
    EXPECT_NEAR(info.First(AVMEDIA_TYPE_VIDEO)->duration, 3.0, 0.1);
    EXPECT_NEAR(info.First(AVMEDIA_TYPE_VIDEO)->packets, 75, 1);
}

// 3 s of a 4 s clip at 25 pictures a second: 75 pictures and 3 s of sound.
TEST_F(ConversionFaultTest, DurationLimitStopsEachStreamAtTheLimit)
{
    ConvertJob* job = Job("key_each_second.mp4", "out.mkv");
    job->video_codec_id = AV_CODEC_ID_MPEG4;
    job->audio_codec_id = AV_CODEC_ID_VORBIS;
    job->recording_time = 3000000;
    ASSERT_EQ(RunJob(job), 0) << GetErrorText(job->result_code);
    EXPECT_EQ(Pictures(dir_.File("out.mkv")), 75);
    int64_t samples = 0;
    DecodeAll(dir_.File("out.mkv"), AVMEDIA_TYPE_AUDIO, [&](const AVFrame* f) { samples += f->nb_samples; });
    EXPECT_NEAR(static_cast<double>(samples) / 44100, 3.0, 0.03);
}

// Six channels into stereo AAC at the ffmpeg tool's level, from PCM and from
// AC-3 (whose decoder would mix itself, quieter).
TEST_F(ConversionFaultTest, SixChannelsToStereoAtTheFfmpegToolsLevel)
{
    for (const auto& [source, ref] : {std::pair{"six_channels.wav", "six_channels.ref.m4a"},
                                      std::pair{"surround.ac3", "surround.ref.m4a"}}) {
        SCOPED_TRACE(source);
        ConvertJob* job = Job(source, "stereo.m4a");
        job->audio_codec_id = AV_CODEC_ID_AAC;
        job->audio_channels = 2;
        job->audio_sample_rate = 48000;
        job->audio_bit_rate = 192000;
        ASSERT_EQ(RunJob(job), 0) << GetErrorText(job->result_code);
        EXPECT_NEAR(LevelDb(dir_.File("stereo.m4a")), LevelDb(MediaPath(ref)), 0.5);
    }
}

// The DV targets convert: 720x480 is 4:1:1 at 30000/1001 (film too, as the
// DV stream has no other rate; the ffmpeg tool's -target ntsc-dv gives 60
// pictures for this 2 s clip).
TEST_F(ConversionFaultTest, DvTargetsConvert)
{
    struct DvCase {
        const char* target;
        int height;
        AVPixelFormat format;
        int pictures;
    };
    for (const DvCase& c : {DvCase{"pal-dv", 576, AV_PIX_FMT_YUV420P, 50}, DvCase{"ntsc-dv", 480, AV_PIX_FMT_YUV411P, 60},
                            DvCase{"film-dv", 480, AV_PIX_FMT_YUV411P, 60}}) {
        SCOPED_TRACE(c.target);
        ConvertJob* job = Job("mpeg4_aac.mp4", "out.dv");
        ApplyTarget(job, c.target);
        ASSERT_EQ(job->error_flag, 0);
        ASSERT_EQ(RunJob(job), 0) << GetErrorText(job->result_code);
        int pictures = 0;
        DecodeAll(dir_.File("out.dv"), AVMEDIA_TYPE_VIDEO, [&](const AVFrame* f) {
            EXPECT_EQ(f->width, 720);
            EXPECT_EQ(f->height, c.height);
            EXPECT_EQ(f->format, c.format);
            ++pictures;
        });
        EXPECT_EQ(pictures, c.pictures);
    }
}

// A full disk (a file size limit in a child process): the code says so and
// the partial file is gone. A failure of the set-up removes the file too.
TEST_F(ConversionFaultTest, FailedRunRemovesItsPartialOutput)
{
    const std::string out = dir_.File("full.avi");
    EXPECT_EQ(RunJobOnAFullDisk(MediaPath("mpeg4_aac.mp4"), out), kResultWriteFailed);
    EXPECT_STREQ(GetErrorText(kResultWriteFailed), "Could not write the output file (disk full?)");
    EXPECT_FALSE(fs::exists(out));

    ConvertJob* job = Job("gray_176x144.mkv", "bands.avi");
    job->crop_top = -2;
    EXPECT_EQ(RunJob(job), kResultBadBands);
    EXPECT_FALSE(fs::exists(dir_.File("bands.avi")));
}

// A damaged header that claims a rate of a gigahertz: resampling it to 96 kHz
// would take gigabytes of filter (to convert 2048 samples to none). The run says it cannot resample, at once,
// and leaves no file.
TEST_F(ConversionFaultTest, SoundAtARateNoResamplerReachesIsRefused)
{
    const std::string source = dir_.File("gigahertz.wav");
    {
        const uint32_t rate = 1023483712, data_bytes = 4096;
        auto u32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
        auto u16 = [](uint16_t v) { return std::string{char(v), char(v >> 8)}; };
        std::ofstream wav(source, std::ios::binary);
        wav << "RIFF" << u32(36 + data_bytes) << "WAVEfmt " << u32(16) << u16(1) << u16(1) << u32(rate)
            << u32(rate * 2) << u16(2) << u16(16) << "data" << u32(data_bytes) << std::string(data_bytes, '\x10');
    }
    job_ = JobFor(source, dir_.File("gigahertz.wav.wav"));
    ASSERT_NE(job_, nullptr);
    job_->audio_sample_rate = 96000;  // a filter bank of 1.4 GB, which the library would allocate
    EXPECT_EQ(RunJob(job_), kResultCannotResample);
    EXPECT_STREQ(GetErrorText(job_->result_code), "Can't resample.");
    EXPECT_FALSE(fs::exists(dir_.File("gigahertz.wav.wav")));
    // The filter bank was never made (each test runs in a process of its own).
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    EXPECT_LT(usage.ru_maxrss, 512 * 1024) << "kB at the peak";
}

// Recordings made the way phones and TV tuners make them, converted through a
// profile and compared with the ffmpeg tool's conversion at the profile's
// codecs, size and sound: pictures within 10 % of the tool's count, each
// stream's length within 0.3 s of the tool's.
struct RecordingCase {
    const char* source;
    const char* profile;
    const char* reference;
};

std::ostream& operator<<(std::ostream& os, const RecordingCase& c)
{
    return os << c.source << " to " << c.profile;
}

class RecordingProfileTest : public ::testing::TestWithParam<RecordingCase> {
protected:
    // Converts the case's source with its profile; returns the output's path
    // (empty when the run failed).
    std::string Convert()
    {
        job_ = JobFor(MediaPath(GetParam().source), "");
        return ConvertWithProfile(job_, dir_, GetParam().profile);
    }
    void ExpectLikeTheTool(const std::string& output, double longer = 0)
    {
        const std::string ref = MediaPath(GetParam().reference);
        MediaInfo ours, tool;
        ReadMedia(output, &ours);
        ReadMedia(ref, &tool);
        for (const AVMediaType type : {AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO}) {
            SCOPED_TRACE(av_get_media_type_string(type));
            const StreamInfo* got = ours.First(type);
            const StreamInfo* want = tool.First(type);
            ASSERT_NE(want, nullptr);
            ASSERT_NE(got, nullptr);
            EXPECT_GE(got->duration, want->duration - 0.3);
            EXPECT_LE(got->duration, want->duration + 0.3 + longer);
        }
        const int tool_pictures = Pictures(ref);
        ASSERT_GT(tool_pictures, 0);
        EXPECT_NEAR(Pictures(output), tool_pictures, 0.1 * tool_pictures);
    }
    void TearDown() override { DeleteJob(job_); }
    ScratchDir dir_;
    ConvertJob* job_ = nullptr;
};

// About 10 pictures a second at irregular times on a 90 kHz or 1 kHz clock,
// whose nominal rate is the clock's: the output runs at the average rate
// (MPEG-4 Part 2 at the nearest rate its 16-bit time base holds), as the
// tool's does, not at 90000 (refused) or 1000 pictures a second.
using VariableRateRecordingTest = RecordingProfileTest;

TEST_P(VariableRateRecordingTest, ConvertsAtTheAverageRateLikeTheTool)
{
    const std::string output = Convert();
    ASSERT_FALSE(output.empty());
    ExpectLikeTheTool(output);
    MediaInfo ours, tool;
    ReadMedia(output, &ours);
    ReadMedia(MediaPath(GetParam().reference), &tool);
    const StreamInfo* got = ours.First(AVMEDIA_TYPE_VIDEO);
    const StreamInfo* want = tool.First(AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(got, nullptr);
    ASSERT_NE(want, nullptr);
    // Where the container records the rate, it is the tool's.
    if (want->frame_rate.num > 0) {
        EXPECT_EQ(av_cmp_q(got->frame_rate, want->frame_rate), 0)
            << got->frame_rate.num << "/" << got->frame_rate.den << " against the tool's " << want->frame_rate.num
            << "/" << want->frame_rate.den;
    }
}

const RecordingCase kVariableRateCases[] = {
    {"vfr_90k.mp4", "iPod MPEG-4 Movie", "vfr_90k.ref.mp4"},
    {"vfr_90k.mp4", "MPEG-4 Video Format", "vfr_90k.ref.mp4"},
    // MOV and 3GPP write the same codecs, size and sound as MP4.
    {"vfr_90k.mp4", "MOV - QuickTime", "vfr_90k.ref.mp4"},
    {"vfr_90k.mp4", "3GPP - 3rd Generation Partnership Project", "vfr_90k.ref.mp4"},
    {"vfr_90k.mp4", "AVI - Audio-Video Interleaved", "vfr_90k.ref.avi"},
    {"vfr_90k.mp4", "WMV Windows Media Video", "vfr_90k.ref.wmv"},
    {"vfr_1k.flv", "iPod MPEG-4 Movie", "vfr_1k.ref.mp4"},
    {"vfr_1k.flv", "AVI - Audio-Video Interleaved", "vfr_1k.ref.avi"},
    {"vfr_1k.flv", "WMV Windows Media Video", "vfr_1k.ref.wmv"},
};

INSTANTIATE_TEST_SUITE_P(PhoneClips, VariableRateRecordingTest, ::testing::ValuesIn(kVariableRateCases));

// MPEG-TS recordings joined with cat: the timestamps start again at the join
// (6 s back, 11 s back) or leap 5000 s ahead. Both halves are converted whole
// and in sync, with pictures repeated for a higher output rate after the
// join as before it.
using JoinedRecordingTest = RecordingProfileTest;

TEST_P(JoinedRecordingTest, KeepsBothHalvesLikeTheTool)
{
    const std::string output = Convert();
    ASSERT_FALSE(output.empty());
    ExpectLikeTheTool(output);
}

const RecordingCase kJoinedCases[] = {
    {"joined_6s.ts", "iPod MPEG-4 Movie", "joined_6s.ref.mp4"},
    {"joined_6s.ts", "AVI - Audio-Video Interleaved", "joined_6s.ref.avi"},
    {"joined_6s.ts", "DVD Video Format", "joined_6s.ref.vob"},
    {"jump_5000s.ts", "DVD Video Format", "jump_5000s.ref.vob"},
    {"joined_11s_h264.ts", "PSP Video Format", "joined_11s_h264.ref.mp4"},
};

INSTANTIATE_TEST_SUITE_P(TransportStreams, JoinedRecordingTest, ::testing::ValuesIn(kJoinedCases));

// Eight pieces joined with cat, a flash and a beep at every second: each
// piece's sound reaches a little past its pictures, and what reaches past
// must not push the next piece's sound later at every join. Every flash
// comes with its beep to the end, as in the tool's output, and the film is
// as long as the tool's.
using JoinedPiecesTest = RecordingProfileTest;

TEST_P(JoinedPiecesTest, KeepEveryFlashWithItsBeep)
{
    const std::string output = Convert();
    ASSERT_FALSE(output.empty());
    // Each piece starts after the sound of the one before, which reaches
    // up to 50 ms past its pictures (the tool lays it under the next piece).
    ExpectLikeTheTool(output, 7 * 0.05);
    const FlashesAndBeeps ours = FindFlashesAndBeeps(output);
    const FlashesAndBeeps tool = FindFlashesAndBeeps(MediaPath(GetParam().reference));
    EXPECT_EQ(ours.flashes.size(), 40u);
    EXPECT_EQ(ours.beeps.size(), tool.beeps.size());
    EXPECT_LE(WorstFlashToBeep(ours), 0.045) << "the tool's worst: " << WorstFlashToBeep(tool);
}

const RecordingCase kJoinedPiecesCases[] = {
    {"joined_8x5s_h264.ts", "DVD Video Format", "joined_8x5s_h264.ref.vob"},
    {"joined_8x5s_h264.ts", "MPEG-4 Video Format", "joined_8x5s_h264.ref.mp4"},
    {"joined_8x5s_mpeg2.ts", "DVD Video Format", "joined_8x5s_mpeg2.ref.vob"},
    {"joined_8x5s_mpeg2.ts", "MPEG-4 Video Format", "joined_8x5s_mpeg2.ref.mp4"},
};

INSTANTIATE_TEST_SUITE_P(TransportStreams, JoinedPiecesTest, ::testing::ValuesIn(kJoinedPiecesCases));

// The same pieces, but the demuxer hands over the first sound of each new
// piece before the last two pictures of the one before. Those pictures stay
// at the end of their piece: the film is the pieces' 40 s with every flash
// by its beep. (The ffmpeg tool moves them 5 s ahead and makes 75 s of it.)
TEST_F(ConversionFaultTest, PicturesHandedOverAfterTheNextPieceStayInTheirOwn)
{
    const std::string out = ConvertWithProfile(Job("joined_8x5s_sound_first.ts", ""), dir_, "DVD Video Format");
    ASSERT_FALSE(out.empty());
    ExpectStreamsLast(out, 40.0, 0.4);
    ExpectFlashesWithTheirBeeps(out, 40);
}

// Pieces with AC-3 sound joined with cat: the last sound of each piece comes
// after the first pictures of the next one and ends past its own pictures.
// It stays with its piece, and every piece's sound with its pictures, not a
// piece late: the film is the pieces' 12 s with every flash by its beep.
// (The ffmpeg tool leaves the time of a piece between the first two.)
TEST_F(ConversionFaultTest, JoinedPiecesWithAc3SoundKeepEachSoundWithItsPictures)
{
    for (const char* source : {"joined_3x4s_ac3.ts", "joined_6x2s_ac3.vob"}) {
        for (const char* profile : {"MPEG-4 Video Format", "DVD Video Format"}) {
            SCOPED_TRACE(std::string(source) + " to " + profile);
            const std::string out = ConvertWithProfile(Job(source, ""), dir_, profile);
            ASSERT_FALSE(out.empty());
            ExpectStreamsLast(out, 12.0, 0.15);
            ExpectFlashesWithTheirBeeps(out, 12);
        }
    }
}

// A reception dropout: one stream stops for a while and the other runs on.
// The stream comes back at its own time, as in the tool's conversion of the
// pictures, and stays in sync with the other to the end; the gap is the
// film's own (the last picture held over it, or silence). Times count from
// the first flash.
struct DropoutCase {
    const char* source;
    const char* profile;
    const char* reference;  // the tool's conversion to MP4
    double seconds;         // the source's length
    bool pictures_drop;     // else the sound drops out
    double sync = 0.045;    // s: the farthest a flash and its beep may be apart
};

std::ostream& operator<<(std::ostream& os, const DropoutCase& c) { return os << c.source << " to " << c.profile; }

class DropoutTest : public ::testing::TestWithParam<DropoutCase> {
protected:
    void TearDown() override { DeleteJob(job_); }
    ScratchDir dir_;
    ConvertJob* job_ = nullptr;
};

// The first of times (s, from the first flash) at least 6 s in: the one
// after the gap, which starts at 5 s and lasts more than a second.
double FirstAfterTheGap(const std::vector<double>& times, double first_flash)
{
    for (const double t : times)
        if (t - first_flash >= 6.0) return t - first_flash;
    return -1;
}

TEST_P(DropoutTest, TheStreamComesBackAtItsOwnTimeInSync)
{
    const DropoutCase& c = GetParam();
    job_ = JobFor(MediaPath(c.source), "");
    const std::string out = ConvertWithProfile(job_, dir_, c.profile);
    ASSERT_FALSE(out.empty());
    ExpectStreamsLast(out, c.seconds, 0.15);
    const FlashesAndBeeps ours = FindFlashesAndBeeps(out);
    const FlashesAndBeeps tool = FindFlashesAndBeeps(MediaPath(c.reference));
    ASSERT_FALSE(ours.flashes.empty());
    ASSERT_FALSE(tool.flashes.empty());
    const double ours_back = FirstAfterTheGap(ours.flashes, ours.flashes.front());
    const double tool_back = FirstAfterTheGap(tool.flashes, tool.flashes.front());
    ASSERT_GT(tool_back, 0);
    EXPECT_NEAR(ours_back, tool_back, 0.1) << "the first picture after the gap";
    // Each flash of the stream that ran on has its beep, and the other way
    // round where the sound dropped out.
    if (c.pictures_drop)
        EXPECT_LE(WorstFlashToBeep(ours), c.sync);
    else
        EXPECT_LE(Farthest(ours.beeps, ours.flashes), c.sync);
    // One a second for the 5 s before the gap and the 8 s after it.
    EXPECT_EQ(c.pictures_drop ? ours.flashes.size() : ours.beeps.size(), 13u);
}

const DropoutCase kDropoutCases[] = {
    {"drop_pictures_12s.ts", "MPEG-4 Video Format", "drop_pictures_12s.ts.ref.mp4", 25, true},
    {"drop_pictures_12s.ts", "DVD Video Format", "drop_pictures_12s.ts.ref.mp4", 25, true},
    {"drop_pictures_30s.ts", "MPEG-4 Video Format", "drop_pictures_30s.ts.ref.mp4", 43, true},
    {"drop_sound_12s.ts", "MPEG-4 Video Format", "drop_sound_12s.ts.ref.mp4", 25, false},
    // AVI keeps no time of its own for its sound: the gap must be in the
    // sound. Its pictures stay up to 60 ms behind their beeps before the gap,
    // in the tool's conversion as well.
    {"drop_sound_12s.ts", "AVI - Audio-Video Interleaved", "drop_sound_12s.ts.ref.mp4", 25, false, 0.08},
    {"drop_pictures_12s.mkv", "MPEG-4 Video Format", "drop_pictures_12s.mkv.ref.mp4", 25, true},
};

INSTANTIATE_TEST_SUITE_P(Recordings, DropoutTest, ::testing::ValuesIn(kDropoutCases));

// Recordings whose streams do not run together: pictures that stop before
// their piece's sound, sound that outlasts its pictures by most of a second,
// sound that stops before a join, starts late, drops out, or leaps with the
// pictures. Every second of each stream keeps its place beside the other:
// each flash comes with its beep, no beep is lost, and each stream lasts as
// the recording does, in containers that time sound by timestamps and in
// those that time it by its sample count (AVI).
struct TimelineCase {
    const char* source;
    const char* profile;
    double picture_seconds, sound_seconds;
    size_t flashes, beeps;
    bool sound_whole;     // else the pictures are, and every beep is checked for its flash
    double sync = 0.045;  // s: the farthest a flash and its beep may be apart
};

std::ostream& operator<<(std::ostream& os, const TimelineCase& c) { return os << c.source << " to " << c.profile; }

class TimelineTest : public ::testing::TestWithParam<TimelineCase> {
protected:
    void TearDown() override { DeleteJob(job_); }
    ScratchDir dir_;
    ConvertJob* job_ = nullptr;
};

TEST_P(TimelineTest, EveryStreamKeepsItsPlace)
{
    const TimelineCase& c = GetParam();
    job_ = JobFor(MediaPath(c.source), "");
    const std::string out = ConvertWithProfile(job_, dir_, c.profile);
    ASSERT_FALSE(out.empty());
    MediaInfo info;
    ReadMedia(out, &info);
    const StreamInfo* video = info.First(AVMEDIA_TYPE_VIDEO);
    const StreamInfo* audio = info.First(AVMEDIA_TYPE_AUDIO);
    ASSERT_NE(video, nullptr);
    ASSERT_NE(audio, nullptr);
    EXPECT_NEAR(video->duration, c.picture_seconds, 0.2);
    EXPECT_NEAR(audio->duration, c.sound_seconds, 0.2);
    const FlashesAndBeeps film = FindFlashesAndBeeps(out);
    EXPECT_EQ(film.flashes.size(), c.flashes);
    EXPECT_EQ(film.beeps.size(), c.beeps);
    EXPECT_LE(c.sound_whole ? WorstFlashToBeep(film) : Farthest(film.beeps, film.flashes), c.sync);
}

const TimelineCase kTimelineCases[] = {
    // Pictures stop at 3 s of a 9.4 s piece, then a whole 8 s piece.
    {"joined_pictures_stop.ts", "MPEG-4 Video Format", 17.4, 17.4, 11, 18, true},
    {"joined_pictures_stop.ts", "AVI - Audio-Video Interleaved", 17.4, 17.4, 11, 18, true, 0.08},
    // Three pieces of 4 s of pictures and 4.7 s of sound.
    {"joined_3x_sound_tail.ts", "MPEG-4 Video Format", 13.4, 14.1, 12, 15, true},
    {"joined_3x_sound_tail.ts", "3GPP - 3rd Generation Partnership Project", 13.4, 14.1, 12, 15, true},
    {"joined_3x_sound_tail.ts", "DVD Video Format", 13.4, 14.1, 12, 15, true},
    {"joined_3x_sound_tail.ts", "AVI - Audio-Video Interleaved", 13.4, 14.1, 12, 15, true, 0.08},
    // Sound stops at 4.5 s of an 8.3 s piece, then a whole 8 s piece.
    {"joined_sound_stops.ts", "AVI - Audio-Video Interleaved", 16.3, 16.3, 17, 13, false, 0.08},
    {"joined_sound_stops.ts", "MPEG-4 Video Format", 16.3, 16.3, 17, 13, false},
    // Both streams leap 5 s ahead between two 4 s pieces.
    {"leap_5s.ts", "AVI - Audio-Video Interleaved", 13, 13, 8, 8, true, 0.08},
    // Sound starting 6.3 s after the pictures.
    {"late_sound.ts", "AVI - Audio-Video Interleaved", 12, 12, 12, 5, false, 0.08},
    // Sound dropping out for 5.3 s while the pictures run on.
    {"drop_sound_5s.ts", "AVI - Audio-Video Interleaved", 18, 18, 18, 13, false, 0.08},
    {"drop_sound_5s.ts", "WMV Windows Media Video", 18, 18, 18, 13, false, 0.08},
};

INSTANTIATE_TEST_SUITE_P(Recordings, TimelineTest, ::testing::ValuesIn(kTimelineCases));

// A reception error: one picture's time 0.5 s early or 5 s late, or three
// pictures whose decoding times run 0.5 s past their times, in 12 s of film.
// The damaged packets are moved back onto their stream's clock: the film
// stays 12 s long with every flash by its beep to the end.
TEST_F(ConversionFaultTest, ASingleBadTimestampLeavesTheFilmInSync)
{
    for (const char* source : {"bad_time_early.ts", "bad_time_late.ts", "bad_time_dts_past.ts"}) {
        for (const char* profile : {"MPEG-4 Video Format", "AVI - Audio-Video Interleaved"}) {
            SCOPED_TRACE(std::string(source) + " to " + profile);
            const std::string out = ConvertWithProfile(Job(source, ""), dir_, profile);
            ASSERT_FALSE(out.empty());
            ExpectStreamsLast(out, 12.0, 0.15);
            const FlashesAndBeeps film = FindFlashesAndBeeps(out);
            EXPECT_GE(film.flashes.size(), 11u);  // the damaged picture may be the one flash
            EXPECT_EQ(film.beeps.size(), 12u);
            // AVI keeps its pictures up to 60 ms behind their beeps, as in
            // the tool's conversion.
            const double sync = std::strncmp(profile, "AVI", 3) == 0 ? 0.08 : 0.045;
            EXPECT_LE(Farthest(film.flashes, film.beeps), sync);
            EXPECT_LE(Farthest(film.beeps, film.flashes), sync);
        }
    }
}

// Sound that starts 12 s after the pictures: silence before it, in FLV as in
// the other outputs, every beep with its flash.
TEST_F(ConversionFaultTest, SoundStartingLongAfterThePicturesConvertsToEveryOutput)
{
    for (const char* profile : {"", "MPEG-4 Video Format", "AVI - Audio-Video Interleaved"}) {
        SCOPED_TRACE(*profile ? profile : "FLV");
        std::string out;
        if (*profile) {
            out = ConvertWithProfile(Job("late_sound_12s.ts", ""), dir_, profile);
        } else {
            ConvertJob* job = Job("late_sound_12s.ts", "late.flv");
            ASSERT_EQ(RunJob(job), 0) << GetRunFailureText(job);
            out = dir_.File("late.flv");
        }
        ASSERT_FALSE(out.empty());
        ExpectStreamsLast(out, 24.0, 0.2);
        const FlashesAndBeeps film = FindFlashesAndBeeps(out);
        EXPECT_EQ(film.flashes.size(), 24u);
        EXPECT_EQ(film.beeps.size(), 12u);
        EXPECT_LE(Farthest(film.beeps, film.flashes), 0.045);
    }
}

// Three pieces whose clocks start 60 ms before the piece before ended: the
// overlaps are cut in pictures and sound alike, and the sound is not left
// behind the pictures after the joins.
TEST_F(ConversionFaultTest, OverlapsAtJoinsAreCutInBothStreams)
{
    for (const char* profile :
         {"MPEG-4 Video Format", "3GPP - 3rd Generation Partnership Project", "DVD Video Format"}) {
        SCOPED_TRACE(profile);
        const std::string out = ConvertWithProfile(Job("joined_overlap.ts", ""), dir_, profile);
        ASSERT_FALSE(out.empty());
        ExpectStreamsLast(out, 11.88, 0.15);
        const FlashesAndBeeps film = FindFlashesAndBeeps(out);
        // A join's first picture may fall in the overlap; every flash that
        // is left comes with its beep.
        ASSERT_GE(film.flashes.size(), 10u);
        EXPECT_GE(film.beeps.size(), film.flashes.size());
        EXPECT_LE(Farthest(film.flashes, film.beeps), 0.045);
    }
}

// Pictures that stop long before their piece's sound, or drop out while the
// sound has not begun yet: when they come back they are at their own time,
// the gap held by the last picture.
TEST_F(ConversionFaultTest, PicturesThatStopEarlyComeBackAtTheirTime)
{
    for (const char* profile : {"MPEG-4 Video Format", "AVI - Audio-Video Interleaved"}) {
        SCOPED_TRACE(std::string("joined_pictures_stop_30s.ts to ") + profile);
        // 5 s of pictures under 35 s of sound, then a whole 8 s piece.
        const std::string out = ConvertWithProfile(Job("joined_pictures_stop_30s.ts", ""), dir_, profile);
        ASSERT_FALSE(out.empty());
        ExpectStreamsLast(out, 43.0, 0.2);
        const FlashesAndBeeps film = FindFlashesAndBeeps(out);
        EXPECT_EQ(film.flashes.size(), 13u);
        EXPECT_EQ(film.beeps.size(), 43u);
        EXPECT_LE(Farthest(film.flashes, film.beeps), 0.08);
    }
    {
        // Pictures 0-1 s and 11.3-12.9 s, sound from 9 s: the flash at 12 s
        // comes with its beep, 12 s after the first flash.
        SCOPED_TRACE("drop_pictures_late_sound.vob");
        const std::string out = ConvertWithProfile(Job("drop_pictures_late_sound.vob", ""), dir_, "MPEG-4 Video Format");
        ASSERT_FALSE(out.empty());
        MediaInfo info;
        ReadMedia(out, &info);
        ASSERT_NE(info.First(AVMEDIA_TYPE_VIDEO), nullptr);
        EXPECT_NEAR(info.First(AVMEDIA_TYPE_VIDEO)->duration, 12.9, 0.2);
        const FlashesAndBeeps film = FindFlashesAndBeeps(out);
        ASSERT_EQ(film.flashes.size(), 2u);
        ASSERT_EQ(film.beeps.size(), 4u);
        EXPECT_NEAR(film.flashes[1] - film.flashes[0], 12.0, 0.045);
        EXPECT_NEAR(film.flashes[1], film.beeps[3], 0.045);
    }
}

// Pictures that leap 2^62 ticks ahead from the 100th on: every time the run
// sums stays in range (the sanitizer build stops at an overflow), and the
// film converts whole, the pictures after the leap going on after the ones
// before.
TEST_F(ConversionFaultTest, PicturesLeapingNearTheEndOfTheTimeRangeConvert)
{
    const std::string out = ConvertWithProfile(Job("leap_2e62.nut", ""), dir_, "MPEG-4 Video Format");
    ASSERT_FALSE(out.empty());
    ExpectStreamsLast(out, 8.0, 0.2);
    EXPECT_NEAR(Pictures(out), 200, 3);
}

// The sound-only formats time sound by nothing but its sample count: a 5.3 s
// dropout is kept as silence, and the beeps after it stay at their times.
TEST_F(ConversionFaultTest, SoundOnlyFormatsKeepADropoutsTime)
{
    for (const char* profile : {"MP3 - MPEG Layer-3 Audio", "WAV Format"}) {
        SCOPED_TRACE(profile);
        const std::string out = ConvertWithProfile(Job("drop_sound_5s.ts", ""), dir_, profile);
        ASSERT_FALSE(out.empty());
        MediaInfo info;
        ReadMedia(out, &info);
        ASSERT_NE(info.First(AVMEDIA_TYPE_AUDIO), nullptr);
        EXPECT_NEAR(info.First(AVMEDIA_TYPE_AUDIO)->duration, 18, 0.2);
        const std::vector<double> beeps = FindFlashesAndBeeps(out).beeps;
        ASSERT_EQ(beeps.size(), 13u);
        // Beeps at 0 to 4 s and from 10 s on; the sound before the gap does
        // not come out again where it resumes.
        for (size_t i = 0; i < beeps.size(); ++i)
            EXPECT_NEAR(beeps[i] - beeps[0], i < 5 ? i : i + 5, 0.03) << "beep " << i;
    }
}

// Sources that a rewind cannot bring back to their first packet: a raw H.264
// stream cannot seek at all, and a seek to 0 in the piped Matroska film lands
// on its first picture, past the sound packet before it. Every run of the
// same job writes the same film, as the ffmpeg tool's 50 pictures and 2 s of
// sound.
TEST_F(ConversionFaultTest, EveryRunOfAJobWritesTheSameFilm)
{
    for (const char* source : {"no_seek.h264", "sound_first_no_cues.mkv"}) {
        SCOPED_TRACE(source);
        ConvertJob* job = Job(source, "");
        ApplyProfileToJob(dir_.Path().c_str(), FindProfileByName("iPod MPEG-4 Movie"), job);
        const std::string out = job->output_filename;
        const bool sound = std::string(source).ends_with(".mkv");
        int first_sound_packets = -1;
        for (int run = 0; run < 3; ++run) {
            SCOPED_TRACE("run " + std::to_string(run));
            ASSERT_EQ(RunJob(job), 0) << GetErrorText(job->result_code);
            MediaInfo info;
            ReadMedia(out, &info);
            const StreamInfo* video = info.First(AVMEDIA_TYPE_VIDEO);
            ASSERT_NE(video, nullptr);
            EXPECT_NEAR(video->packets, 50, 1);
            EXPECT_NEAR(video->duration, 2.0, 0.1);
            const StreamInfo* audio = info.First(AVMEDIA_TYPE_AUDIO);
            ASSERT_EQ(audio != nullptr, sound);
            if (!audio) continue;
            EXPECT_NEAR(audio->duration, 2.0, 0.1);
            if (run == 0) first_sound_packets = audio->packets;
            EXPECT_EQ(audio->packets, first_sound_packets);
        }
    }
}

// A run that fails leaves the film of the run before as it was, whether it
// fails before writing (an encoder that refuses the picture size) or half-way
// (a full disk), and leaves nothing else in the folder.
TEST_F(ConversionFaultTest, FailedRunKeepsTheEarlierOutput)
{
    ConvertJob* job = Job("mpeg4_aac.mp4", "film.avi");
    const std::string out = dir_.File("film.avi");
    ASSERT_EQ(RunJob(job), 0) << GetErrorText(job->result_code);
    const std::string before = FileBytes(out);
    ASSERT_FALSE(before.empty());

    job->video_codec_id = AV_CODEC_ID_H263;  // no H.263 size is 320x240
    EXPECT_EQ(RunJob(job), kResultEncoderOpen);
    EXPECT_TRUE(FileBytes(out) == before) << "the earlier film changed";

    EXPECT_EQ(RunJobOnAFullDisk(MediaPath("mpeg4_aac.mp4"), out), kResultWriteFailed);
    EXPECT_TRUE(FileBytes(out) == before) << "the earlier film changed";
    EXPECT_EQ(FolderNames(dir_.Path()), std::set<std::string>{"film.avi"});
}

}  // namespace

namespace {

// Takes the output's folder away at the run's first progress report, while
// the run still writes its file there.
class FolderRemover : public TestControl {
public:
    explicit FolderRemover(std::string folder) : folder_(std::move(folder)) {}
    void SynchronizeShowProgress() override
    {
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }

private:
    std::string folder_;
};

// A failure names its real cause: the code for what failed and, beside it,
// the system's or the library's own words.
struct FaultCase {
    const char* what;
    const char* output;  // in the test's folder
    std::function<void(ConvertJob*, const ScratchDir&)> arrange;
    bool full_disk;
    int code;
    std::vector<std::string> reason;  // each in the run's failure text
};

std::ostream& operator<<(std::ostream& os, const FaultCase& c) { return os << c.what; }

const FaultCase kFaultCases[] = {
    {"full disk", "film.avi", {}, true, kResultWriteFailed, {"film.avi: File too large"}},
    {"name longer than the folder takes", "", [](ConvertJob* job, const ScratchDir& dir) {
         JobCopyText(job->output_filename, dir.File(std::string(256, 'n') + ".avi").c_str());
     }, false, kResultCannotOpenOutput, {"File name too long", "holds names of at most 255"}},
    {"picture size the encoder refuses", "huge.avi", [](ConvertJob* job, const ScratchDir&) {
         job->frame_width = job->frame_height = 30000;
     }, false, kResultEncoderOpen, {"Picture size 30000x30000 is invalid", "Invalid argument"}},
    {"size H.263 has not", "h263.avi", [](ConvertJob* job, const ScratchDir&) {
         job->video_codec_id = AV_CODEC_ID_H263;
     }, false, kResultEncoderOpen, {"the h263 encoder: The specified picture size of 320x240 is not valid"}},
    // The first pass's statistics log on a full disk: while the run writes
    // it, and when only its closing finds the disk full (one picture).
    {"statistics log on a full disk", "pass1.avi", [](ConvertJob* job, const ScratchDir& dir) {
         job->do_pass = 1;
         JobSetText(&job->pass_log_prefix, dir.File("stats").c_str());
         fs::create_symlink("/dev/full", dir.File("stats-0.log"));
     }, false, kResultPassLogWrite, {"stats-0.log: No space left on device"}},
    {"statistics log full at its close", "pass1.avi", [](ConvertJob* job, const ScratchDir& dir) {
         job->do_pass = 1;
         job->max_frames[0] = 1;
         JobSetText(&job->pass_log_prefix, dir.File("stats").c_str());
         fs::create_symlink("/dev/full", dir.File("stats-0.log"));
     }, false, kResultPassLogWrite, {"stats-0.log: No space left on device"}},
};

class FaultReasonTest : public ::testing::TestWithParam<FaultCase> {
protected:
    void TearDown() override { DeleteJob(job_); }
    ScratchDir dir_;
    ConvertJob* job_ = nullptr;
};

TEST_P(FaultReasonTest, GivesTheCodeOfTheCauseAndTheSystemsWords)
{
    const FaultCase& c = GetParam();
    if (c.code == kResultPassLogWrite && !fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    job_ = JobFor(MediaPath("mpeg4_aac.mp4"), dir_.File(c.output));
    ASSERT_NE(job_, nullptr);
    job_->video_codec_id = AV_CODEC_ID_MPEG4;
    if (c.arrange) c.arrange(job_, dir_);
    {
        std::unique_ptr<FullDisk> full;
        if (c.full_disk) full = std::make_unique<FullDisk>(16 * 1024);
        EXPECT_EQ(RunJob(job_), c.code) << GetRunFailureText(job_);
    }
    const std::string text = GetRunFailureText(job_);
    for (const std::string& words : c.reason) EXPECT_NE(text.find(words), std::string::npos) << text;
    // Nothing is left of the failed run but what the case put there.
    for (const std::string& name : FolderNames(dir_.Path())) EXPECT_EQ(name.find(".kivo-"), std::string::npos) << name;
    if (c.code == kResultPassLogWrite) {
        EXPECT_FALSE(fs::is_symlink(dir_.File("stats-0.log"))) << "the cut log stayed";
    }
    EXPECT_FALSE(fs::exists(dir_.File(c.output)) && c.output[0]) << "a failed run left its output";
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultReasonTest, ::testing::ValuesIn(kFaultCases));

// The output's folder removed while the run writes into it: the whole film
// is made, then cannot be put in place, and the reason says the folder went.
TEST_F(ConversionFaultTest, FolderRemovedDuringTheRunIsNamedAsTheCause)
{
    const std::string folder = dir_.File("gone");
    fs::create_directory(folder);
    ConvertJob* job = Job("mpeg4_aac.mp4", "gone/film.avi");
    FolderRemover control(folder);
    EXPECT_EQ(RunJob(job, &control), kResultPutInPlace);
    const std::string text = GetRunFailureText(job);
    EXPECT_EQ(text, "Could not put the finished output file in place. (the folder " + folder +
                        " was removed during the conversion: No such file or directory)");
}

// Names at the file system's limit: one that fits converts, its hidden
// working name shortened to fit beside it; one character more is refused
// before anything is written.
TEST_F(ConversionFaultTest, AnOutputNameAtTheFileSystemsLimitFitsAndOneMoreIsRefused)
{
    const std::string longest = std::string(251, 'n') + ".avi";  // 255 characters
    ConvertJob* job = Job("mpeg4_aac.mp4", longest.c_str());
    job->max_frames[0] = 5;
    EXPECT_EQ(RunJob(job), 0) << GetRunFailureText(job);
    EXPECT_EQ(FolderNames(dir_.Path()), std::set<std::string>{longest});

    ConvertJob* longer = Job("mpeg4_aac.mp4", ("n" + longest).c_str());
    EXPECT_EQ(RunJob(longer), kResultCannotOpenOutput);
    EXPECT_EQ(FolderNames(dir_.Path()), std::set<std::string>{longest});
    EXPECT_EQ(GetRunFailureText(longer), "Could not open output file. (" + dir_.File("n" + longest) +
                                             ": File name too long (the name has 256 characters; " +
                                             dir_.Path() + " holds names of at most 255))");
}

}  // namespace
