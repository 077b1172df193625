// The translation table against the installed encoders: every name the program
// uses is applied to a job's template, copied into a real encoder context and
// the encoder opened; the value must reach the encoder and no private option
// may be left unconsumed.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "engine/job/codec_option_names.h"
#include "engine/job/codec_options.h"
#include "engine/job/job.h"
#include "engine/shared/codec_log.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

namespace {

// One row per translated option name. encoder: a generic name opens this encoder, and nullptr
// falls back to mpeg4. A private name with nullptr is tried on each encoder in its entry's comma
// list.
struct Case {
    const char* name;
    const char* value;          // the pair's value ("" for a flag)
    const char* encoder;        // generic names: the encoder to open; private: nullptr = every listed one
    const char* prerequisites;  // "name=value;..." applied first: what the encoder demands beside it
    // When false, avcodec_open2 is not called. A private value is then only checked to be kept by
    // the job. A generic value is still compared on the unopened context.
    bool opens;                 // false: the encoder cannot open with this alone (two-pass needs statistics)
};

// Lets gtest show a failing row as name=value.
std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name << "=" << c.value; }

// Every name with an equivalent in the translation table must have a row here, or
// EveryTranslatedNameHasAnEncoderCase fails.
const Case kCases[] = {
    // Page "Codec 2"
    {"aiv", "", nullptr, nullptr, true},
    {"aic", "", "h263p", nullptr, true},
    {"cbp", "", nullptr, "trell=", true},  // the encoder wants trellis quantisation with it
    {"umv", "", nullptr, nullptr, true},
    {"loop", "", "h263p", nullptr, true},
    {"part", "", nullptr, nullptr, true},
    {"mv0", "", nullptr, nullptr, true},
    {"qprd", "", nullptr, "mbd=2", true},  // and rate-distortion macroblock decision with this
    {"slice", "", nullptr, nullptr, true},
    {"ilme", "", "mpeg2video", nullptr, true},
    {"alt", "", nullptr, nullptr, true},
    {"mv4", "", "mpeg4", nullptr, true},
    {"obmc", "", nullptr, nullptr, true},
    {"qpel", "", "mpeg4", nullptr, true},
    {"scan_offset", "", nullptr, nullptr, true},
    {"cgop", "", "mpeg4", "sc_threshold=1000000000", true},  // closed GOPs exclude scene cuts
    {"trell", "", "mpeg4", nullptr, true},
    // Page "Codec 3"
    {"cmp", "2", "mpeg4", nullptr, true},
    {"subcmp", "2", "mpeg4", nullptr, true},
    {"mbcmp", "2", "mpeg4", nullptr, true},
    {"ildctcmp", "2", "mpeg4", nullptr, true},
    {"nssew", "8", "mpeg4", nullptr, true},
    {"precmp", "2", "mpeg4", nullptr, true},
    {"lumi_mask", "0.300000", "mpeg4", nullptr, true},
    {"tcplx_mask", "0.100000", "mpeg4", nullptr, true},
    {"scplx_mask", "0.100000", "mpeg4", nullptr, true},
    {"p_mask", "0.100000", "mpeg4", nullptr, true},
    {"dark_mask", "0.150000", "mpeg4", nullptr, true},
    {"error_rate", "5", nullptr, nullptr, true},
    {"qns", "1", nullptr, nullptr, true},
    {"dct", "1", "mpeg4", nullptr, true},
    {"idct", "1", "mpeg4", nullptr, true},
    {"vlc", "", nullptr, nullptr, true},
    {"ac", "", nullptr, nullptr, true},
    // Encoder fields of the job, by their old names
    {"bit_rate", "800000", "mpeg4", nullptr, true},
    {"bit_rate_tolerance", "4000000", "mpeg4", nullptr, true},
    {"preme", "1", nullptr, nullptr, true},
    {"max_b_frames", "2", "mpeg4", nullptr, true},
    {"b_frame_strategy", "1", nullptr, nullptr, true},
    {"qmin", "3", "mpeg4", nullptr, true},
    {"qmax", "30", "mpeg4", nullptr, true},
    {"lmin", "236", nullptr, nullptr, true},
    {"lmax", "3658", nullptr, nullptr, true},
    {"mb_lmin", "236", "mpeg4", nullptr, true},
    {"mb_lmax", "3658", "mpeg4", nullptr, true},
    {"rc_qsquish", "1.000000", nullptr, nullptr, true},
    {"max_qdiff", "3", "mpeg4", nullptr, true},
    {"qblur", "0.500000", "mpeg4", nullptr, true},
    {"qcompress", "0.500000", "mpeg4", nullptr, true},
    {"rc_eq", "tex^qComp", nullptr, nullptr, true},
    {"bugs", "1", "mpeg4", nullptr, true},
    {"thread_count", "1", "mpeg4", nullptr, true},
    {"rc_max_rate", "2516000", "mpeg2video", "rc_buffer_size=1835008", true},
    {"rc_min_rate", "100000", "mpeg2video", "rc_max_rate=2516000;rc_buffer_size=1835008", true},
    {"rc_buffer_size", "1835008", "mpeg2video", "rc_max_rate=2516000", true},
    {"rc_init_occupancy", "1376256", "mpeg2video", "rc_max_rate=2516000;rc_buffer_size=1835008", true},
    {"rc_buf_aggressivity", "1.000000", nullptr, nullptr, true},
    {"rc_initial_cplx", "0.000000", nullptr, nullptr, true},
    {"i_quant_factor", "-0.800000", "mpeg4", nullptr, true},
    {"i_quant_offset", "0.000000", "mpeg4", nullptr, true},
    {"b_quant_factor", "1.250000", "mpeg4", nullptr, true},
    {"b_quant_offset", "1.250000", "mpeg4", nullptr, true},
    {"sc_threshold", "40", nullptr, nullptr, true},
    {"dc", "2", "mpeg2video", nullptr, true},
    {"strict", "1", "mpeg4", nullptr, true},
    {"me_range", "16", "mpeg4", nullptr, true},
    {"me_penalty_compensation", "256", nullptr, nullptr, true},
    {"frame_skip_threshold", "1", nullptr, nullptr, true},
    {"frame_skip_factor", "1", nullptr, nullptr, true},
    {"frame_skip_exp", "1", nullptr, nullptr, true},
    {"rtp_payload_size", "1000", nullptr, nullptr, true},
    {"me_method", "5", nullptr, nullptr, true},
    {"gop_size", "15", "mpeg4", nullptr, true},
    {"global_quality", "236", "mpeg4", nullptr, true},
    {"aspect", "1/1", "mpeg4", nullptr, true},
    {"qscale", "", "mpeg4", nullptr, true},
    {"pass1", "", "mpeg4", nullptr, true},
    {"pass2", "", "mpeg4", nullptr, false},
    {"psnr", "", "mpeg4", nullptr, true},
    {"global_header", "", "mpeg4", nullptr, true},
    {"local_header", "", "mpeg4", nullptr, true},
    {"ildct", "", "mpeg2video", nullptr, true},
    {"bitexact", "", "mpeg4", nullptr, true},
    {"pict", "", "mpeg4", nullptr, true},
};

