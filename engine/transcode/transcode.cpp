#include "engine/transcode/transcode.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <utility>

#include "engine/output/output_setup.h"
#include "engine/shared/codec_log.h"
#include "engine/shared/resample_limits.h"
#include "engine/source/source.h"
#include "engine/source/source_open.h"
#include "engine/transcode/transcode_internal.h"

extern "C" {
#include <libavutil/avstring.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libavutil/time.h>
}

namespace {

constexpr char kDefaultPassLogPrefix[] = "ffmpeg2pass";
constexpr char kPassLogFormat[] = "%s-%d.log";
constexpr size_t kPassLogNameSize = 1024;
constexpr int kDvAudioPreload = 100000;  // microseconds: three NTSC frames

// The encoder output buffer only grows: at least 4 bytes per pixel.
void GrowBitBuffer(ConvertJob* job, int width, int height)
{
    const int64_t wanted = 4LL * width * height;
    if (wanted > job->bit_buffer_size) job->bit_buffer_size = static_cast<int>(std::min<int64_t>(wanted, INT32_MAX));
}

bool IsVideo(const AVStream* st) { return st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO; }

// Step 1: the tables of sources and source streams, with a fresh decoder
// context for every stream.
bool BuildInputTables(TranscodeRun* run)
{
    ConvertJob* job = run->job;
    int count = 0;
    for (int i = 0; i < job->input_file_count && i < kMaxFiles; ++i) {
        SourceFile* src = job->input_files[i];
        InputFile file{};
        file.first_stream = count;
        file.stream_count = src && src->ic ? static_cast<int>(src->ic->nb_streams) : 0;
        // Formats that let timestamps restart (MPEG-TS, MPEG-PS) restart
        // the clock at a step back too; every format at a leap.
        std::vector<bool> timed, pictures;
        for (int s = 0; s < file.stream_count; ++s) {
            const AVMediaType type = src->ic->streams[s]->codecpar->codec_type;
            timed.push_back(type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO);
            pictures.push_back(type == AVMEDIA_TYPE_VIDEO);
        }
        const bool discont = file.stream_count > 0 && src->ic->iformat && (src->ic->iformat->flags & AVFMT_TS_DISCONT);
        file.clock = NewSourceClock(discont, timed, pictures);
        file.stamps = StampFilter(timed);
        count += file.stream_count;
        run->files.push_back(std::move(file));
    }
    run->ists.resize(static_cast<size_t>(count));
    for (size_t f = 0; f < run->files.size(); ++f) {
        SourceFile* src = job->input_files[f];
        for (int s = 0; s < run->files[f].stream_count; ++s) {
            InputStream& ist = run->ists[static_cast<size_t>(run->files[f].first_stream + s)];
            ist.file_index = static_cast<int>(f);
            ist.stream_index = s;
            ist.stream = src->ic->streams[s];
            ist.unclaimed = 1;
            ist.to_work_in_format = -1;
            const AVCodec* decoder = avcodec_find_decoder(ist.stream->codecpar->codec_id);
            ist.dec = avcodec_alloc_context3(decoder);
            if (!ist.dec || avcodec_parameters_to_context(ist.dec, ist.stream->codecpar) < 0) return false;
            ist.dec->pkt_timebase = ist.stream->time_base;
            ist.dec->thread_count = job->thread_count;
            ist.dec->workaround_bugs = job->workaround_bugs;
            if (job->rate_emu) {
                ist.read_start = av_gettime();
                ist.frames_read = 0;
            }
        }
    }
    return true;
}

// Steps 4 and 5 need the output streams with the settings the output set-up
// made for them.
bool BuildOutputTable(TranscodeRun* run)
{
    ConvertJob* job = run->job;
    for (int f = 0; f < job->output_file_count; ++f) {
        AVFormatContext* oc = job->output_files[f];
        OutputSettings* settings = GetOutputSettings(oc);
        for (unsigned s = 0; s < oc->nb_streams; ++s) {
            OutputStream ost{};
            ost.file_index = f;
            ost.stream_index = static_cast<int>(s);
            ost.stream = oc->streams[s];
            ost.source_index = -1;
            ost.last_mux_dts = AV_NOPTS_VALUE;
            ost.mux_end = 0;
            if (settings && s < settings->streams.size()) {
                OutputStreamSettings& slot = settings->streams[s];
                ost.enc = slot.enc;
                ost.enc_options = slot.enc_options;
                ost.stream_copy = slot.stream_copy;
                ost.quality = slot.quality;
                slot.enc = nullptr;
                slot.enc_options = nullptr;
            }
            if (!ost.enc) {
                ost.enc = avcodec_alloc_context3(nullptr);
                if (!ost.enc) return false;
                ost.enc->codec_type = ost.stream->codecpar->codec_type;
            }
            run->osts.push_back(ost);
        }
    }
    return true;
}

int FindChosenStream(TranscodeRun* run, int choice)
{
    if (choice <= 0 || run->files.empty()) return -1;
    const InputFile& f = run->files[0];
    for (int i = 0; i < f.stream_count; ++i)
        if (run->ists[static_cast<size_t>(f.first_stream + i)].stream_index + 1 == choice) return f.first_stream + i;
    return -1;
}

// Step 5: joins each output stream to a source stream.
int MatchStreams(TranscodeRun* run, int chosen_video, int chosen_audio)
{
    ConvertJob* job = run->job;
    for (size_t o = 0; o < run->osts.size(); ++o) {
        OutputStream& ost = run->osts[o];
        const AVMediaType type = ost.enc->codec_type;
        int found = -1;
        if (type == AVMEDIA_TYPE_AUDIO && chosen_audio >= 0 && run->ists[static_cast<size_t>(chosen_audio)].unclaimed)
            found = chosen_audio;
        else if (type == AVMEDIA_TYPE_VIDEO && chosen_video >= 0 &&
                 run->ists[static_cast<size_t>(chosen_video)].unclaimed)
            found = chosen_video;
        else if (job->stream_map_count > 0) {
            const StreamMap& map = job->stream_maps[o];
            found = run->files[static_cast<size_t>(map.file_index)].first_stream + map.stream_index;
            if (run->ists[static_cast<size_t>(found)].stream->codecpar->codec_type != type)
                return kResultMapTypeMismatch;
        } else {
            int last = -1;
            for (size_t i = 0; i < run->ists.size(); ++i) {
                const InputStream& ist = run->ists[i];
                if (ist.stream->codecpar->codec_type != type) continue;
                if (type == AVMEDIA_TYPE_VIDEO && (ist.stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) continue;
                last = static_cast<int>(i);
                if (ist.unclaimed) {
                    found = last;
                    break;
                }
            }
            if (found < 0) found = last;
            if (found < 0) return kResultNoMatchingInput;
        }
        ost.source_index = found;
        run->ists[static_cast<size_t>(found)].unclaimed = 0;
        ost.sync_input = &run->ists[static_cast<size_t>(found)];
        if (job->stream_map_count > 0) {
            const StreamMap& map = job->stream_maps[o];
            ost.sync_input = &run->ists[static_cast<size_t>(run->files[static_cast<size_t>(map.sync_file_index)].first_stream +
                                                            map.sync_stream_index)];
        }
    }
    return 0;
}

// Stream copy: the output stream takes the source's parameters as they are.
int SetUpStreamCopy(TranscodeRun* run, AVFormatContext* oc, OutputStream& ost, InputStream& ist)
{
    const AVCodecParameters* in = ist.stream->codecpar;
    AVCodecParameters* out = ost.stream->codecpar;
    const unsigned tag = ost.enc->codec_tag;
    if (avcodec_parameters_copy(out, in) < 0) return kResultNoMemory;
    out->codec_tag = tag;
    if (!tag) {
        // Keep the source's tag only where the container accepts it.
        unsigned other = 0;
        const AVCodecTag* const* table = oc->oformat->codec_tag;
        if (!table || av_codec_get_id(table, in->codec_tag) == in->codec_id ||
            !av_codec_get_tag2(table, in->codec_id, &other))
            out->codec_tag = in->codec_tag;
    }
    ost.stream->time_base = ist.stream->time_base;
    ost.stream->sample_aspect_ratio = ist.stream->sample_aspect_ratio;
    ost.enc->codec_id = in->codec_id;
    ost.enc->time_base = ist.stream->time_base;
    if (IsVideo(ist.stream)) {
        // A copied picture keeps how it is to be turned for showing.
        size_t size = 0;
        const uint8_t* matrix = av_stream_get_side_data(ist.stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
        if (matrix) {
            uint8_t* kept = av_stream_new_side_data(ost.stream, AV_PKT_DATA_DISPLAYMATRIX, size);
            if (!kept) return kResultNoMemory;
            std::memcpy(kept, matrix, size);
        }
        const AVRational rate = ist.stream->r_frame_rate.num > 0 ? ist.stream->r_frame_rate : ist.stream->avg_frame_rate;
        if (rate.num > 0 && rate.den > 0) {
            ost.enc->time_base = av_inv_q(rate);
            ost.stream->avg_frame_rate = rate;
        }
        GrowBitBuffer(run->job, in->width, in->height);
    }
    return 0;
}

// The sample format the ffmpeg tool would hand this encoder for the
// decoder's output: the same one where the encoder takes it, else the nearest
// wider one, else the widest.
AVSampleFormat NegotiatedSampleFormat(const AVCodecContext* enc, AVSampleFormat in)
{
    const AVCodec* codec = avcodec_find_encoder(enc->codec_id);
    if (in == AV_SAMPLE_FMT_NONE) in = AV_SAMPLE_FMT_S16;
    if (!codec || !codec->sample_fmts) return in;
    const int in_bytes = av_get_bytes_per_sample(in);
    AVSampleFormat best = AV_SAMPLE_FMT_NONE;
    int best_bytes = 0;
    for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f) {
        if (av_get_packed_sample_fmt(*f) == av_get_packed_sample_fmt(in)) return *f;
        const int bytes = av_get_bytes_per_sample(*f);
        bool better;
        if (bytes >= in_bytes)
            better = best_bytes < in_bytes || bytes < best_bytes;  // nearest of the wide enough
        else
            better = best_bytes < in_bytes && bytes > best_bytes;  // widest of the narrower
        if (better) {
            best = *f;
            best_bytes = bytes;
        }
    }
    return best;
}

// Whether a downmix keeps the full level of the mixed channels, as the
// ffmpeg tool's does into an encoder that takes floating-point samples (it
// scales the mix down only to fit integer samples).
bool FullLevelMix(const AVCodecContext* enc, const AVCodecContext* dec)
{
    const AVSampleFormat out = av_get_packed_sample_fmt(NegotiatedSampleFormat(enc, dec->sample_fmt));
    return out == AV_SAMPLE_FMT_FLT || out == AV_SAMPLE_FMT_DBL;
}

// Decoded sound is carried in floating point as wide as the decoder's
// samples: float holds 16- and 24-bit samples exactly, double the rest.
AVSampleFormat WorkingSampleFormat(AVSampleFormat decoded)
{
    switch (av_get_packed_sample_fmt(decoded)) {
    case AV_SAMPLE_FMT_S32:
    case AV_SAMPLE_FMT_S64:
    case AV_SAMPLE_FMT_DBL: return AV_SAMPLE_FMT_DBL;
    default: return AV_SAMPLE_FMT_FLT;
    }
}

int SetUpAudio(TranscodeRun* run, OutputStream& ost, InputStream& ist)
{
    ConvertJob* job = run->job;
    AVCodecContext* enc = ost.enc;
    AVCodecContext* dec = ist.dec;
    ost.audio_fifo = av_fifo_alloc2(kAudioFifoSize, 1, AV_FIFO_FLAG_AUTO_GROW);
    if (!ost.audio_fifo) return kResultNoMemory;

    // The source's own layout (quad is not 4.0, 5.1 with side channels not
    // 5.1 with back ones); the usual one for its channel count when the
    // decoder does not say which channels it has.
    av_channel_layout_uninit(&ist.layout);
    if (dec->ch_layout.order == AV_CHANNEL_ORDER_NATIVE && av_channel_layout_check(&dec->ch_layout)) {
        if (av_channel_layout_copy(&ist.layout, &dec->ch_layout) < 0) return kResultNoMemory;
    } else {
        av_channel_layout_default(&ist.layout, dec->ch_layout.nb_channels > 0 ? dec->ch_layout.nb_channels : 2);
    }

    const int enc_channels = enc->ch_layout.nb_channels;
    int dec_channels = ist.layout.nb_channels;
    const int dec_rate = dec->sample_rate > 0 ? dec->sample_rate : enc->sample_rate;
    const bool full_level = enc_channels < dec_channels && FullLevelMix(enc, dec);
    if (enc_channels == dec_channels && enc->sample_rate == dec_rate &&
        av_channel_layout_compare(&enc->ch_layout, &ist.layout) == 0) {
        ost.resample_audio = 0;
    } else if (enc_channels != dec_channels && !full_level &&
               (dec->codec_id == AV_CODEC_ID_AC3 || dec->codec_id == AV_CODEC_ID_EAC3 || dec->codec_id == AV_CODEC_ID_DTS)) {
        // These decoders downmix themselves when asked.
        av_channel_layout_uninit(&ist.layout);
        av_channel_layout_default(&ist.layout, enc_channels);
        char name[64];
        if (av_channel_layout_describe(&ist.layout, name, sizeof(name)) >= 0)
            av_dict_set(&ist.dec_options, "downmix", name, 0);
        dec_channels = enc_channels;
        ost.resample_audio = enc->sample_rate != dec_rate;
    } else {
        ost.resample_audio = 1;
    }
    if (job->audio_sync_method > 1) ost.resample_audio = 1;
    ist.channels = dec_channels;
    ist.sample_rate = dec_rate;
    ist.sample_fmt = WorkingSampleFormat(dec->sample_fmt);
    ist.sample_bytes = av_get_bytes_per_sample(ist.sample_fmt);
    ost.audio_fmt = ist.sample_fmt;
    ost.audio_sample_bytes = ist.sample_bytes;

    if (ost.resample_audio) {
        if (!ResamplerTakes(dec_rate, enc->sample_rate)) return kResultCannotResample;
        // Mixed by the library's matrix for the source's layout into the
        // encoder's own layout, not just its channel count.
        const int ret = swr_alloc_set_opts2(&ost.audio_resampler, &enc->ch_layout, ist.sample_fmt, enc->sample_rate,
                                            &ist.layout, ist.sample_fmt, dec_rate, 0, nullptr);
        if (ret < 0) return kResultCannotResample;
        // A mix for an encoder of integer samples is scaled down so that it
        // cannot clip, as the ffmpeg tool's is; one for floating point keeps
        // the full level of the mixed channels, peaks above full scale too.
        if (!full_level) av_opt_set_double(ost.audio_resampler, "rematrix_maxval", 1.0, 0);
        if (swr_init(ost.audio_resampler) < 0) return kResultCannotResample;
    }
    return 0;
}

bool ValidBands(int a, int b, int size, int align)
{
    if (a < 0 || b < 0 || a + b >= size) return false;
    return (a % align) == 0 && (b % align) == 0;
}

// Crop bands where the chroma is halved: like the ffmpeg tool's crop, the
// kept picture starts at an even row or column and keeps an even size, so an
// odd band is rounded rather than refused. False for bands that do not fit.
bool AlignCropBands(int* first, int* second, int size, int align)
{
    if (*first < 0 || *second < 0 || *first + *second >= size) return false;
    const int kept = (size - *first - *second) & ~(align - 1);
    *first &= ~(align - 1);
    *second = size - *first - kept;
    return kept > 0;
}

int SetUpVideo(TranscodeRun* run, OutputStream& ost, InputStream& ist)
{
    ConvertJob* job = run->job;
    AVCodecContext* enc = ost.enc;
    AVCodecContext* dec = ist.dec;
    // Pictures are turned upright first: every size below is the turned one.
    ist.rotation = SourceRotation(ist.stream);
    const bool quarter = ist.rotation % 180 == 90;
    ist.width = quarter ? dec->height : dec->width;
    ist.height = quarter ? dec->width : dec->height;
    ist.pix_fmt = dec->pix_fmt;
    if (enc->width <= 0 || enc->height <= 0 || ist.width <= 0 || ist.height <= 0) return kResultEncoderOpen;

    // Bands are checked before any picture is touched: no negative band, none
    // that eats the picture, and even pad bands (the pad fill halves them for
    // the chroma).
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(dec->pix_fmt);
    const int crop_align_w = desc ? 1 << desc->log2_chroma_w : 2;
    const int crop_align_h = desc ? 1 << desc->log2_chroma_h : 2;
    ost.crop_top = job->crop_top;
    ost.crop_bottom = job->crop_bottom;
    ost.crop_left = job->crop_left;
    ost.crop_right = job->crop_right;
    if (!AlignCropBands(&ost.crop_left, &ost.crop_right, ist.width, crop_align_w) ||
        !AlignCropBands(&ost.crop_top, &ost.crop_bottom, ist.height, crop_align_h) ||
        !ValidBands(job->pad_left, job->pad_right, enc->width, 2) ||
        !ValidBands(job->pad_top, job->pad_bottom, enc->height, 2))
        return kResultBadBands;

    const int cropped_width = ist.width - ost.crop_left - ost.crop_right;
    const int cropped_height = ist.height - ost.crop_top - ost.crop_bottom;
    const bool no_bands = cropped_width == ist.width && cropped_height == ist.height && !job->pad_top &&
                          !job->pad_bottom && !job->pad_left && !job->pad_right;
    bool needs_temp = false;
    if (enc->width == ist.width && enc->height == ist.height && no_bands) {
        // no picture processing
    } else if (enc->width == cropped_width && enc->height == cropped_height) {
        ost.crop_video = 1;
    } else if (enc->width == ist.width + job->pad_left + job->pad_right &&
               enc->height == ist.height + job->pad_top + job->pad_bottom) {
        ost.pad_video = 1;
        needs_temp = true;
    } else {
        ost.resample_video = 1;
        needs_temp = true;
    }
    if (ost.pad_video || ost.resample_video) {
        ost.pad_top = job->pad_top;
        ost.pad_bottom = job->pad_bottom;
        ost.pad_left = job->pad_left;
        ost.pad_right = job->pad_right;
    }
    if (needs_temp) {
        ost.temp_picture = av_frame_alloc();
        if (!ost.temp_picture) return kResultNoMemory;
        ost.temp_picture->format = AV_PIX_FMT_YUV420P;
        ost.temp_picture->width = enc->width;
        ost.temp_picture->height = enc->height;
        if (const int ret = av_frame_get_buffer(ost.temp_picture, 0); ret < 0) {
            NoteRunFailure(job, LibraryReason("a picture of " + std::to_string(enc->width) + "x" +
                                                  std::to_string(enc->height) + " for the encoder",
                                              ret, true));
            return RefusedOrNoMemory(ret, kResultEncoderOpen);
        }
    }
    GrowBitBuffer(job, enc->width, enc->height);
    return 0;
}

// A statistics file that cannot be opened, with the system's reason.
int PassLogNotOpened(TranscodeRun* run, const char* name)
{
    NoteRunFailure(run->job, std::string(name) + ": " + std::strerror(errno));
    return kResultPassLogName;
}

// Two-pass statistics files: pass 1 writes ours, pass 2 reads it whole.
// libx264 keeps its own statistics and takes their path as an option.
int SetUpPassLog(TranscodeRun* run, OutputStream& ost, int index)
{
    AVCodecContext* enc = ost.enc;
    if (!(enc->flags & (AV_CODEC_FLAG_PASS1 | AV_CODEC_FLAG_PASS2))) return 0;
    const char* prefix = run->job->pass_log_prefix ? run->job->pass_log_prefix : kDefaultPassLogPrefix;
    char name[kPassLogNameSize];
    if (std::snprintf(name, sizeof(name), kPassLogFormat, prefix, index) >= static_cast<int>(sizeof(name)))
        return kResultPassLogName;

    const AVCodec* codec = avcodec_find_encoder(enc->codec_id);
    const bool own_stats = codec && codec->priv_class &&
                           av_opt_find(const_cast<AVClass**>(&codec->priv_class), "stats", nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ);
    if (own_stats) {
        if (enc->flags & AV_CODEC_FLAG_PASS2) {
            FILE* f = std::fopen(name, "r");
            if (!f) return PassLogNotOpened(run, name);
            std::fclose(f);
        }
        av_dict_set(&ost.enc_options, "stats", name, 0);
        return 0;
    }

    if (enc->flags & AV_CODEC_FLAG_PASS1) {
        ost.pass_log_file = std::fopen(name, "w");
        if (!ost.pass_log_file) return PassLogNotOpened(run, name);
        ost.pass_log_name = name;
        return 0;
    }
    FILE* f = std::fopen(name, "r");
    if (!f) return PassLogNotOpened(run, name);
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    std::rewind(f);
    if (size < 0) {
        std::fclose(f);
        return kResultPassLogName;
    }
    char* text = static_cast<char*>(av_malloc(static_cast<size_t>(size) + 1));
    if (!text) {
        std::fclose(f);
        return kResultPassLogBuffer;
    }
    // Exactly the bytes that were read, whatever the size said.
    const size_t got = std::fread(text, 1, static_cast<size_t>(size), f);
    std::fclose(f);
    text[got] = '\0';
    ost.stats_in = text;
    enc->stats_in = text;
    return 0;
}

int OpenEncoder(TranscodeRun* run, OutputStream& ost)
{
    AVCodecContext* enc = ost.enc;
    const AVCodec* codec = avcodec_find_encoder(enc->codec_id);
    if (!codec) return kResultNoEncoder;
    enc->debug = FF_DEBUG_PICT_INFO;
    if (const int ret = avcodec_open2(enc, codec, &ost.enc_options); ret < 0) {
        NoteRunFailure(run->job, LibraryReason(std::string("the ") + codec->name + " encoder", ret, true));
        return RefusedOrNoMemory(ret, kResultEncoderOpen);
    }
    ost.enc_open = true;
    if (enc->codec_type == AVMEDIA_TYPE_AUDIO) NoteTakenSoundFormat(run->job, enc);
    // Whatever the encoder did not take has no meaning for it: say so.
    const AVDictionaryEntry* e = nullptr;
    while ((e = av_dict_get(ost.enc_options, "", e, AV_DICT_IGNORE_SUFFIX)))
        av_log(enc, AV_LOG_WARNING, "Option %s not used by encoder %s\n", e->key, codec->name);
    if (avcodec_parameters_from_context(ost.stream->codecpar, enc) < 0) return kResultNoMemory;
    ost.stream->time_base = enc->time_base;
    if (enc->codec_type == AVMEDIA_TYPE_VIDEO) {
        ost.stream->avg_frame_rate = av_inv_q(enc->time_base);
        ost.stream->sample_aspect_ratio = enc->sample_aspect_ratio;
    }
    run->job->extra_size += enc->extradata_size;
    return 0;
}

int SetUp(TranscodeRun* run)
{
    ConvertJob* job = run->job;
    // The library's messages from here to the end of the set-up go to the
    // codec log, and its last error line into the reason of a failure.
    InstallCodecLogCapture();
    ForgetCodecLogError();
    run->decoded = av_frame_alloc();
    run->packet = av_packet_alloc();
    if (!run->decoded || !run->packet) return kResultNoMemory;
    if (!BuildInputTables(run)) return kResultNoMemory;

    const int chosen_video = FindChosenStream(run, job->video_stream_choice);
    const int chosen_audio = FindChosenStream(run, job->audio_stream_choice);

    int output_streams = 0;
    for (int f = 0; f < job->output_file_count; ++f) output_streams += static_cast<int>(job->output_files[f]->nb_streams);
    if (job->stream_map_count > 0) {
        if (job->stream_map_count != output_streams) return kResultStreamMapCount;
        for (int i = 0; i < job->stream_map_count; ++i) {
            const StreamMap& m = job->stream_maps[i];
            if (m.file_index < 0 || m.file_index >= static_cast<int>(run->files.size()) || m.stream_index < 0 ||
                m.stream_index >= run->files[static_cast<size_t>(m.file_index)].stream_count)
                return kResultNoInputStream;
            if (m.sync_file_index < 0 || m.sync_file_index >= static_cast<int>(run->files.size()) ||
                m.sync_stream_index < 0 ||
                m.sync_stream_index >= run->files[static_cast<size_t>(m.sync_file_index)].stream_count)
                return kResultNoSyncStream;
        }
    }
    if (!BuildOutputTable(run)) return kResultNoMemory;
    if (int code = MatchStreams(run, chosen_video, chosen_audio)) return code;

    for (size_t o = 0; o < run->osts.size(); ++o) {
        OutputStream& ost = run->osts[o];
        InputStream& ist = run->ists[static_cast<size_t>(ost.source_index)];
        AVFormatContext* oc = job->output_files[ost.file_index];
        if (ost.stream_copy) {
            if (int code = SetUpStreamCopy(run, oc, ost, ist)) return code;
            continue;
        }
        int code = 0;
        switch (ost.enc->codec_type) {
        case AVMEDIA_TYPE_AUDIO: code = SetUpAudio(run, ost, ist); break;
        case AVMEDIA_TYPE_VIDEO: code = SetUpVideo(run, ost, ist); break;
        default: break;
        }
        if (code) return code;
        ost.needs_encoding = 1;
        ist.needs_decoding = 1;
        if (int pass = SetUpPassLog(run, ost, static_cast<int>(o))) return pass;
    }

    if (!job->bit_buffer) {
        job->bit_buffer = static_cast<uint8_t*>(av_malloc(static_cast<size_t>(job->bit_buffer_size)));
        if (!job->bit_buffer) return kResultNoMemory;
    }

    for (OutputStream& ost : run->osts)
        if (ost.needs_encoding)
            if (int code = OpenEncoder(run, ost)) return code;
    for (InputStream& ist : run->ists) {
        if (!ist.needs_decoding) continue;
        const AVCodec* decoder = avcodec_find_decoder(ist.dec->codec_id);
        if (!decoder) return kResultNoDecoder;
        ist.dec->debug = FF_DEBUG_PICT_INFO;
        if (const int ret = avcodec_open2(ist.dec, decoder, &ist.dec_options); ret < 0) {
            NoteRunFailure(job, LibraryReason(std::string("the ") + decoder->name + " decoder", ret, true));
            return kResultDecoderOpen;
        }
        ist.dec_open = true;
    }

    for (InputStream& ist : run->ists) {
        ist.pts = 0;
        ist.next_pts = ist.stream->start_time != AV_NOPTS_VALUE
                           ? av_rescale_q(ist.stream->start_time, ist.stream->time_base, AV_TIME_BASE_Q)
                           : 0;
        if (job->input_ts_offsets[ist.file_index]) ist.next_pts = AV_NOPTS_VALUE;
        ist.at_start = 1;
    }

    for (int i = 0; i < job->meta_data_map_count; ++i) {
        const MetaDataMap& m = job->meta_data_maps[i];
        if (m.out_file < 0 || m.out_file >= job->output_file_count) return kResultBadMetaOutput;
        if (m.in_file < 0 || m.in_file >= job->input_file_count || !job->input_files[m.in_file])
            return kResultBadMetaInput;
        av_dict_copy(&job->output_files[m.out_file]->metadata, job->input_files[m.in_file]->ic->metadata, 0);
    }

    for (int f = 0; f < job->output_file_count; ++f) {
        AVFormatContext* oc = job->output_files[f];
        // A DV frame carries its picture's sound: the muxer needs the sound
        // of a picture before the next picture comes, so sound goes ahead.
        if (std::strcmp(oc->oformat->name, "dv") == 0) oc->audio_preload = kDvAudioPreload;
        if (const int ret = avformat_write_header(oc, nullptr); ret < 0) {
            NoteRunFailure(job, LibraryReason(job->output_filename, ret, true));
            return kResultWriteHeader;
        }
        for (OutputStream& ost : run->osts)
            if (ost.file_index == f) ost.header_written = true;
    }
    // Lines after the set-up are not captured: an error line kept from it
    // (one the set-up went on after) must not become a later failure's reason.
    RestoreSavedLogCallback();
    ForgetCodecLogError();
    return 0;
}

// Output time of a stream in seconds, as the source choice compares it.
// Copied pictures count by their timestamps: a variable-rate source has no
// fixed time per picture.
double OutputTime(const OutputStream& ost)
{
    if (ost.enc->codec_type == AVMEDIA_TYPE_VIDEO && !ost.stream_copy)
        return static_cast<double>(ost.sync_pts) * av_q2d(ost.enc->time_base);
    return static_cast<double>(ost.mux_end) * av_q2d(ost.stream->time_base);
}

int FrameLimit(const ConvertJob* job, AVMediaType type)
{
    switch (type) {
    case AVMEDIA_TYPE_VIDEO: return job->max_frames[0];
    case AVMEDIA_TYPE_AUDIO: return job->max_frames[1];
    case AVMEDIA_TYPE_DATA: return job->max_frames[2];
    case AVMEDIA_TYPE_SUBTITLE: return job->max_frames[3];
    default: return kNoFrameLimit;
    }
}

// Moves a packet onto its stream's clock (engine/transcode/timeline.h has the
// rule), before it is decoded or copied, so that decoders, sync and muxers
// see one clock running on across the restarts of a source's timestamps.
// Every packet of the source moves its clock, whichever streams the job
// takes; with the job's copy_ts the timestamps stay as they are.
int64_t ToMicroseconds(int64_t ts, AVRational tb)
{
    if (ts == AV_NOPTS_VALUE) return AV_NOPTS_VALUE;
    return av_rescale_q_rnd(ts, tb, AV_TIME_BASE_Q, static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
}

// A packet's times in microseconds, with how long it lasts: where the next
// one of its stream should start is this one's end.
ReadStamp StampOf(const InputStream* ist, const AVPacket* pkt)
{
    const AVRational tb = ist->stream->time_base;
    const AVCodecParameters* par = ist->stream->codecpar;
    ReadStamp stamp{pkt->stream_index, ToMicroseconds(pkt->dts, tb), ToMicroseconds(pkt->pts, tb), 0, pkt->pos};
    if (pkt->duration > 0) stamp.duration = av_rescale_q(pkt->duration, tb, AV_TIME_BASE_Q);
    if (!stamp.duration && par->codec_type == AVMEDIA_TYPE_AUDIO && par->frame_size > 0 && par->sample_rate > 0)
        stamp.duration = av_rescale(par->frame_size, AV_TIME_BASE, par->sample_rate);
    if (!stamp.duration && par->codec_type == AVMEDIA_TYPE_VIDEO && ist->stream->avg_frame_rate.num > 0 &&
        ist->stream->avg_frame_rate.den > 0)
        stamp.duration = av_rescale_q(1, av_inv_q(ist->stream->avg_frame_rate), AV_TIME_BASE_Q);
    return stamp;
}

// Adds us microseconds to a timestamp in tb, held at the range's ends.
int64_t Shifted(int64_t ts, int64_t us, AVRational tb)
{
    if (ts == AV_NOPTS_VALUE || us == 0) return ts;
    return SaturatingAdd(ts, av_rescale_q_rnd(us, AV_TIME_BASE_Q, tb,
                                              static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX)));
}

// The packet's times as the clock takes them: no length without a decoding
// time.
ReadStamp ClockStampOf(const InputStream* ist, const AVPacket* pkt)
{
    ReadStamp stamp = StampOf(ist, pkt);
    if (stamp.dts == AV_NOPTS_VALUE) stamp.duration = 0;
    return stamp;
}

void MoveOnClock(TranscodeRun* run, InputFile* file, InputStream* ist, AVPacket* pkt, const ClockPlace& place)
{
    const AVRational tb = ist->stream->time_base;
    // A hostile timestamp may put the offset near the end of the range: the
    // packet then stays at the end, never wraps round.
    pkt->dts = Shifted(pkt->dts, place.offset, tb);
    pkt->pts = Shifted(pkt->pts, place.offset, tb);
    if (place.restart) {
        for (int s = 0; s < file->stream_count; ++s) run->ists[static_cast<size_t>(file->first_stream + s)].at_start = 1;
    }
}

// Hands one packet on, placed on its stream's clock, to its decoder or copy.
void DeliverPlaced(TranscodeRun* run, InputFile* file, AVPacket* pkt, const ClockPlace* place)
{
    InputStream& ist = run->ists[static_cast<size_t>(file->first_stream + pkt->stream_index)];
    if (place) MoveOnClock(run, file, &ist, pkt, *place);
    if (!ist.unclaimed) ProcessPacket(run, &ist, pkt);
    av_packet_unref(pkt);
    ReportProgress(run, false);
}

// Hands one packet as read on: onto its stream's clock, then to its decoder
// or copy.
void Deliver(TranscodeRun* run, InputFile* file, AVPacket* pkt)
{
    if (run->job->copy_ts) {
        DeliverPlaced(run, file, pkt, nullptr);
        return;
    }
    const InputStream& ist = run->ists[static_cast<size_t>(file->first_stream + pkt->stream_index)];
    const ReadStamp stamp = ClockStampOf(&ist, pkt);
    const ClockPlace place = PlacePacket(&file->clock, stamp.index, stamp.dts, stamp.duration, stamp.pts, stamp.pos);
    DeliverPlaced(run, file, pkt, &place);
}

// Hands on the held packets of file whose fate released tells, oldest
// first, a bad timestamp moved back onto its stream's clock. They are placed
// on the clock together before any is decoded: one of them may tell where
// the piece the earlier ones begin goes.
void DeliverReleased(TranscodeRun* run, InputFile* file, const std::vector<Retime>& released)
{
    std::vector<AVPacket*> batch;
    std::vector<ReadStamp> stamps;
    for (const Retime& retime : released) {
        if (file->held.empty()) break;
        AVPacket* held = file->held.front();
        file->held.pop_front();
        const InputStream& ist = run->ists[static_cast<size_t>(file->first_stream + held->stream_index)];
        const AVRational tb = ist.stream->time_base;
        held->dts = Shifted(held->dts, retime.dts, tb);
        held->pts = retime.no_pts ? AV_NOPTS_VALUE : Shifted(held->pts, retime.pts, tb);
        batch.push_back(held);
        stamps.push_back(ClockStampOf(&ist, held));
    }
    const std::vector<ClockPlace> places = PlacePackets(&file->clock, stamps);
    for (size_t i = 0; i < batch.size(); ++i) {
        if (!run->failed) DeliverPlaced(run, file, batch[i], &places[i]);
        av_packet_free(&batch[i]);
    }
}

// Takes a packet as read through the source's filter of bad timestamps
// (engine/transcode/timeline.h) and hands on what it lets go.
void TakePacket(TranscodeRun* run, InputFile* file, AVPacket* pkt)
{
    if (run->job->copy_ts) {
        Deliver(run, file, pkt);
        return;
    }
    const InputStream& ist = run->ists[static_cast<size_t>(file->first_stream + pkt->stream_index)];
    std::vector<Retime> released;
    file->stamps.Take(StampOf(&ist, pkt), &released);
    if (file->held.empty() && released.size() == 1) {
        // The common case: nothing is held and this one goes on as read
        // (but for a bad presentation time).
        if (released.front().no_pts) pkt->pts = AV_NOPTS_VALUE;
        Deliver(run, file, pkt);
        return;
    }
    AVPacket* held = av_packet_alloc();
    if (!held) {
        av_packet_unref(pkt);
        SetRunFailure(run, kResultNoMemory);
        return;
    }
    av_packet_move_ref(held, pkt);
    file->held.push_back(held);
    DeliverReleased(run, file, released);
}

void PacketLoop(TranscodeRun* run)
{
    ConvertJob* job = run->job;
    ConversionControl* control = run->control;
    AVPacket* pkt = av_packet_alloc();
    if (!pkt) {
        SetRunFailure(run, kResultNoMemory);
        return;
    }
    while (!run->failed) {
        if (control) {
            while (control->PauseRequested() && !control->StopRequested())
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (control->StopRequested()) {
                // Not a failure of the run: the end of the run still drains
                // the decoders and encoders and writes the trailers.
                if (job->result_code == 0) job->result_code = kResultCancelled;
                break;
            }
        }

        int file_index = -1;
        double ipts_min = 1e100, opts_min = 1e100;
        bool limit_reached = false;
        for (const OutputStream& ost : run->osts) {
            if (ost.finished) continue;  // at the duration limit: reads nothing more for it
            const InputStream& ist = run->ists[static_cast<size_t>(ost.source_index)];
            const double opts = OutputTime(ost);
            const double ipts = static_cast<double>(ist.pts);
            if (!run->files[static_cast<size_t>(ist.file_index)].at_end) {
                if (ipts < ipts_min) {
                    ipts_min = ipts;
                    if (job->input_sync) file_index = ist.file_index;
                }
                if (opts < opts_min) {
                    opts_min = opts;
                    if (!job->input_sync) file_index = ist.file_index;
                }
            }
            if (ost.frame_number >= FrameLimit(job, ost.enc->codec_type)) {
                limit_reached = true;
                break;
            }
        }
        if (limit_reached || file_index < 0) break;
        if (job->recording_time > 0 && static_cast<double>(job->recording_time) * 0.000001 <= opts_min) break;
        if (SizeLimitReached(run)) break;

        InputFile& file = run->files[static_cast<size_t>(file_index)];
        SourceFile* src = job->input_files[file_index];
        if (SourceReadPacket(src, pkt) < 0) {
            // A file cut short (a dropped stick or share, a truncate) ends
            // early, as an end, an error or a corrupt packet by its format:
            // that end is not the film's.
            if (std::string reason; !SourceReadWhole(src, &reason)) {
                SetRunFailure(run, kResultSourceChanged, reason);
                break;
            }
            file.at_end = 1;
            std::vector<Retime> released;
            file.stamps.Flush(&released);
            DeliverReleased(run, &file, released);
            if (job->shortest) break;
            continue;
        }
        src->read_by_run = true;  // a later run with no start offset goes back to the start
        if (pkt->stream_index >= file.stream_count) {
            av_packet_unref(pkt);
            ReportProgress(run, false);
            continue;
        }
        TakePacket(run, &file, pkt);
    }
    av_packet_free(&pkt);
}

// Whatever ended the run (a source's end, a duration, size or frame limit,
// Stop), the output is of the sources only when each file read is still as
// it was opened: one written to meanwhile gave the run another film halfway.
void SourcesReadWhole(TranscodeRun* run)
{
    ConvertJob* job = run->job;
    if (job->result_code != 0 && job->result_code != kResultCancelled) return;
    for (int i = 0; i < job->input_file_count; ++i) {
        if (std::string reason; !SourceReadWhole(job->input_files[i], &reason)) {
            SetRunFailure(run, kResultSourceChanged, reason);
            return;
        }
    }
}

void Release(TranscodeRun* run)
{
    ConvertJob* job = run->job;
    av_freep(&job->bit_buffer);
    for (InputStream& ist : run->ists) {
        avcodec_free_context(&ist.dec);
        av_dict_free(&ist.dec_options);
        swr_free(&ist.to_work);
        av_channel_layout_uninit(&ist.to_work_in_layout);
        av_channel_layout_uninit(&ist.layout);
        av_freep(&ist.samples);
    }
    for (OutputStream& ost : run->osts) {
        if (ost.pass_log_file) std::fclose(ost.pass_log_file);
        if (ost.enc) ost.enc->stats_in = nullptr;
        av_freep(&ost.stats_in);
        if (ost.audio_fifo) av_fifo_freep2(&ost.audio_fifo);
        av_frame_free(&ost.temp_picture);
        av_frame_free(&ost.enc_picture);
        av_frame_free(&ost.send_frame);
        av_frame_free(&ost.last_picture);
        av_frame_free(&ost.temp_spare);
        av_frame_free(&ost.enc_spare);
        sws_freeContext(ost.scaler);
        sws_freeContext(ost.converter);
        sws_freeContext(ost.turner);
        swr_free(&ost.audio_resampler);
        swr_free(&ost.to_enc_format);
        avcodec_free_context(&ost.enc);
        av_dict_free(&ost.enc_options);
    }
    for (InputFile& file : run->files)
        for (AVPacket*& held : file.held) av_packet_free(&held);
    run->ists.clear();
    run->osts.clear();
    run->files.clear();
    av_frame_free(&run->decoded);
    av_packet_free(&run->packet);
    av_freep(&run->audio_buf);
    av_freep(&run->pad_buf);
    for (int f = 0; f < job->output_file_count; ++f) ReleaseOutputSettings(job->output_files[f]);
}

}  // namespace

void SetRunFailure(TranscodeRun* run, int code)
{
    if (run->job->result_code == 0 || run->job->result_code == kResultCancelled) run->job->result_code = code;
    run->failed = true;
}

void SetRunFailure(TranscodeRun* run, int code, const std::string& reason)
{
    if (run->job->result_code == 0 || run->job->result_code == kResultCancelled) NoteRunFailure(run->job, reason);
    SetRunFailure(run, code);
}

std::string LibraryReason(const std::string& what, int error, bool library_line)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof(text));
    std::string line;
    if (library_line) {
        line = LastCodecLogError();
        ForgetCodecLogError();
    }
    return what + ": " + (line.empty() ? std::string(text) : line + " (" + text + ")");
}

