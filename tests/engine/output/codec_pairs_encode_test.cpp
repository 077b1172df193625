// The option pairs of the pages "Codec 2" and "Codec 3", and the encoder
// fields of "Codec 1" and "Advance Video", end to end: a job holding the pair
// is prepared the way the conversion thread prepares it (every pair applied
// to the job's template, in list order), its output is set up, and then
//  - the encoder is opened from that set-up exactly as the transcoder opens
//    it, and the setting is read back from the opened context;
//  - the job is converted for real, and where the coded stream shows the
//    setting (picture headers, macroblock types, user data) the decoder's
//    debug output of the file must show it.
// Each case is compared with the same job without the pair: what the encoder
// receives must change, and the conversion must still succeed. A setting this
// codec library has no equivalent for is written to the codec log instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "engine/job/codec_options.h"
#include "engine/job/job.h"
#include "engine/output/output_setup.h"
#include "engine/shared/codec_log.h"
#include "tests/engine/conversion_helpers.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

namespace {

constexpr char kSource[] = "rate_30.mkv";  // 160x120, 30 frames at 30/s, video only

using Pair = std::pair<const char*, const char*>;  // name, value (nullptr: an on/off pair)

// What a conversion of one job showed.
struct Outcome {
    bool opened = false;        // the encoder opened from the output set-up
    bool received = false;      // the read-back check held on the opened encoder
    int result = -1;            // result code of the real conversion
    int frames = 0;             // pictures decoded from its output
    std::string picture_types;  // one letter per decoded picture, in output order
    std::vector<std::string> debug_lines;  // the decoder's debug output of the file
    std::string bytes;                     // the output file itself
    std::vector<std::string> codec_log;    // codec log lines of preparation and conversion
};

// --- reading an output back with the decoder's debug output

std::mutex g_debug_lock;
std::vector<std::string>* g_debug_lines = nullptr;
std::string g_debug_partial;

void CollectDebugLine(void*, int level, const char* format, va_list args)
{
    if (level > AV_LOG_DEBUG) return;
    char text[4096];
    std::vsnprintf(text, sizeof(text), format, args);
    std::lock_guard<std::mutex> hold(g_debug_lock);
    g_debug_partial += text;
    size_t end;
    while ((end = g_debug_partial.find('\n')) != std::string::npos) {
        if (g_debug_lines) g_debug_lines->push_back(g_debug_partial.substr(0, end));
        g_debug_partial.erase(0, end + 1);
    }
}

// Decodes the video of a file on one thread with the decoder's debug flags,
// collecting what it logs and the type of every picture.
void DecodeWithDebug(const std::string& path, int debug, Outcome* out)
{
    const int old_level = av_log_get_level();
    {
        std::lock_guard<std::mutex> hold(g_debug_lock);
        g_debug_lines = &out->debug_lines;
        g_debug_partial.clear();
    }
    av_log_set_level(AV_LOG_DEBUG);
    av_log_set_callback(CollectDebugLine);

    DecodeAll(
        path, AVMEDIA_TYPE_VIDEO,
        [&](const AVFrame* frame) {
            out->frames++;
            out->picture_types += av_get_picture_type_char(frame->pict_type);
        },
        [debug](AVCodecContext* dec) {
            dec->thread_count = 1;
            dec->debug = debug;
        });

    av_log_set_callback(av_log_default_callback);
    av_log_set_level(old_level);
    {
        std::lock_guard<std::mutex> hold(g_debug_lock);
        g_debug_lines = nullptr;
    }
}

bool AnyLineHas(const Outcome& o, const std::string& text)
{
    return std::any_of(o.debug_lines.begin(), o.debug_lines.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// The macroblock map of FF_DEBUG_MB_TYPE: three characters per macroblock
// (type, partition, interlacing) on lines of their own.
bool MacroblockMapHas(const Outcome& o, const std::string& cell)
{
    for (const std::string& line : o.debug_lines) {
        const size_t start = line.find("] ");
        const std::string map = start == std::string::npos ? line : line.substr(start + 2);
        if (map.find(':') != std::string::npos || map.find("New frame") != std::string::npos) continue;
        if (map.find(cell) != std::string::npos) return true;
    }
    return false;
}

bool CodecLogHas(const Outcome& o, const std::string& text)
{
    return std::any_of(o.codec_log.begin(), o.codec_log.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// --- one job, prepared, opened and converted

int64_t PrivateInt(const AVCodecContext* enc, const char* name)
{
    int64_t value = -12345;
    if (enc->priv_data) av_opt_get_int(enc->priv_data, name, 0, &value);
    return value;
}

// Whether the named constant of a private flags option is set.
bool PrivateFlag(const AVCodecContext* enc, const char* option, const char* constant)
{
    const AVOption* o = enc->priv_data ? av_opt_find(enc->priv_data, constant, option, 0, 0) : nullptr;
    return o && o->type == AV_OPT_TYPE_CONST && (PrivateInt(enc, option) & o->default_val.i64) != 0;
}

struct Setting {
    const char* label;
    std::vector<Pair> pairs;       // the pairs the page writes
    const char* encoder;           // the job's video encoder
    const char* output;            // output file name (its container)
    std::vector<Pair> base_pairs;  // pairs of both runs (a setting the tested one needs)
    std::function<void(ConvertJob*)> fields;            // job fields of both runs
    std::function<bool(const AVCodecContext*)> check;   // read back from the opened encoder
    std::function<bool(const Outcome&)> shows;          // the coded stream shows it; may be empty
    int debug = FF_DEBUG_PICT_INFO;                     // decoder debug flags for `shows`
    std::function<void(ConvertJob*)> set_fields;        // job fields set in place of pairs
};

// A setting that is a field of the job rather than a pair.
Setting FieldSetting(const char* label, std::function<void(ConvertJob*)> set,
                     std::function<bool(const AVCodecContext*)> check, std::function<bool(const Outcome&)> shows)
{
    Setting s{label, {}, "mpeg4", "out.avi", {}, {}, std::move(check), std::move(shows)};
    s.set_fields = std::move(set);
    return s;
}

std::ostream& operator<<(std::ostream& os, const Setting& s) { return os << s.label; }

class Converter {
public:
    explicit Converter(const ScratchDir& dir) : dir_(dir) {}

    // Converts the source with the setting's encoder, fields and base pairs,
    // plus `pairs` when with_pairs.
    Outcome Run(const Setting& s, bool with_pairs, const std::string& name)
    {
        Outcome out;
        ResetCodecLogCapture();
        CodecLogLines().Clear();
        const std::string path = dir_.File(name + "-" + s.output);
        ConvertJob* job = JobFor(MediaPath(kSource), path);
        if (!job) {
            ADD_FAILURE() << "source did not open";
            return out;
        }
        job->video_codec_id = EncoderId(s.encoder);
        if (s.fields) s.fields(job);
        for (const Pair& p : s.base_pairs) EXPECT_EQ(SetCodecOption(job, p.first, p.second), 0) << p.first;
        if (with_pairs) {
            for (const Pair& p : s.pairs) EXPECT_EQ(SetCodecOption(job, p.first, p.second), 0) << p.first;
            if (s.set_fields) s.set_fields(job);
        }
        // As the conversion thread prepares a job: every pair in list order.
        for (int i = 0; i < job->codec_options->Count; ++i)
            ApplyCodecOption(job, job->codec_options->Items[i].name, job->codec_options->Items[i].value);

        // The encoder as the transcoder opens it from the output set-up.
        OpenOutputFile(job);
        EXPECT_EQ(job->result_code, 0) << GetErrorText(job->result_code);
        if (job->result_code == 0) {
            InstallCodecLogCapture();
            OutputSettings* settings = GetOutputSettings(job->output_files[0]);
            for (OutputStreamSettings& slot : settings->streams) {
                AVCodecContext* enc = slot.enc;
                if (!enc || enc->codec_type != AVMEDIA_TYPE_VIDEO) continue;
                enc->debug = FF_DEBUG_PICT_INFO;
                const AVCodec* codec = avcodec_find_encoder(enc->codec_id);
                out.opened = avcodec_open2(enc, codec, &slot.enc_options) >= 0;
                if (out.opened && s.check) out.received = s.check(enc);
            }
            RestoreSavedLogCallback();
        }
        CloseOutputFiles(job);

        // The real conversion of the same job.
        out.result = RunJob(job);
        out.codec_log = CodecLogLines().Snapshot();
        DeleteJob(job);
        if (out.result == 0) {
            DecodeWithDebug(path, s.debug, &out);
            std::ifstream file(path, std::ios::binary);
            out.bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        }
        return out;
    }

private:
    const ScratchDir& dir_;
};

// --- the settings

bool HasFlag(const AVCodecContext* enc, int flag) { return (enc->flags & flag) != 0; }

const Setting kSettings[] = {
    // "Codec 2": on/off pairs.
    {"aiv", {{"aiv", nullptr}}, "h263p", "out.avi", {}, {},
     [](const AVCodecContext* e) { return PrivateInt(e, "aiv") == 1; },
     [](const Outcome& o) { return AnyLineHas(o, " AIV"); }},
    {"aic", {{"aic", nullptr}}, "mpeg4", "out.avi", {}, {},
     [](const AVCodecContext* e) { return HasFlag(e, AV_CODEC_FLAG_AC_PRED); },
     [](const Outcome& o) { return MacroblockMapHas(o, "A "); },  // intra macroblocks with AC prediction
     FF_DEBUG_MB_TYPE},
    {"aic on H.263+", {{"aic", nullptr}}, "h263p", "out.avi", {}, {},
     [](const AVCodecContext* e) { return HasFlag(e, AV_CODEC_FLAG_AC_PRED); },
     [](const Outcome& o) { return AnyLineHas(o, " AIC"); }},
    // Rate-distortion coded block patterns need trellis quantisation.
    {"cbp", {{"cbp", nullptr}}, "mpeg4", "out.avi", {{"trell", nullptr}}, {},
     [](const AVCodecContext* e) { return PrivateFlag(e, "mpv_flags", "cbp_rd"); }, {}},
    {"umv", {{"umv", nullptr}}, "h263p", "out.avi", {}, {},
     [](const AVCodecContext* e) { return PrivateInt(e, "umv") == 1; },
     [](const Outcome& o) { return AnyLineHas(o, " UMV"); }},
    {"loop", {{"loop", nullptr}}, "h263p", "out.avi", {}, {},
     [](const AVCodecContext* e) { return HasFlag(e, AV_CODEC_FLAG_LOOP_FILTER); },
     [](const Outcome& o) { return AnyLineHas(o, " LOOP"); }},
    {"part", {{"part", nullptr}}, "mpeg4", "out.avi", {}, {},
     [](const AVCodecContext* e) { return PrivateInt(e, "data_partitioning") == 1; },
     [](const Outcome& o) { return AnyLineHas(o, "part:1"); }},
    {"mv0", {{"mv0", nullptr}}, "mpeg4", "out.avi", {}, {},
     [](const AVCodecContext* e) { return PrivateFlag(e, "mpv_flags", "mv0"); }, {}},
    // Rate-distortion quantiser choice needs rate-distortion macroblock decision.
    {"qprd", {{"qprd", nullptr}}, "mpeg4", "out.avi", {{"mbd", "rd"}}, {},
     [](const AVCodecContext* e) { return PrivateFlag(e, "mpv_flags", "qp_rd"); }, {}},
    // The decoder reports slice structure for every H.263+ stream: read back only.
    {"slice", {{"slice", nullptr}}, "h263p", "out.avi", {}, {},
     [](const AVCodecContext* e) { return PrivateInt(e, "structured_slices") == 1; }, {}},
    {"ilme", {{"ilme", nullptr}}, "mpeg4", "out.avi", {}, {},
     [](const AVCodecContext* e) { return HasFlag(e, AV_CODEC_FLAG_INTERLACED_ME); },
     [](const Outcome& o) { return AnyLineHas(o, "pro:0"); }},  // no longer a progressive sequence
    {"alt", {{"alt", nullptr}}, "mpeg4", "out.avi", {}, {},
     [](const AVCodecContext* e) { return PrivateInt(e, "alternate_scan") == 1; },
     [](const Outcome& o) { return AnyLineHas(o, "alt:1"); }},
    {"alt on MPEG-2", {{"alt", nullptr}}, "mpeg2video", "out.mpg", {}, {},
     [](const AVCodecContext* e) { return PrivateInt(e, "alternate_scan") == 1; },
     [](const Outcome& o) { return AnyLineHas(o, " alt "); }},
    {"mv4", {{"mv4", nullptr}}, "mpeg4", "out.avi", {}, {},
     [](const AVCodecContext* e) { return HasFlag(e, AV_CODEC_FLAG_4MV); },
     [](const Outcome& o) { return MacroblockMapHas(o, ">+"); },  // forward-predicted, four vectors
     FF_DEBUG_MB_TYPE},
    {"obmc", {{"obmc", nullptr}}, "h263p", "out.avi", {}, {},
     [](const AVCodecContext* e) { return PrivateInt(e, "obmc") == 1; },
     [](const Outcome& o) { return AnyLineHas(o, " AP"); }},  // advanced prediction mode
    {"qpel", {{"qpel", nullptr}}, "mpeg4", "out.avi", {}, {},
     [](const AVCodecContext* e) { return HasFlag(e, AV_CODEC_FLAG_QPEL); },
     [](const Outcome& o) { return AnyLineHas(o, " qpel "); }},
    {"scan_offset", {{"scan_offset", nullptr}}, "mpeg2video", "out.mpg", {}, {},
     [](const AVCodecContext* e) { return PrivateInt(e, "scan_offset") == 1; },
     [](const Outcome& o) {  // the SVCD scan offset user data after a user data start code
         return o.bytes.find(std::string("\x00\x00\x01\xb2\x10\x0e", 6)) != std::string::npos;
     }},
    // The encoder takes closed GOPs only without scene change detection.
    {"cgop", {{"cgop", nullptr}}, "mpeg2video", "out.mpg", {},
     [](ConvertJob* job) {
         job->gop_size = 12;
         job->b_frames = 2;
         job->sc_threshold = 1000000000;
     },
     [](const AVCodecContext* e) { return HasFlag(e, AV_CODEC_FLAG_CLOSED_GOP); },
     [](const Outcome& o) { return AnyLineHas(o, "closed_gop=1") && !AnyLineHas(o, "closed_gop=0"); }},
    {"trell", {{"trell", nullptr}}, "mpeg4", "out.avi", {}, {},
     [](const AVCodecContext* e) { return e->trellis == 1; }, {}},

    // "Codec 3": the coder choice (of the H.264 encoder).
    {"vlc", {{"vlc", nullptr}}, "libx264", "out.mkv", {}, {},
     [](const AVCodecContext* e) { return PrivateInt(e, "coder") == 0; },
     [](const Outcome& o) { return AnyLineHas(o, "CAVLC") && !AnyLineHas(o, "CABAC"); }},
    {"ac", {{"ac", nullptr}}, "libx264", "out.mkv", {}, {},
     [](const AVCodecContext* e) { return PrivateInt(e, "coder") == 1; }, {}},  // CABAC is x264's default

    // "Codec 3": valued pairs, in the form the page writes them.
    {"cmp", {{"cmp", "2"}}, "mpeg4", "out.avi", {}, {},
     [](const AVCodecContext* e) { return e->me_cmp == 2; }, {}},
    {"subcmp", {{"subcmp", "2"}}, "mpeg4", "out.avi", {}, {},
     [](const AVCodecContext* e) { return e->me_sub_cmp == 2; }, {}},
    {"mbcmp", {{"mbcmp", "2"}}, "mpeg4", "out.avi", {}, {},
     [](const AVCodecContext* e) { return e->mb_cmp == 2; }, {}},
    {"ildctcmp", {{"ildctcmp", "2"}}, "mpeg4", "out.avi", {}, {},
     [](const AVCodecContext* e) { return e->ildct_cmp == 2; }, {}},
    {"nssew", {{"nssew", "5"}}, "mpeg4", "out.avi", {}, {},
     [](const AVCodecContext* e) { return e->nsse_weight == 5; }, {}},
    {"precmp", {{"precmp", "2"}}, "mpeg4", "out.avi", {}, {},
     [](const AVCodecContext* e) { return e->me_pre_cmp == 2; }, {}},
    {"lumi_mask", {{"lumi_mask", "0.300000"}}, "mpeg4", "out.avi", {}, {},
     [](const AVCodecContext* e) { return e->lumi_masking == 0.3f; }, {}},
    {"tcplx_mask", {{"tcplx_mask", "0.250000"}}, "mpeg4", "out.avi", {}, {},
     [](const AVCodecContext* e) { return e->temporal_cplx_masking == 0.25f; }, {}},
    {"scplx_mask", {{"scplx_mask", "0.250000"}}, "mpeg4", "out.avi", {}, {},
     [](const AVCodecContext* e) { return e->spatial_cplx_masking == 0.25f; }, {}},
    {"p_mask", {{"p_mask", "0.250000"}}, "mpeg4", "out.avi", {}, {},
     [](const AVCodecContext* e) { return e->p_masking == 0.25f; }, {}},
    {"dark_mask", {{"dark_mask", "0.150000"}}, "mpeg4", "out.avi", {}, {},
     [](const AVCodecContext* e) { return e->dark_masking == 0.15f; }, {}},
    {"error_rate", {{"error_rate", "5"}}, "mpeg4", "out.avi", {}, {},
     [](const AVCodecContext* e) { return PrivateInt(e, "error_rate") == 5; }, {}},
    {"qns", {{"qns", "1"}}, "mpeg4", "out.avi", {}, {},
     [](const AVCodecContext* e) { return PrivateInt(e, "quantizer_noise_shaping") == 1; }, {}},
    {"dct", {{"dct", "2"}}, "mpeg4", "out.avi", {}, {},
     [](const AVCodecContext* e) { return e->dct_algo == 2; }, {}},
    {"idct", {{"idct", "2"}}, "mpeg4", "out.avi", {}, {},
     [](const AVCodecContext* e) { return e->idct_algo == 2; }, {}},

    // Encoder fields of "Codec 1" and "Advance Video" that the coded stream shows.
    FieldSetting(
        "B frames", [](ConvertJob* job) { job->b_frames = 2; },
        [](const AVCodecContext* e) { return e->max_b_frames == 2; },
        [](const Outcome& o) { return o.picture_types.find('B') != std::string::npos; }),
    FieldSetting(
        "GOP size", [](ConvertJob* job) { job->gop_size = 5; },
        [](const AVCodecContext* e) { return e->gop_size == 5; },
        [](const Outcome& o) { return o.picture_types.substr(0, 11) == "IPPPPIPPPPI"; }),
    FieldSetting(
        "intra only", [](ConvertJob* job) { job->intra_only = 1; },
        [](const AVCodecContext* e) { return e->gop_size == 0; },
        [](const Outcome& o) { return o.picture_types == std::string(static_cast<size_t>(o.frames), 'I'); }),
    FieldSetting(
        "quantiser minimum", [](ConvertJob* job) { job->video_qmin = 12; },
        [](const AVCodecContext* e) { return e->qmin == 12; },
        [](const Outcome& o) {  // every picture header at 12 or more
            int pictures = 0;
            for (const std::string& line : o.debug_lines) {
                const size_t at = line.find("qp:");
                if (at == std::string::npos) continue;
                ++pictures;
                if (std::atoi(line.c_str() + at + 3) < 12) return false;
            }
            return pictures > 0;
        }),
    FieldSetting(
        "quantiser maximum", [](ConvertJob* job) { job->video_qmax = 3; },
        [](const AVCodecContext* e) { return e->qmax == 3; },
        [](const Outcome& o) {  // every picture header at 3 or less
            int pictures = 0;
            for (const std::string& line : o.debug_lines) {
                const size_t at = line.find("qp:");
                if (at == std::string::npos) continue;
                ++pictures;
                if (std::atoi(line.c_str() + at + 3) > 3) return false;
            }
            return pictures > 0;
        }),
};

// A case's label as a test name (an identifier).
template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info)
{
    std::string name;
    for (const char c : std::string(info.param.label)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

class CodecPairEncodeTest : public ::testing::TestWithParam<Setting> {
protected:
    ScratchDir dir_;
};

TEST_P(CodecPairEncodeTest, TheEncoderReceivesTheSettingAndTheConversionSucceeds)
{
    const Setting& s = GetParam();
    Converter converter(dir_);
    const Outcome without = converter.Run(s, false, "without");
    const Outcome with = converter.Run(s, true, "with");

    ASSERT_TRUE(without.opened);
    ASSERT_TRUE(with.opened) << "the encoder refused the setting";
    EXPECT_FALSE(without.received) << "the check must tell the setting from the encoder's default";
    EXPECT_TRUE(with.received) << "the opened encoder does not hold the setting";

    ASSERT_EQ(with.result, 0) << GetErrorText(with.result);
    ASSERT_EQ(without.result, 0) << GetErrorText(without.result);
    EXPECT_EQ(with.frames, 30);
    EXPECT_EQ(without.frames, 30);
    if (s.shows) {
        EXPECT_FALSE(s.shows(without)) << "the coded stream shows it without the setting";
        EXPECT_TRUE(s.shows(with)) << "the coded stream does not show it";
    }
    // Every setting here has an equivalent: nothing about it in the codec log.
    for (const std::string& line : with.codec_log) {
        EXPECT_EQ(line.find("no equivalent"), std::string::npos) << line;
        EXPECT_EQ(line.find("is not an option"), std::string::npos) << line;
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, CodecPairEncodeTest, ::testing::ValuesIn(kSettings), CaseName<Setting>);

// Settings the encoder cannot take: a line in the codec log, and the job still
// converts like one without them.
struct Unsupported {
    const char* label;
    Pair pair;
    const char* encoder;
    const char* output;
    const char* logged;
};

std::ostream& operator<<(std::ostream& os, const Unsupported& u) { return os << u.label; }

const Unsupported kUnsupported[] = {
    {"gmc", {"gmc", nullptr}, "mpeg4", "out.avi", "'gmc' has no equivalent"},
    {"er", {"er", "1"}, "mpeg4", "out.avi", "'er' has no equivalent"},
    {"ec", {"ec", "1"}, "mpeg4", "out.avi", "'ec' has no equivalent"},
    {"vlc on MPEG-4", {"vlc", nullptr}, "mpeg4", "out.avi", "is not an option of the mpeg4 encoder"},
    {"ac on MPEG-4", {"ac", nullptr}, "mpeg4", "out.avi", "is not an option of the mpeg4 encoder"},
    {"scan_offset on MPEG-4", {"scan_offset", nullptr}, "mpeg4", "out.avi",
     "'scan_offset' is not an option of the mpeg4 encoder"},
    {"aiv on MPEG-4", {"aiv", nullptr}, "mpeg4", "out.avi", "'aiv' is not an option of the mpeg4 encoder"},
    {"part on MPEG-2", {"part", nullptr}, "mpeg2video", "out.mpg",
     "'data_partitioning' is not an option of the mpeg2video encoder"},
};

class UnsupportedPairTest : public ::testing::TestWithParam<Unsupported> {
protected:
    ScratchDir dir_;
};

TEST_P(UnsupportedPairTest, IsReportedInTheCodecLogAndTheConversionSucceeds)
{
    const Unsupported& u = GetParam();
    Setting s{u.label, {u.pair}, u.encoder, u.output, {}, {}, {}, {}};
    Converter converter(dir_);
    const Outcome with = converter.Run(s, true, "with");
    ASSERT_TRUE(with.opened);
    ASSERT_EQ(with.result, 0) << GetErrorText(with.result);
    EXPECT_EQ(with.frames, 30);
    EXPECT_TRUE(CodecLogHas(with, u.logged)) << ::testing::PrintToString(with.codec_log);
}

INSTANTIATE_TEST_SUITE_P(Settings, UnsupportedPairTest, ::testing::ValuesIn(kUnsupported), CaseName<Unsupported>);

// The encoder's own checks still apply: a setting it refuses without its
// companion fails the conversion with the encoder's reason in the codec log.
TEST(CodecPairRefusal, TheEncodersOwnCheckFailsTheConversionWithItsReason)
{
    ScratchDir dir;
    struct Case {
        Pair pair;
        const char* reason;
    };
    for (const Case& c : {Case{{"qprd", nullptr}, "QP RD needs mbd=2"}, Case{{"cbp", nullptr}, "CBP RD needs trellis quant"}}) {
        ResetCodecLogCapture();
        CodecLogLines().Clear();
        ConvertJob* job = JobFor(MediaPath(kSource), dir.File("refused.avi"));
        ASSERT_NE(job, nullptr);
        job->video_codec_id = AV_CODEC_ID_MPEG4;
        ASSERT_EQ(SetCodecOption(job, c.pair.first, c.pair.second), 0);
        ApplyCodecOption(job, c.pair.first, c.pair.second);
        EXPECT_EQ(RunJob(job), kResultEncoderOpen) << c.pair.first;
        const std::vector<std::string> log = CodecLogLines().Snapshot();
        EXPECT_TRUE(std::any_of(log.begin(), log.end(),
                                [&](const std::string& line) { return line.find(c.reason) != std::string::npos; }))
            << c.pair.first << ": " << ::testing::PrintToString(log);
        DeleteJob(job);
    }
}

// A job without a rate-control equation leaves the encoder its own; an empty
// equation is not one the encoder can evaluate.
TEST(RateControlEquation, NoneConvertsWithTheEncodersDefault)
{
    ScratchDir dir;
    ConvertJob* job = JobFor(MediaPath(kSource), dir.File("no_rc_eq.avi"));
    ASSERT_NE(job, nullptr);
    job->video_codec_id = AV_CODEC_ID_MPEG4;
    JobSetText(&job->rc_eq, nullptr);
    ASSERT_EQ(RunJob(job), 0) << GetErrorText(job->result_code);
    EXPECT_EQ(DecodeAll(dir.File("no_rc_eq.avi"), AVMEDIA_TYPE_VIDEO, [](const AVFrame*) {}), 30);

    JobSetText(&job->rc_eq, "");
    EXPECT_NE(RunJob(job), 0) << "an empty equation reached the encoder and was taken";
    DeleteJob(job);
}

}  // namespace
