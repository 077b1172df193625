/*
 * Keeps a conversion job's codec option pairs, applies them to the job's option template context,
 * and later carries the result into each encoder context. ApplyCodecOption checks each name and
 * value right away. Table names go to a generic template option, or, for private options, are
 * tested on a scratch encoder context and then kept in codec_private_options. Other names are set
 * directly on the template, and a named constant is spread over every option of its unit. Each
 * applied option's library name is appended to opt_names, and CopyTemplateOptions later walks that
 * list in order to copy generic values or pass kept private values to the real encoder.
 */
#include "engine/job/codec_options.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "engine/job/codec_option_names.h"
#include "engine/shared/codec_log.h"

extern "C" {
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

namespace {

// The prefix object of codec-log lines written while options are applied.
const AVClass kCodecOptionsClass = {"codec options", av_default_item_name, nullptr, LIBAVUTIL_VERSION_INT};
// av_log-style prefixes read an AVClass pointer from the first member of the context object, so
// cls must stay first.
struct CodecOptionsLogContext {
    const AVClass* cls = &kCodecOptionsClass;
};
const CodecOptionsLogContext kApplyLogContext;

// Writes one line straight into the codec log, with the "[item @ address]"
// prefix of `context`. Whichever log callback is installed does not matter.
void WriteCodecLog(const void* context, const char* format, ...) __attribute__((format(printf, 2, 3)));
void WriteCodecLog(const void* context, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    CaptureCodecLog(const_cast<void*>(context), AV_LOG_WARNING, format, args);
    va_end(args);
}

// Null and "" count alike, so a missing value and an empty value take the same path everywhere
// below.
bool IsEmpty(const char* text) { return !text || !*text; }

// The first option of the template's table named `name`, constants included
// (so a constant shadows a later option of the same name, as it always did).
const AVOption* FindFirstOption(void* obj, const char* name)
{
    const AVOption* option = nullptr;
    while ((option = av_opt_next(obj, option)))
        if (std::strcmp(option->name, name) == 0) return option;
    return nullptr;
}

// These are the types read and written as int64 through av_opt_get_int and av_opt_set_int.
bool IsIntegerType(AVOptionType type)
{
    return type == AV_OPT_TYPE_FLAGS || type == AV_OPT_TYPE_INT || type == AV_OPT_TYPE_INT64 ||
           type == AV_OPT_TYPE_UINT64 || type == AV_OPT_TYPE_BOOL || type == AV_OPT_TYPE_CONST ||
           type == AV_OPT_TYPE_PIXEL_FMT || type == AV_OPT_TYPE_SAMPLE_FMT || type == AV_OPT_TYPE_DURATION ||
           type == AV_OPT_TYPE_CHANNEL_LAYOUT;
}

// A named constant: every non-constant option of its unit takes it. Returns the
// name of the last option set, or nullptr when none took it.
const char* SetAllOfUnit(AVCodecContext* tmpl, const AVOption* constant)
{
    // A constant with no unit belongs to no option, so nothing can take it.
    if (!constant->unit) return nullptr;
    const int64_t value = constant->default_val.i64;
    const char* last = nullptr;
    const AVOption* option = nullptr;
    while ((option = av_opt_next(tmpl, option))) {
        // Skips other constants, options with no unit, and options of a different unit.
        if (option->type == AV_OPT_TYPE_CONST || !option->unit || std::strcmp(option->unit, constant->unit) != 0)
            continue;
        int64_t current = 0;
        int ret;
        // Flags options get the constant ORed into their current value rather than replacing it.
        // For example, a current value of 0x1 with a constant of 0x2 becomes 0x3.
        if (option->type == AV_OPT_TYPE_FLAGS) {
            if (av_opt_get_int(tmpl, option->name, 0, &current) < 0) continue;
            ret = av_opt_set_int(tmpl, option->name, current | value, 0);
        } else if (IsIntegerType(static_cast<AVOptionType>(option->type))) {
            ret = av_opt_set_int(tmpl, option->name, value, 0);
        } else {
            // Any other type is tried as a double. A failure only keeps that option out of last.
            ret = av_opt_set_double(tmpl, option->name, static_cast<double>(value), 0);
        }
        if (ret >= 0) last = option->name;
    }
    return last;
}

// The first encoder of a comma-separated list that is installed and has `option`.
const AVCodec* FindEncoderWithOption(const char* encoders, const char* option)
{
    // Names are taken exactly as they stand between the commas, with no trimming of blanks.
    const char* p = encoders;
    while (p && *p) {
        const char* comma = std::strchr(p, ',');
        const std::string name = comma ? std::string(p, comma) : std::string(p);
        const AVCodec* codec = avcodec_find_encoder_by_name(name.c_str());
        if (codec && codec->priv_class &&
            av_opt_find(const_cast<const AVClass**>(&codec->priv_class), option, nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ))
            return codec;
        p = comma ? comma + 1 : nullptr;
    }
    return nullptr;
}

// Checks a private value against a scratch context of the encoder (allocated
// with its private defaults, never opened).
int CheckPrivateValue(const AVCodec* codec, const char* option, const char* value)
{
    // A context allocated for this codec carries the encoder's private data with its defaults, so
    // setting the option there applies the option's range and constant checks without touching the
    // job or any real encoder.
    AVCodecContext* scratch = avcodec_alloc_context3(codec);
    if (!scratch) return AVERROR(ENOMEM);
    // An encoder with no private data gets EINVAL, and the context is freed on every path.
    const int ret = scratch->priv_data ? av_opt_set(scratch->priv_data, option, value, 0) : AVERROR(EINVAL);
    avcodec_free_context(&scratch);
    return ret;
}

// Whether "+term" is already one of the "+a+b" terms of a flags value.
bool HasFlagTerm(const char* terms, const char* term)
{
    // Example: with terms "+cbp_rd+mv0", the term "mv0" matches because it sits after a '+' and at
    // the end. The term "mv" hits the same place but is followed by '0', so it does not count as a
    // match.
    const size_t len = std::strlen(term);
    for (const char* p = std::strstr(terms, term); p; p = std::strstr(p + 1, term))
        if ((p[len] == '\0' || p[len] == '+') && (p == terms || p[-1] == '+')) return true;
    return false;
}

// Stores a private value: a "+flag" is added to the flags already kept,
// anything else replaces the kept value.
int KeepPrivateValue(AVDictionary** dict, const char* option, const char* value)
{
    // A new "+flag" merges only with a kept value that is also a "+" list, and AV_DICT_APPEND
    // turns "+cbp_rd" plus "+mv0" into "+cbp_rd+mv0". In every other case the new value replaces
    // the kept one.
    if (value[0] == '+') {
        const AVDictionaryEntry* kept = av_dict_get(*dict, option, nullptr, 0);
        if (kept && kept->value[0] == '+') {
            // A flag that is already kept returns 0 and leaves the stored text unchanged.
            if (HasFlagTerm(kept->value, value + 1)) return 0;
            return av_dict_set(dict, option, value, AV_DICT_APPEND);
        }
    }
    return av_dict_set(dict, option, value, 0);
}

// Grows the array by one entry per applied option and stores the name pointer without copying it;
// the names point into the option tables or the name table. Repeated names are kept. If the
// allocation fails, the old array and count are left as they were.
int RecordOptionName(ConvertJob* job, const char* name)
{
    void* grown = av_realloc_array(job->opt_names, static_cast<size_t>(job->opt_name_count) + 1, sizeof(char*));
    if (!grown) return AVERROR(ENOMEM);
    job->opt_names = static_cast<const char**>(grown);
    job->opt_names[job->opt_name_count++] = name;
    return 0;
}

// The option and value text an entry applies, or nullptr (logged) when the
// value has no equivalent. `value` is the pair's value.
const char* EntryValue(const void* log_context, const CodecOptionName& entry, const char* value)
{
    // A fixed value wins outright, so "aic" with any value at all applies "+aic".
    if (entry.fixed) return entry.fixed;
    const char* translated = TranslateCodecOptionValue(entry, value);
    // nullptr paired with an empty value is not logged here; the caller reports it as a missing
    // value.
    if (!translated && !IsEmpty(value))
        WriteCodecLog(log_context, "Option '%s' has no equivalent for the value %s in this codec library; not applied\n",
                      entry.name, value);
    return translated;
}

const AVCodec* EncoderOf(const AVCodecContext* ctx)
{
    // Uses the context's own codec when it is an encoder; otherwise it falls back to the encoder
    // registered for codec_id.
    if (ctx->codec && av_codec_is_encoder(ctx->codec)) return ctx->codec;
    return ctx->codec_id != AV_CODEC_ID_NONE ? avcodec_find_encoder(ctx->codec_id) : nullptr;
}

bool EncoderHasOption(const AVCodec* codec, const char* option)
{
    return codec && codec->priv_class &&
           av_opt_find(const_cast<const AVClass**>(&codec->priv_class), option, nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ) != nullptr;
}

// Other media types give 0, which makes the flag test in CopyTemplateOptions fail, so no generic
// option is copied for them.
int MediaParamFlag(AVMediaType type)
{
    switch (type) {
    case AVMEDIA_TYPE_VIDEO: return AV_OPT_FLAG_VIDEO_PARAM;
    case AVMEDIA_TYPE_AUDIO: return AV_OPT_FLAG_AUDIO_PARAM;
    case AVMEDIA_TYPE_SUBTITLE: return AV_OPT_FLAG_SUBTITLE_PARAM;
    default: return 0;
    }
}

// Copies one generic option's value from the template into ctx, by its type.
int CopyGenericOption(const AVCodecContext* tmpl, AVCodecContext* ctx, const AVOption* option)
{
    void* from = const_cast<AVCodecContext*>(tmpl);
    const auto type = static_cast<AVOptionType>(option->type);
    if (IsIntegerType(type)) {
        int64_t value = 0;
        int ret = av_opt_get_int(from, option->name, 0, &value);
        return ret < 0 ? ret : av_opt_set_int(ctx, option->name, value, 0);
    }
    if (type == AV_OPT_TYPE_FLOAT || type == AV_OPT_TYPE_DOUBLE) {
        double value = 0;
        int ret = av_opt_get_double(from, option->name, 0, &value);
        return ret < 0 ? ret : av_opt_set_double(ctx, option->name, value, 0);
    }
    if (type == AV_OPT_TYPE_RATIONAL || type == AV_OPT_TYPE_VIDEO_RATE) {
        AVRational value{0, 1};
        int ret = av_opt_get_q(from, option->name, 0, &value);
        return ret < 0 ? ret : av_opt_set_q(ctx, option->name, value, 0);
    }
    // All remaining types go through their text form. The text that av_opt_get allocates is freed
    // whether or not the set succeeds.
    uint8_t* text = nullptr;
    int ret = av_opt_get(from, option->name, 0, &text);
    if (ret < 0) return ret;
    ret = av_opt_set(ctx, option->name, reinterpret_cast<const char*>(text), 0);
    av_free(text);
    return ret;
}

}  // namespace

// --- option pairs

int SetCodecOption(ConvertJob* job, const char* name, const char* value)
{
    if (IsEmpty(name)) return AVERROR(EINVAL);
    _OPT_BLOCK block;
    if (!MakeOptBlock(&block, name, value)) return AVERROR(EINVAL);
    // Removing before inserting keeps one pair per name, and the new pair always goes to the end
    // of the list.
    RemoveCodecOption(job, name);
    try {
        job->codec_options->Insert(block, job->codec_options->Count);
    } catch (const std::bad_alloc&) {
        return AVERROR(ENOMEM);
    }
    return 0;
}

// Case-sensitive exact match. The whole fixed-size text buffer is copied. Returns 1 when the name
// is found and 0 otherwise, including for a null name.
int GetCodecOption(const ConvertJob* job, const char* name, char (&value)[kOptTextSize])
{
    if (!name) return 0;
    const _Array<_OPT_BLOCK>& pairs = *job->codec_options;
    for (int i = 0; i < pairs.Count; ++i) {
        if (std::strcmp(pairs.Items[i].name, name) == 0) {
            std::memcpy(value, pairs.Items[i].value, kOptTextSize);
            return 1;
        }
    }
    return 0;
}

int HasCodecOption(const ConvertJob* job, const char* name)
{
    char value[kOptTextSize];
    return GetCodecOption(job, name, value);
}

// Deletes only the first match; SetCodecOption keeps names unique, so there is at most one.
int RemoveCodecOption(ConvertJob* job, const char* name)
{
    if (!name) return 0;
    _Array<_OPT_BLOCK>& pairs = *job->codec_options;
    for (int i = 0; i < pairs.Count; ++i) {
        if (std::strcmp(pairs.Items[i].name, name) == 0) {
            pairs.Delete(i);
            return 1;
        }
    }
    return 0;
}

// --- the option template

int ApplyCodecOption(ConvertJob* job, const char* name, const char* value)
{
    const void* log_context = &kApplyLogContext;
    if (IsEmpty(name)) return -1;
    AVCodecContext* tmpl = job->codec_option_context;
    const char* recorded = nullptr;

    if (const CodecOptionName* entry = FindCodecOptionName(name)) {
        // Returns 0 rather than an error: an option with no equivalent is logged and dropped
        // without failing the job.
        if (entry->kind == CodecOptionKind::kNoEquivalent) {
            WriteCodecLog(log_context, "Option '%s' has no equivalent in this codec library (%s); not applied\n",
                          entry->name, entry->note);
            return 0;
        }
        const char* text = EntryValue(log_context, *entry, value);
        if (!text && !IsEmpty(value)) return 0;  // logged: that value has no equivalent
        // Flag rows always have a fixed value, so only a valued row with no value reaches this
        // point.
        if (IsEmpty(text)) {
            WriteCodecLog(log_context, "Option '%s' needs a value; not applied\n", name);
            return -1;
        }
        if (entry->kind == CodecOptionKind::kGeneric) {
            if (av_opt_set(tmpl, entry->option, text, 0) < 0) {
                WriteCodecLog(log_context, "Invalid value '%s' for option '%s'; not applied\n", text, name);
                return -1;
            }
        } else {
            const AVCodec* codec = FindEncoderWithOption(entry->encoders, entry->option);
            if (!codec) {
                WriteCodecLog(log_context, "Option '%s' has no equivalent in this codec library (no encoder of %s is "
                              "installed); not applied\n", entry->name, entry->encoders);
                return 0;
            }
            // Private options cannot be set on the template, so the value is checked on a scratch
            // context of the first encoder that has the option.
            const int checked = CheckPrivateValue(codec, entry->option, text);
            // Running out of memory fails without a log line.
            if (checked == AVERROR(ENOMEM)) return -1;
            if (checked < 0) {
                WriteCodecLog(log_context, "Invalid value '%s' for option '%s'; not applied\n", text, name);
                return -1;
            }
            if (KeepPrivateValue(&job->codec_private_options, entry->option, text) < 0) return -1;
        }
        // The library's option name is recorded, not the program's name, so the copy step looks up
        // names like "mpv_flags".
        recorded = entry->option;
    } else {
        const AVOption* option = FindFirstOption(tmpl, name);
        if (!option) {
            WriteCodecLog(log_context, "Unknown codec option '%s'; not applied\n", name);
            return -1;
        }
        if (option->type == AV_OPT_TYPE_CONST) {
            recorded = SetAllOfUnit(tmpl, option);
        } else if (!IsEmpty(value) || option->type == AV_OPT_TYPE_STRING) {
            if (av_opt_set(tmpl, option->name, value ? value : "", 0) >= 0) recorded = option->name;
        }
        if (!recorded) {
            WriteCodecLog(log_context, "Invalid value '%s' for option '%s'; not applied\n", value ? value : "", name);
            return -1;
        }
    }

    // The same name can be recorded more than once; the copy step tolerates repeats.
    if (RecordOptionName(job, recorded) < 0) return -1;
    // The bit-exact flag once also stopped the FFM muxer's real-time stamps;
    // that muxer is gone, so the flag needs nothing more here.
    int64_t debug = 0;
    // Any non-zero debug value on the template raises the library's log level for the whole
    // process, and nothing here lowers it again.
    if (av_opt_get_int(tmpl, "debug", 0, &debug) >= 0 && debug != 0) av_log_set_level(AV_LOG_DEBUG);
    return 0;
}

// Works on a real encoder context rather than on the template. A name outside the table is set
// as-is and its error returned, while a name with no equivalent and an untranslatable value both
// return 0.
int SetEncoderOption(AVCodecContext* ctx, AVDictionary** private_options, const char* name, const char* value)
{
    if (IsEmpty(name)) return AVERROR(EINVAL);
    const CodecOptionName* entry = FindCodecOptionName(name);
    if (!entry) return av_opt_set(ctx, name, value ? value : "", 0);
    if (entry->kind == CodecOptionKind::kNoEquivalent) {
        WriteCodecLog(ctx, "Setting '%s' has no equivalent in this codec library (%s); not used\n", entry->name,
                      entry->note);
        return 0;
    }
    const char* text = EntryValue(ctx, *entry, value);
    if (!text) return 0;
    if (entry->kind == CodecOptionKind::kGeneric) return av_opt_set(ctx, entry->option, text, 0);
    const AVCodec* codec = EncoderOf(ctx);
    // Checks the actual encoder rather than the row's encoder list, so a private option of another
    // codec is logged and skipped.
    if (!EncoderHasOption(codec, entry->option)) {
        WriteCodecLog(ctx, "Setting '%s' is not an option of the %s encoder; not used\n", entry->name,
                      codec ? codec->name : "unknown");
        return 0;
    }
    return KeepPrivateValue(private_options, entry->option, text);
}

int CopyTemplateOptions(const ConvertJob* job, AVCodecContext* ctx, AVDictionary** private_options)
{
    const AVCodecContext* tmpl = job->codec_option_context;
    const AVCodec* codec = EncoderOf(ctx);
    const int media_flag = MediaParamFlag(ctx->codec_type);
    for (int i = 0; i < job->opt_name_count; ++i) {
        const char* name = job->opt_names[i];
        // Private names are looked up in the kept dictionary first, so a kept private value takes
        // precedence over a template option of the same name.
        if (const AVDictionaryEntry* kept = av_dict_get(job->codec_private_options, name, nullptr, 0)) {
            if (EncoderHasOption(codec, name)) {
                const int ret = av_dict_set(private_options, name, kept->value, 0);
                if (ret < 0) return ret;
            } else if (ctx->codec_type == AVMEDIA_TYPE_VIDEO) {
                // Repeats of a name in opt_names log once.
                bool seen = false;
                for (int j = 0; j < i && !seen; ++j) seen = std::strcmp(job->opt_names[j], name) == 0;
                if (!seen)
                    WriteCodecLog(ctx, "Option '%s' is not an option of the %s encoder; not used\n", name,
                                  codec ? codec->name : "unknown");
            }
            continue;
        }
        const AVOption* option = av_opt_find(const_cast<AVCodecContext*>(tmpl), name, nullptr, 0, 0);
        if (!option) continue;
        // Copies only encoding options flagged for this context's media type, so a video-only
        // option never reaches an audio encoder.
        if (!(option->flags & AV_OPT_FLAG_ENCODING_PARAM) || !(option->flags & media_flag)) continue;
        const int ret = CopyGenericOption(tmpl, ctx, option);
        // The first copy error aborts the walk; options copied before it stay set on ctx.
        if (ret < 0) return ret;
    }
    return 0;
}

// --- quantiser matrices

int ParseMatrix(ConvertJob* job, uint16_t* matrix, const char* text)
{
    // Null text is read as empty, and an empty text fails at the first coefficient because strtol
    // returns 0.
    const char* p = text ? text : "";
    for (int i = 0; i < kMatrixCoefficients; ++i) {
        // atol's reading, without its overflow: blanks, a sign, digits.
        char* end = nullptr;
        errno = 0;
        // Anything after the digits and before the next comma is ignored, so "8x,9" reads 8 and
        // then 9.
        const long coefficient = std::strtol(p, &end, 10);
        // Each coefficient must lie in 1 to 255. The message counts from 1, so a zero in the third
        // place reports coefficient 3.
        if (errno != 0 || coefficient < 1 || coefficient > 255) {
            JobSetError(job, "Incorrect matrix coefficient %d.\n", i + 1);
            return -1;
        }
        matrix[i] = static_cast<uint16_t>(coefficient);
        // The last coefficient needs no comma after it, and any text that follows it is ignored.
        if (i == kMatrixCoefficients - 1) break;
        const char* comma = std::strchr(end, ',');
        if (!comma) {
            // Example: "8,16" reads 8, finds a comma, reads 16, finds no further comma, and
            // reports 2 of the required count.
            JobSetError(job, "Incorrect matrix: %d of %d coefficients.\n", i + 1, kMatrixCoefficients);
            return -1;
        }
        p = comma + 1;
    }
    return 0;
}
