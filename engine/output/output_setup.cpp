#include "engine/output/output_setup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <new>
#include <string>

#include "engine/job/codec_options.h"
#include "engine/output/working_file.h"
#include "engine/source/file_identity.h"
#include "engine/source/source.h"

extern "C" {
#include <libavutil/avstring.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

struct ErrorText {
    int code;
    const char* text;
};

constexpr ErrorText kErrorTexts[] = {
    {1, "The output filename can't be empty!"},
    {2, "Unable for finding a suitable output format"},
    {3, "Could not alloc stream."},
    {4, "error parsing rc_override."},
    {5, "No audio or video streams available."},
    {7, "Could not open output file."},
    {8, "Invalid encoding parameters."},
    {9, "Number of stream maps must match number of output streams."},
    {10, "Could not find input stream."},
    {11, "Could not find sync stream."},
    {12, "Codec type mismatch for mapping stream."},
    {13, "Could not find input stream matching output stream."},
    {14, "Can't create log filename."},
    {15, "Could not allocate log buffer"},
    {16, "Unsupported codec for output stream."},
    {17, "Error while opening codec for output stream - maybe incorrect parameters such as bit_rate, rate, width or "
         "height"},
    {18, "Unsupported codec for input stream"},
    {19, "Error while opening codec for input stream"},
    {20, "Invalid output file index map_meta_data"},
    {21, "Invalid input file index map_meta_data"},
    {22, "Could not write header for output file(incorrect codec parameters ?)"},
    {30, "The video converting was cancelled by the user"},
    {33, "Can't resample."},
    {40, "Not enough memory for the conversion."},
    {41, "Could not write the output file (disk full?)"},
    {42, "The encoder failed while encoding the output."},
    {43, "The crop or pad bands do not fit the picture."},
    {44, "Could not convert the picture or sound into the encoder's format."},
    {45, "Nothing was converted: the source gave no picture or sound from the start time on."},
    {46, "Could not read the source file again from its start."},
    {47, "Could not put the finished output file in place."},
    {48, "Could not write the statistics log of the first pass."},
    {50, "The output format cannot carry the chosen codec."},
    {52, "The output file is too large for its format."},
    {53, "The source file is gone or no longer opens."},
    {54, "The source file changed while it was converted."},
};

constexpr size_t kTitleSize = 512;  // title, author, copyright, comment: at most 511 chars

// A job with nothing but its defaults: encoder-private settings equal to a
// default are applied only where the encoder knows them, without a note.
const ConvertJob& DefaultJob()
{
    static const ConvertJob defaults = [] {
        ConvertJob job;
        InitJobDefaults(&job);
        FreeJob(&job);  // keeps the plain values, drops the owned objects
        return job;
    }();
    return defaults;
}

// Whether a field still holds its default and nothing gave it a value: then
// the encoder keeps its own default (or an option pair of the same meaning),
// as the same number can mean something else to another encoder (libx264
// reads sc_threshold 0 as "no scene cuts", qmax 31 as a limit of its own).
// A value a profile, a target, a setter or a page gave is handed on, default
// or not.
template <typename T>
bool Untouched(const ConvertJob* job, const T& field, T default_value)
{
    return field == default_value && !FieldGiven(job, &field);
}

// Sets an encoder-private option when the encoder has it; it replaces an
// option pair of the same name, as the job's own fields do. A setting the
// encoder does not know is written to the codec log.
void SetPrivate(AVCodecContext* enc, AVDictionary** options, const char* name, const std::string& value, bool untouched)
{
    if (untouched) return;
    if (enc->priv_data && av_opt_find(enc->priv_data, name, nullptr, 0, 0)) {
        av_dict_set(options, name, value.c_str(), 0);
        return;
    }
    const char* codec = enc->codec ? enc->codec->name : avcodec_get_name(enc->codec_id);
    av_log(enc, AV_LOG_WARNING, "Option %s=%s has no equivalent in encoder %s; ignored\n", name, value.c_str(), codec);
}

template <typename T>
void SetPrivateInt(AVCodecContext* enc, AVDictionary** options, const char* name, const ConvertJob* job,
                   const T& field, T default_value)
{
    SetPrivate(enc, options, name, std::to_string(field), Untouched(job, field, default_value));
}

void SetPrivateFloat(AVCodecContext* enc, AVDictionary** options, const char* name, const ConvertJob* job,
                     const float& field, float default_value)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%f", field);
    SetPrivate(enc, options, name, text, Untouched(job, field, default_value));
}

// An encoder field takes the job's field unless that is untouched.
template <typename Target, typename T>
void SetUnlessUntouched(Target& target, const ConvertJob* job, const T& field, T default_value)
{
    if (!Untouched(job, field, default_value)) target = static_cast<Target>(field);
}

void NoteUnsupported(AVCodecContext* enc, const char* name, const ConvertJob* job, const int& field, int default_value)
{
    if (Untouched(job, field, default_value)) return;
    av_log(enc, AV_LOG_WARNING, "Option %s=%d has no equivalent in this codec library; ignored\n", name, field);
}

OutputSettings* EnsureSettings(AVFormatContext* oc)
{
    if (!oc->opaque) oc->opaque = new (std::nothrow) OutputSettings();
    return static_cast<OutputSettings*>(oc->opaque);
}

