/*
 * Holds the constant table that translates the program's codec option names into the library's
 * names, together with two lookups over it. Each row maps a name to a generic codec-context
 * option, to a private option of listed encoders, or to nothing; flag rows carry a fixed value
 * such as "+mv4" that replaces the pair's own value. FindCodecOptionName searches the table
 * linearly and case-sensitively, so the first row with a given name wins.
 * TranslateCodecOptionValue rewrites old numeric values through a row's value-name array, and in
 * this table only the me_method row has one.
 */
#include "engine/job/codec_option_names.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace {

// Encoders built on the common MPEG video encoder; they share its private
// options (mpv_flags, lmin, rc_eq, motion_est ...).
#define KIVO_MPEG_VIDEO_ENCODERS "mpeg4,mpeg2video,mpeg1video,h263,h263p,msmpeg4,wmv2,flv"

// One-letter aliases that keep the table rows short; they are used only inside this file.
constexpr CodecOptionKind G = CodecOptionKind::kGeneric;
constexpr CodecOptionKind P = CodecOptionKind::kPrivate;
constexpr CodecOptionKind N = CodecOptionKind::kNoEquivalent;

// Old motion estimation numbers (1 zero, 2 full, 3 log, 4 phods, 5 epzs, 6 x1):
// only zero, epzs and x1 survive, under names.
const char* const kMotionEstimationNames[] = {nullptr, "zero", nullptr, nullptr, nullptr, "epzs", "xone"};