// Splits on separator, keeping empty parts between separators but dropping a trailing empty one;
// null or "" gives no parts. "a;;b;" gives "a", "" and "b".
// "rc_max_rate=2516000;rc_buffer_size=1835008" gives two pairs.
std::vector<std::string> Split(const char* list, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    for (const char* p = list; p && *p; ++p) {
        if (*p == separator) {
            parts.push_back(part);
            part.clear();
        } else {
            part += *p;
        }
    }
    if (!part.empty()) parts.push_back(part);
    return parts;
}

// A video context an encoder can open with: 352x288 at 25 frames/s, 400 kb/s. It takes the
// encoder's first listed pixel format, or yuv420p when none is listed.
AVCodecContext* NewEncoderContext(const AVCodec* codec)
{
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->codec_type = codec->type;
    ctx->codec_id = codec->id;
    ctx->width = 352;
    ctx->height = 288;
    ctx->time_base = {1, 25};
    ctx->framerate = {25, 1};
    ctx->pix_fmt = codec->pix_fmts ? codec->pix_fmts[0] : AV_PIX_FMT_YUV420P;
    ctx->bit_rate = 400000;
    return ctx;
}

std::string PrivateValue(void* priv, const char* option)
{
    uint8_t* text = nullptr;
    if (av_opt_get(priv, option, 0, &text) < 0) return "<none>";
    std::string value(reinterpret_cast<char*>(text));
    av_free(text);
    return value;
}

