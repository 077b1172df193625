/*
 * Turns setting texts into ConvertJob fields. Codec and muxer names are looked up in the
 * libavcodec and libavformat registries. Sizes and rates come from one abbreviation table or from
 * numeric parsing, durations and date-times from a small strptime, both in microseconds. A refused
 * text goes through JobSetError and leaves the field as it was. An accepted size, rate, GOP or
 * aspect is recorded with MarkFieldGiven so later steps can tell it was set explicitly.
 */
#include "engine/job/job_setters.h"

#include <cctype>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>

#include <strings.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

constexpr int kDecimalRateBase = 1001000;  // denominator of a rate given as a decimal number

// One abbreviation entry; the same entry gives a size to SetFrameSize and a rate to SetFrameRate.
struct SizeAndRate {
    const char* abbreviation;
    int width, height;
    int rate, rate_base;  // 0/0: a size only
};

// One table serves both readers: the last four names are sizes without a rate.
const SizeAndRate kAbbreviations[] = {
    {"ntsc", 720, 480, 30000, 1001},    {"pal", 720, 576, 25, 1},         {"qntsc", 352, 240, 30000, 1001},
    {"qpal", 352, 288, 25, 1},          {"sntsc", 640, 480, 30000, 1001}, {"spal", 768, 576, 25, 1},
    {"film", 352, 240, 24, 1},          {"ntsc-film", 352, 240, 24000, 1001}, {"sqcif", 128, 96, 0, 0},
    {"qcif", 176, 144, 0, 0},           {"cif", 352, 288, 0, 0},          {"4cif", 704, 576, 0, 0},
};

// Exact, case-sensitive match, first entry wins; nullptr when no name matches, which sends both
// setters to numeric parsing.
const SizeAndRate* FindAbbreviation(const char* text)
{
    for (const SizeAndRate& entry : kAbbreviations)
        if (std::strcmp(entry.abbreviation, text) == 0) return &entry;
    return nullptr;
}

// strtol that reports whether the number fits an int; *end as strtol's.
bool ReadInt(const char* text, const char** end, long* value)
{
    char* stop = nullptr;
    // strtol sets ERANGE on overflow but never clears errno, so it must be zeroed first or an
    // earlier error would fail this read.
    errno = 0;
    *value = std::strtol(text, &stop, 10);
    *end = stop;
    // With a 64-bit long, strtol accepts "99999999999" without ERANGE, so the explicit INT range
    // test is what rejects it.
    return errno == 0 && *value >= INT_MIN && *value <= INT_MAX;
}

