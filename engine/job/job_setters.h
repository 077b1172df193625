// The setters: a job setting given as text (a profile preset, an option-page
// control) turned into ConvertJob fields. UI thread only. A setter never shows
// anything: a refusal sets ConvertJob.error_flag and error_message (each
// message ends with "\n"); the caller clears the error first (ClearJobError)
// and shows the message afterwards.
#pragma once

#include "engine/job/job.h"

extern "C" {
#include <libavutil/avutil.h>
}

inline void ClearJobError(ConvertJob* job) { JobClearError(job); }

// The common body of SetVideoCodec and SetAudioCodec. "copy" sets *copy_flag
// and keeps the id; otherwise the first registered codec (encoder or decoder)
// of that exact name and type gives *codec_id. Refusal: "Unknown codec '%s'\n",
// the id unchanged.
void SetCodecByName(ConvertJob* job, int* copy_flag, int* codec_id, AVMediaType type, const char* name);
void SetVideoCodec(ConvertJob* job, const char* name);
void SetAudioCodec(ConvertJob* job, const char* name);

// The output format of that exact short name ("pgmyuv": "image2" and
// pgmyuv_compat := 1). An unknown name leaves output_format nullptr and reports
// "Unknown output format: %s\n".
void SetOutputFormat(ConvertJob* job, const char* name);

// A size abbreviation ("ntsc", "cif" ...) or "<width><any one char><height>"
// with anything after the height ignored ("352x288 - VCD compliant PAL").
// Refusal: "Incorrect frame size(%s).\n", size unchanged. Odd values are stored
// rounded down to even and reported: "Frame size must be a multiple of 2(%s).\n".
void SetFrameSize(ConvertJob* job, const char* text);

// A rate abbreviation, "<num>/<den>" or "<num>:<den>", or a decimal number x
// stored as round(x * 1001000) / 1001000. A numerator or denominator that is
// not a positive int refuses with "Incorrect frame rate(%s).\n" and keeps the
// previous rate; so do infinities, NaNs and hexadecimal numbers ("0x10").
void SetFrameRate(ConvertJob* job, const char* text);

// gop_size := the leading decimal integer (none gives 0). Never refuses.
void SetGopSize(ConvertJob* job, const char* text);

// Durations: optional "-", "HH:MM:SS" or whole seconds, optional ".ffffff";
// microseconds. start_offset / recording_time. Never refuse.
void SetStartTime(ConvertJob* job, const char* text);
void SetDuration(ConvertJob* job, const char* text);

// A date and time ("YYYY-MM-DD" or "YYYYMMDD", optional "T"/"t"/blank,
// "HH:MM:SS" or "HHMMSS"; missing date = today; trailing "Z" = UTC, else local
// time; "now") stored in seconds since 1970 in rec_timestamp. Never refuses.
void SetRecordTimestamp(ConvertJob* job, const char* text);

// "x:y" with positive integers, or a decimal number (no number gives 0, stored:
// no aspect). Refusal: "Incorrect aspect ratio specification.\n", unchanged;
// infinities, NaNs, hexadecimal numbers and values beyond a float refuse too.
void SetAspectRatio(ConvertJob* job, const char* text);

// Splits "a;b;c;d" at its first three ";" and reads each part's leading
// integer into out[0..3]; 1. With fewer than three ";" (or a text of 1024
// characters or more) 0 and out untouched.
int ParseFourInts(const char* text, int out[4]);

// The readers behind the time setters, for callers that need a value only.
int64_t ParseDuration(const char* text);       // microseconds
int64_t ParseDateTime(const char* text);       // microseconds since 1970