int RefusedOrNoMemory(int error, int refused_code)
{
    return error == AVERROR(ENOMEM) ? kResultNoMemory : refused_code;
}

namespace {

const char* EncoderName(const AVCodecContext* enc)
{
    return enc->codec ? enc->codec->name : avcodec_get_name(enc->codec_id);
}

}  // namespace

std::string EncoderFailure(const AVCodecContext* enc, int error)
{
    return LibraryReason(std::string("the ") + EncoderName(enc) + " encoder", error, true);
}

std::string WriteFailureReason(const ConvertJob* job, const AVFormatContext* oc, int error)
{
    // The byte stream's own error is the system's word (a full disk); a
    // muxer's refusal has its words in the library's log.
    if (oc->pb && oc->pb->error < 0) return LibraryReason(job->output_filename, oc->pb->error, false);
    return LibraryReason(job->output_filename, error, true);
}

namespace {

// The end of the first pass: its statistics are whole only when every byte
// reached the file and the file closed cleanly. A failure fails the pass and
// removes the log, which the second pass would otherwise meet cut short.
void ClosePassLogs(TranscodeRun* run)
{
    for (OutputStream& ost : run->osts) {
        FILE* log = std::exchange(ost.pass_log_file, nullptr);
        if (!log) continue;
        errno = 0;
        bool ok = std::fflush(log) == 0 && !std::ferror(log);
        int error = errno;
        if (std::fclose(log) != 0 && ok) {
            ok = false;
            error = errno;
        }
        if (ok) continue;
        SetRunFailure(run, kResultPassLogWrite, ost.pass_log_name + ": " + std::strerror(error ? error : EIO));
        // A log cut short would pass for the statistics of the whole film.
        unlink(ost.pass_log_name.c_str());
    }
}

}  // namespace