// Rows fall into three groups. Flag rows have a fixed value that replaces whatever value the pair
// carries. Valued rows pass the pair's own value on, after value-name translation. kNoEquivalent
// rows log their note instead of applying anything. A private row's encoders are tried in order
// for one that has the option, so "mpeg4,mpeg2video" checks mpeg4 first. The sc_threshold row
// extends the macro with ",libx264" by string-literal concatenation. Names must stay unique,
// because the lookup stops at the first match.
const CodecOptionName kNames[] = {
    // On/off coding tools (flag pairs with an empty value).
    {"aiv", P, "aiv", "1", "h263p", nullptr, 0, nullptr},
    {"aic", G, "flags", "+aic", nullptr, nullptr, 0, nullptr},
    {"cbp", P, "mpv_flags", "+cbp_rd", KIVO_MPEG_VIDEO_ENCODERS, nullptr, 0, nullptr},
    {"umv", P, "umv", "1", "h263p", nullptr, 0, nullptr},
    {"loop", G, "flags", "+loop", nullptr, nullptr, 0, nullptr},
    {"gmc", N, nullptr, nullptr, nullptr, nullptr, 0, "no encoder of this codec library does global motion compensation"},
    {"part", P, "data_partitioning", "1", "mpeg4", nullptr, 0, nullptr},
    {"mv0", P, "mpv_flags", "+mv0", KIVO_MPEG_VIDEO_ENCODERS, nullptr, 0, nullptr},
    {"qprd", P, "mpv_flags", "+qp_rd", KIVO_MPEG_VIDEO_ENCODERS, nullptr, 0, nullptr},
    {"slice", P, "structured_slices", "1", "h263p", nullptr, 0, nullptr},
    {"ilme", G, "flags", "+ilme", nullptr, nullptr, 0, nullptr},
    {"alt", P, "alternate_scan", "1", "mpeg4,mpeg2video", nullptr, 0, nullptr},
    {"mv4", G, "flags", "+mv4", nullptr, nullptr, 0, nullptr},
    {"obmc", P, "obmc", "1", "h263p", nullptr, 0, nullptr},
    {"qpel", G, "flags", "+qpel", nullptr, nullptr, 0, nullptr},
    {"scan_offset", P, "scan_offset", "1", "mpeg2video", nullptr, 0, nullptr},
    {"cgop", G, "flags", "+cgop", nullptr, nullptr, 0, nullptr},
    {"trell", G, "trellis", "1", nullptr, nullptr, 0, nullptr},
    // The coder choice: "ac" is now also the audio channel count.
    {"vlc", P, "coder", "vlc", "libx264", nullptr, 0, nullptr},
    {"ac", P, "coder", "ac", "libx264", nullptr, 0, nullptr},

    // Valued pairs.
    {"cmp", G, "cmp", nullptr, nullptr, nullptr, 0, nullptr},
    {"subcmp", G, "subcmp", nullptr, nullptr, nullptr, 0, nullptr},
    {"mbcmp", G, "mbcmp", nullptr, nullptr, nullptr, 0, nullptr},
    {"ildctcmp", G, "ildctcmp", nullptr, nullptr, nullptr, 0, nullptr},
    {"nssew", G, "nssew", nullptr, nullptr, nullptr, 0, nullptr},
    {"precmp", G, "precmp", nullptr, nullptr, nullptr, 0, nullptr},
    {"lumi_mask", G, "lumi_mask", nullptr, nullptr, nullptr, 0, nullptr},
    {"tcplx_mask", G, "tcplx_mask", nullptr, nullptr, nullptr, 0, nullptr},
    {"scplx_mask", G, "scplx_mask", nullptr, nullptr, nullptr, 0, nullptr},
    {"p_mask", G, "p_mask", nullptr, nullptr, nullptr, 0, nullptr},
    {"dark_mask", G, "dark_mask", nullptr, nullptr, nullptr, 0, nullptr},
    {"error_rate", P, "error_rate", nullptr, KIVO_MPEG_VIDEO_ENCODERS, nullptr, 0, nullptr},
    {"qns", P, "quantizer_noise_shaping", nullptr, KIVO_MPEG_VIDEO_ENCODERS, nullptr, 0, nullptr},
    // "er" is now a constant of the "debug" unit: taken as is it would turn
    // on decoder debugging for the whole process.
    {"er", N, nullptr, nullptr, nullptr, nullptr, 0,
     "error resilience became the decoders' err_detect flags, with other values"},
    // Error concealment is a decoder setting: no encoder has it, and the
    // template reaches encoders only.
    {"ec", N, nullptr, nullptr, nullptr, nullptr, 0, "error concealment is a decoder setting; encoders have none"},
    {"dct", G, "dct", nullptr, nullptr, nullptr, 0, nullptr},
    {"idct", G, "idct", nullptr, nullptr, nullptr, 0, nullptr},

    // Encoder fields the conversion sets from the job, by their old names.
    {"bit_rate", G, "b", nullptr, nullptr, nullptr, 0, nullptr},
    {"bit_rate_tolerance", G, "bt", nullptr, nullptr, nullptr, 0, nullptr},
    {"preme", P, "mepre", nullptr, KIVO_MPEG_VIDEO_ENCODERS, nullptr, 0, nullptr},
    {"max_b_frames", G, "bf", nullptr, nullptr, nullptr, 0, nullptr},
    {"b_frame_strategy", P, "b_strategy", nullptr, "mpeg4,mpeg2video,mpeg1video,libx264", nullptr, 0, nullptr},
    {"qmin", G, "qmin", nullptr, nullptr, nullptr, 0, nullptr},
    {"qmax", G, "qmax", nullptr, nullptr, nullptr, 0, nullptr},
    {"lmin", P, "lmin", nullptr, KIVO_MPEG_VIDEO_ENCODERS, nullptr, 0, nullptr},
    {"lmax", P, "lmax", nullptr, KIVO_MPEG_VIDEO_ENCODERS, nullptr, 0, nullptr},
    {"mb_lmin", G, "mblmin", nullptr, nullptr, nullptr, 0, nullptr},
    {"mb_lmax", G, "mblmax", nullptr, nullptr, nullptr, 0, nullptr},
    {"rc_qsquish", P, "qsquish", nullptr, KIVO_MPEG_VIDEO_ENCODERS, nullptr, 0, nullptr},
    {"max_qdiff", G, "qdiff", nullptr, nullptr, nullptr, 0, nullptr},
    {"qblur", G, "qblur", nullptr, nullptr, nullptr, 0, nullptr},
    {"qcompress", G, "qcomp", nullptr, nullptr, nullptr, 0, nullptr},
    {"rc_eq", P, "rc_eq", nullptr, KIVO_MPEG_VIDEO_ENCODERS, nullptr, 0, nullptr},
    // "bugs" is now a constant of the "debug" unit.
    {"bugs", G, "bug", nullptr, nullptr, nullptr, 0, nullptr},
    {"thread_count", G, "threads", nullptr, nullptr, nullptr, 0, nullptr},
    {"rc_max_rate", G, "maxrate", nullptr, nullptr, nullptr, 0, nullptr},
    {"rc_min_rate", G, "minrate", nullptr, nullptr, nullptr, 0, nullptr},
    {"rc_buffer_size", G, "bufsize", nullptr, nullptr, nullptr, 0, nullptr},
    {"rc_init_occupancy", G, "rc_init_occupancy", nullptr, nullptr, nullptr, 0, nullptr},
    {"rc_buf_aggressivity", P, "rc_buf_aggressivity", nullptr, KIVO_MPEG_VIDEO_ENCODERS, nullptr, 0, nullptr},
    {"rc_initial_cplx", P, "rc_init_cplx", nullptr, KIVO_MPEG_VIDEO_ENCODERS, nullptr, 0, nullptr},
    {"i_quant_factor", G, "i_qfactor", nullptr, nullptr, nullptr, 0, nullptr},
    {"i_quant_offset", G, "i_qoffset", nullptr, nullptr, nullptr, 0, nullptr},
    {"b_quant_factor", G, "b_qfactor", nullptr, nullptr, nullptr, 0, nullptr},
    {"b_quant_offset", G, "b_qoffset", nullptr, nullptr, nullptr, 0, nullptr},
    {"ibias", N, nullptr, nullptr, nullptr, nullptr, 0, "the intra quantiser bias is no longer adjustable"},
    {"pbias", N, nullptr, nullptr, nullptr, nullptr, 0, "the inter quantiser bias is no longer adjustable"},
    {"me_threshold", N, nullptr, nullptr, nullptr, nullptr, 0, "the motion estimation threshold was removed"},
    {"mb_threshold", N, nullptr, nullptr, nullptr, nullptr, 0, "the macroblock threshold was removed"},
    {"sc_threshold", P, "sc_threshold", nullptr, KIVO_MPEG_VIDEO_ENCODERS ",libx264", nullptr, 0, nullptr},
    {"dc", G, "dc", nullptr, nullptr, nullptr, 0, nullptr},
    {"strict", G, "strict", nullptr, nullptr, nullptr, 0, nullptr},
    {"me_range", G, "me_range", nullptr, nullptr, nullptr, 0, nullptr},
    {"me_penalty_compensation", P, "mepc", nullptr, KIVO_MPEG_VIDEO_ENCODERS, nullptr, 0, nullptr},
    {"frame_skip_threshold", P, "skip_threshold", nullptr, KIVO_MPEG_VIDEO_ENCODERS, nullptr, 0, nullptr},
    {"frame_skip_factor", P, "skip_factor", nullptr, KIVO_MPEG_VIDEO_ENCODERS, nullptr, 0, nullptr},
    {"frame_skip_exp", P, "skip_exp", nullptr, KIVO_MPEG_VIDEO_ENCODERS, nullptr, 0, nullptr},
    {"rtp_payload_size", P, "ps", nullptr, KIVO_MPEG_VIDEO_ENCODERS, nullptr, 0, nullptr},
    {"rtp_mode", N, nullptr, nullptr, nullptr, nullptr, 0, "packet mode follows from a non-zero rtp_payload_size (ps)"},
    {"me_method", P, "motion_est", nullptr, KIVO_MPEG_VIDEO_ENCODERS, kMotionEstimationNames,
     static_cast<int>(std::size(kMotionEstimationNames)), nullptr},
    {"gop_size", G, "g", nullptr, nullptr, nullptr, 0, nullptr},
    {"global_quality", G, "global_quality", nullptr, nullptr, nullptr, 0, nullptr},
    {"aspect", G, "aspect", nullptr, nullptr, nullptr, 0, nullptr},

    // Codec flags and the debug flag, by their constant names.
    {"qscale", G, "flags", "+qscale", nullptr, nullptr, 0, nullptr},
    {"pass1", G, "flags", "+pass1", nullptr, nullptr, 0, nullptr},
    {"pass2", G, "flags", "+pass2", nullptr, nullptr, 0, nullptr},
    {"psnr", G, "flags", "+psnr", nullptr, nullptr, 0, nullptr},
    {"global_header", G, "flags", "+global_header", nullptr, nullptr, 0, nullptr},
    {"local_header", G, "flags2", "+local_header", nullptr, nullptr, 0, nullptr},
    {"ildct", G, "flags", "+ildct", nullptr, nullptr, 0, nullptr},
    {"bitexact", G, "flags", "+bitexact", nullptr, nullptr, 0, nullptr},
    {"pict", G, "debug", "+pict", nullptr, nullptr, 0, nullptr},
};

