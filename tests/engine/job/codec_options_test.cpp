/*
 * Tests the job's codec-option handling in four stages. The first is the stored name/value pair
 * list: set, remove, get and has. The second applies one pair to the job's option template and
 * records which template option name it touched. The third copies that template into an encoder
 * context plus a dictionary of private options, and the fourth parses quantiser-matrix text.
 * Fixtures build a fresh job and empty the captured codec log, so each test sees only its own log
 * lines.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "engine/job/codec_options.h"
#include "engine/job/job.h"
#include "engine/shared/codec_log.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

namespace {

// Renders the pair list as "name=value" strings in stored order, so one comparison checks order
// and values together; a pair set without a value reads back as an empty value, giving for example
// "b=".
std::vector<std::string> PairList(const ConvertJob* job)
{
    std::vector<std::string> pairs;
    for (int i = 0; i < job->codec_options->Count; ++i)
        pairs.push_back(std::string(job->codec_options->Items[i].name) + "=" + job->codec_options->Items[i].value);
    return pairs;
}

// Copies the opt_names array, opt_name_count entries long, to which each successful
// ApplyCodecOption call appends the template option name it set.
std::vector<std::string> RecordedNames(const ConvertJob* job)
{
    return std::vector<std::string>(job->opt_names, job->opt_names + job->opt_name_count);
}

// Reads an integer option from the job's option template; the starting value is returned unchanged
// if av_opt_get_int fails, so a missing option cannot pass as a real value.
int64_t TemplateInt(const ConvertJob* job, const char* name)
{
    int64_t value = -12345;
    av_opt_get_int(job->codec_option_context, name, 0, &value);
    return value;
}

std::string KeptPrivate(const ConvertJob* job, const char* name)
{
    const AVDictionaryEntry* entry = av_dict_get(job->codec_private_options, name, nullptr, 0);
    return entry ? entry->value : "<none>";
}

class CodecOptionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        job_ = NewJob();
        // Capture is reset and emptied before every test so each log check counts only lines this
        // test produced.
        ResetCodecLogCapture();
        CodecLogLines().Clear();
    }
    void TearDown() override { DeleteJob(job_); }
    ConvertJob* job_ = nullptr;
};

// --- pairs

TEST_F(CodecOptionsTest, ResettingANameMovesItToTheEndWithItsNewValue)
{
    // Setting "a" again does not update it in place: the list goes from a=1, b= to b=, a=2.
    ASSERT_EQ(SetCodecOption(job_, "a", "1"), 0);
    ASSERT_EQ(SetCodecOption(job_, "b", nullptr), 0);
    ASSERT_EQ(SetCodecOption(job_, "a", "2"), 0);
    EXPECT_EQ(PairList(job_), (std::vector<std::string>{"b=", "a=2"}));

    // RemoveCodecOption returns 1 when it deleted a pair and 0 when the name was absent, so the
    // second call proves the first really removed it.
    EXPECT_EQ(RemoveCodecOption(job_, "b"), 1);
    EXPECT_EQ(RemoveCodecOption(job_, "b"), 0);
    EXPECT_EQ(PairList(job_), (std::vector<std::string>{"a=2"}));
}

TEST_F(CodecOptionsTest, RemovingKeepsTheOrderOfTheOthers)
{
    for (const char* name : {"aiv", "aic", "cbp", "umv"}) ASSERT_EQ(SetCodecOption(job_, name, nullptr), 0);
    // Removing "aic" from the middle shifts the later pairs up without reordering them.
    EXPECT_EQ(RemoveCodecOption(job_, "aic"), 1);
    EXPECT_EQ(PairList(job_), (std::vector<std::string>{"aiv=", "cbp=", "umv="}));
}

TEST_F(CodecOptionsTest, GetGivesAFlagsEmptyValueAndLeavesTheBufferForAnAbsentName)
{
    SetCodecOption(job_, "mv4", nullptr);
    SetCodecOption(job_, "lumi_mask", "0.300000");
    // The buffer is preset so a miss can be seen to write nothing into it.
    char value[kOptTextSize] = "untouched";
    EXPECT_EQ(GetCodecOption(job_, "MV4", value), 0);  // case counts
    EXPECT_STREQ(value, "untouched");
    // A pair set with a null value is found (result 1) and yields an empty text, unlike an absent
    // name, which yields 0.
    EXPECT_EQ(GetCodecOption(job_, "mv4", value), 1);
    EXPECT_STREQ(value, "");
    EXPECT_EQ(GetCodecOption(job_, "lumi_mask", value), 1);
    EXPECT_STREQ(value, "0.300000");
    EXPECT_EQ(HasCodecOption(job_, "mv4"), 1);
    EXPECT_EQ(HasCodecOption(job_, "qpel"), 0);
}

// Each text holds at most 49 characters; a longer one must not overflow the
// pair nor replace the pair already there.
TEST_F(CodecOptionsTest, OverlongNamesAndValuesAreRefusedAndKeepTheOldPair)
{
    const std::string max49(49, 'n');
    const std::string long50(50, 'n');
    ASSERT_EQ(SetCodecOption(job_, "x", "old"), 0);
    EXPECT_EQ(SetCodecOption(job_, "x", long50.c_str()), AVERROR(EINVAL));
    EXPECT_EQ(SetCodecOption(job_, long50.c_str(), "1"), AVERROR(EINVAL));
    // An empty name is refused with the same error as an overlong one.
    EXPECT_EQ(SetCodecOption(job_, "", "1"), AVERROR(EINVAL));
    EXPECT_EQ(PairList(job_), (std::vector<std::string>{"x=old"}));

    // Name and value both at the 49-character limit are accepted and read back intact.
    ASSERT_EQ(SetCodecOption(job_, max49.c_str(), max49.c_str()), 0);
    char value[kOptTextSize];
    ASSERT_EQ(GetCodecOption(job_, max49.c_str(), value), 1);
    EXPECT_EQ(std::string(value), max49);
}

TEST_F(CodecOptionsTest, PairsGrowPastOneBlock)
{
    // 45 pairs force the list to grow; the count and the last pair show nothing was lost while it
    // grew.
    for (int i = 0; i < 45; ++i) ASSERT_EQ(SetCodecOption(job_, ("opt" + std::to_string(i)).c_str(), "1"), 0);
    EXPECT_EQ(job_->codec_options->Count, 45);
    EXPECT_EQ(PairList(job_).back(), "opt44=1");
}

// --- application to the template

struct ApplyCase {
    // One ApplyCodecOption call: the input pair, the expected return, the single name it must
    // record and a fragment the one log line must contain.
    const char* name;
    const char* value;
    int result;
    const char* recorded;  // the name added to opt_names; nullptr: none
    const char* logged;    // text the codec log must hold; nullptr: nothing logged
};

std::ostream& operator<<(std::ostream& os, const ApplyCase& c)
{
    return os << c.name << "=" << (c.value ? c.value : "(none)");
}

// Table names map to library names, e.g. "mv4" records "flags" and "vlc" records "coder". Names
// without an equivalent still return 0 but record nothing and log why. Refusals return -1. Library
// names outside the table pass under their own name, and a unit constant records its unit's
// option.
const ApplyCase kApplyCases[] = {
    // Names of the table
    {"scan_offset", "", 0, "scan_offset", nullptr},
    {"mv4", nullptr, 0, "flags", nullptr},
    {"trell", "", 0, "trellis", nullptr},
    {"cmp", "2", 0, "cmp", nullptr},
    {"lumi_mask", "0.300000", 0, "lumi_mask", nullptr},
    {"error_rate", "5", 0, "error_rate", nullptr},
    {"me_method", "5", 0, "motion_est", nullptr},
    {"vlc", "", 0, "coder", nullptr},
    {"gmc", "", 0, nullptr, "'gmc' has no equivalent"},
    {"me_method", "3", 0, nullptr, "'me_method' has no equivalent for the value 3"},
    // Refusals: nothing recorded, the reason logged
    {"cmp", "", -1, nullptr, "'cmp' needs a value"},
    {"cmp", "nonsense", -1, nullptr, "Invalid value 'nonsense' for option 'cmp'"},
    {"error_rate", "abc", -1, nullptr, "Invalid value 'abc' for option 'error_rate'"},
    {"no_such_option", "1", -1, nullptr, "Unknown codec option 'no_such_option'"},
    {"", "1", -1, nullptr, nullptr},
    // The library's own names, outside the table
    {"bf", "2", 0, "bf", nullptr},
    {"bf", nullptr, -1, nullptr, "Invalid value '' for option 'bf'"},
    {"unaligned", nullptr, 0, "flags", nullptr},  // a constant of the "flags" unit
    {"simple", "", 0, "idct", nullptr},           // a constant of the "idct" unit: the option takes it
    {"mbd", "rd", 0, "mbd", nullptr},
};

class ApplyCodecOptionTest : public ::testing::TestWithParam<ApplyCase> {
protected:
    void SetUp() override
    {
        job_ = NewJob();
        ResetCodecLogCapture();
        CodecLogLines().Clear();
    }
    void TearDown() override { DeleteJob(job_); }
    ConvertJob* job_ = nullptr;
};

TEST_P(ApplyCodecOptionTest, ResultRecordAndLog)
{
    const ApplyCase& c = GetParam();
    // Exactly one name is recorded on success, and none when the case expects none.
    EXPECT_EQ(ApplyCodecOption(job_, c.name, c.value), c.result);
    if (c.recorded)
        EXPECT_EQ(RecordedNames(job_), std::vector<std::string>{c.recorded});
    else
        EXPECT_EQ(job_->opt_name_count, 0);
    const std::vector<std::string> lines = CodecLogLines().Snapshot();
    // A logged case must produce exactly one line holding the fragment; any other case must log
    // nothing.
    if (c.logged) {
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(c.logged), std::string::npos) << lines[0];
    } else {
        EXPECT_TRUE(lines.empty()) << lines[0];
    }
}

INSTANTIATE_TEST_SUITE_P(Names, ApplyCodecOptionTest, ::testing::ValuesIn(kApplyCases));

TEST_F(CodecOptionsTest, FlagsAccumulateAndValuesReplace)
{
    // "mv4" and "qpel" both land in the template's "flags" and are ORed together, while "cmp" set
    // twice keeps the later value, 3.
    ASSERT_EQ(ApplyCodecOption(job_, "mv4", ""), 0);
    ASSERT_EQ(ApplyCodecOption(job_, "qpel", ""), 0);
    ASSERT_EQ(ApplyCodecOption(job_, "cmp", "2"), 0);
    ASSERT_EQ(ApplyCodecOption(job_, "cmp", "3"), 0);
    const int64_t flags = TemplateInt(job_, "flags");
    EXPECT_EQ(flags, AV_CODEC_FLAG_4MV | AV_CODEC_FLAG_QPEL);
    EXPECT_EQ(TemplateInt(job_, "cmp"), 3);

    // Private flags gather in one value, each flag once.
    ASSERT_EQ(ApplyCodecOption(job_, "cbp", ""), 0);
    ASSERT_EQ(ApplyCodecOption(job_, "mv0", ""), 0);
    // Applying "cbp" a second time does not add a second "+cbp_rd", so the kept value stays
    // "+cbp_rd+mv0".
    ASSERT_EQ(ApplyCodecOption(job_, "cbp", ""), 0);
    EXPECT_EQ(KeptPrivate(job_, "mpv_flags"), "+cbp_rd+mv0");
    // The coder is a choice: the later one wins.
    ASSERT_EQ(ApplyCodecOption(job_, "vlc", ""), 0);
    // Here "ac" is the coder choice, kept privately under "coder" in place of the earlier "vlc".
    ASSERT_EQ(ApplyCodecOption(job_, "ac", ""), 0);
    EXPECT_EQ(KeptPrivate(job_, "coder"), "ac");
    EXPECT_EQ(TemplateInt(job_, "ac"), 0) << "the audio channel count must not change";
}

// What PrepareJob does at each conversion start: every pair, in list order.
void ApplyPairs(ConvertJob* job)
{
    // Return values are ignored, so a refused pair does not stop the pairs after it.
    for (int i = 0; i < job->codec_options->Count; ++i)
        ApplyCodecOption(job, job->codec_options->Items[i].name, job->codec_options->Items[i].value);
}

TEST_F(CodecOptionsTest, TheTemplateKeepsWhatWasAppliedForTheJobsLife)
{
    SetCodecOption(job_, "scan_offset", nullptr);
    SetCodecOption(job_, "mv4", nullptr);
    // Three runs over two pairs record six entries.
    for (int run = 0; run < 3; ++run) ApplyPairs(job_);
    EXPECT_EQ(job_->opt_name_count, 6);  // one entry per application, repeats included

    // After the pairs are removed, another run records nothing new, yet the template still holds
    // scan_offset as "1" and the 4MV flag, because nothing clears it between runs.
    RemoveCodecOption(job_, "scan_offset");
    RemoveCodecOption(job_, "mv4");
    ApplyPairs(job_);
    EXPECT_EQ(job_->opt_name_count, 6);
    EXPECT_EQ(KeptPrivate(job_, "scan_offset"), "1");
    EXPECT_EQ(TemplateInt(job_, "flags") & AV_CODEC_FLAG_4MV, AV_CODEC_FLAG_4MV);
}

TEST_F(CodecOptionsTest, ARefusedPairDoesNotStopTheOthers)
{
    SetCodecOption(job_, "bf", "2");
    SetCodecOption(job_, "no_such_option", "1");
    SetCodecOption(job_, "qpel", nullptr);
    // "bf" is taken, "no_such_option" is refused and "qpel" records "flags", giving bf then flags
    // in list order.
    ApplyPairs(job_);
    EXPECT_EQ(RecordedNames(job_), (std::vector<std::string>{"bf", "flags"}));
}

// --- copy into a conversion's codec contexts

AVCodecContext* EncoderContext(const char* encoder)
{
    // Builds an unopened encoder context by encoder name, with type and id set as a conversion's
    // stream would have them; the caller frees it.
    const AVCodec* codec = avcodec_find_encoder_by_name(encoder);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->codec_type = codec->type;
    ctx->codec_id = codec->id;
    return ctx;
}

TEST_F(CodecOptionsTest, CopySetsGenericOptionsAndHandsOverTheEncodersPrivateOnes)
{
    // Generic options (mv4, bf, lumi_mask) should land on the context's fields; private ones
    // (scan_offset, and cbp under mpv_flags) go into the options dictionary.
    for (const auto& [name, value] : std::vector<std::pair<const char*, const char*>>{
             {"mv4", ""}, {"bf", "2"}, {"lumi_mask", "0.300000"}, {"scan_offset", ""}, {"cbp", ""}})
        ASSERT_EQ(ApplyCodecOption(job_, name, value), 0) << name;

    AVCodecContext* video = EncoderContext("mpeg2video");
    AVDictionary* options = nullptr;
    ASSERT_EQ(CopyTemplateOptions(job_, video, &options), 0);
    EXPECT_TRUE(video->flags & AV_CODEC_FLAG_4MV);
    EXPECT_EQ(video->max_b_frames, 2);
    EXPECT_FLOAT_EQ(video->lumi_masking, 0.3f);
    ASSERT_NE(av_dict_get(options, "scan_offset", nullptr, 0), nullptr);
    EXPECT_STREQ(av_dict_get(options, "scan_offset", nullptr, 0)->value, "1");
    EXPECT_STREQ(av_dict_get(options, "mpv_flags", nullptr, 0)->value, "+cbp_rd");
    EXPECT_TRUE(CodecLogLines().Snapshot().empty());
    av_dict_free(&options);
    avcodec_free_context(&video);

    // An audio encoder takes only options meant for audio: "flags" is, "bf" is not.
    AVCodecContext* audio = EncoderContext("mp2");
    // av_dict_free left options null, so the same pointer starts a new dictionary for the audio
    // context.
    ASSERT_EQ(CopyTemplateOptions(job_, audio, &options), 0);
    EXPECT_TRUE(audio->flags & AV_CODEC_FLAG_4MV);
    EXPECT_EQ(audio->max_b_frames, 0);
    // The video encoder's private options are dropped for the audio encoder without a log line.
    EXPECT_EQ(av_dict_count(options), 0);
    EXPECT_TRUE(CodecLogLines().Snapshot().empty());
    av_dict_free(&options);
    avcodec_free_context(&audio);
}

TEST_F(CodecOptionsTest, AVideoEncoderWithoutThePrivateOptionGetsALogLineOnce)
{
    ApplyCodecOption(job_, "scan_offset", "");
    // Applying it twice still yields one log line at copy time, since mpeg4 lacks this private
    // option.
    ApplyCodecOption(job_, "scan_offset", "");  // a second conversion start
    AVCodecContext* ctx = EncoderContext("mpeg4");
    AVDictionary* options = nullptr;
    ASSERT_EQ(CopyTemplateOptions(job_, ctx, &options), 0);
    EXPECT_EQ(av_dict_count(options), 0);
    const std::vector<std::string> lines = CodecLogLines().Snapshot();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("'scan_offset' is not an option of the mpeg4 encoder"), std::string::npos) << lines[0];
    // rfind with position 0 checks that the line starts with the encoder's log prefix.
    EXPECT_EQ(lines[0].rfind("[mpeg4 @ ", 0), 0u) << lines[0];
    av_dict_free(&options);
    avcodec_free_context(&ctx);
}

TEST_F(CodecOptionsTest, SetEncoderOptionTranslatesTheJobsFieldNames)
{
    AVCodecContext* ctx = EncoderContext("mpeg2video");
    AVDictionary* options = nullptr;
    // Job field names are translated: "rc_max_rate" sets the context field, "me_method" 6 becomes
    // motion_est "xone" in the dictionary, and "rc_eq" passes through as text.
    EXPECT_EQ(SetEncoderOption(ctx, &options, "rc_max_rate", "2516000"), 0);
    EXPECT_EQ(SetEncoderOption(ctx, &options, "me_method", "6"), 0);
    EXPECT_EQ(SetEncoderOption(ctx, &options, "rc_eq", "tex^qComp"), 0);
    EXPECT_EQ(SetEncoderOption(ctx, &options, "ibias", "999999"), 0);  // logged, not used
    EXPECT_EQ(SetEncoderOption(ctx, &options, "qmin", "abc"), AVERROR(EINVAL));
    EXPECT_EQ(ctx->rc_max_rate, 2516000);
    EXPECT_STREQ(av_dict_get(options, "motion_est", nullptr, 0)->value, "xone");
    EXPECT_STREQ(av_dict_get(options, "rc_eq", nullptr, 0)->value, "tex^qComp");
    const std::vector<std::string> lines = CodecLogLines().Snapshot();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("'ibias'"), std::string::npos) << lines[0];
    av_dict_free(&options);
    avcodec_free_context(&ctx);
}

// --- quantiser matrices

std::string Numbers(int count, const char* separator, int first = 1)
{
    // Builds a separated run of consecutive numbers, e.g. Numbers(3, ", ", 5) gives "5, 6, 7".
    std::string text;
    for (int i = 0; i < count; ++i) {
        if (i) text += separator;
        text += std::to_string(first + i);
    }
    return text;
}

struct MatrixCase {
    const char* label;
    std::string text;
    int result;
    // The parser writes each good coefficient as it goes and stops at the first bad one, so
    // "filled" counts what was written before the stop.
    int filled;  // coefficients expected as 1, 2, 3 ...; the rest stay 0
};

std::ostream& operator<<(std::ostream& os, const MatrixCase& c) { return os << c.label; }

// Traced: "a coefficient above 255" writes 1 to 5, then rejects 256 and leaves five filled. "65
// numbers" fills 64 and ignores the extra one.
const MatrixCase kMatrixCases[] = {
    {"64 numbers", Numbers(64, ","), 0, 64},
    {"65 numbers, the last ignored", Numbers(65, ","), 0, 64},
    {"64 after comma and blank", Numbers(64, ", "), 0, 64},
    {"trailing text ignored", Numbers(64, ",") + " and more", 0, 64},
    {"63 numbers", Numbers(63, ","), -1, 63},
    {"a zero coefficient", Numbers(10, ",") + ",0," + Numbers(53, ",", 12), -1, 10},
    {"an empty coefficient", Numbers(10, ",") + ",," + Numbers(53, ",", 12), -1, 10},
    {"a coefficient above 255", Numbers(5, ",") + ",256," + Numbers(58, ",", 7), -1, 5},
    {"a negative coefficient", "-1," + Numbers(63, ","), -1, 0},
    {"a huge coefficient", "99999999999999999999," + Numbers(63, ","), -1, 0},
    {"no number", "abc", -1, 0},
    {"empty", "", -1, 0},
};

class ParseMatrixTest : public ::testing::TestWithParam<MatrixCase> {};

TEST_P(ParseMatrixTest, FillsOrReports)
{
    const MatrixCase& c = GetParam();
    ConvertJob* job = NewJob();
    // Zeroed so that coefficients the parser never wrote read 0.
    uint16_t matrix[kMatrixCoefficients] = {};
    EXPECT_EQ(ParseMatrix(job, matrix, c.text.c_str()), c.result);
    // A failed parse also sets the job's error flag, and a successful one leaves it clear.
    EXPECT_EQ(job->error_flag, c.result == 0 ? 0 : 1);
    for (int i = 0; i < kMatrixCoefficients; ++i)
        ASSERT_EQ(matrix[i], i < c.filled ? i + 1 : 0) << "coefficient " << i;
    DeleteJob(job);
}

INSTANTIATE_TEST_SUITE_P(Texts, ParseMatrixTest, ::testing::ValuesIn(kMatrixCases));

}  // namespace
