/*
 * Drives the job setters with tables of input text and checks both the fields each setter writes
 * and the error it records. Every parameterised case gets a fresh job from the SetterTest fixture
 * and seeds the fields under test with marker values. It then calls one setter and compares the
 * stored values and the text Message returns. The markers make a refusal visible, because a
 * refusing setter must leave them as they were, apart from the cases that expect otherwise, such
 * as a size rounded down or a format cleared. The setters for times, group size and timestamps are
 * checked never to raise the error flag, and the last tests cover clearing the error and the
 * four-integer splitter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <ostream>
#include <string>

#include "engine/job/job.h"
#include "engine/job/job_setters.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

// Each test gets a job from NewJob in the constructor and hands it to DeleteJob in the destructor,
// so no case sees state left by another. The class is mixed into each TestWithParam class rather
// than deriving from ::testing::Test itself.
class SetterTest {
protected:
    SetterTest() : job_(NewJob()) {}
    ~SetterTest() { DeleteJob(job_); }
    // Returns the message only while error_flag is set, so a message left behind with the flag
    // cleared compares equal to the empty string that an accepted input expects.
    std::string Message() const { return job_->error_flag ? job_->error_message : ""; }
    ConvertJob* job_;
};

// --- frame size

struct SizeCase {
    const char* text;
    int width, height;    // expected; 100x100 is the size before the call
    const char* message;  // "" when accepted silently
};

std::ostream& operator<<(std::ostream& os, const SizeCase& c) { return os << '"' << c.text << '"'; }

// Names map to fixed sizes and match exactly, so only lower-case spellings work. Otherwise two
// positive numbers separated by 'x' or '*' are read from the start, and any text after the second
// number is ignored. Odd dimensions are rounded down to even and still stored while the error is
// set, so 321x241 becomes 320x240. Zero, negative, missing or overflowing numbers store nothing.
const SizeCase kSizeCases[] = {
    {"ntsc", 720, 480, ""},
    {"pal", 720, 576, ""},
    {"qntsc", 352, 240, ""},
    {"qpal", 352, 288, ""},
    {"sntsc", 640, 480, ""},
    {"spal", 768, 576, ""},
    {"film", 352, 240, ""},
    {"ntsc-film", 352, 240, ""},
    {"sqcif", 128, 96, ""},
    {"qcif", 176, 144, ""},
    {"cif", 352, 288, ""},
    {"4cif", 704, 576, ""},
    {"352x240", 352, 240, ""},
    {"320*240", 320, 240, ""},
    {"352x288 - VCD compliant PAL", 352, 288, ""},
    {"321x240", 320, 240, "Frame size must be a multiple of 2(321x240).\n"},
    {"321x241", 320, 240, "Frame size must be a multiple of 2(321x241).\n"},
    {"320x241", 320, 240, "Frame size must be a multiple of 2(320x241).\n"},
    {"abc", 100, 100, "Incorrect frame size(abc).\n"},
    {"0x240", 100, 100, "Incorrect frame size(0x240).\n"},
    {"320x0", 100, 100, "Incorrect frame size(320x0).\n"},
    {"320", 100, 100, "Incorrect frame size(320).\n"},
    {"-320x240", 100, 100, "Incorrect frame size(-320x240).\n"},
    {"x240", 100, 100, "Incorrect frame size(x240).\n"},
    {"", 100, 100, "Incorrect frame size().\n"},
    {"PAL", 100, 100, "Incorrect frame size(PAL).\n"},  // abbreviations are exact
    {"99999999999x240", 100, 100, "Incorrect frame size(99999999999x240).\n"},
};

class FrameSizeTest : public SetterTest, public ::testing::TestWithParam<SizeCase> {};

TEST_P(FrameSizeTest, StoresOrRefuses)
{
    const SizeCase& c = GetParam();
    // Seeding 100x100 lets a refused text show as an unchanged size.
    job_->frame_width = job_->frame_height = 100;
    SetFrameSize(job_, c.text);
    EXPECT_EQ(job_->frame_width, c.width);
    EXPECT_EQ(job_->frame_height, c.height);
    EXPECT_EQ(Message(), c.message);
}

INSTANTIATE_TEST_SUITE_P(Texts, FrameSizeTest, ::testing::ValuesIn(kSizeCases));

// --- frame rate

struct RateCase {
    const char* text;
    int rate, rate_base;  // expected; 7/3 is the rate before the call
    bool refused;
};

std::ostream& operator<<(std::ostream& os, const RateCase& c) { return os << '"' << c.text << '"'; }

// A named standard gives an exact fraction, and a fraction is stored as written, with 60/2 left
// unreduced. A plain decimal is scaled by 1001000 over a base of 1001000: 25 gives
// 25025000/1001000 and 29.97 gives 29999970/1001000. Values that scale beyond an int (1e10) or to
// less than one (0.0000001) are refused, as are zero, negatives and a numerator or base beyond an
// int.
const RateCase kRateCases[] = {
    {"ntsc", 30000, 1001, false},
    {"qntsc", 30000, 1001, false},
    {"sntsc", 30000, 1001, false},
    {"pal", 25, 1, false},
    {"qpal", 25, 1, false},
    {"spal", 25, 1, false},
    {"film", 24, 1, false},
    {"ntsc-film", 24000, 1001, false},
    // Sizes without a rate.
    {"sqcif", 7, 3, true},
    {"qcif", 7, 3, true},
    {"cif", 7, 3, true},
    {"4cif", 7, 3, true},
    {"30000/1001", 30000, 1001, false},
    {"25:1", 25, 1, false},
    {"60/2", 60, 2, false},  // not reduced
    {"25", 25025000, 1001000, false},
    {"25 - PAL", 25025000, 1001000, false},
    {"29.97 NTSC", 29999970, 1001000, false},
    {"23.976", 23999976, 1001000, false},
    // A refused rate keeps the previous one.
    {"abc", 7, 3, true},
    {"", 7, 3, true},
    {"0", 7, 3, true},
    {"0/1", 7, 3, true},
    {"25/0", 7, 3, true},
    {"25/", 7, 3, true},
    {"/25", 7, 3, true},
    {"abc/25", 7, 3, true},
    {"-25/1", 7, 3, true},
    {"25/-1", 7, 3, true},
    {"-25", 7, 3, true},
    {"3000000000/1", 7, 3, true},
    {"25/3000000000", 7, 3, true},
    {"99999999999999999999/1", 7, 3, true},
    {"1e10", 7, 3, true},
    {"nan", 7, 3, true},
    {"0.0000001", 7, 3, true},
    // Only decimal numbers: strtod's infinities, NaNs and hexadecimal
    // numbers are refused, as is a number beyond a double.
    {"inf", 7, 3, true},
    {"-inf", 7, 3, true},
    {"Infinity", 7, 3, true},
    {"NAN(1)", 7, 3, true},
    {"0x10", 7, 3, true},
    {" 0X1A", 7, 3, true},
    {"0x1p4", 7, 3, true},
    {"1e999", 7, 3, true},
    {"2.5e1", 25025000, 1001000, false},
};

class FrameRateTest : public SetterTest, public ::testing::TestWithParam<RateCase> {};

TEST_P(FrameRateTest, StoresOrRefusesKeepingThePreviousRate)
{
    const RateCase& c = GetParam();
    // The pair 7/3 matches no expected rate, so finding it unchanged proves the setter kept the
    // previous rate.
    job_->frame_rate = 7;
    job_->frame_rate_base = 3;
    SetFrameRate(job_, c.text);
    EXPECT_EQ(job_->frame_rate, c.rate);
    EXPECT_EQ(job_->frame_rate_base, c.rate_base);
    // Each refusal quotes the text exactly as given, so an empty text yields "Incorrect frame
    // rate().\n".
    EXPECT_EQ(Message(), c.refused ? std::string("Incorrect frame rate(") + c.text + ").\n" : "");
}

INSTANTIATE_TEST_SUITE_P(Texts, FrameRateTest, ::testing::ValuesIn(kRateCases));

// --- aspect ratio

struct AspectCase {
    const char* text;
    float ratio;  // expected; 2.0 before the call
    bool refused;
};

std::ostream& operator<<(std::ostream& os, const AspectCase& c) { return os << '"' << c.text << '"'; }

// A ratio is either W:H, with both parts positive and the first ending right at the colon, or a
// single decimal. Text with no colon and no leading number clears the ratio to 0 without an error.
// A colon form that breaks the rules, or a non-decimal strtod form, keeps the earlier ratio and
// reports it.
const AspectCase kAspectCases[] = {
    {"16:9", 16.0f / 9.0f, false},
    {"4:3", 4.0f / 3.0f, false},
    {"4:3 TV", 4.0f / 3.0f, false},
    {"1.5", 1.5f, false},
    {"1.7777", 1.7777f, false},
    {"abc", 0.0f, false},  // no number: no aspect ratio, not a refusal
    {"", 0.0f, false},
    {"4:0", 2.0f, true},
    {":3", 2.0f, true},
    {"0:3", 2.0f, true},
    {"-4:3", 2.0f, true},
    {"4 :3", 2.0f, true},  // the first number must end at the colon
    {"a:b", 2.0f, true},
    // strtod's infinities, NaNs and hexadecimal numbers are no decimal
    // ratio, and neither is a number beyond a float.
    {"inf", 2.0f, true},
    {"-INF", 2.0f, true},
    {"infinity", 2.0f, true},
    {"nan", 2.0f, true},
    {"0x10", 2.0f, true},
    {"0X1.8p1", 2.0f, true},
    {"1e39", 2.0f, true},
    {"1.5e0", 1.5f, false},
};

class AspectRatioTest : public SetterTest, public ::testing::TestWithParam<AspectCase> {};

TEST_P(AspectRatioTest, StoresOrRefuses)
{
    const AspectCase& c = GetParam();
    // 2.0 is no case's accepted ratio, so a kept 2.0 marks a refusal.
    job_->frame_aspect_ratio = 2.0f;
    SetAspectRatio(job_, c.text);
    // EXPECT_FLOAT_EQ allows a few units of rounding, so the table's 16.0f / 9.0f can be compared
    // with the setter's own division.
    EXPECT_FLOAT_EQ(job_->frame_aspect_ratio, c.ratio);
    EXPECT_EQ(Message(), c.refused ? "Incorrect aspect ratio specification.\n" : "");
}

INSTANTIATE_TEST_SUITE_P(Texts, AspectRatioTest, ::testing::ValuesIn(kAspectCases));

// --- times and group size (never refuse)

struct NumberCase {
    const char* text;
    int64_t value;
};

std::ostream& operator<<(std::ostream& os, const NumberCase& c) { return os << '"' << c.text << '"'; }

// Both setters read the same grammar and give microseconds. H:M:S needs minutes and seconds under
// 60 and keeps at most six fractional digits, so 01:02:03.5 is 3723.5 s, or 3723500000. Any other
// text is read as leading decimal seconds, so 1:30 gives 1 s and 00:60:00 gives 0. Whole seconds
// are held to an int first: 99999999999 becomes 2147483647 s, or 2147483647000000.
const NumberCase kDurationCases[] = {
    {"00:00:00", 0},
    {"00:00:10", 10000000},
    {"01:02:03", 3723000000},
    {"01:02:03.5", 3723500000},
    {"00:00:01.123456", 1123456},
    {"00:00:01.1234567", 1123456},  // six digits at most
    {"-00:01:00", -60000000},
    {"90", 90000000},
    {"90.25", 90250000},
    {"-5", -5000000},
    {"1:30", 1000000},       // not a full H:M:S: read as whole seconds
    {"00:60:00", 0},         // minutes above 59 fail the H:M:S reading; "00" seconds
    {"abc", 0},
    {"", 0},
    {"99999999999", 2147483647000000},  // held to an int of seconds
};

class DurationTest : public SetterTest, public ::testing::TestWithParam<NumberCase> {};

TEST_P(DurationTest, StartTimeAndDurationReadMicroseconds)
{
    const NumberCase& c = GetParam();
    // Both setters get the same text, so one table checks start_offset and recording_time
    // together. Neither setter sets the error flag, even for text with no number in it.
    SetStartTime(job_, c.text);
    SetDuration(job_, c.text);
    EXPECT_EQ(job_->start_offset, c.value);
    EXPECT_EQ(job_->recording_time, c.value);
    EXPECT_EQ(job_->error_flag, 0);
}

INSTANTIATE_TEST_SUITE_P(Texts, DurationTest, ::testing::ValuesIn(kDurationCases));

// Only a leading integer is read: leading blanks are skipped, trailing text is ignored, no digits
// give 0, a minus sign is kept, and an overflow is held at 2147483647.
const NumberCase kGopCases[] = {
    {"15", 15}, {"18 frames", 18}, {" 12", 12}, {"abc", 0}, {"", 0}, {"-3", -3}, {"99999999999", 2147483647},
};

class GopSizeTest : public SetterTest, public ::testing::TestWithParam<NumberCase> {};

TEST_P(GopSizeTest, ReadsTheLeadingInteger)
{
    SetGopSize(job_, GetParam().text);
    EXPECT_EQ(job_->gop_size, GetParam().value);
    EXPECT_EQ(job_->error_flag, 0);
}

INSTANTIATE_TEST_SUITE_P(Texts, GopSizeTest, ::testing::ValuesIn(kGopCases));

// The same instant in several spellings. Dashes and colons may be left out, the date and time may
// be split by a space or a 'T' in either case, and a final 'Z' in either case marks UTC. The epoch
// itself must give 0.
const NumberCase kUtcTimestampCases[] = {
    {"2006-01-02T03:04:05Z", 1136171045},
    {"2006-01-02t03:04:05z", 1136171045},
    {"2006-01-02 03:04:05Z", 1136171045},
    {"20060102030405Z", 1136171045},
    {"20060102T030405Z", 1136171045},
    {"1970-01-01T00:00:00Z", 0},
};

class RecordTimestampTest : public SetterTest, public ::testing::TestWithParam<NumberCase> {};

TEST_P(RecordTimestampTest, StoresSecondsSince1970)
{
    SetRecordTimestamp(job_, GetParam().text);
    EXPECT_EQ(job_->rec_timestamp, GetParam().value);
    EXPECT_EQ(job_->error_flag, 0);
}

INSTANTIATE_TEST_SUITE_P(Utc, RecordTimestampTest, ::testing::ValuesIn(kUtcTimestampCases));

TEST(RecordTimestampLocalTest, WithoutZItIsLocalTimeAndWithoutADateToday)
{
    ConvertJob* job = NewJob();
    // tm_year counts from 1900 and tm_mon from 0, so these fields name the same wall-clock moment
    // as the text. tm_isdst -1 lets mktime work out daylight saving, so the expected value follows
    // the machine's local zone.
    std::tm dt{};
    dt.tm_year = 106;
    dt.tm_mon = 0;
    dt.tm_mday = 2;
    dt.tm_hour = 3;
    dt.tm_min = 4;
    dt.tm_sec = 5;
    dt.tm_isdst = -1;
    SetRecordTimestamp(job, "2006-01-02 03:04:05");
    EXPECT_EQ(job->rec_timestamp, static_cast<int64_t>(std::mktime(&dt)));

    // A time alone is today at that time, so it lies within today.
    const std::time_t before = std::time(nullptr);
    SetRecordTimestamp(job, "12:00:00");
    std::tm today{};
    // The date comes from the clock read before the call, with the time set to noon and converted
    // back through mktime.
    localtime_r(&before, &today);
    today.tm_hour = 12;
    today.tm_min = today.tm_sec = 0;
    today.tm_isdst = -1;
    const std::time_t noon = std::mktime(&today);
    // The clock is read again after the call, and the check below runs only if the date has not
    // changed in between.
    const std::time_t after = std::time(nullptr);
    std::tm today_after{};
    localtime_r(&after, &today_after);
    if (today_after.tm_mday == today.tm_mday) {  // not across midnight
        EXPECT_EQ(job->rec_timestamp, static_cast<int64_t>(noon));
    }

    // No time part, or "now": the present moment.
    SetRecordTimestamp(job, "now");
    EXPECT_GE(job->rec_timestamp, static_cast<int64_t>(before));
    EXPECT_LE(job->rec_timestamp, static_cast<int64_t>(std::time(nullptr)));
    SetRecordTimestamp(job, "2006-01-02");
    // Only a lower bound is possible here: a date without a time counts as the present moment, not
    // that date's midnight.
    EXPECT_GE(job->rec_timestamp, static_cast<int64_t>(before));
    EXPECT_EQ(job->error_flag, 0);
    DeleteJob(job);
}

// --- codecs and formats

struct CodecCase {
    bool video;  // SetVideoCodec, else SetAudioCodec
    const char* name;
    AVCodecID id;  // expected; AV_CODEC_ID_NONE: refused, the id unchanged
};

std::ostream& operator<<(std::ostream& os, const CodecCase& c)
{
    return os << (c.video ? "video " : "audio ") << c.name;
}

// Names are matched exactly against codec names of the right media type: a decoder's name or an
// encoder's name resolves to the shared id. Case matters, and a codec of the other type is
// refused.
const CodecCase kCodecCases[] = {
    {true, "mpeg4", AV_CODEC_ID_MPEG4},
    {true, "mpeg1video", AV_CODEC_ID_MPEG1VIDEO},
    {true, "mpeg2video", AV_CODEC_ID_MPEG2VIDEO},
    {true, "h264", AV_CODEC_ID_H264},  // a decoder's name serves too
    {true, "wmv3", AV_CODEC_ID_WMV3},
    {true, "libx264", AV_CODEC_ID_H264},
    {true, "mp2", AV_CODEC_ID_NONE},  // an audio codec
    {true, "MPEG4", AV_CODEC_ID_NONE},
    {true, "", AV_CODEC_ID_NONE},
    {false, "mp2", AV_CODEC_ID_MP2},
    {false, "ac3", AV_CODEC_ID_AC3},
    {false, "aac", AV_CODEC_ID_AAC},
    {false, "libmp3lame", AV_CODEC_ID_MP3},
    {false, "mpeg4", AV_CODEC_ID_NONE},
    {false, "nonsense", AV_CODEC_ID_NONE},
};

class CodecByNameTest : public SetterTest, public ::testing::TestWithParam<CodecCase> {};

TEST_P(CodecByNameTest, StoresTheIdOrRefuses)
{
    const CodecCase& c = GetParam();
    // Pointers select the video or audio fields, so one body serves both setters.
    int* id = c.video ? &job_->video_codec_id : &job_->audio_codec_id;
    int* copy = c.video ? &job_->video_stream_copy : &job_->audio_stream_copy;
    *id = AV_CODEC_ID_RAWVIDEO;
    (c.video ? SetVideoCodec : SetAudioCodec)(job_, c.name);
    // A refusal must leave the raw-video id set before the call and quote the name in the message.
    if (c.id == AV_CODEC_ID_NONE) {
        EXPECT_EQ(*id, AV_CODEC_ID_RAWVIDEO);
        EXPECT_EQ(Message(), std::string("Unknown codec '") + c.name + "'\n");
    } else {
        EXPECT_EQ(*id, c.id);
        EXPECT_EQ(Message(), "");
    }
    // Only the literal name copy sets the stream-copy flag, so every case in the table must leave
    // it at 0.
    EXPECT_EQ(*copy, 0);
}

INSTANTIATE_TEST_SUITE_P(Names, CodecByNameTest, ::testing::ValuesIn(kCodecCases));

TEST(CodecCopyTest, CopySetsTheFlagAndKeepsTheId)
{
    ConvertJob* job = NewJob();
    // The video id is set first to show that copy leaves a chosen id in place.
    job->video_codec_id = AV_CODEC_ID_MPEG4;
    SetVideoCodec(job, "copy");
    SetAudioCodec(job, "copy");
    EXPECT_EQ(job->video_stream_copy, 1);
    EXPECT_EQ(job->audio_stream_copy, 1);
    EXPECT_EQ(job->video_codec_id, AV_CODEC_ID_MPEG4);
    EXPECT_EQ(job->error_flag, 0);
    DeleteJob(job);
}

struct FormatCase {
    const char* name;
    const char* format;  // the stored format's name; nullptr: refused
    int pgmyuv_compat;
};

std::ostream& operator<<(std::ostream& os, const FormatCase& c) { return os << c.name; }

// The name pgmyuv is stored as the image2 muxer with pgmyuv_compat set. Any other known muxer name
// is stored as itself with the flag at 0. Matching is exact and case-sensitive, and a comma list
// of names is refused.
const FormatCase kFormatCases[] = {
    {"mp4", "mp4", 0},   {"avi", "avi", 0},     {"vcd", "vcd", 0},          {"svcd", "svcd", 0},
    {"dvd", "dvd", 0},   {"dv", "dv", 0},       {"pgmyuv", "image2", 1},    {"image2", "image2", 0},
    {"MP4", nullptr, 0}, {"nosuch", nullptr, 0}, {"mov,mp4", nullptr, 0},   {"", nullptr, 0},
};

class OutputFormatTest : public SetterTest, public ::testing::TestWithParam<FormatCase> {};

TEST_P(OutputFormatTest, StoresTheFormatOrClearsIt)
{
    const FormatCase& c = GetParam();
    // The avi muxer is stored first, so a refusal must be seen to clear the format to nullptr
    // rather than keep it.
    job_->output_format = av_guess_format("avi", nullptr, nullptr);
    SetOutputFormat(job_, c.name);
    if (c.format) {
        ASSERT_NE(job_->output_format, nullptr);
        EXPECT_STREQ(job_->output_format->name, c.format);
        EXPECT_EQ(Message(), "");
    } else {
        EXPECT_EQ(job_->output_format, nullptr);
        EXPECT_EQ(Message(), std::string("Unknown output format: ") + c.name + "\n");
    }
    EXPECT_EQ(job_->pgmyuv_compat, c.pgmyuv_compat);
}

INSTANTIATE_TEST_SUITE_P(Names, OutputFormatTest, ::testing::ValuesIn(kFormatCases));

// --- error clearing and the crop/pad helper

TEST(ClearJobErrorTest, EmptiesFlagAndMessage)
{
    ConvertJob* job = NewJob();
    // An unreadable size is a simple way to set both the flag and the message.
    SetFrameSize(job, "abc");
    ASSERT_EQ(job->error_flag, 1);
    ClearJobError(job);
    EXPECT_EQ(job->error_flag, 0);
    EXPECT_STREQ(job->error_message, "");
    DeleteJob(job);
}

struct FourIntsCase {
    const char* label;
    std::string text;
    int result;
    int out[4];  // expected; {-1,-1,-1,-1} is the state before the call
};

std::ostream& operator<<(std::ostream& os, const FourIntsCase& c) { return os << c.label; }

// The text is split at its first three semicolons, and each part is read as a leading integer, so
// the fourth part may carry further semicolons. Fewer than three semicolons return 0 and write
// nothing, and an overflowing part is held at 2147483647. Input of 1024 characters is refused: the
// 6 characters of "1;2;3;" plus 1017 digits make 1023 and pass, while one more digit fails.
const FourIntsCase kFourIntsCases[] = {
    {"four parts", "10;20;30;40", 1, {10, 20, 30, 40}},
    {"three parts", "10;20;30", 0, {-1, -1, -1, -1}},
    {"further semicolons in the fourth", "1;2;3;4;5", 1, {1, 2, 3, 4}},
    {"empty parts", ";;;", 1, {0, 0, 0, 0}},
    {"text in the parts", "a;2x;-3;4 ", 1, {0, 2, -3, 4}},
    {"1023 characters", "1;2;3;" + std::string(1017, '4'), 1, {1, 2, 3, 2147483647}},
    {"1024 characters", "1;2;3;" + std::string(1018, '4'), 0, {-1, -1, -1, -1}},
};

class ParseFourIntsTest : public ::testing::TestWithParam<FourIntsCase> {};

TEST_P(ParseFourIntsTest, SplitsAtTheFirstThreeSemicolons)
{
    const FourIntsCase& c = GetParam();
    // -1 in every slot shows which outputs the call wrote.
    int out[4] = {-1, -1, -1, -1};
    EXPECT_EQ(ParseFourInts(c.text.c_str(), out), c.result);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], c.out[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(Texts, ParseFourIntsTest, ::testing::ValuesIn(kFourIntsCases));

}  // namespace
