/*
 * Checks the output set-up. It covers the text for each result code, the result codes and
 * temporary file of OpenOutputFile, and the streams and encoder settings it chooses: rates,
 * channels, pixel format, rate-control overrides, header size limits and metadata. Most tests make
 * a job from a fixture file into a scratch folder, call OpenOutputFile (or RunJob for a whole
 * conversion), then read the encoder contexts through GetOutputSettings. The fixture's TearDown
 * restores the log callback and deletes the job. Tests that make several jobs delete each one and
 * reset job_ to null, so that TearDown does not delete it a second time.
 */
#include "engine/output/output_setup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "engine/job/codec_options.h"
#include "engine/job/job.h"
#include "tests/engine/conversion_helpers.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace {

namespace fs = std::filesystem;

// Pairs a result code with the exact text GetErrorText must return for it.
struct TextCase {
    int code;
    const char* text;
};

// Codes 0, 31, 49, 51 and -1 have no text of their own and expect the unknown text, as does any
// code not in this list.
const TextCase kTextCases[] = {
    {1, "The output filename can't be empty!"},
    {2, "Unable for finding a suitable output format"},
    {3, "Could not alloc stream."},
    {4, "error parsing rc_override."},
    {5, "No audio or video streams available."},
    {6, "Unknown Error."},
    {7, "Could not open output file."},
    {8, "Invalid encoding parameters."},
    {9, "Number of stream maps must match number of output streams."},
    {13, "Could not find input stream matching output stream."},
    {14, "Can't create log filename."},
    {17, "Error while opening codec for output stream - maybe incorrect parameters such as bit_rate, rate, width or "
         "height"},
    {22, "Could not write header for output file(incorrect codec parameters ?)"},
    {30, "The video converting was cancelled by the user"},
    {33, "Can't resample."},
    {0, "Unknown Error."},
    {31, "Unknown Error."},
    {40, "Not enough memory for the conversion."},
    {41, "Could not write the output file (disk full?)"},
    {42, "The encoder failed while encoding the output."},
    {43, "The crop or pad bands do not fit the picture."},
    {44, "Could not convert the picture or sound into the encoder's format."},
    {45, "Nothing was converted: the source gave no picture or sound from the start time on."},
    {46, "Could not read the source file again from its start."},
    {47, "Could not put the finished output file in place."},
    {48, "Could not write the statistics log of the first pass."},
    {49, "Unknown Error."},
    {50, "The output format cannot carry the chosen codec."},
    {51, "Unknown Error."},
    {52, "The output file is too large for its format."},
    {-1, "Unknown Error."},
};

TEST(GetErrorTextTest, GivesEachCodesTextAndUnknownForTheRest)
{
    for (const TextCase& c : kTextCases) EXPECT_STREQ(GetErrorText(c.code), c.text) << "code " << c.code;
    size_t longest = 0;
    // Scans codes -5 to 99 for the longest text; 112 is the length of code 17's text, so no code
    // in that range gives a longer one.
    for (int code = -5; code < 100; ++code) longest = std::max(longest, std::strlen(GetErrorText(code)));
    EXPECT_EQ(longest, 112u);
}

// Runs only the output set-up and keeps the output open for inspection.
class OutputSetupTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The saved log callback is restored only when a job exists, and before that job is
        // deleted.
        if (job_) {
            RestoreSavedLogCallback();
            DeleteJob(job_);
        }
    }
    ConvertJob* Job(const std::string& source, const std::string& output_name)
    {
        // An empty output name is passed on as "" rather than turned into a path in the scratch
        // folder, so the empty-name case reaches OpenOutputFile unchanged.
        job_ = JobFor(MediaPath(source), output_name.empty() ? "" : dir_.File(output_name));
        return job_;
    }
    // Returns the encoder of the first stream of the given kind in the first output file, or null
    // when there are no settings or no stream of that kind.
    AVCodecContext* Encoder(AVMediaType type) const
    {
        const OutputSettings* s = GetOutputSettings(job_->output_files[0]);
        if (!s) return nullptr;
        for (const auto& st : s->streams)
            if (st.enc && st.enc->codec_type == type) return st.enc;
        return nullptr;
    }
    ScratchDir dir_;
    ConvertJob* job_ = nullptr;
};