// atol's reading (blanks, sign, digits; none gives 0), held to the int range.
int LeadingInt(const char* text)
{
    char* stop = nullptr;
    errno = 0;
    const long value = std::strtol(text, &stop, 10);
    // Clamped rather than refused: "99999999999" gives INT_MAX.
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

// Up to len_max digits holding a value in [min, max]; -1 when none or out of range.
int DateNumber(const char** pp, int min, int max, int len_max)
{
    const char* p = *pp;
    int value = 0;
    // The digit cap lets fields without separators split correctly: "%H%M%S" on "123045" reads 12,
    // 30 and 45.
    for (int i = 0; i < len_max && std::isdigit(static_cast<unsigned char>(*p)); ++i, ++p)
        value = value * 10 + (*p - '0');
    // p == *pp means no digit was read. *pp advances only on success, so a failed field consumes
    // nothing.
    if (p == *pp || value < min || value > max) return -1;
    *pp = p;
    return value;
}

// A strptime for %Y %m %d %H %M %S and literal characters. The end of what
// matched, or nullptr.
const char* SmallStrptime(const char* p, const char* format, std::tm* dt)
{
    for (;;) {
        const char c = *format++;
        if (c == '\0') return p;
        if (c != '%') {
            // Literal format characters must match the input exactly, including ':' and '-'.
            if (c != *p) return nullptr;
            ++p;
            continue;
        }
        int value;
        switch (*format++) {
        case 'H':
            if ((value = DateNumber(&p, 0, 23, 2)) < 0) return nullptr;
            dt->tm_hour = value;
            break;
        case 'M':
            if ((value = DateNumber(&p, 0, 59, 2)) < 0) return nullptr;
            dt->tm_min = value;
            break;
        case 'S':
            if ((value = DateNumber(&p, 0, 59, 2)) < 0) return nullptr;
            dt->tm_sec = value;
            break;
        case 'Y':
            if ((value = DateNumber(&p, 0, 9999, 4)) < 0) return nullptr;
            // struct tm counts years from 1900 and months from 0.
            dt->tm_year = value - 1900;
            break;
        case 'm':
            if ((value = DateNumber(&p, 1, 12, 2)) < 0) return nullptr;
            dt->tm_mon = value - 1;
            break;
        case 'd':
            if ((value = DateNumber(&p, 1, 31, 2)) < 0) return nullptr;
            dt->tm_mday = value;
            break;
        // Any conversion other than the six above fails the whole match.
        default:
            return nullptr;
        }
    }
}

// ".ffffff" after a time: up to six digits, in microseconds.
int64_t Fraction(const char* q)
{
    // No '.' means no fraction, so a text without one adds 0.
    if (*q != '.') return 0;
    ++q;
    int64_t value = 0;
    // Each digit is weighted by its place: ".5" gives 500000 and ".25" gives 250000. Digits past
    // the sixth are left unread, so ".1234567" gives 123456.
    for (int n = 100000; n >= 1 && std::isdigit(static_cast<unsigned char>(*q)); n /= 10, ++q)
        value += n * (*q - '0');
    return value;
}

// Whole-second resolution, scaled to microseconds.
int64_t NowMicroseconds() { return static_cast<int64_t>(std::time(nullptr)) * 1000000; }

// A decimal number at the start of text (blanks, sign, digits, point,
// exponent), as strtod reads it. The C library's strtod also reads "inf",
// "nan" and hexadecimal numbers ("0x10" as 16): those, and a number too large
// for a double, are no decimal number and give false. A text that does not
// start with a number gives true and 0.
bool ReadDecimal(const char* text, double* value)
{
    char* end = nullptr;
    *value = std::strtod(text, &end);
    // Only the characters strtod consumed are checked. A letter other than e/E there means "inf",
    // "nan" or a hex form, so "1e3" passes as 1000 and "0x10" fails.
    for (const char* p = text; p < end; ++p)
        if (std::isalpha(static_cast<unsigned char>(*p)) && *p != 'e' && *p != 'E') return false;
    // An overflowing number comes back as HUGE_VAL, which is not finite and so fails here.
    return std::isfinite(*value);
}

}  // namespace

void SetCodecByName(ConvertJob* job, int* copy_flag, int* codec_id, AVMediaType type, const char* name)
{
    // "copy" is tested before the registry, so it always selects stream copy.
    if (std::strcmp(name, "copy") == 0) {
        *copy_flag = 1;
        return;
    }
    void* it = nullptr;
    // av_codec_iterate walks encoders and decoders in registration order; the first with a
    // matching type and name is taken.
    while (const AVCodec* codec = av_codec_iterate(&it)) {
        if (codec->type == type && std::strcmp(codec->name, name) == 0) {
            *codec_id = codec->id;
            return;
        }
    }
    // Both *codec_id and *copy_flag stay as they were.
    JobSetError(job, "Unknown codec '%s'\n", name);
}

void SetVideoCodec(ConvertJob* job, const char* name)
{
    SetCodecByName(job, &job->video_stream_copy, &job->video_codec_id, AVMEDIA_TYPE_VIDEO, name);
}

void SetAudioCodec(ConvertJob* job, const char* name)
{
    SetCodecByName(job, &job->audio_stream_copy, &job->audio_codec_id, AVMEDIA_TYPE_AUDIO, name);
}

void SetOutputFormat(ConvertJob* job, const char* name)
{
    if (std::strcmp(name, "pgmyuv") == 0) {
        job->pgmyuv_compat = 1;
        // The lookup below then searches for "image2", and the error message also shows that name.
        name = "image2";
    }
    const AVOutputFormat* found = nullptr;
    void* it = nullptr;
    while (const AVOutputFormat* format = av_muxer_iterate(&it)) {
        // Entries with a null name are skipped instead of passed to strcmp.
        if (format->name && std::strcmp(format->name, name) == 0) {
            found = format;
            break;
        }
    }
    // Assigned even when nothing matched, so an unknown name clears any earlier format.
    job->output_format = found;
    if (!found) JobSetError(job, "Unknown output format: %s\n", name);
}