// Adds the stream and its settings slot; nullptr when either cannot be made.
AVStream* NewStream(AVFormatContext* oc, OutputStreamSettings** slot)
{
    OutputSettings* settings = EnsureSettings(oc);
    if (!settings) return nullptr;
    AVStream* st = avformat_new_stream(oc, nullptr);
    if (!st) return nullptr;
    try {
        settings->streams.resize(oc->nb_streams);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    *slot = &settings->streams[st->index];
    return st;
}

const AVCodec* FindEncoder(AVCodecID id)
{
    return id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_encoder(id);
}

// The supported rate nearest to the requested one; the first of equally near
// entries wins.
AVRational NearestFrameRate(const AVRational* list, AVRational requested)
{
    AVRational best = list[0];
    AVRational best_error = {2147483647, 1};
    for (const AVRational* r = list; r->den != 0; ++r) {
        AVRational error = av_sub_q(*r, requested);
        error.num = std::abs(error.num);
        if (av_cmp_q(error, best_error) < 0) {
            best_error = error;
            best = *r;
        }
    }
    return best;
}

// The layout an encoder takes for the one asked for: that one when listed,
// else the first of the same channel count, else the first of those with the
// most channels below it (7.1 gives 5.1 for AC-3, as the ffmpeg tool picks),
// else the first listed.
const AVChannelLayout* SupportedLayout(const AVChannelLayout* list, const AVChannelLayout& wanted)
{
    for (const AVChannelLayout* l = list; l->nb_channels; ++l)
        if (!av_channel_layout_compare(l, &wanted)) return l;
    const AVChannelLayout* pick = nullptr;
    for (const AVChannelLayout* l = list; l->nb_channels; ++l) {
        if (l->nb_channels > wanted.nb_channels) continue;
        if (!pick || l->nb_channels > pick->nb_channels) pick = l;
    }
    return pick ? pick : &list[0];
}

// Encoders that publish no list of the rates, channels or bit rates they
// take, though they take only these and refuse every other with an error of
// their own (the codec is defined for them). Rate lists end with 0; channels
// and bit rate 0: any.
struct UnlistedSoundFormat {
    AVCodecID id;
    int rates[4];
    int channels;
    int64_t bit_rate;
};

constexpr UnlistedSoundFormat kUnlistedSoundFormats[] = {
    {AV_CODEC_ID_AMR_NB, {8000, 0}, 1, 0},  // the encoder takes the nearest of its bit rates itself
    {AV_CODEC_ID_AMR_WB, {16000, 0}, 1, 0},
    {AV_CODEC_ID_GSM, {8000, 0}, 1, 13000},
    {AV_CODEC_ID_GSM_MS, {8000, 0}, 1, 13000},
    {AV_CODEC_ID_G723_1, {8000, 0}, 1, 6300},  // 5300 is not made
    {AV_CODEC_ID_ADPCM_G726, {8000, 0}, 1, 0},  // other rates only below normal compliance
    {AV_CODEC_ID_ADPCM_G726LE, {8000, 0}, 1, 0},
    {AV_CODEC_ID_ADPCM_SWF, {11025, 22050, 44100, 0}, 0, 0},
};

const UnlistedSoundFormat* FindUnlistedSoundFormat(AVCodecID id)
{
    for (const UnlistedSoundFormat& f : kUnlistedSoundFormats)
        if (f.id == id) return &f;
    return nullptr;
}

// The channel count a job asks of an encoder of codec id: the job's own (2
// when unknown), at most 2 but for AC-3 and DTS. The encoder may take fewer.
int RequestedAudioChannels(const ConvertJob* job, AVCodecID id)
{
    const int channels = job->audio_channels > 0 ? job->audio_channels : 2;
    return channels > 2 && id != AV_CODEC_ID_AC3 && id != AV_CODEC_ID_DTS ? 2 : channels;
}

// The supported sample rate nearest to the requested one; the first of
// equally near ones wins (the ffmpeg tool's choice for a source's rate).
int NearestSampleRate(const int* list, int requested)
{
    int best = list[0];
    for (const int* r = list; *r; ++r)
        if (std::abs(static_cast<int64_t>(*r) - requested) < std::abs(static_cast<int64_t>(best) - requested)) best = *r;
    return best;
}

bool ListsPixelFormat(const AVPixelFormat* list, int format)
{
    for (const AVPixelFormat* p = list; *p != AV_PIX_FMT_NONE; ++p)
        if (*p == format) return true;
    return false;
}

// The encoder's pixel format at compliance strict: the job's when the
// encoder takes it; else, of the encoder's formats the scaler can make, the
// one that loses least of the job's (as the ffmpeg tool picks it), or the
// first of them when the job names none. An encoder whose formats the scaler
// can make none of keeps its first (a picture already in it passes unscaled).
AVPixelFormat EncoderPixelFormat(const AVCodec* codec, int wanted, int strict)
{
    if (!codec || !codec->pix_fmts) return wanted < 0 ? AV_PIX_FMT_YUV420P : static_cast<AVPixelFormat>(wanted);
    // The JPEG encoders list limited-range YUV but refuse it unless the
    // compliance is unofficial or lower: then only their full-range formats
    // count, as the ffmpeg tool has it.
    static constexpr AVPixelFormat kMjpegFormats[] = {AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUVJ444P,
                                                      AV_PIX_FMT_NONE};
    static constexpr AVPixelFormat kLjpegFormats[] = {AV_PIX_FMT_BGR24,    AV_PIX_FMT_BGRA,     AV_PIX_FMT_BGR0,
                                                      AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUVJ444P, AV_PIX_FMT_YUVJ422P,
                                                      AV_PIX_FMT_NONE};
    const AVPixelFormat* formats = codec->pix_fmts;
    if (strict > FF_COMPLIANCE_UNOFFICIAL && codec->id == AV_CODEC_ID_MJPEG) formats = kMjpegFormats;
    if (strict > FF_COMPLIANCE_UNOFFICIAL && codec->id == AV_CODEC_ID_LJPEG) formats = kLjpegFormats;
    if (ListsPixelFormat(formats, wanted)) return static_cast<AVPixelFormat>(wanted);
    std::vector<AVPixelFormat> makeable;
    for (const AVPixelFormat* p = formats; *p != AV_PIX_FMT_NONE; ++p)
        if (sws_isSupportedOutput(*p)) makeable.push_back(*p);
    if (makeable.empty()) return formats[0];
    const AVPixFmtDescriptor* desc = wanted < 0 ? nullptr : av_pix_fmt_desc_get(static_cast<AVPixelFormat>(wanted));
    if (!desc) return makeable.front();
    makeable.push_back(AV_PIX_FMT_NONE);
    const int has_alpha = (desc->flags & AV_PIX_FMT_FLAG_ALPHA) ? 1 : 0;
    return avcodec_find_best_pix_fmt_of_list(makeable.data(), static_cast<AVPixelFormat>(wanted), has_alpha, nullptr);
}

// MPEG audio layers share one stream format: an MP2 file reads MP3 frames.
bool SameStreamKind(AVCodecID a, AVCodecID b)
{
    const auto mpeg_audio = [](AVCodecID id) {
        return id == AV_CODEC_ID_MP1 || id == AV_CODEC_ID_MP2 || id == AV_CODEC_ID_MP3;
    };
    return a == b || (mpeg_audio(a) && mpeg_audio(b));
}

// A raw stream file: the muxer writes the packets as they are, one codec's
// (an MPEG audio or AC-3 stream, a raw H.264 stream), without a codec table
// or a codec test of its own, without timestamps, into a file of its own.
bool IsRawOneCodecFormat(const AVOutputFormat* fmt)
{
    const bool one_codec = (fmt->audio_codec == AV_CODEC_ID_NONE) != (fmt->video_codec == AV_CODEC_ID_NONE);
    return one_codec && !fmt->codec_tag && !fmt->query_codec && (fmt->flags & AVFMT_NOTIMESTAMPS) &&
           !(fmt->flags & AVFMT_NOFILE);
}

// Writers without a codec table that take a fixed list of codecs of a kind,
// refusing any other only when the header is written (after the file is
// made): Ogg's writer frames its own few codecs; the MP3 file writer takes
// MP3 sound only (pictures only as cover art).
struct FixedListWriter {
    const char* format;
    AVMediaType kind;
    AVCodecID codecs[4];  // AV_CODEC_ID_NONE ends a shorter list
};

constexpr FixedListWriter kFixedListWriters[] = {
    {"ogg", AVMEDIA_TYPE_AUDIO, {AV_CODEC_ID_VORBIS, AV_CODEC_ID_SPEEX, AV_CODEC_ID_FLAC, AV_CODEC_ID_OPUS}},
    {"ogg", AVMEDIA_TYPE_VIDEO, {AV_CODEC_ID_THEORA, AV_CODEC_ID_VP8}},
    {"oga", AVMEDIA_TYPE_AUDIO, {AV_CODEC_ID_VORBIS, AV_CODEC_ID_SPEEX, AV_CODEC_ID_FLAC, AV_CODEC_ID_OPUS}},
    {"ogv", AVMEDIA_TYPE_AUDIO, {AV_CODEC_ID_VORBIS, AV_CODEC_ID_SPEEX, AV_CODEC_ID_FLAC, AV_CODEC_ID_OPUS}},
    {"ogv", AVMEDIA_TYPE_VIDEO, {AV_CODEC_ID_THEORA, AV_CODEC_ID_VP8}},
    {"mp3", AVMEDIA_TYPE_AUDIO, {AV_CODEC_ID_MP3}},
};

// The fixed list of fmt's writer for codecs of id's kind; nullptr when it
// has none.
const FixedListWriter* FindFixedList(const AVOutputFormat* fmt, AVCodecID id)
{
    const AVMediaType kind = avcodec_get_type(id);
    for (const FixedListWriter& writer : kFixedListWriters)
        if (writer.kind == kind && std::strcmp(fmt->name, writer.format) == 0) return &writer;
    return nullptr;
}

// Pairs the container's codec table lists but whose files, as its writer
// makes them, do not read back: each was written and read back again (the
// time of the last packet, decode errors). The same codecs in the other
// containers of the table read back whole unless they are listed here too.
struct BrokenPair {
    const char* format;
    AVCodecID codec;
    const char* reason;
};

constexpr char kReadBackLate[] = "its packets would read back far later than they play";

constexpr BrokenPair kBrokenPairs[] = {
    // The RealMedia writer frames every sound as RealAudio 4, which frames
    // constant-size frames (AC-3's) only.
    {"rm", AV_CODEC_ID_AAC, "the sound would read back without its times"},
    // AVI files of these read back with their sound at the wrong times: of
    // 3 s of sound, at every rate and channel count of the option lists, the
    // last packet read back at:
    {"avi", AV_CODEC_ID_EAC3, kReadBackLate},          // 380 to 1140 s
    {"avi", AV_CODEC_ID_ADPCM_G722, kReadBackLate},    // 478 s
    {"avi", AV_CODEC_ID_ADPCM_G726, kReadBackLate},    // 588 s
    {"avi", AV_CODEC_ID_SPEEX, kReadBackLate},         // 80 to 164 s
    {"avi", AV_CODEC_ID_AMR_NB, kReadBackLate},        // 48 s
    {"avi", AV_CODEC_ID_AMR_WB, kReadBackLate},        // 92 s
    {"avi", AV_CODEC_ID_SONIC, kReadBackLate},         // 335 s
    {"avi", AV_CODEC_ID_SONIC_LS, kReadBackLate},      // 991 s
    {"avi", AV_CODEC_ID_VORBIS, "its packets would read back early or late by their varying size"},  // 3 to 13 s
    {"avi", AV_CODEC_ID_DFPWM, "its packets would read back early, some with decode errors"},        // 0.5 to 2.3 s
    {"avi", AV_CODEC_ID_FLAC, "it would read back with a decode error"},
    // In ASF the packets of FLAC read back out of order, the second one
    // a second after the first.
    {"asf", AV_CODEC_ID_FLAC, "its packets would read back out of order"},
};

const BrokenPair* FindBrokenPair(const AVOutputFormat* fmt, AVCodecID id)
{
    for (const BrokenPair& pair : kBrokenPairs)
        if (pair.codec == id && std::strcmp(fmt->name, pair.format) == 0) return &pair;
    return nullptr;
}

// Why the format does not carry the codec, for the job's log.
std::string NotCarriedReason(const AVOutputFormat* fmt, AVCodecID id)
{
    const char* kind = avcodec_get_type(id) == AVMEDIA_TYPE_VIDEO ? "video" : "sound";
    std::string reason = std::string(fmt->name) + " files (" + (fmt->long_name ? fmt->long_name : fmt->name) +
                         ") cannot carry " + avcodec_get_name(id) + " " + kind;
    if (IsRawOneCodecFormat(fmt))
        reason += std::string(": they hold only ") +
                  avcodec_get_name(fmt->audio_codec != AV_CODEC_ID_NONE ? fmt->audio_codec : fmt->video_codec);
    else if (const BrokenPair* pair = FindBrokenPair(fmt, id))
        reason += std::string(": ") + pair->reason;
    else if (const FixedListWriter* writer = FindFixedList(fmt, id)) {
        reason += ": they hold only ";
        for (size_t i = 0; i < std::size(writer->codecs) && writer->codecs[i] != AV_CODEC_ID_NONE; ++i)
            reason += std::string(i ? ", " : "") + avcodec_get_name(writer->codecs[i]);
    }
    return reason;
}

// Parses "start,end,q/start,end,q/..." into enc's override table.
bool ParseRcOverride(AVCodecContext* enc, const char* text)
{
    int count = 0;
    const char* p = text;
    while (p && *p) {
        int start = 0, end = 0, q = 0;
        if (std::sscanf(p, "%d,%d,%d", &start, &end, &q) != 3) return false;
        auto* grown = static_cast<RcOverride*>(
            av_realloc(enc->rc_override, sizeof(RcOverride) * static_cast<size_t>(count + 1)));
        if (!grown) return false;
        enc->rc_override = grown;
        RcOverride& entry = grown[count];
        entry.start_frame = start;
        entry.end_frame = end;
        if (q > 0) {
            entry.qscale = q;
            entry.quality_factor = 1.0f;
        } else {
            entry.qscale = 0;
            entry.quality_factor = static_cast<float>(-q * 0.01);
        }
        ++count;
        enc->rc_override_count = count;
        p = std::strchr(p, '/');
        if (p) ++p;
    }
    return true;
}

uint16_t* CopyMatrix(const uint16_t* matrix)
{
    auto* copy = static_cast<uint16_t*>(av_malloc(64 * sizeof(uint16_t)));
    if (copy) std::memcpy(copy, matrix, 64 * sizeof(uint16_t));
    return copy;
}

// motion_est names of the old method numbers; full, log and phods are gone.
const char* MotionEstName(int method)
{
    switch (method) {
    case 1: return "zero";
    case 5: return "epzs";
    case 6: return "xone";
    default: return nullptr;
    }
}

bool GlobalHeaderWanted(const ConvertJob* job, const AVFormatContext* oc)
{
    return (job->global_header_flags & 1) || (job->global_header_flags == 0 && (oc->oformat->flags & AVFMT_GLOBALHEADER));
}

// Whether name leads to one of the job's own sources: the files they hold,
// however they are named now (links and other spellings count too).
bool IsJobSource(const ConvertJob* job, const char* name)
{
    FileSet sources;
    sources.AddSourcesOf(job);
    return sources.Holds(name);
}

// Whether a finished output may take name: nothing there, a regular file or a
// link (the link itself is replaced, never what it points to). A folder or a
// device of that name is never replaced.
bool OutputNameFree(const char* name)
{
    struct stat st {};
    if (lstat(name, &st) != 0) return true;
    return S_ISREG(st.st_mode) || S_ISLNK(st.st_mode);
}

// Makes the output's folder when it is missing (removed since it was chosen,
// or never made), with every missing folder above it.
bool MakeOutputFolder(const std::string& folder, std::string* reason)
{
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec)) return true;
    // A link to a folder not made yet names the folder to make ("/." has
    // the last link followed as well).
    std::filesystem::create_directories(ResolvedFileName(folder + "/."), ec);
    if (!ec && std::filesystem::is_directory(folder)) return true;
    *reason = "cannot make the folder " + folder + ": " + (ec ? ec.message() : std::strerror(ENOTDIR));
    return false;
}

