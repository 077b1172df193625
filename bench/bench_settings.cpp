/*
 * Reads the bench's settings arguments into a ConvertJob and prints its settings back. Two tables
 * drive it: kSetters maps a name to a job setter that checks its text and reports through
 * error_flag and error_message, and kFields maps a name to a member pointer of one of four kinds,
 * which --field writes directly with no check beyond parsing. HandleSettingsArgument picks the
 * path by flag; --target goes through ApplyTarget and --option through SetCodecOption.
 * DumpJobSettings walks kFields in table order, then prints the codec names, the output format and
 * the codec options.
 */
#include "bench/bench_settings.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/job/codec_options.h"
#include "engine/job/disc_targets.h"
#include "engine/job/job_setters.h"

extern "C" {
#include <libavutil/mem.h>
}

namespace {

// The name is compared whole against the text before the first "=" of a --set value.
struct Setter {
    const char* name;
    void (*set)(ConvertJob*, const char*);
};

const Setter kSetters[] = {
    {"video_codec", SetVideoCodec},   {"audio_codec", SetAudioCodec},   {"output_format", SetOutputFormat},
    {"frame_size", SetFrameSize},     {"frame_rate", SetFrameRate},     {"gop_size", SetGopSize},
    {"start_time", SetStartTime},     {"duration", SetDuration},        {"record_timestamp", SetRecordTimestamp},
    {"aspect_ratio", SetAspectRatio},
};

// One row per field the bench reads and writes; exactly one member is set.
// Texts are owned by the job (the codec library's allocator).
struct Field {
    const char* name;
    int ConvertJob::*i;
    float ConvertJob::*f;
    int64_t ConvertJob::*l;
    // The default lets the three-value KIVO_INT, KIVO_FLOAT and KIVO_INT64 rows leave t null; only
    // KIVO_TEXT gives all four members.
    char* ConvertJob::*t = nullptr;
};

// Each macro stringizes the member, so a row's name is the ConvertJob field's own identifier:
// KIVO_INT(gop_size) gives {"gop_size", &ConvertJob::gop_size, nullptr, nullptr}.
#define KIVO_INT(n) {#n, &ConvertJob::n, nullptr, nullptr}
#define KIVO_FLOAT(n) {#n, nullptr, &ConvertJob::n, nullptr}
#define KIVO_INT64(n) {#n, nullptr, nullptr, &ConvertJob::n}
#define KIVO_TEXT(n) {#n, nullptr, nullptr, nullptr, &ConvertJob::n}
const Field kFields[] = {
    KIVO_INT(frame_width), KIVO_INT(frame_height), KIVO_FLOAT(frame_aspect_ratio), KIVO_INT(frame_pix_fmt),
    KIVO_INT(pad_top), KIVO_INT(pad_bottom), KIVO_INT(pad_left), KIVO_INT(pad_right), KIVO_INT(pad_color),
    KIVO_INT(crop_top), KIVO_INT(crop_bottom), KIVO_INT(crop_left), KIVO_INT(crop_right),
    KIVO_INT(frame_rate), KIVO_INT(frame_rate_base),
    KIVO_INT(video_bit_rate), KIVO_INT(video_bit_rate_tolerance), KIVO_FLOAT(video_qscale),
    KIVO_INT(video_qmin), KIVO_INT(video_qmax), KIVO_INT(video_lmin), KIVO_INT(video_lmax),
    KIVO_INT(video_mb_lmin), KIVO_INT(video_mb_lmax), KIVO_INT(video_qdiff),
    KIVO_FLOAT(video_qblur), KIVO_FLOAT(video_qsquish), KIVO_FLOAT(video_qcomp),
    KIVO_INT(rc_buffer_size), KIVO_FLOAT(rc_buffer_aggressivity), KIVO_INT(rc_max_rate), KIVO_INT(rc_min_rate),
    KIVO_FLOAT(rc_initial_cplx), KIVO_FLOAT(b_qfactor), KIVO_FLOAT(b_qoffset), KIVO_FLOAT(i_qfactor),
    KIVO_FLOAT(i_qoffset), KIVO_INT(intra_quant_bias), KIVO_INT(inter_quant_bias),
    KIVO_INT(me_method), KIVO_INT(video_disable), KIVO_INT(video_codec_id), KIVO_INT(video_codec_tag),
    KIVO_INT(same_quality), KIVO_INT(b_frames), KIVO_INT(b_strategy), KIVO_INT(pre_me), KIVO_INT(deinterlace),
    KIVO_INT(strict), KIVO_INT(top_field_first), KIVO_INT(sc_threshold), KIVO_INT(intra_dc_precision),
    KIVO_INT(me_penalty_compensation), KIVO_INT(frame_skip_threshold), KIVO_INT(frame_skip_factor),
    KIVO_INT(frame_skip_exp), KIVO_INT(gen_pts), KIVO_INT(gop_size), KIVO_INT(intra_only),
    KIVO_INT(audio_sample_rate), KIVO_INT(audio_bit_rate), KIVO_FLOAT(audio_qscale), KIVO_INT(audio_disable),
    KIVO_INT(audio_channels), KIVO_INT(audio_codec_id), KIVO_INT(audio_codec_tag),
    KIVO_INT(mux_rate), KIVO_INT(mux_packet_size), KIVO_FLOAT(mux_preload), KIVO_FLOAT(mux_max_delay),
    KIVO_INT64(recording_time), KIVO_INT64(rec_timestamp), KIVO_INT64(start_offset),
    KIVO_INT(do_pass), KIVO_INT(audio_stream_copy), KIVO_INT(video_stream_copy), KIVO_INT(pgmyuv_compat),
    KIVO_INT(audio_volume), KIVO_INT(thread_count), KIVO_INT(me_range), KIVO_INT(video_stream_choice),
    KIVO_INT(audio_stream_choice), KIVO_TEXT(intra_matrix_text), KIVO_TEXT(inter_matrix_text),
    KIVO_TEXT(rc_override_text),
};
#undef KIVO_TEXT
#undef KIVO_INT
#undef KIVO_FLOAT
#undef KIVO_INT64

const Field* FindField(const std::string& name)
{
    // A linear search that returns the first row whose name matches; an unknown name gives
    // nullptr.
    for (const Field& field : kFields)
        if (name == field.name) return &field;
    return nullptr;
}

// Splits "NAME=TEXT"; without "=" the text is nullptr.
void SplitAssignment(const char* arg, std::string* name, const char** text)
{
    // Only the first "=" splits, so "rc_override_text=a=b" gives the name "rc_override_text" and
    // the text "a=b"; "x=" gives an empty text, not nullptr.
    const char* eq = std::strchr(arg, '=');
    *name = eq ? std::string(arg, eq) : std::string(arg);
    *text = eq ? eq + 1 : nullptr;
}

bool ParseWhole(const char* text, long long* value)
{
    char* end = nullptr;
    // strtoll sets errno only on overflow, so it is cleared first; ERANGE then rejects a value
    // clamped to the long long limits. end != text rejects an empty text and *end rejects trailing
    // characters such as "12abc".
    errno = 0;
    *value = std::strtoll(text, &end, 10);
    return errno == 0 && end != text && *end == '\0';
}

int SetField(ConvertJob* job, const char* arg)
{
    std::string name;
    const char* text = nullptr;
    SplitAssignment(arg, &name, &text);
    const Field* field = FindField(name);
    if (!field || !text) {
        std::fprintf(stderr, "--field: unknown field or missing value: %s\n", arg);
        return 2;
    }
    if (field->t) {
        // The copy is made before the old text is freed, so a failed allocation returns 2 with the
        // field unchanged and no message.
        char* copy = av_strdup(text);
        if (!copy) return 2;
        av_free(job->*(field->t));
        job->*(field->t) = copy;
        return 0;
    }
    if (field->f) {
        char* end = nullptr;
        const double value = std::strtod(text, &end);
        // An empty text or trailing characters such as "1.5x" are refused; the double is then
        // narrowed to float.
        if (end == text || *end) {
            std::fprintf(stderr, "--field: not a number: %s\n", arg);
            return 2;
        }
        job->*(field->f) = static_cast<float>(value);
        return 0;
    }
    long long value = 0;
    // Only int fields are held to the 32-bit range: "frame_width=3000000000" is refused while
    // "start_offset=3000000000" is stored in the int64 field.
    if (!ParseWhole(text, &value) || (field->i && (value < INT32_MIN || value > INT32_MAX))) {
        std::fprintf(stderr, "--field: not a whole number in range: %s\n", arg);
        return 2;
    }
    if (field->i)
        job->*(field->i) = static_cast<int>(value);
    else
        job->*(field->l) = value;
    return 0;
}

int CallSetter(ConvertJob* job, const char* arg)
{
    std::string name;
    const char* text = nullptr;
    SplitAssignment(arg, &name, &text);
    for (const Setter& setter : kSetters) {
        // A matching setter with no text is passed over, so the loop ends at the "missing text"
        // message below.
        if (name != setter.name || !text) continue;
        // Cleared before the setter so that the error_flag read after it concerns this call alone.
        ClearJobError(job);
        setter.set(job, text);
        if (!job->error_flag) return 0;
        // The setter's message is printed as it stands, with no newline added.
        std::fputs(job->error_message, stderr);
        return 1;
    }
    std::fprintf(stderr, "--set: unknown setter or missing text: %s\n", arg);
    return 2;
}

}  // namespace