class TranslationAgainstEncoders : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        // Silences the library while encoders open; TearDown puts the saved level back.
        log_level_ = av_log_get_level();
        av_log_set_level(AV_LOG_QUIET);
        job_ = NewJob();
    }
    void TearDown() override
    {
        DeleteJob(job_);
        av_log_set_level(log_level_);  // "pict" turns on debug logging for the process
    }

    // Copies the job's template into a fresh encoder context and opens the encoder when the row
    // allows it. It then checks the value landed, by the private or the generic route.
    void OpenWith(const CodecOptionName& entry, const char* encoder_name)
    {
        SCOPED_TRACE(encoder_name);
        const AVCodec* codec = avcodec_find_encoder_by_name(encoder_name);
        ASSERT_NE(codec, nullptr) << "encoder not installed";
        AVCodecContext* ctx = NewEncoderContext(codec);
        AVDictionary* options = nullptr;
        ASSERT_EQ(CopyTemplateOptions(job_, ctx, &options), 0);
        if (GetParam().opens) {
            // avcodec_open2 takes out of the dictionary every entry the encoder consumes, so any
            // entry left over was not recognised.
            ASSERT_EQ(avcodec_open2(ctx, codec, &options), 0);
            EXPECT_EQ(av_dict_count(options), 0) << "an option the encoder did not take";
        }
        if (entry.kind == CodecOptionKind::kPrivate) {
            // The encoder holds what the same value gives on a fresh one.
            const AVDictionaryEntry* kept = av_dict_get(job_->codec_private_options, entry.option, nullptr, 0);
            ASSERT_NE(kept, nullptr);
            AVCodecContext* fresh = avcodec_alloc_context3(codec);
            // Setting the same text on a fresh context gives the parsed form to compare against. A
            // value written differently but meaning the same still matches.
            ASSERT_EQ(av_opt_set(fresh->priv_data, entry.option, kept->value, 0), 0);
            if (GetParam().opens) {
                EXPECT_EQ(PrivateValue(ctx->priv_data, entry.option), PrivateValue(fresh->priv_data, entry.option));
            }
            avcodec_free_context(&fresh);
        } else {
            const AVOption* option = av_opt_find(ctx, entry.option, nullptr, 0, 0);
            ASSERT_NE(option, nullptr);
            // Only options marked as both encoding and video parameters are expected to come from
            // the job's template. Any other must keep the library default, read from a freshly
            // allocated context.
            const bool copied = (option->flags & AV_OPT_FLAG_ENCODING_PARAM) && (option->flags & AV_OPT_FLAG_VIDEO_PARAM);
            AVCodecContext* defaults = avcodec_alloc_context3(codec);
            void* expected_from = copied ? static_cast<void*>(job_->codec_option_context) : defaults;
            // Read back by the option's type, since each av_opt_get_* call converts differently
            // and floats need a tolerant compare.
            if (option->type == AV_OPT_TYPE_FLOAT || option->type == AV_OPT_TYPE_DOUBLE) {
                double got = 0, want = 0;
                av_opt_get_double(ctx, entry.option, 0, &got);
                av_opt_get_double(expected_from, entry.option, 0, &want);
                EXPECT_DOUBLE_EQ(got, want);
            } else if (option->type == AV_OPT_TYPE_RATIONAL) {
                AVRational got{}, want{};
                av_opt_get_q(ctx, entry.option, 0, &got);
                av_opt_get_q(expected_from, entry.option, 0, &want);
                EXPECT_EQ(av_cmp_q(got, want), 0);
            } else {
                int64_t got = 0, want = 0;
                av_opt_get_int(ctx, entry.option, 0, &got);
                av_opt_get_int(expected_from, entry.option, 0, &want);
                // Flags pass if every wanted bit is set; the encoder or a prerequisite may add
                // more. want 0x4 with got 0x6 passes; got 0x2 fails.
                if (option->type == AV_OPT_TYPE_FLAGS)
                    EXPECT_EQ(got & want, want) << "flag bits lost";
                else
                    EXPECT_EQ(got, want);
            }
            avcodec_free_context(&defaults);
        }
        av_dict_free(&options);
        avcodec_free_context(&ctx);
    }

    ConvertJob* job_ = nullptr;
    int log_level_ = AV_LOG_INFO;
};