// A format's default video codec makes a video stream, except where it only
// stands for cover art of a sound file (mp3 and flac name PNG).
bool FormatHasVideo(const AVOutputFormat* fmt)
{
    if (fmt->video_codec == AV_CODEC_ID_NONE) return false;
    return !(fmt->video_codec == AV_CODEC_ID_PNG && fmt->audio_codec != AV_CODEC_ID_NONE);
}

bool NeedsNumberPattern(const AVOutputFormat* fmt)
{
    // The image-sequence muxer no longer flags it, but without "update" (which
    // we never set) it writes numbered files and needs the pattern.
    return (fmt->flags & AVFMT_NEEDNUMBER) || std::strcmp(fmt->name, "image2") == 0;
}

void SetMuxOption(AVFormatContext* oc, const char* name, int64_t value)
{
    if (oc->priv_data && oc->oformat->priv_class && av_opt_find(oc->priv_data, name, nullptr, 0, 0))
        av_opt_set_int(oc->priv_data, name, value, 0);
}

void SetMuxOption(AVFormatContext* oc, const char* name, const char* value)
{
    if (oc->priv_data && oc->oformat->priv_class && av_opt_find(oc->priv_data, name, nullptr, 0, 0))
        av_opt_set(oc->priv_data, name, value, 0);
}