struct CodeCase {
    const char* name;
    const char* source;
    const char* output;  // in the scratch folder; "" = empty name
    // Runs after the job is made and before OpenOutputFile; null means no change.
    std::function<void(ConvertJob*)> adjust;
    int code;
    // Whether a temporary ".out." file is expected beside the output right after OpenOutputFile.
    bool file_created;
};

std::ostream& operator<<(std::ostream& os, const CodeCase& c) { return os << c.name; }

const CodeCase kCodeCases[] = {
    {"empty name", "mpeg4_aac.mp4", "", nullptr, 1, false},
    {"unknown extension", "mpeg4_aac.mp4", "out.qqqzz", nullptr, 2, false},
    {"both kinds disabled", "mpeg4_aac.mp4", "out.avi",
     [](ConvertJob* j) {
         // With both kinds disabled there is nothing to write, so code 5 is expected and no file
         // is made.
         j->video_disable = 1;
         j->audio_disable = 1;
     },
     5, false},
    {"bad rc_override", "mpeg4_aac.mp4", "out.avi", [](ConvertJob* j) { JobSetText(&j->rc_override_text, "0,100"); },
     4, false},
    {"image sequence without pattern", "mpeg4_aac.mp4", "out.jpg", nullptr, 6, false},
    {"a file where the folder should be", "mpeg4_aac.mp4", "taken/out.avi",
     [](ConvertJob* j) { std::ofstream(fs::path(j->output_filename).parent_path()) << "a file"; }, 7, false},
    {"a folder of the output's name", "mpeg4_aac.mp4", "out.avi",
     [](ConvertJob* j) { fs::create_directory(j->output_filename); }, 7, false},
    {"missing folders are made", "mpeg4_aac.mp4", "missing/deeper/out.avi", nullptr, 0, true},
    {"fine", "mpeg4_aac.mp4", "out.avi", nullptr, 0, true},
};

// Whether the output set-up created a file beside the output (the run
// writes under a name of its own until its output is complete).
bool CreatedAFileBeside(const std::string& output)
{
    const fs::path folder = fs::path(output).parent_path();
    std::error_code ec;
    // The error_code overload makes a missing folder return false instead of throwing.
    if (!fs::is_directory(folder, ec)) return false;
    // Only regular files whose names start with ".out." count, so neither a folder at the output's
    // name nor the file "taken" is mistaken for the temporary file.
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().filename().string().starts_with(".out.")) return true;
    return false;
}

// Mixing the fixture with the parameter interface gives each case the fixture's scratch folder and
// its TearDown.
class OpenOutputCodeTest : public OutputSetupTest, public ::testing::WithParamInterface<CodeCase> {};

TEST_P(OpenOutputCodeTest, SetsTheCodeAndCreatesTheFileOnlyOnSuccess)
{
    const CodeCase& c = GetParam();
    ConvertJob* job = Job(c.source, c.output);
    ASSERT_NE(job, nullptr);
    if (c.adjust) c.adjust(job);
    OpenOutputFile(job);
    EXPECT_EQ(job->result_code, c.code);
    // An empty name has no folder to look in, so the file check is skipped.
    if (c.output[0]) {
        EXPECT_EQ(CreatedAFileBeside(dir_.File(c.output)), c.file_created);
    }
    // Only the cannot-open code leaves log lines; every other code in the table, success included,
    // leaves the log empty.
    EXPECT_EQ(job->log_lines->empty(), c.code != kResultCannotOpenOutput) << "a refused output says why";
    // Closing without a run is expected to remove the temporary file, which the next check
    // confirms.
    CloseOutputFiles(job);
    // An output no run finished is no output.
    if (c.output[0]) {
        EXPECT_FALSE(CreatedAFileBeside(dir_.File(c.output)));
    }
}

INSTANTIATE_TEST_SUITE_P(Codes, OpenOutputCodeTest, ::testing::ValuesIn(kCodeCases));

TEST_F(OutputSetupTest, AudioOnlySourceGetsOnlyAnAudioStream)
{
    // A mono WAV source has no picture, so the output gets exactly one stream.
    ConvertJob* job = Job("mono_22050.wav", "out.mp4");
    OpenOutputFile(job);
    ASSERT_EQ(job->result_code, 0);
    ASSERT_EQ(job->output_files[0]->nb_streams, 1u);
    EXPECT_NE(Encoder(AVMEDIA_TYPE_AUDIO), nullptr);
}