int HandleSettingsArgument(ConvertJob* job, int argc, char** argv, int* i)
{
    const char* flag = argv[*i];
    const bool known = std::strcmp(flag, "--set") == 0 || std::strcmp(flag, "--field") == 0 ||
                       std::strcmp(flag, "--target") == 0 || std::strcmp(flag, "--option") == 0;
    // -1 lets the caller offer the argument to its other handlers.
    if (!known) return -1;
    if (*i + 1 >= argc) {
        std::fprintf(stderr, "%s needs a value\n", flag);
        return 2;
    }
    const char* value = argv[*i + 1];
    *i += 2;
    // *i has already moved past the value, so a refused or malformed value is still consumed.
    if (std::strcmp(flag, "--set") == 0) return CallSetter(job, value);
    if (std::strcmp(flag, "--field") == 0) return SetField(job, value);
    if (std::strcmp(flag, "--target") == 0) {
        ClearJobError(job);
        ApplyTarget(job, value);
        if (!job->error_flag) return 0;
        std::fputs(job->error_message, stderr);
        return 1;
    }
    std::string name;
    const char* text = nullptr;
    // Without "=" the text stays nullptr and is passed that way to SetCodecOption.
    SplitAssignment(value, &name, &text);
    if (SetCodecOption(job, name.c_str(), text) < 0) {
        std::fprintf(stderr, "Codec option refused (empty, or name or value over 49 characters): %s\n", value);
        return 1;
    }
    return 0;
}

void DumpJobSettings(const ConvertJob* job)
{
    for (const Field& field : kFields) {
        // Each row has exactly one member set, so the chain prints one line per row; a row with no
        // int, float or text member is the int64 kind.
        if (field.i)
            std::printf("%s=%d\n", field.name, job->*(field.i));
        else if (field.f)
            std::printf("%s=%g\n", field.name, static_cast<double>(job->*(field.f)));
        else if (field.t)
            std::printf("%s=%s\n", field.name, job->*(field.t) ? job->*(field.t) : "");
        else
            std::printf("%s=%" PRId64 "\n", field.name, job->*(field.l));
    }
    std::printf("video_codec=%s\n", avcodec_get_name(static_cast<AVCodecID>(job->video_codec_id)));
    std::printf("audio_codec=%s\n", avcodec_get_name(static_cast<AVCodecID>(job->audio_codec_id)));
    // A job with no output format prints an empty value.
    std::printf("output_format=%s\n", job->output_format ? job->output_format->name : "");
    for (int i = 0; i < job->codec_options->Count; ++i)
        std::printf("codec_option=%s=%s\n", job->codec_options->Items[i].name, job->codec_options->Items[i].value);
}