void SetTitle(AVFormatContext* oc, const char* key, const char* value)
{
    if (!value) return;
    char text[kTitleSize];
    av_strlcpy(text, value, sizeof(text));
    av_dict_set(&oc->metadata, key, text, 0);
}

// Opens the job's source once more, for a run that cannot take it back to its
// first packet: the fresh source starts there. The stream choices stay, as
// the file shows the same streams. A snapshot's source belongs to the real
// job, which the UI thread may read meanwhile: the fresh one stays the run's
// until the finish step hands it over.
bool ReopenJobSource(ConvertJob* job)
{
    SourceFile* fresh = nullptr;
    const int ret = SourceReopen(job->input_files[0], &fresh);
    if (ret < 0) {
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(ret, text, sizeof(text));
        NoteRunFailure(job, std::string(SourceFileName(job->input_files[0])) + ": " + text);
        return false;
    }
    if (!job->source_shared) SourceClose(&job->input_files[0]);
    job->input_files[0] = fresh;
    job->source_shared = 0;
    return true;
}

void FreeStreamSettings(OutputStreamSettings& s)
{
    avcodec_free_context(&s.enc);
    av_dict_free(&s.enc_options);
}

}  // namespace

void NoteTakenSoundFormat(const ConvertJob* job, AVCodecContext* enc)
{
    const char* name = enc->codec ? enc->codec->name : avcodec_get_name(enc->codec_id);
    const int asked_rate = job->audio_sample_rate;
    if (asked_rate > 0 && enc->sample_rate != asked_rate)
        av_log(enc, AV_LOG_WARNING, "Sample rate %d Hz is not supported by encoder %s; %d Hz is used\n", asked_rate,
               name, enc->sample_rate);
    const int asked_channels = RequestedAudioChannels(job, enc->codec_id);
    if (enc->ch_layout.nb_channels != asked_channels)
        av_log(enc, AV_LOG_WARNING, "Channel count %d is not supported by encoder %s; %d is used\n", asked_channels,
               name, enc->ch_layout.nb_channels);
    const UnlistedSoundFormat* unlisted = enc->codec ? FindUnlistedSoundFormat(enc->codec->id) : nullptr;
    if (unlisted && unlisted->bit_rate && job->audio_bit_rate > 0 && job->audio_bit_rate != unlisted->bit_rate)
        av_log(enc, AV_LOG_WARNING, "Bit rate %d bit/s is not supported by encoder %s; %" PRId64 " bit/s is used\n",
               job->audio_bit_rate, name, unlisted->bit_rate);
}

int FormatCarriesCodec(const AVOutputFormat* fmt, AVCodecID id)
{
    if (!fmt || id == AV_CODEC_ID_NONE) return -1;
    if (FindBrokenPair(fmt, id)) return 0;
    if (const FixedListWriter* writer = FindFixedList(fmt, id))
        return std::find(std::begin(writer->codecs), std::end(writer->codecs), id) != std::end(writer->codecs) ? 1 : 0;
    const int answer = avformat_query_codec(fmt, id, FF_COMPLIANCE_NORMAL);
    // QuickTime files take more than their table lists (H.263+, Vorbis and
    // others read back whole): their table's no is not the last word.
    if (answer == 0 && std::strcmp(fmt->name, "mov") == 0) return -1;
    if (answer == 1 || answer == 0) return answer;
    if (IsRawOneCodecFormat(fmt)) {
        const AVCodecID own = fmt->audio_codec != AV_CODEC_ID_NONE ? fmt->audio_codec : fmt->video_codec;
        return SameStreamKind(own, id) ? 1 : 0;
    }
    return -1;
}

const char* GetErrorText(int code)
{
    for (const ErrorText& e : kErrorTexts)
        if (e.code == code) return e.text;
    return kUnknownErrorText;
}

std::string GetRunFailureText(const ConvertJob* job)
{
    std::string text = GetErrorText(job->result_code);
    if (job->log_lines)
        for (const std::string& reason : *job->log_lines) text += " (" + reason + ")";
    return text;
}