TEST_F(OutputSetupTest, CoverArtIsNoVideoAndMp3GetsNoPictureStream)
{
    ConvertJob* job = Job("audio_cover.mp3", "out.avi");
    bool video = true, audio = false;
    // An MP3's cover picture is not counted as video.
    CheckInputStreams(job, &video, &audio);
    EXPECT_FALSE(video);
    EXPECT_TRUE(audio);
    // Job() overwrites job_, so the first job is deleted here and TearDown deletes the second.
    DeleteJob(job);

    // A source with video written to an MP3 output gets only its audio stream.
    job = Job("mpeg4_aac.mp4", "out.mp3");
    OpenOutputFile(job);
    ASSERT_EQ(job->result_code, 0);
    EXPECT_EQ(job->output_files[0]->nb_streams, 1u);
}

TEST_F(OutputSetupTest, OutputThatIsTheSourceIsRefusedAndTheSourceStaysIntact)
{
    // A copy of the fixture, reached through a hard link under another name.
    const std::string source = dir_.File("source.mp4");
    // Works on a copy, so the shared fixture file is never put at risk.
    fs::copy_file(MediaPath("mpeg4_aac.mp4"), source);
    const std::string alias = dir_.File("alias.mp4");
    // A hard link gives the same file a second name, so the refusal must rest on which file it is,
    // not on the path text.
    fs::create_hard_link(source, alias);
    const auto before = fs::file_size(source);

    for (const std::string& output : {source, alias}) {
        job_ = JobFor(source, output);
        ASSERT_NE(job_, nullptr);
        OpenOutputFile(job_);
        EXPECT_EQ(job_->result_code, kResultCannotOpenOutput) << output;
        CloseOutputFiles(job_);
        DeleteJob(job_);
        // Reset so that TearDown does not delete this job again.
        job_ = nullptr;
        ASSERT_TRUE(fs::exists(source));
        EXPECT_EQ(fs::file_size(source), before);
    }
}

TEST_F(OutputSetupTest, ReadOnlyExistingOutputIsReplaced)
{
    const std::string out = dir_.File("out.avi");
    { std::ofstream(out) << "old contents"; }
    // The existing output is read-only, yet the run is expected to succeed and leave a readable
    // file with two streams in its place.
    chmod(out.c_str(), 0444);
    ConvertJob* job = Job("mpeg4_aac.mp4", "out.avi");
    ASSERT_EQ(RunJob(job), 0);
    MediaInfo info;
    ReadMedia(out, &info);
    EXPECT_TRUE(info.opened);
    EXPECT_EQ(info.streams.size(), 2u);
}

