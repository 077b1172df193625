// A job's codec option pairs (ConvertJob.codec_options), their application to
// the job's option template (ConvertJob.codec_option_context and
// ConvertJob.codec_private_options), the copy of the template into the codec
// contexts of a conversion, and the quantiser matrix parser.
// The pair and template operations run on the UI thread (option pages, presets,
// the job's preparation); CopyTemplateOptions runs on the conversion thread
// while nothing applies options to the same job. Nothing here opens a codec.
#pragma once

#include <cstdint>

#include "engine/job/job.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
}

// --- option pairs (the job's list, in insertion order, names unique)

// Removes any pair of that name, then appends (name, value); a nullptr value
// gives an on/off pair with an empty value. Re-setting a name moves it to the
// end. Returns 0, or AVERROR(EINVAL) for an empty name or a name or value of
// more than 49 characters (the list is then unchanged, the old pair kept),
// or AVERROR(ENOMEM).
int SetCodecOption(ConvertJob* job, const char* name, const char* value);

// 1 and the pair's value copied into `value` when a pair of exactly that name
// exists; 0 and `value` untouched otherwise.
int GetCodecOption(const ConvertJob* job, const char* name, char (&value)[kOptTextSize]);

int HasCodecOption(const ConvertJob* job, const char* name);

// Deletes the pair of that name, keeping the others' order. 1 when one was found.
int RemoveCodecOption(ConvertJob* job, const char* name);

// --- the option template

// Applies one pair to the job's template; the template keeps it for the job's
// life (a flag is only ever OR-ed in, a value replaced by a later one), and the
// name of the option set is appended to ConvertJob.opt_names.
// The name goes through the translation table (engine/job/codec_option_names.h):
//  - a generic option is set on ConvertJob.codec_option_context;
//  - an encoder's private option is checked against that encoder and kept in
//    ConvertJob.codec_private_options until a conversion opens an encoder;
//  - a name with no equivalent is written to the codec log and nothing is
//    recorded; the result is 0 (not a refusal).
// A name outside the table is the library's own: an option of the template,
// or a named constant of an option unit, which every option of that unit
// takes (OR-ed into a flags option; the value text is not used).
// Returns 0, or -1 when the library refuses the name or the value (also
// written to the codec log; nothing recorded).
// Codec-log lines are written at this call, straight into the capture
// (CaptureCodecLog), whichever log callback is installed.
int ApplyCodecOption(ConvertJob* job, const char* name, const char* value);

// Copies every option applied to the job's template (the names in
// ConvertJob.opt_names) into a codec context being set up:
//  - a generic option is set on `ctx` when it is an encoding option for ctx's
//    kind of media (video, audio or subtitle); its template value replaces
//    ctx's, so bits that must survive in "flags" must be set in the template
//    too (as the global-header step does);
//  - a private option is added to *private_options (for avcodec_open2) when
//    the encoder of ctx (ctx->codec, else the encoder for ctx->codec_id) has
//    it; when a video encoder lacks it, a line goes to the codec log.
// Call it after the codec id and type are set and before the job's own fields
// are written into ctx, so that those override options of the same meaning.
// Returns 0 or a negative AVERROR (a value the context refuses, no memory).
int CopyTemplateOptions(const ConvertJob* job, AVCodecContext* ctx, AVDictionary** private_options);

// Sets one encoder setting by the name the program uses for it (an entry of
// the translation table, or the library's own option name) on a codec context
// being set up: generic options on ctx, private ones into *private_options
// when the encoder has them. A setting with no equivalent, or one the encoder
// lacks, is written to the codec log and 0 returned. Returns 0 or a negative
// AVERROR when the library refuses the value.
int SetEncoderOption(AVCodecContext* ctx, AVDictionary** private_options, const char* name, const char* value);

// --- quantiser matrices

constexpr int kMatrixCoefficients = 64;

// Reads 64 comma-separated decimal coefficients (blanks before a number are
// skipped, text after the 64th is ignored) into `matrix`. Returns 0; or -1
// with the job's setter error set when a comma is missing before the 64th
// number or a coefficient is outside 1..255 (the encoder divides by them).
// On failure the coefficients read so far are stored and the rest untouched.
int ParseMatrix(ConvertJob* job, uint16_t* matrix, const char* text);