void RemovePartialOutputs(ConvertJob* job)
{
    for (int i = 0; i < job->output_file_count && i < kMaxFiles; ++i) {
        AVFormatContext* oc = job->output_files[i];
        if (!oc || !oc->oformat || (oc->oformat->flags & AVFMT_NOFILE) || !oc->pb || !oc->url) continue;
        // Only a file this run created has an open byte stream here: the
        // run's own name, never the output that was there before.
        avio_closep(&oc->pb);
        unlink(oc->url);
    }
}

void PutOutputsInPlace(ConvertJob* job)
{
    for (int i = 0; i < job->output_file_count && i < kMaxFiles; ++i) {
        AVFormatContext* oc = job->output_files[i];
        if (!oc || !oc->oformat || (oc->oformat->flags & AVFMT_NOFILE) || !oc->pb || !oc->url) continue;
        const std::string written = oc->url;
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        const int closed = avio_closep(&oc->pb);
        std::string reason;
        int code = kResultWriteFailed;
        if (closed < 0) {
            av_strerror(closed, text, sizeof(text));
            reason = std::string(job->output_filename) + ": " + text;
        } else if (written != job->output_filename && rename(written.c_str(), job->output_filename) != 0) {
            const int error = errno;
            code = kResultPutInPlace;
            const std::string folder = FolderOf(job->output_filename);
            struct stat st {};
            if (error == ENOENT && stat(folder.c_str(), &st) != 0)
                reason = "the folder " + folder + " was removed during the conversion: " + std::strerror(error);
            else
                reason = std::string("cannot put the output in place as ") + job->output_filename + ": " +
                         std::strerror(error);
        }
        if (!reason.empty()) {
            unlink(written.c_str());
            NoteRunFailure(job, reason);
            job->result_code = code;
            continue;
        }
        av_freep(&oc->url);
        oc->url = av_strdup(job->output_filename);
    }
}

int64_t HeaderSizeLimit(const AVFormatContext* oc)
{
    constexpr int64_t k32BitLimit = int64_t{UINT32_MAX} + 8;
    const char* name = oc->oformat->name;
    if (std::strcmp(name, "wav") == 0) {
        // "rf64" never (0) keeps the RIFF header; auto (-1) and always (1)
        // write the sizes in 64 bits.
        int64_t rf64 = 0;
        const bool wide = oc->priv_data && av_opt_get_int(oc->priv_data, "rf64", 0, &rf64) >= 0 && rf64 != 0;
        return wide ? INT64_MAX : k32BitLimit;
    }
    for (const char* narrow : {"aiff", "apm", "kvag"})
        if (std::strcmp(name, narrow) == 0) return k32BitLimit;
    return INT64_MAX;
}

bool CheckFinishedSize(ConvertJob* job, AVFormatContext* oc, int64_t limit)
{
    if (!oc->pb || (oc->oformat->flags & AVFMT_NOFILE)) return true;
    const int64_t size = std::max(avio_size(oc->pb), avio_tell(oc->pb));
    if (size <= limit) return true;
    NoteRunFailure(job, std::to_string(size) + " bytes do not fit the header of a " + oc->oformat->name + " file");
    return false;
}

void NoteRunFailure(ConvertJob* job, const std::string& reason)
{
    if (!job->log_lines) return;
    try {
        job->log_lines->push_back(reason);
    } catch (const std::bad_alloc&) {
    }
}

OutputSettings* GetOutputSettings(const AVFormatContext* oc)
{
    return oc ? static_cast<OutputSettings*>(oc->opaque) : nullptr;
}

void ReleaseOutputSettings(AVFormatContext* oc)
{
    if (!oc || !oc->opaque) return;
    auto* settings = static_cast<OutputSettings*>(oc->opaque);
    for (OutputStreamSettings& s : settings->streams) FreeStreamSettings(s);
    delete settings;
    oc->opaque = nullptr;
}

void CheckInputStreams(const ConvertJob* job, bool* has_video, bool* has_audio)
{
    *has_video = false;
    *has_audio = false;
    for (int i = 0; i < job->input_file_count && i < kMaxFiles; ++i) {
        const SourceFile* src = job->input_files[i];
        if (!src || !src->ic) continue;
        for (unsigned j = 0; j < src->ic->nb_streams; ++j) {
            const AVStream* st = src->ic->streams[j];
            switch (st->codecpar->codec_type) {
            case AVMEDIA_TYPE_VIDEO:
                if (!(st->disposition & AV_DISPOSITION_ATTACHED_PIC)) *has_video = true;
                break;
            case AVMEDIA_TYPE_AUDIO: *has_audio = true; break;
            default: break;
            }
        }
    }
}

// The source stream of type a run converts: the chosen one, else the first
// of its type (no cover picture); nullptr when there is none.
static const AVStream* ConvertedSourceStream(const ConvertJob* job, AVMediaType type)
{
    const SourceFile* src = job->input_file_count > 0 ? job->input_files[0] : nullptr;
    if (!src || !src->ic) return nullptr;
    const AVFormatContext* ic = src->ic;
    const int choice = (type == AVMEDIA_TYPE_VIDEO ? job->video_stream_choice : job->audio_stream_choice) - 1;
    if (choice >= 0 && choice < static_cast<int>(ic->nb_streams) && ic->streams[choice]->codecpar->codec_type == type)
        return ic->streams[choice];
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        const AVStream* st = ic->streams[i];
        if (st->codecpar->codec_type == type && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC)) return st;
    }
    return nullptr;
}

// Why the stream of type cannot be converted: what probing did not find of
// it (a picture stream that begins later than the probe looked); "" when
// nothing is missing.
static std::string MissingSourceParameters(const ConvertJob* job, AVMediaType type)
{
    const AVStream* st = ConvertedSourceStream(job, type);
    if (!st) return {};
    const std::string lacks = SourceStreamLacks(st);
    if (lacks.empty()) return {};
    return std::string(SourceFileName(job->input_files[0])) + ": stream #" + std::to_string(st->index) + " (" +
           av_get_media_type_string(type) + ", " + avcodec_get_name(st->codecpar->codec_id) + ") shows no " + lacks +
           " within the first 60 s or 100 MB of the file";
}