TEST_F(OutputSetupTest, RateControlOverridesAreParsed)
{
    ConvertJob* job = Job("mpeg4_aac.mp4", "out.avi");
    // Entries are split by '/' into start,end,q. A positive q gives that qscale with quality
    // factor 1.0, while a negative q gives qscale 0 and factor -q/100, so -30 becomes 0.3.
    JobSetText(&job->rc_override_text, "0,100,5/101,200,-30");
    job->rc_buffer_size = 10;
    OpenOutputFile(job);
    ASSERT_EQ(job->result_code, 0);
    const AVCodecContext* enc = Encoder(AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(enc, nullptr);
    ASSERT_EQ(enc->rc_override_count, 2);
    EXPECT_EQ(enc->rc_override[0].start_frame, 0);
    EXPECT_EQ(enc->rc_override[0].end_frame, 100);
    EXPECT_EQ(enc->rc_override[0].qscale, 5);
    EXPECT_FLOAT_EQ(enc->rc_override[0].quality_factor, 1.0f);
    EXPECT_EQ(enc->rc_override[1].start_frame, 101);
    EXPECT_EQ(enc->rc_override[1].qscale, 0);
    EXPECT_FLOAT_EQ(enc->rc_override[1].quality_factor, 0.3f);
    // The initial occupancy is three quarters of the buffer, cut to an integer: 10 * 3 / 4 = 7.5,
    // so 7.
    EXPECT_EQ(enc->rc_initial_buffer_occupancy, 7);
}

struct RateCase {
    int rate, base;
    AVRational expected_time_base;
};

std::ostream& operator<<(std::ostream& os, const RateCase& c) { return os << c.rate << "/" << c.base; }

// mpeg1video takes only listed rates. 24 and 25 are in the list and kept, while 20 takes the
// nearest listed rate, 24000/1001 (about 23.976, which is 3.976 away against 4 for 24), giving
// time base 1001/24000.
const RateCase kRateCases[] = {
    {24, 1, {1, 24}},
    {20, 1, {1001, 24000}},
    {25, 1, {1, 25}},
};

class FrameRateChoiceTest : public OutputSetupTest, public ::testing::WithParamInterface<RateCase> {};

TEST_P(FrameRateChoiceTest, FixedListTakesTheNearestRate)
{
    const RateCase& c = GetParam();
    ConvertJob* job = Job("mpeg4_aac.mp4", "out.mpg");
    job->video_codec_id = AV_CODEC_ID_MPEG1VIDEO;
    job->frame_rate = c.rate;
    job->frame_rate_base = c.base;
    // yuv422p is not a format mpeg1video takes, so yuv420p is expected instead.
    job->frame_pix_fmt = AV_PIX_FMT_YUV422P;  // not in mpeg1video's list
    OpenOutputFile(job);
    ASSERT_EQ(job->result_code, 0);
    const AVCodecContext* enc = Encoder(AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(enc, nullptr);
    EXPECT_EQ(av_cmp_q(enc->time_base, c.expected_time_base), 0)
        << enc->time_base.num << "/" << enc->time_base.den;
    EXPECT_EQ(enc->pix_fmt, AV_PIX_FMT_YUV420P);
}

INSTANTIATE_TEST_SUITE_P(Rates, FrameRateChoiceTest, ::testing::ValuesIn(kRateCases));

TEST_F(OutputSetupTest, SixChannelsOnlyForAc3AndDts)
{
    // Six channels are kept for AC-3, while MP2 is cut to 2.
    for (const auto& [codec, channels] : {std::pair{AV_CODEC_ID_AC3, 6}, std::pair{AV_CODEC_ID_MP2, 2}}) {
        job_ = Job("mpeg4_aac.mp4", "out.mkv");
        job_->audio_codec_id = codec;
        job_->audio_channels = 6;
        OpenOutputFile(job_);
        ASSERT_EQ(job_->result_code, 0);
        EXPECT_EQ(Encoder(AVMEDIA_TYPE_AUDIO)->ch_layout.nb_channels, channels) << avcodec_get_name(codec);
        CloseOutputFiles(job_);
        DeleteJob(job_);
        job_ = nullptr;
    }
}

// A rate the encoder lacks (AC-3 takes 32, 44.1 and 48 kHz): the nearest one
// is taken, and the encoder's clock counts samples of that rate.
TEST_F(OutputSetupTest, RateTheEncoderLacksSetsTheClockOfTheTakenRate)
{
    ConvertJob* job = Job("mpeg4_aac.mp4", "out.ac3");
    // AC-3 takes 32000, 44100 and 48000; 22050 is 9950 away from 32000 and farther from the
    // others, so 32000 is taken.
    job->audio_sample_rate = 22050;
    OpenOutputFile(job);
    ASSERT_EQ(job->result_code, 0);
    const AVCodecContext* enc = Encoder(AVMEDIA_TYPE_AUDIO);
    ASSERT_NE(enc, nullptr);
    EXPECT_EQ(enc->sample_rate, 32000);
    EXPECT_EQ(av_cmp_q(enc->time_base, AVRational{1, 32000}), 0);
}

struct UnlistedCase {
    const char* encoder;
    const char* output;
    int asked_rate, asked_channels;
    int rate, channels;  // what the encoder gets
};

// Encoders that take one rate (or a few) and one channel count without
// publishing them: the nearest rate and that count, as for encoders that
// publish theirs; the job keeps what it asked for.
TEST_F(OutputSetupTest, EncodersThatPublishNoRatesGetTheOnesTheyTake)
{
    // Each row asks for a rate and channel count and gives what the encoder must get. For
    // adpcm_swf, 32000 is nearer 22050 (9950 away) than 44100 (12100 away).
    const UnlistedCase cases[] = {
        {"libopencore_amrnb", "out.3gp", 44100, 2, 8000, 1}, {"libvo_amrwbenc", "out.3gp", 44100, 2, 16000, 1},
        {"libvo_amrwbenc", "out.3gp", 8000, 1, 16000, 1},    {"libgsm_ms", "out.avi", 22050, 2, 8000, 1},
        {"g723_1", "out.avi", 48000, 2, 8000, 1},            {"g726", "out.asf", 96000, 5, 8000, 1},
        {"adpcm_swf", "out.avi", 48000, 2, 44100, 2},        {"adpcm_swf", "out.avi", 32000, 1, 22050, 1},
        {"adpcm_swf", "out.avi", 22050, 2, 22050, 2},
    };
    for (const UnlistedCase& c : cases) {
        // Encoders missing from the build are skipped, so only the cases whose encoders are
        // present run.
        if (!avcodec_find_encoder_by_name(c.encoder)) continue;
        job_ = Job("mpeg4_aac.mp4", c.output);
        job_->audio_codec_id = EncoderId(c.encoder);
        job_->audio_sample_rate = c.asked_rate;
        job_->audio_channels = c.asked_channels;
        OpenOutputFile(job_);
        ASSERT_EQ(job_->result_code, 0) << c.encoder;
        const AVCodecContext* enc = Encoder(AVMEDIA_TYPE_AUDIO);
        EXPECT_EQ(enc->sample_rate, c.rate) << c.encoder << " asked " << c.asked_rate;
        EXPECT_EQ(av_cmp_q(enc->time_base, AVRational{1, c.rate}), 0) << c.encoder;
        EXPECT_EQ(enc->ch_layout.nb_channels, c.channels) << c.encoder << " asked " << c.asked_channels;
        // The choice is made on the encoder context only; the job's fields keep the values that
        // were asked for.
        EXPECT_EQ(job_->audio_sample_rate, c.asked_rate);
        EXPECT_EQ(job_->audio_channels, c.asked_channels);
        CloseOutputFiles(job_);
        DeleteJob(job_);
        job_ = nullptr;
    }
}

// A WAV output may turn into RF64 when it passes 4 GiB.
TEST_F(OutputSetupTest, WavOutputTurnsIntoRf64WhenLarge)
{
    ConvertJob* job = Job("mpeg4_aac.mp4", "out.wav");
    OpenOutputFile(job);
    ASSERT_EQ(job->result_code, 0);
    int64_t rf64 = 0;
    // Reads the WAV muxer's private rf64 option, where -1 means auto: the set-up turns it on here,
    // while a bare WAV muxer keeps the 32-bit limit (see the next test).
    ASSERT_GE(av_opt_get_int(job->output_files[0]->priv_data, "rf64", 0, &rf64), 0);
    EXPECT_EQ(rf64, -1) << "auto";
    EXPECT_EQ(HeaderSizeLimit(job->output_files[0]), INT64_MAX);
}

// Headers that count the file in 32 bits after its first 8 bytes count it up
// to 4 GiB + 7; other formats, and WAV as RF64, any size.
TEST(HeaderSizeLimitTest, ThirtyTwoBitHeadersStopAt4GiB)
{
    struct Case {
        const char* format;
        const char* rf64;  // nullptr: the muxer's default
        int64_t limit;
    };
    // The header counts at most 2^32 - 1 bytes after the first 8, so the file may reach 8 + 2^32 -
    // 1 = 2^32 + 7 bytes.
    constexpr int64_t k32Bit = (int64_t{1} << 32) + 7;
    const Case cases[] = {
        {"wav", nullptr, k32Bit}, {"wav", "never", k32Bit},   {"wav", "auto", INT64_MAX},
        {"wav", "always", INT64_MAX}, {"aiff", nullptr, k32Bit}, {"w64", nullptr, INT64_MAX},
        {"avi", nullptr, INT64_MAX},  {"mp4", nullptr, INT64_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " rf64=" + (c.rf64 ? c.rf64 : "default"));
        AVFormatContext* oc = nullptr;
        // No file name is given, since the context is made only to ask for its limit.
        ASSERT_GE(avformat_alloc_output_context2(&oc, nullptr, c.format, nullptr), 0);
        if (c.rf64) {
            ASSERT_GE(av_opt_set(oc->priv_data, "rf64", c.rf64, 0), 0);
        }
        EXPECT_EQ(HeaderSizeLimit(oc), c.limit);
        avformat_free_context(oc);
    }
}

// A finished file past its header's limit fails with the reason noted; the
// limit is the one asked before the trailer.
TEST_F(OutputSetupTest, FinishedFilePastItsHeadersLimitIsRefused)
{
    ConvertJob* job = Job("mpeg4_aac.mp4", "out.wav");
    ASSERT_EQ(RunJob(job), 0);
    // The run's own output is in place; a file of the same size, finished
    // under a limit below it, is refused.
    AVFormatContext* oc = nullptr;
    ASSERT_GE(avformat_alloc_output_context2(&oc, nullptr, "wav", dir_.File("out.wav").c_str()), 0);
    // Reopens the finished output for reading, only to learn its size.
    ASSERT_GE(avio_open(&oc->pb, dir_.File("out.wav").c_str(), AVIO_FLAG_READ), 0);
    const int64_t size = avio_size(oc->pb);
    ASSERT_GT(size, 0);
    // The third argument is the limit: a limit equal to the size passes and logs nothing, while
    // one byte less fails and logs one line naming the size in bytes.
    EXPECT_TRUE(CheckFinishedSize(job, oc, size));
    EXPECT_TRUE(job->log_lines->empty());
    EXPECT_FALSE(CheckFinishedSize(job, oc, size - 1));
    ASSERT_EQ(job->log_lines->size(), 1u);
    EXPECT_NE(job->log_lines->front().find(std::to_string(size) + " bytes"), std::string::npos);
    avio_closep(&oc->pb);
    avformat_free_context(oc);
}

TEST_F(OutputSetupTest, ZeroFrameSizeGivesNoAspectRatio)
{
    ConvertJob* job = Job("mpeg4_aac.mp4", "out.avi");
    // With width 0, no sample aspect ratio can be derived from 4:3, so its numerator is expected
    // to stay 0.
    job->frame_aspect_ratio = 4.0f / 3;
    job->frame_width = 0;
    OpenOutputFile(job);
    ASSERT_EQ(job->result_code, 0);
    EXPECT_EQ(Encoder(AVMEDIA_TYPE_VIDEO)->sample_aspect_ratio.num, 0);
}

TEST_F(OutputSetupTest, TitlesAreReadableBack)
{
    ConvertJob* job = Job("mpeg4_aac.mp4", "out.mkv");
    JobSetText(&job->title, "A title");
    JobSetText(&job->author, "Someone");
    // A 600-character comment is expected to read back cut to 511 characters.
    JobSetText(&job->comment, std::string(600, 'c').c_str());
    ASSERT_EQ(RunJob(job), 0);
    MediaInfo info;
    ReadMedia(dir_.File("out.mkv"), &info);
    ASSERT_TRUE(info.opened);
    const AVDictionaryEntry* title = av_dict_get(info.metadata, "title", nullptr, 0);
    ASSERT_NE(title, nullptr);
    EXPECT_STREQ(title->value, "A title");
    const AVDictionaryEntry* comment = av_dict_get(info.metadata, "comment", nullptr, 0);
    ASSERT_NE(comment, nullptr);
    EXPECT_EQ(std::strlen(comment->value), 511u);
}

TEST_F(OutputSetupTest, TemplateOptionsReachTheEncoderAndJobFieldsWin)
{
    ConvertJob* job = Job("mpeg4_aac.mp4", "out.avi");
    job->video_codec_id = AV_CODEC_ID_MPEG4;
    // mv4 takes no value and sets a flag, while the "b" option of 1000000 is expected to lose to
    // the job's own bit rate of 300000.
    ASSERT_EQ(ApplyCodecOption(job, "mv4", nullptr), 0);
    ASSERT_EQ(ApplyCodecOption(job, "b", "1000000"), 0);
    job->video_bit_rate = 300000;
    OpenOutputFile(job);
    ASSERT_EQ(job->result_code, 0);
    const AVCodecContext* enc = Encoder(AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(enc, nullptr);
    EXPECT_TRUE(enc->flags & AV_CODEC_FLAG_4MV);
    EXPECT_EQ(enc->bit_rate, 300000);
}

}  // namespace