void SetFrameSize(ConvertJob* job, const char* text)
{
    long width = 0, height = 0;
    if (const SizeAndRate* entry = FindAbbreviation(text)) {
        width = entry->width;
        height = entry->height;
    } else {
        const char* p = text;
        // "352x288" reads 352, skips 'x', then reads 288. "720" alone leaves the height at 0,
        // which is refused below.
        const bool width_fits = ReadInt(p, &p, &width);
        if (*p) ++p;  // the separator: any one character
        const bool height_fits = ReadInt(p, &p, &height);
        // Zeroing both turns an overflow on either side into the refusal below.
        if (!width_fits || !height_fits) width = height = 0;
    }
    if (width <= 0 || height <= 0) {
        JobSetError(job, "Incorrect frame size(%s).\n", text);
        return;
    }
    job->frame_width = static_cast<int>(width);
    job->frame_height = static_cast<int>(height);
    MarkFieldGiven(job, &job->frame_width);
    MarkFieldGiven(job, &job->frame_height);
    // An odd size is stored rounded down and also flagged: "353x288" stores 352x288, yet
    // error_flag is set.
    if ((width % 2) != 0 || (height % 2) != 0) {
        JobSetError(job, "Frame size must be a multiple of 2(%s).\n", text);
        job->frame_width &= ~1;
        job->frame_height &= ~1;
    }
}

void SetFrameRate(ConvertJob* job, const char* text)
{
    long rate = 0, rate_base = 0;
    if (const SizeAndRate* entry = FindAbbreviation(text)) {
        rate = entry->rate;
        rate_base = entry->rate_base;
    } else if (const char* cp = std::strchr(text, '/') ? std::strchr(text, '/') : std::strchr(text, ':')) {
        const char* end = nullptr;
        const bool rate_fits = ReadInt(text, &end, &rate);
        const bool base_fits = ReadInt(cp + 1, &end, &rate_base);
        if (!rate_fits || !base_fits) rate = rate_base = 0;
    } else {
        double x = 0;
        const bool decimal = ReadDecimal(text, &x);
        // "25" gives 25025000/1001000. A text without a number leaves x at 0, so scaled is 0 and
        // the text is refused.
        const double scaled = std::floor(x * kDecimalRateBase + 0.5);
        // Anything outside 1..INT_MAX fails this test.
        if (decimal && scaled >= 1.0 && scaled <= static_cast<double>(INT_MAX)) {
            rate = static_cast<long>(scaled);
            rate_base = kDecimalRateBase;
        }
    }
    if (rate <= 0 || rate_base <= 0) {
        JobSetError(job, "Incorrect frame rate(%s).\n", text);
        return;  // the previous rate stays
    }
    job->frame_rate = static_cast<int>(rate);
    job->frame_rate_base = static_cast<int>(rate_base);
    MarkFieldGiven(job, &job->frame_rate);
    MarkFieldGiven(job, &job->frame_rate_base);
}

void SetGopSize(ConvertJob* job, const char* text)
{
    // "12abc" gives 12 and "" gives 0.
    job->gop_size = LeadingInt(text);
    MarkFieldGiven(job, &job->gop_size);
}

int64_t ParseDuration(const char* text)
{
    const char* p = text;
    // The sign is taken here because the %H field reads digits only: "-01:00:00" gives
    // -3600000000.
    const bool negative = *p == '-';
    if (negative) ++p;
    std::tm dt{};
    int64_t seconds;
    const char* q = SmallStrptime(p, "%H:%M:%S", &dt);
    if (q) {
        // "01:02:03.5" gives 3723 seconds with q at ".5", so the result is 3723500000.
        seconds = dt.tm_hour * 3600 + dt.tm_min * 60 + dt.tm_sec;
    } else {
        char* stop = nullptr;
        errno = 0;
        // Fallback for plain seconds: "90" gives 90000000. Here q is wherever strtol stopped, so a
        // following ".ffffff" is still read.
        const long value = std::strtol(p, &stop, 10);
        q = stop;
        // Held to an int of seconds, as the reading always was; no overflow below.
        seconds = value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : value;
    }
    const int64_t t = seconds * 1000000 + Fraction(q);
    return negative ? -t : t;
}