void AddVideoStream(ConvertJob* job, AVFormatContext* oc)
{
    OutputStreamSettings* slot = nullptr;
    AVStream* st = NewStream(oc, &slot);
    if (!st) {
        job->result_code = kResultNoStream;
        return;
    }

    // The codec decides the defaults of the context, so it is looked up first.
    AVCodecID id = static_cast<AVCodecID>(job->video_codec_id);
    if (id == AV_CODEC_ID_NONE)
        id = av_guess_codec(oc->oformat, nullptr, oc->url, nullptr, AVMEDIA_TYPE_VIDEO);
    const AVCodec* codec = job->video_stream_copy ? nullptr : FindEncoder(id);
    AVCodecContext* enc = avcodec_alloc_context3(codec);
    if (!enc) {
        job->result_code = kResultNoStream;
        return;
    }
    slot->enc = enc;
    enc->codec_type = AVMEDIA_TYPE_VIDEO;
    if (job->video_codec_tag) enc->codec_tag = static_cast<unsigned>(job->video_codec_tag);

    AVCodecContext* tmpl = job->codec_option_context;
    if (GlobalHeaderWanted(job, oc)) {
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (tmpl) tmpl->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    if (job->global_header_flags & 2) {
        enc->flags2 |= AV_CODEC_FLAG2_LOCAL_HEADER;
        if (tmpl) tmpl->flags2 |= AV_CODEC_FLAG2_LOCAL_HEADER;
    }

    if (job->video_stream_copy) {
        slot->stream_copy = true;
        return;
    }
    enc->codec_id = id;
    // The options applied to the job's template, before the job's own fields.
    if (CopyTemplateOptions(job, enc, &slot->enc_options) < 0)
        av_log(enc, AV_LOG_WARNING, "Some codec options could not be copied\n");
    AVDictionary** priv = &slot->enc_options;

    const ConvertJob& def = DefaultJob();
    enc->bit_rate = job->video_bit_rate;
    SetUnlessUntouched(enc->bit_rate_tolerance, job, job->video_bit_rate_tolerance, def.video_bit_rate_tolerance);
    if (job->intra_matrix) enc->intra_matrix = CopyMatrix(job->intra_matrix);
    if (job->inter_matrix) enc->inter_matrix = CopyMatrix(job->inter_matrix);
    SetPrivateInt(enc, priv, "mepre", job, job->pre_me, def.pre_me);
    if (job->b_frames) {
        enc->max_b_frames = job->b_frames;
        SetPrivateInt(enc, priv, "b_strategy", job, job->b_strategy, def.b_strategy);
    }
    SetUnlessUntouched(enc->qmin, job, job->video_qmin, def.video_qmin);
    SetUnlessUntouched(enc->qmax, job, job->video_qmax, def.video_qmax);
    SetPrivateInt(enc, priv, "lmin", job, job->video_lmin, def.video_lmin);
    SetPrivateInt(enc, priv, "lmax", job, job->video_lmax, def.video_lmax);
    SetUnlessUntouched(enc->mb_lmin, job, job->video_mb_lmin, def.video_mb_lmin);
    SetUnlessUntouched(enc->mb_lmax, job, job->video_mb_lmax, def.video_mb_lmax);
    SetPrivateFloat(enc, priv, "qsquish", job, job->video_qsquish, def.video_qsquish);
    SetUnlessUntouched(enc->max_qdiff, job, job->video_qdiff, def.video_qdiff);
    SetUnlessUntouched(enc->qblur, job, job->video_qblur, def.video_qblur);
    SetUnlessUntouched(enc->qcompress, job, job->video_qcomp, def.video_qcomp);
    if (job->rc_eq)
        SetPrivate(enc, priv, "rc_eq", job->rc_eq,
                   std::strcmp(job->rc_eq, "tex^qComp") == 0 && !FieldGiven(job, &job->rc_eq));
    SetUnlessUntouched(enc->workaround_bugs, job, job->workaround_bugs, def.workaround_bugs);
    SetUnlessUntouched(enc->thread_count, job, job->thread_count, def.thread_count);
    SetUnlessUntouched(enc->rc_max_rate, job, job->rc_max_rate, def.rc_max_rate);
    SetUnlessUntouched(enc->rc_min_rate, job, job->rc_min_rate, def.rc_min_rate);
    SetPrivateFloat(enc, priv, "rc_buf_aggressivity", job, job->rc_buffer_aggressivity, def.rc_buffer_aggressivity);
    SetPrivateFloat(enc, priv, "rc_init_cplx", job, job->rc_initial_cplx, def.rc_initial_cplx);
    SetUnlessUntouched(enc->i_quant_factor, job, job->i_qfactor, def.i_qfactor);
    SetUnlessUntouched(enc->i_quant_offset, job, job->i_qoffset, def.i_qoffset);
    SetUnlessUntouched(enc->b_quant_factor, job, job->b_qfactor, def.b_qfactor);
    SetUnlessUntouched(enc->b_quant_offset, job, job->b_qoffset, def.b_qoffset);
    NoteUnsupported(enc, "ibias", job, job->intra_quant_bias, kDefaultIntraQuantBias);
    NoteUnsupported(enc, "pbias", job, job->inter_quant_bias, kDefaultIntraQuantBias);
    NoteUnsupported(enc, "me_threshold", job, job->me_threshold, 0);
    NoteUnsupported(enc, "mb_threshold", job, job->mb_threshold, 0);
    SetPrivateInt(enc, priv, "sc_threshold", job, job->sc_threshold, def.sc_threshold);
    if (!Untouched(job, job->intra_dc_precision, def.intra_dc_precision))
        enc->intra_dc_precision = job->intra_dc_precision - 8;
    SetUnlessUntouched(enc->strict_std_compliance, job, job->strict, def.strict);
    SetPrivateInt(enc, priv, "error_rate", job, job->error_rate, def.error_rate);
    SetUnlessUntouched(enc->me_range, job, job->me_range, def.me_range);
    SetPrivateInt(enc, priv, "mepc", job, job->me_penalty_compensation, def.me_penalty_compensation);
    SetPrivateInt(enc, priv, "skip_threshold", job, job->frame_skip_threshold, def.frame_skip_threshold);
    SetPrivateInt(enc, priv, "skip_factor", job, job->frame_skip_factor, def.frame_skip_factor);
    SetPrivateInt(enc, priv, "skip_exp", job, job->frame_skip_exp, def.frame_skip_exp);
    if (job->packet_size) SetPrivateInt(enc, priv, "ps", job, job->packet_size, 0);
    if (const char* method = MotionEstName(job->me_method))
        SetPrivate(enc, priv, "motion_est", method, Untouched(job, job->me_method, def.me_method));
    else
        NoteUnsupported(enc, "me_method", job, job->me_method, def.me_method);

    // Frame rate: a fixed list of the encoder wins with its nearest entry.
    AVRational rate = {job->frame_rate, job->frame_rate_base};
    if (rate.num <= 0 || rate.den <= 0) rate = {25, 1};
    if (codec && codec->supported_framerates) rate = NearestFrameRate(codec->supported_framerates, rate);
    // MPEG-4 Part 2 codes its time base in 16 bits: the nearest rate that
    // fits (the ffmpeg tool's reduction), not a refused encoder.
    if (enc->codec_id == AV_CODEC_ID_MPEG4) av_reduce(&rate.num, &rate.den, rate.num, rate.den, 65535);
    enc->time_base = av_inv_q(rate);
    enc->framerate = rate;

    enc->width = job->frame_width + job->pad_left + job->pad_right;
    enc->height = job->frame_height + job->pad_top + job->pad_bottom;
    if (job->frame_aspect_ratio > 0 && job->frame_width > 0 && job->frame_height > 0)
        enc->sample_aspect_ratio =
            av_d2q(static_cast<double>(job->frame_aspect_ratio) * job->frame_height / job->frame_width, 255);
    else
        enc->sample_aspect_ratio = {0, 1};
    st->sample_aspect_ratio = enc->sample_aspect_ratio;

    enc->pix_fmt = EncoderPixelFormat(codec, job->frame_pix_fmt, enc->strict_std_compliance);

    if (job->intra_only)
        enc->gop_size = 0;
    else
        SetUnlessUntouched(enc->gop_size, job, job->gop_size, def.gop_size);
    if (job->video_qscale != 0 || job->same_quality) {
        enc->flags |= AV_CODEC_FLAG_QSCALE;
        slot->quality = job->video_qscale * FF_QP2LAMBDA;
        enc->global_quality = static_cast<int>(slot->quality);
    }

    if (job->rc_override_text && !ParseRcOverride(enc, job->rc_override_text)) {
        job->result_code = kResultBadRcOverride;
        return;
    }

    if (!Untouched(job, job->rc_buffer_size, def.rc_buffer_size)) {
        enc->rc_buffer_size = job->rc_buffer_size;
        enc->rc_initial_buffer_occupancy = static_cast<int>(static_cast<int64_t>(job->rc_buffer_size) * 3 / 4);
    }

    if (job->do_psnr) enc->flags |= AV_CODEC_FLAG_PSNR;
    if (job->do_pass == 1)
        enc->flags |= AV_CODEC_FLAG_PASS1;
    else if (job->do_pass)
        enc->flags |= AV_CODEC_FLAG_PASS2;
}

void AddAudioStream(ConvertJob* job, AVFormatContext* oc)
{
    OutputStreamSettings* slot = nullptr;
    AVStream* st = NewStream(oc, &slot);
    if (!st) {
        job->result_code = kResultNoStream;
        return;
    }
    AVCodecID id = av_guess_codec(oc->oformat, nullptr, oc->url, nullptr, AVMEDIA_TYPE_AUDIO);
    if (job->audio_codec_id) id = static_cast<AVCodecID>(job->audio_codec_id);
    const AVCodec* codec = job->audio_stream_copy ? nullptr : FindEncoder(id);
    // An encoder of one rate, channel count or bit rate that publishes none
    // is treated as if it listed them; the job keeps what it asked for.
    const UnlistedSoundFormat* unlisted = codec ? FindUnlistedSoundFormat(codec->id) : nullptr;
    AVCodecContext* enc = avcodec_alloc_context3(codec);
    if (!enc) {
        job->result_code = kResultNoStream;
        return;
    }
    slot->enc = enc;
    enc->codec_type = AVMEDIA_TYPE_AUDIO;
    if (job->audio_codec_tag) enc->codec_tag = static_cast<unsigned>(job->audio_codec_tag);
    if (oc->oformat->flags & AVFMT_GLOBALHEADER) {
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (job->codec_option_context) job->codec_option_context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }

    int channels = job->audio_channels > 0 ? job->audio_channels : 2;
    if (job->audio_stream_copy) {
        slot->stream_copy = true;
    } else {
        enc->codec_id = id;
        if (CopyTemplateOptions(job, enc, &slot->enc_options) < 0)
            av_log(enc, AV_LOG_WARNING, "Some codec options could not be copied\n");
        enc->bit_rate = job->audio_bit_rate;
        if (job->audio_qscale > kNoAudioQScale) {
            enc->flags |= AV_CODEC_FLAG_QSCALE;
            slot->quality = job->audio_qscale * FF_QP2LAMBDA;
            enc->global_quality = static_cast<int>(slot->quality);
        }
        SetUnlessUntouched(enc->strict_std_compliance, job, job->strict, DefaultJob().strict);
        SetUnlessUntouched(enc->thread_count, job, job->thread_count, DefaultJob().thread_count);
        if (unlisted && unlisted->bit_rate) enc->bit_rate = unlisted->bit_rate;
        channels = RequestedAudioChannels(job, id);
        if (unlisted && unlisted->channels && !codec->ch_layouts) channels = unlisted->channels;

        // The encoder gets a sample format and a channel layout it takes:
        // 16-bit when it can, else its first format; the default layout of
        // the channel count when listed, else one of the same count, else its
        // first layout.
        enc->sample_fmt = AV_SAMPLE_FMT_S16;
        if (codec && codec->sample_fmts) {
            enc->sample_fmt = codec->sample_fmts[0];
            for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
                if (*f == AV_SAMPLE_FMT_S16) enc->sample_fmt = AV_SAMPLE_FMT_S16;
        }
    }
    av_channel_layout_uninit(&enc->ch_layout);
    av_channel_layout_default(&enc->ch_layout, channels);
    if (codec && codec->ch_layouts && codec->ch_layouts[0].nb_channels)
        av_channel_layout_copy(&enc->ch_layout, SupportedLayout(codec->ch_layouts, enc->ch_layout));

    // A rate the encoder does not list gives its nearest listed one; the
    // stream's clock (and so the resampler's output and every sound
    // timestamp) runs at the rate the encoder takes, not at the one asked.
    enc->sample_rate = job->audio_sample_rate;
    const int* rates = codec ? codec->supported_samplerates : nullptr;
    if (!rates && unlisted) rates = unlisted->rates;
    if (rates && job->audio_sample_rate > 0) enc->sample_rate = NearestSampleRate(rates, job->audio_sample_rate);
    enc->time_base = {1, enc->sample_rate > 0 ? enc->sample_rate : 1};
    if (job->audio_language) {
        char language[4];
        av_strlcpy(language, job->audio_language, sizeof(language));
        av_dict_set(&st->metadata, "language", language, 0);
    }
}

void OpenOutputFile(ConvertJob* job)
{
    const char* filename = job->output_filename;
    if (!filename[0]) {
        job->result_code = kResultEmptyOutputName;
        return;
    }

    const AVOutputFormat* fmt = job->output_format;
    if (!fmt) {
        fmt = av_guess_format(nullptr, filename, nullptr);
        job->output_format = fmt;
    }
    if (!fmt) {
        job->result_code = kResultNoOutputFormat;
        return;
    }

    AVFormatContext* oc = nullptr;
    if (avformat_alloc_output_context2(&oc, fmt, nullptr, filename) < 0 || !oc) {
        job->result_code = kResultNoMemory;
        return;
    }

    bool use_video = FormatHasVideo(fmt) || job->video_stream_copy || job->video_codec_id != 0;
    bool use_audio = fmt->audio_codec != AV_CODEC_ID_NONE || job->audio_stream_copy || job->audio_codec_id != 0;
    if (job->input_file_count > 0) {
        bool has_video = false, has_audio = false;
        CheckInputStreams(job, &has_video, &has_audio);
        use_video = use_video && has_video;
        use_audio = use_audio && has_audio;
    }
    if (job->audio_disable) use_audio = false;
    if (job->video_disable) use_video = false;
    // Pictures whose size probing never found cannot size the encoder: said
    // before anything is written. (Sound without a rate still opens its
    // decoder, which finds the rate in the first frames.)
    if (job->stream_map_count == 0 && use_video && !job->video_stream_copy) {
        const std::string missing = MissingSourceParameters(job, AVMEDIA_TYPE_VIDEO);
        if (!missing.empty()) {
            NoteRunFailure(job, missing);
            job->result_code = kResultEncoderOpen;
            ReleaseOutputSettings(oc);
            avformat_free_context(oc);
            return;
        }
    }

    if (use_video) AddVideoStream(job, oc);
    if (job->result_code == 0 && use_audio) AddAudioStream(job, oc);
    if (job->result_code == 0 && oc->nb_streams == 0) job->result_code = kResultNoStreams;
    // A codec the format cannot carry would make a file nothing reads back:
    // refused before anything is written. Copied streams, and pairs nothing
    // is known about, go on (the muxer may still refuse them).
    if (const OutputSettings* settings = GetOutputSettings(oc); settings && job->result_code == 0) {
        for (const OutputStreamSettings& s : settings->streams) {
            if (!s.enc || s.stream_copy || FormatCarriesCodec(fmt, s.enc->codec_id) != 0) continue;
            NoteRunFailure(job, NotCarriedReason(fmt, s.enc->codec_id));
            job->result_code = kResultCodecNotCarried;
            break;
        }
    }
    if (job->result_code != 0) {
        ReleaseOutputSettings(oc);
        avformat_free_context(oc);
        return;
    }

    if (job->rec_timestamp) {
        char when[64];
        const time_t seconds = static_cast<time_t>(job->rec_timestamp);
        struct tm tm_utc {};
        gmtime_r(&seconds, &tm_utc);
        std::strftime(when, sizeof(when), "%Y-%m-%dT%H:%M:%S.000000Z", &tm_utc);
        av_dict_set(&oc->metadata, "creation_time", when, 0);
    }
    SetTitle(oc, "title", job->title);
    SetTitle(oc, "author", job->author);
    SetTitle(oc, "copyright", job->copyright);
    SetTitle(oc, "comment", job->comment);

    // From here the output belongs to the job (CloseOutputFiles releases it).
    job->output_files[job->output_file_count] = oc;
    job->output_file_count++;

    if (NeedsNumberPattern(fmt) && av_filename_number_test(filename) == 0) {
        job->result_code = kResultNeedsNumberPattern;
        ReleaseOutputSettings(oc);
        return;
    }

    if (!(fmt->flags & AVFMT_NOFILE)) {
        std::string reason;
        std::string temp;
        int error = 0;
        if (IsJobSource(job, filename)) {
            // The source is never replaced.
            reason = std::string(filename) + " is the source file itself";
        } else if (!OutputNameFree(filename)) {
            reason = std::string(filename) + " is not a file that can be replaced";
        } else if (reason = NameTooLongReason(filename); !reason.empty()) {
            // Refused before any work: the rename at the end would fail.
        } else if (MakeOutputFolder(FolderOf(filename), &reason)) {
            // The run writes beside the output and puts its file in place
            // when it is complete: a failed run never costs the earlier one.
            const int fd = CreateWorkingFile(filename, &temp, &error);
            if (fd < 0)
                reason = "cannot create a file in " + FolderOf(filename) + ": " + std::strerror(error);
            else
                close(fd);
        }
        if (!reason.empty()) {
            NoteRunFailure(job, reason);
            job->result_code = kResultCannotOpenOutput;
            ReleaseOutputSettings(oc);
            return;
        }
        av_freep(&oc->url);
        oc->url = av_strdup(temp.c_str());
        // "file:" keeps a name with a colon from being read as another protocol.
        const std::string url = "file:" + temp;
        AVDictionary* options = nullptr;
        av_dict_set(&options, "protocol_whitelist", "file", 0);
        const int ret =
            oc->url ? avio_open2(&oc->pb, url.c_str(), AVIO_FLAG_WRITE, nullptr, &options) : AVERROR(ENOMEM);
        av_dict_free(&options);
        if (ret < 0) {
            char text[AV_ERROR_MAX_STRING_SIZE] = {};
            av_strerror(ret, text, sizeof(text));
            NoteRunFailure(job, temp + ": " + text);
            unlink(temp.c_str());
            job->result_code = kResultCannotOpenOutput;
            ReleaseOutputSettings(oc);
            return;
        }
    }

    oc->packet_size = static_cast<unsigned>(job->mux_packet_size);
    if (job->mux_rate) SetMuxOption(oc, "muxrate", job->mux_rate);
    SetMuxOption(oc, "preload", static_cast<int64_t>(job->mux_preload * 1000000.0));
    oc->max_delay = static_cast<int>(job->mux_max_delay * 1000000.0);
    SetMuxOption(oc, "loop", job->loop_output);
    // A WAV file turns into RF64 when its data passes 4 GiB; a smaller one
    // stays plain RIFF, with the room for the RF64 header kept in a JUNK chunk.
    SetMuxOption(oc, "rf64", "auto");

    // Start seek, only for a start offset: seeking fails on some sources
    // (an FLV without an index) and can leave the reader anywhere. Without an
    // offset, or when the seek fails, the source is read from its data start.
    SourceFile* src = job->input_files[0];
    if (job->input_file_count >= 1 && src && src->ic) {
        const int64_t source_start = src->ic->start_time == AV_NOPTS_VALUE ? 0 : src->ic->start_time;
        job->start_time = job->start_offset;
        int64_t target = source_start;
        if (job->start_offset > 0 && SourceSeek(src, -1, job->start_offset + source_start, AVSEEK_FLAG_BACKWARD) >= 0) {
            job->start_time = 0;
            target = job->start_offset + source_start;
        } else if ((job->start_offset > 0 || src->read_by_run) && !SourceRewind(src, source_start)) {
            if (!ReopenJobSource(job)) {
                job->result_code = kResultSourceReopen;
                RemovePartialOutputs(job);
                return;
            }
        }
        job->input_ts_offsets[0] = job->input_ts_offset - (job->copy_ts ? 0 : target);
    }
}