#undef KIVO_MPEG_VIDEO_ENCODERS

}  // namespace

const CodecOptionName* FindCodecOptionName(const char* name)
{
    // A null name finds nothing, so the caller then treats it as a library option name.
    if (!name) return nullptr;
    for (const CodecOptionName& entry : kNames)
        if (std::strcmp(entry.name, name) == 0) return &entry;
    return nullptr;
}

// The span covers the whole static array, so it stays valid for the life of the process.
std::span<const CodecOptionName> CodecOptionNames() { return kNames; }

const char* TranslateCodecOptionValue(const CodecOptionName& entry, const char* value)
{
    // Only rows with value names translate anything. A null or empty value is passed back
    // unchanged, so the caller can still tell that the value was missing.
    if (!entry.value_names || !value || !*value) return value;
    char* end = nullptr;
    // strtol sets errno only on overflow, so errno is cleared first to tell a fresh overflow from
    // a stale one.
    errno = 0;
    const long number = std::strtol(value, &end, 10);
    // strtol skips leading blanks, so " 5" still translates. "5x" and "" do not, and
    // "99999999999999999999" overflows; all three come back unchanged.
    if (errno != 0 || end == value || *end != '\0') return value;
    // For me_method the count is 7, so "7" and "-1" come back as they were given.
    if (number < 0 || number >= entry.value_name_count) return value;
    // This can be nullptr, for example for "3", which means the value has no equivalent; callers
    // log it and skip the option.
    return entry.value_names[number];
}