TEST_P(TranslationAgainstEncoders, ValueReachesTheOpenedEncoder)
{
    const Case& c = GetParam();
    const CodecOptionName* entry = FindCodecOptionName(c.name);
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(entry->kind, CodecOptionKind::kNoEquivalent);
    // Each prerequisite is split at its first '='. "mbd=2" applies mbd with 2; "trell=" applies
    // trell with an empty value, as a flag.
    for (const std::string& pre : Split(c.prerequisites, ';')) {
        const size_t eq = pre.find('=');
        ASSERT_EQ(ApplyCodecOption(job_, pre.substr(0, eq).c_str(), pre.substr(eq + 1).c_str()), 0) << pre;
    }
    ASSERT_EQ(ApplyCodecOption(job_, c.name, c.value), 0);
    // A private name with no encoder given is opened once per encoder in the entry's
    // comma-separated list, each as its own scoped trace.
    if (entry->kind == CodecOptionKind::kPrivate && !c.encoder) {
        for (const std::string& encoder : Split(entry->encoders, ','))
            OpenWith(*entry, encoder.c_str());
    } else {
        OpenWith(*entry, c.encoder ? c.encoder : "mpeg4");
    }
}

INSTANTIATE_TEST_SUITE_P(EveryName, TranslationAgainstEncoders, ::testing::ValuesIn(kCases));

// Makes kCases complete: a table entry with an equivalent but no row here fails by its name.
TEST(CodecOptionNamesTest, EveryTranslatedNameHasAnEncoderCase)
{
    std::set<std::string> covered;
    for (const Case& c : kCases) covered.insert(c.name);
    for (const CodecOptionName& entry : CodecOptionNames())
        if (entry.kind != CodecOptionKind::kNoEquivalent) {
            EXPECT_TRUE(covered.count(entry.name)) << entry.name;
        }
}

// A name the library still knows by the same spelling would need no entry; a
// name the library now spells as something else would be mistranslated when
// taken as is. Both "ac" and "er" are such traps.
TEST(CodecOptionNamesTest, TrapNamesNeverReachTheGenericOption)
{
    // After the three names are applied, the template's "ac" (channel count) and "debug" must
    // still be 0, and the process log level unchanged. So none of them landed on those generic
    // options.
    ConvertJob* job = NewJob();
    const int level = av_log_get_level();
    EXPECT_EQ(ApplyCodecOption(job, "ac", ""), 0);
    EXPECT_EQ(ApplyCodecOption(job, "er", "2"), 0);
    EXPECT_EQ(ApplyCodecOption(job, "bugs", "1"), 0);
    int64_t channels = -1, debug = -1;
    av_opt_get_int(job->codec_option_context, "ac", 0, &channels);
    av_opt_get_int(job->codec_option_context, "debug", 0, &debug);
    EXPECT_EQ(channels, 0);
    EXPECT_EQ(debug, 0);
    EXPECT_EQ(av_log_get_level(), level);
    DeleteJob(job);
}

TEST(CodecOptionNamesTest, NamesWithoutEquivalentAreLoggedAndRecordNothing)
{
    // Each name without an equivalent must be accepted with 0, record no option on the job, and
    // log exactly one line. That line quotes the name and carries the "[codec options @ " prefix.
    for (const CodecOptionName& entry : CodecOptionNames()) {
        if (entry.kind != CodecOptionKind::kNoEquivalent) continue;
        SCOPED_TRACE(entry.name);
        // Capture and collected lines are reset per name, so the single-line count covers this
        // name alone.
        ResetCodecLogCapture();
        CodecLogLines().Clear();
        ConvertJob* job = NewJob();
        EXPECT_EQ(ApplyCodecOption(job, entry.name, "1"), 0);
        EXPECT_EQ(job->opt_name_count, 0);
        const std::vector<std::string> lines = CodecLogLines().Snapshot();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(std::string("'") + entry.name + "'"), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("[codec options @ "), std::string::npos) << lines[0];
        DeleteJob(job);
    }
}

TEST(CodecOptionNamesTest, OldMotionEstimationNumbersTranslate)
{
    // Old me_method numbers map to names: 1 to "zero", 5 to "epzs", 6 to "xone". 2 has no name and
    // gives nullptr. A value already given as a name passes through unchanged.
    const CodecOptionName* entry = FindCodecOptionName("me_method");
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(TranslateCodecOptionValue(*entry, "1"), "zero");
    EXPECT_STREQ(TranslateCodecOptionValue(*entry, "5"), "epzs");
    EXPECT_STREQ(TranslateCodecOptionValue(*entry, "6"), "xone");
    EXPECT_EQ(TranslateCodecOptionValue(*entry, "2"), nullptr);  // full search is gone
    EXPECT_STREQ(TranslateCodecOptionValue(*entry, "epzs"), "epzs");
}

}  // namespace