int64_t ParseDateTime(const char* text)
{
    // Case-insensitive, so "NOW" and "Now" also give the current time.
    if (strcasecmp(text, "now") == 0) return NowMicroseconds();
    const size_t len = std::strlen(text);
    // UTC is chosen only by the last character, wherever the date and time end.
    const bool utc = len > 0 && (text[len - 1] == 'z' || text[len - 1] == 'Z');
    const std::time_t now = std::time(nullptr);

    std::tm dt{};
    const char* p = text;
    const char* q = SmallStrptime(p, "%Y-%m-%d", &dt);
    if (!q) q = SmallStrptime(p, "%Y%m%d", &dt);
    if (q) {
        p = q;
    } else {
        // No date given: today's date in UTC or local time is used, at midnight, and the time read
        // next overwrites the hours.
        if (utc)
            gmtime_r(&now, &dt);
        else
            localtime_r(&now, &dt);
        dt.tm_hour = dt.tm_min = dt.tm_sec = 0;
    }
    // One optional separator between date and time.
    if (*p == 'T' || *p == 't' || *p == ' ') ++p;
    q = SmallStrptime(p, "%H:%M:%S", &dt);
    if (!q) q = SmallStrptime(p, "%H%M%S", &dt);
    // Without a readable time the whole text falls back to now, and any date parsed is discarded.
    if (!q) return static_cast<int64_t>(now) * 1000000;

    // -1 lets mktime decide whether daylight saving applies at that date.
    dt.tm_isdst = -1;
    // timegm reads dt as UTC; mktime reads it as local time.
    const std::time_t t = utc ? timegm(&dt) : std::mktime(&dt);
    return static_cast<int64_t>(t) * 1000000 + Fraction(q);
}

void SetStartTime(ConvertJob* job, const char* text) { job->start_offset = ParseDuration(text); }

void SetDuration(ConvertJob* job, const char* text) { job->recording_time = ParseDuration(text); }

// Integer division truncates toward zero, so the fraction is dropped.
void SetRecordTimestamp(ConvertJob* job, const char* text) { job->rec_timestamp = ParseDateTime(text) / 1000000; }

void SetAspectRatio(ConvertJob* job, const char* text)
{
    double ratio;
    // The numerator must end exactly at the colon, otherwise y is 0 and the text is refused.
    // "16:9" gives about 1.778.
    if (const char* colon = std::strchr(text, ':')) {
        char* end = nullptr;
        const long x = std::strtol(text, &end, 10);
        const long y = end == colon ? std::strtol(colon + 1, nullptr, 10) : 0;
        if (x < 1 || y < 1) {
            JobSetError(job, "Incorrect aspect ratio specification.\n");
            return;
        }
        ratio = static_cast<double>(x) / static_cast<double>(y);
    } else if (!ReadDecimal(text, &ratio) || std::fabs(ratio) > FLT_MAX) {
        JobSetError(job, "Incorrect aspect ratio specification.\n");
        return;
    }
    job->frame_aspect_ratio = static_cast<float>(ratio);
    MarkFieldGiven(job, &job->frame_aspect_ratio);
}

int ParseFourInts(const char* text, int out[4])
{
    if (std::strlen(text) >= kJobTextSize) return 0;
    const char* parts[4] = {text, nullptr, nullptr, nullptr};
    // Each part starts after the previous ';'. Extra ';' stay in the last part: "1;2;3;4;5" gives
    // 1, 2, 3 and 4.
    for (int i = 1; i < 4; ++i) {
        const char* semicolon = std::strchr(parts[i - 1], ';');
        if (!semicolon) return 0;
        parts[i] = semicolon + 1;
    }
    // out is written only after all three separators were found, so a failed split leaves it
    // untouched.
    for (int i = 0; i < 4; ++i) out[i] = LeadingInt(parts[i]);
    return 1;
}