void SetPictureFormatFailure(TranscodeRun* run, const AVCodecContext* enc, AVPixelFormat from)
{
    const char* to = av_get_pix_fmt_name(enc->pix_fmt);
    const char* source = av_get_pix_fmt_name(from);
    std::string reason = std::string("the ") + EncoderName(enc) + " encoder: ";
    if (!sws_isSupportedOutput(enc->pix_fmt))
        reason += std::string(to ? to : "?") + " is not supported as output pixel format";
    else
        reason += std::string("cannot convert ") + (source ? source : "?") + " pictures into " + (to ? to : "?");
    SetRunFailure(run, kResultScalerFailed, reason);
}

bool StopRequested(const TranscodeRun* run)
{
    return run->control && run->control->StopRequested();
}

bool SizeLimitReached(const TranscodeRun* run)
{
    const ConvertJob* job = run->job;
    if (!job->limit_filesize || job->output_file_count < 1) return false;
    const AVFormatContext* first = job->output_files[0];
    return first->pb && static_cast<int64_t>(job->limit_filesize) * 1024 < avio_tell(first->pb);
}

void Transcode(ConvertJob* job, ConversionControl* control)
{
    TranscodeRun run{};
    run.job = job;
    run.control = control;

    if (job->output_file_count < 1 || job->input_file_count < 1 || !job->input_files[0]) {
        SetRunFailure(&run, kResultNoMatchingInput);
        Release(&run);
        RemovePartialOutputs(job);
        return;
    }

    int code = 0;
    try {
        code = SetUp(&run);
    } catch (const std::bad_alloc&) {
        code = kResultNoMemory;
    }
    if (code) {
        SetRunFailure(&run, code);
        Release(&run);
        RemovePartialOutputs(job);
        return;
    }

    PacketLoop(&run);
    const bool write_failed = job->result_code != 0 && job->result_code != kResultCancelled;

    // End of the run: drain decoders and encoders (also after a stop, so the
    // file is complete up to where it got), then the trailers.
    if (!write_failed) {
        for (InputStream& ist : run.ists)
            if (ist.needs_decoding) ProcessPacket(&run, &ist, nullptr);
    }
    ClosePassLogs(&run);
    for (int f = 0; f < job->output_file_count; ++f) {
        AVFormatContext* oc = job->output_files[f];
        const int64_t size_limit = HeaderSizeLimit(oc);
        const int ret = av_write_trailer(oc);
        if (oc->pb) avio_flush(oc->pb);
        if (ret < 0 || (oc->pb && oc->pb->error < 0))
            SetRunFailure(&run, kResultWriteFailed, WriteFailureReason(job, oc, ret));
        if (!CheckFinishedSize(job, oc, size_limit)) SetRunFailure(&run, kResultTooLargeForFormat);
    }
    ReportProgress(&run, true);
    SourcesReadWhole(&run);

    // A run that wrote nothing at all made no output, whatever else went well;
    // nor did one whose video output holds no picture.
    int64_t packets = 0;
    bool empty_video = false;
    for (const OutputStream& ost : run.osts) {
        packets += ost.packets_written;
        if (ost.enc->codec_type == AVMEDIA_TYPE_VIDEO && ost.packets_written == 0) empty_video = true;
    }
    if ((packets == 0 || empty_video) && job->result_code == 0) SetRunFailure(&run, kResultNothingWritten);
    Release(&run);
    // A failed run leaves no partial file behind; a stopped one keeps what it made.
    if (job->result_code != 0 && job->result_code != kResultCancelled)
        RemovePartialOutputs(job);
    else
        PutOutputsInPlace(job);
}
