// Packet processing of a run: decoding (or copying) one source packet and
// routing the result to the output streams; the muxer write with monotonic
// timestamps; our own deinterlacer. Conversion thread.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "engine/output/output_setup.h"
#include "engine/shared/resample_limits.h"
#include "engine/source/source.h"
#include "engine/transcode/transcode_internal.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libavutil/time.h>
}

namespace {

constexpr int kMinSampleBuffer = 131072;  // bytes

// Grows *buf to at least need bytes (contents are not kept).
bool EnsureBuffer(uint8_t** buf, int* size, int64_t need)
{
    if (need <= *size) return true;
    if (need > INT32_MAX / 2) return false;
    const int grown = static_cast<int>(std::max<int64_t>(need, kMinSampleBuffer));
    av_freep(buf);
    *buf = static_cast<uint8_t*>(av_malloc(static_cast<size_t>(grown)));
    *size = *buf ? grown : 0;
    return *buf != nullptr;
}

// A vertical (1 2 1)/4 blend: both fields meet in every row, so combing
// disappears at the price of some vertical detail.
void DeinterlacePlane(uint8_t* dst, int dst_linesize, const uint8_t* src, int src_linesize, int width, int height)
{
    for (int y = 0; y < height; ++y) {
        const uint8_t* above = src + static_cast<ptrdiff_t>(std::max(y - 1, 0)) * src_linesize;
        const uint8_t* row = src + static_cast<ptrdiff_t>(y) * src_linesize;
        const uint8_t* below = src + static_cast<ptrdiff_t>(std::min(y + 1, height - 1)) * src_linesize;
        uint8_t* out = dst + static_cast<ptrdiff_t>(y) * dst_linesize;
        for (int x = 0; x < width; ++x) out[x] = static_cast<uint8_t>((above[x] + 2 * row[x] + below[x] + 2) >> 2);
    }
}

bool StartGateOpen(const TranscodeRun* run, const InputStream* ist)
{
    const ConvertJob* job = run->job;
    // A copy starts where the start seek landed, at the key picture at or
    // before the offset (what is copied cannot start between key pictures).
    if (job->start_time == 0 && !ist->needs_decoding) return true;
    if (job->start_time == 0) {
        // A successful start seek lands on the key picture before the offset.
        // Pictures before the offset fall to the frame-rate sync, but sound
        // would be encoded from there and start early against the pictures.
        if (job->start_offset > 0 && !job->copy_ts) return SaturatingAdd(job->input_ts_offsets[ist->file_index], ist->pts) >= 0;
        return true;
    }
    int64_t start = job->start_time;
    const SourceFile* src = job->input_files[0];
    if (job->input_file_count > 0 && src && src->ic && src->ic->start_time != AV_NOPTS_VALUE) start += src->ic->start_time;
    return ist->pts >= start;
}

// Holds the run to the source's own pace: each picture or block is handed on
// no earlier than its time since the first one.
void RateEmulation(TranscodeRun* run, InputStream* ist)
{
    if (!run->job->rate_emu) return;
    if (ist->frames_read == 0) {
        ist->read_start = av_gettime();
        ist->rate_emu_start = ist->pts;
    }
    const int64_t due = SaturatingSub(ist->pts, ist->rate_emu_start);
    const int64_t elapsed = av_gettime() - ist->read_start;
    if (due > elapsed) std::this_thread::sleep_for(std::chrono::microseconds(std::min<int64_t>(due - elapsed, 1000000)));
    ++ist->frames_read;
}

int64_t FrameDuration(const InputStream* ist)
{
    AVRational rate = ist->stream->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) rate = ist->stream->r_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) rate = ist->dec->framerate;
    if (rate.num <= 0 || rate.den <= 0) return 0;
    return av_rescale(1000000, rate.den, rate.num);
}

void RouteVideo(TranscodeRun* run, InputStream* ist, AVFrame* picture)
{
    ConvertJob* job = run->job;
    const int index = static_cast<int>(ist - run->ists.data());
    for (OutputStream& ost : run->osts) {
        if (ost.source_index != index || run->failed) continue;
        int frame_size = 0;
        EncodeVideoFrame(run, job->output_files[ost.file_index], &frame_size, picture, ist, &ost);
        if (job->do_vstats && frame_size > 0) WriteVideoStats(run, frame_size, &ost);
    }
}

void HandleVideoFrame(TranscodeRun* run, InputStream* ist, AVFrame* frame)
{
    ist->quality = static_cast<float>(frame->quality);
    if (frame->best_effort_timestamp != AV_NOPTS_VALUE)
        ist->pts = av_rescale_q(frame->best_effort_timestamp, ist->stream->time_base, AV_TIME_BASE_Q);
    else if (ist->next_pts != AV_NOPTS_VALUE)
        ist->pts = ist->next_pts;
    ist->next_pts = SaturatingAdd(ist->pts, FrameDuration(ist));

    AVFrame* deinterlaced = PreprocessVideoFrame(run, ist, frame);
    AVFrame* picture = deinterlaced ? deinterlaced : frame;
    RateEmulation(run, ist);
    if (StartGateOpen(run, ist)) RouteVideo(run, ist, picture);
    av_frame_free(&deinterlaced);
}

// Converts a decoded block to interleaved samples of the working format at
// the set-up's layout and rate; returns the byte count (0 when nothing came
// out).
int ConvertDecoded(InputStream* ist, AVFrame* frame)
{
    const bool changed = !ist->to_work || frame->format != ist->to_work_in_format ||
                         frame->sample_rate != ist->to_work_in_rate ||
                         av_channel_layout_compare(&frame->ch_layout, &ist->to_work_in_layout) != 0;
    if (changed) {
        swr_free(&ist->to_work);
        if (!ResamplerTakes(frame->sample_rate, ist->sample_rate)) return 0;
        int ret = swr_alloc_set_opts2(&ist->to_work, &ist->layout, ist->sample_fmt, ist->sample_rate, &frame->ch_layout,
                                      static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
        // Sound that changes its layout mid-way is mixed back to the
        // set-up's scaled so that it cannot clip.
        if (ret >= 0) av_opt_set_double(ist->to_work, "rematrix_maxval", 1.0, 0);
        if (ret < 0 || swr_init(ist->to_work) < 0) {
            swr_free(&ist->to_work);
            return 0;
        }
        ist->to_work_in_format = frame->format;
        ist->to_work_in_rate = frame->sample_rate;
        av_channel_layout_uninit(&ist->to_work_in_layout);
        av_channel_layout_copy(&ist->to_work_in_layout, &frame->ch_layout);
    }
    const int frame_bytes = ist->channels * ist->sample_bytes;
    const int out_max = swr_get_out_samples(ist->to_work, frame->nb_samples);
    if (out_max <= 0) return 0;
    if (!EnsureBuffer(&ist->samples, &ist->samples_size, static_cast<int64_t>(out_max) * frame_bytes)) return 0;
    uint8_t* out[1] = {ist->samples};
    const int got = swr_convert(ist->to_work, out, out_max, const_cast<const uint8_t**>(frame->extended_data),
                                frame->nb_samples);
    return got > 0 ? got * frame_bytes : 0;
}

template <typename Sample>
void Scale(uint8_t* data, int size, double gain)
{
    auto* samples = reinterpret_cast<Sample*>(data);
    const size_t count = static_cast<size_t>(size) / sizeof(Sample);
    for (size_t i = 0; i < count; ++i) samples[i] = static_cast<Sample>(samples[i] * gain);
}

// The job's volume (256: as it is). Nothing is clipped here: the encoder's
// own sample format decides what fits.
void ApplyVolume(const InputStream* ist, int size, int volume)
{
    const double gain = volume / 256.0;
    if (ist->sample_fmt == AV_SAMPLE_FMT_DBL) Scale<double>(ist->samples, size, gain);
    else Scale<float>(ist->samples, size, gain);
}

// Hands a block of working-format sound at ist->pts to every output stream
// fed by ist.
void RouteSound(TranscodeRun* run, InputStream* ist, const uint8_t* data, int size)
{
    ConvertJob* job = run->job;
    const int index = static_cast<int>(ist - run->ists.data());
    for (OutputStream& ost : run->osts) {
        if (ost.source_index != index || run->failed) continue;
        EncodeAudioFrame(run, job->output_files[ost.file_index], data, size, ist, &ost);
    }
}

void HandleAudioFrame(TranscodeRun* run, InputStream* ist, AVFrame* frame)
{
    ConvertJob* job = run->job;
    if (frame->best_effort_timestamp != AV_NOPTS_VALUE)
        ist->pts = av_rescale_q(frame->best_effort_timestamp, ist->stream->time_base, AV_TIME_BASE_Q);
    else if (ist->next_pts != AV_NOPTS_VALUE)
        ist->pts = ist->next_pts;
    // Where the block goes against the sound already written (holes,
    // joins, overlaps) is the encoder's step: engine/transcode/timeline.h.
    const int size = ConvertDecoded(ist, frame);
    if (size <= 0) return;
    ist->next_pts = SaturatingAdd(ist->pts, static_cast<int64_t>(size) * 1000000 /
                                                (static_cast<int64_t>(ist->sample_rate) * ist->channels * ist->sample_bytes));
    if (job->audio_volume != 256) ApplyVolume(ist, size, job->audio_volume);
    RateEmulation(run, ist);
    if (!StartGateOpen(run, ist)) return;
    RouteSound(run, ist, ist->samples, size);
}

void CopyPacket(TranscodeRun* run, InputStream* ist, const AVPacket* pkt)
{
    ConvertJob* job = run->job;
    const AVCodecParameters* par = ist->stream->codecpar;
    int64_t step = 0;
    if (pkt->duration > 0)
        step = av_rescale_q(pkt->duration, ist->stream->time_base, AV_TIME_BASE_Q);
    else if (par->codec_type == AVMEDIA_TYPE_AUDIO && par->frame_size > 0 && par->sample_rate > 0)
        step = 1000000LL * par->frame_size / par->sample_rate;
    else if (par->codec_type == AVMEDIA_TYPE_VIDEO)
        step = FrameDuration(ist);
    ist->next_pts = SaturatingAdd(ist->next_pts, step);
    if (!StartGateOpen(run, ist)) return;

    const int index = static_cast<int>(ist - run->ists.data());
    const int64_t offset = job->input_ts_offsets[ist->file_index];
    const int64_t dts_us =
        pkt->dts != AV_NOPTS_VALUE ? av_rescale_q(pkt->dts, ist->stream->time_base, AV_TIME_BASE_Q) : ist->pts;
    for (OutputStream& ost : run->osts) {
        if (ost.source_index != index || run->failed || ost.finished) continue;
        // A copied picture stream begins with a key picture: nothing before
        // it can be decoded.
        if (ost.packets_written == 0 && par->codec_type == AVMEDIA_TYPE_VIDEO && !(pkt->flags & AV_PKT_FLAG_KEY))
            continue;
        // The duration limit counts the copied time from the timestamps.
        if (job->recording_time > 0 && SaturatingAdd(dts_us, offset) >= job->recording_time) {
            ost.finished = true;
            continue;
        }
        AVPacket* out = run->packet;
        if (av_packet_ref(out, pkt) < 0) {
            SetRunFailure(run, kResultNoMemory);
            return;
        }
        const AVRational tb = ost.stream->time_base;
        out->pts = pkt->pts != AV_NOPTS_VALUE
                       ? av_rescale_q(SaturatingAdd(av_rescale_q(pkt->pts, ist->stream->time_base, AV_TIME_BASE_Q),
                                                    offset),
                                      AV_TIME_BASE_Q, tb)
                       : AV_NOPTS_VALUE;
        out->dts = av_rescale_q(SaturatingAdd(dts_us, offset), AV_TIME_BASE_Q, tb);
        out->duration = av_rescale_q(pkt->duration, ist->stream->time_base, tb);
        if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
            job->audio_size += pkt->size;
        } else if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
            job->video_size += pkt->size;
            ost.sync_pts++;
        }
        WriteOutputPacket(run, &ost, out);
        ost.frame_number++;
    }
}

}  // namespace

double GetSyncPts(const ConvertJob* job, const OutputStream* ost)
{
    const InputStream* ist = ost->sync_input;
    return static_cast<double>(SyncTime(job, ist)) * 0.000001;
}

AVFrame* PreprocessVideoFrame(TranscodeRun* run, InputStream*, const AVFrame* picture)
{
    const ConvertJob* job = run->job;
    if (!job->deinterlace && !job->using_vhook) return nullptr;
    const auto format = static_cast<AVPixelFormat>(picture->format);
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    // Only 8-bit planar pictures; anything else goes on as it came.
    if (!desc || !(desc->flags & AV_PIX_FMT_FLAG_PLANAR) ||
        (desc->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL)) ||
        desc->comp[0].depth != 8)
        return nullptr;
    AVFrame* out = av_frame_alloc();
    if (!out) return nullptr;
    out->format = picture->format;
    out->width = picture->width;
    out->height = picture->height;
    if (av_frame_get_buffer(out, 0) < 0 || av_frame_copy_props(out, picture) < 0) {
        av_frame_free(&out);
        return nullptr;
    }
    const int planes = av_pix_fmt_count_planes(format);
    for (int p = 0; p < planes; ++p) {
        const int bytes = av_image_get_linesize(format, picture->width, p);
        const bool chroma = p == 1 || p == 2;
        const int rows = chroma ? AV_CEIL_RSHIFT(picture->height, desc->log2_chroma_h) : picture->height;
        if (job->deinterlace)
            DeinterlacePlane(out->data[p], out->linesize[p], picture->data[p], picture->linesize[p], bytes, rows);
        else
            av_image_copy_plane(out->data[p], out->linesize[p], picture->data[p], picture->linesize[p], bytes, rows);
    }
    return out;
}

int ProcessPacket(TranscodeRun* run, InputStream* ist, const AVPacket* pkt)
{
    if (pkt && pkt->dts != AV_NOPTS_VALUE)
        ist->pts = ist->next_pts = av_rescale_q(pkt->dts, ist->stream->time_base, AV_TIME_BASE_Q);
    else if (!pkt && ist->next_pts != AV_NOPTS_VALUE)
        ist->pts = ist->next_pts;

    if (!ist->needs_decoding) {
        if (pkt) CopyPacket(run, ist, pkt);
        return 0;
    }
    const AVMediaType type = ist->dec->codec_type;
    if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO) return -1;
    if (pkt && pkt->size == 0) return 0;

    const int sent = avcodec_send_packet(ist->dec, pkt);
    if (sent < 0 && sent != AVERROR_EOF) return -1;
    for (;;) {
        const int ret = avcodec_receive_frame(ist->dec, run->decoded);
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) break;
        if (ret < 0) return -1;
        if (type == AVMEDIA_TYPE_VIDEO)
            HandleVideoFrame(run, ist, run->decoded);
        else
            HandleAudioFrame(run, ist, run->decoded);
        av_frame_unref(run->decoded);
        if (run->failed) return 0;
    }
    if (pkt) return 0;

    // Flush: what the encoders fed by this stream still hold.
    const int index = static_cast<int>(ist - run->ists.data());
    for (OutputStream& ost : run->osts) {
        if (ost.source_index != index || !ost.needs_encoding || run->failed) continue;
        if (ost.enc->codec_type == AVMEDIA_TYPE_AUDIO)
            FlushAudioEncoder(run, &ost);
        else if (ost.enc->codec_type == AVMEDIA_TYPE_VIDEO)
            FlushVideoEncoder(run, &ost);
    }
    return 0;
}

namespace {

// Whether another stream of ost's output has been handed packets more than a
// second past time (in ost's time base).
bool OthersRanPast(const TranscodeRun* run, const OutputStream* ost, int64_t time)
{
    for (const OutputStream& other : run->osts) {
        if (&other == ost || other.file_index != ost->file_index || other.last_mux_dts == AV_NOPTS_VALUE) continue;
        const int64_t ahead = av_rescale_q(other.last_mux_dts, other.stream->time_base, AV_TIME_BASE_Q) -
                              av_rescale_q(time, ost->stream->time_base, AV_TIME_BASE_Q);
        if (ahead > AV_TIME_BASE) return true;
    }
    return false;
}

}  // namespace

void WriteOutputPacket(TranscodeRun* run, OutputStream* ost, AVPacket* pkt)
{
    AVFormatContext* oc = run->job->output_files[ost->file_index];
    pkt->stream_index = ost->stream_index;
    // A muxer that takes no time before 0 moves every stream by the first
    // packet it writes; sound whose first packets (an encoder's priming
    // before 0) come long after the pictures were written (sound starting
    // late) can no longer be moved with them, and starts at 0.
    if (!(oc->oformat->flags & (AVFMT_NOTIMESTAMPS | AVFMT_TS_NEGATIVE)) && ost->last_mux_dts == AV_NOPTS_VALUE &&
        ost->stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && pkt->dts != AV_NOPTS_VALUE && pkt->dts < 0 &&
        OthersRanPast(run, ost, pkt->dts)) {
        if (pkt->pts != AV_NOPTS_VALUE) pkt->pts = std::max<int64_t>(pkt->pts - pkt->dts, 0);
        pkt->dts = 0;
    }
    if (!(oc->oformat->flags & AVFMT_NOTIMESTAMPS)) {
        // The muxer gets rising decoding timestamps and pts >= dts, whatever
        // the source or the sync arithmetic did.
        if (pkt->dts != AV_NOPTS_VALUE && ost->last_mux_dts != AV_NOPTS_VALUE) {
            const int64_t min_dts = ost->last_mux_dts + ((oc->oformat->flags & AVFMT_TS_NONSTRICT) ? 0 : 1);
            if (pkt->dts < min_dts) pkt->dts = min_dts;
        }
        if (pkt->pts != AV_NOPTS_VALUE && pkt->dts != AV_NOPTS_VALUE && pkt->pts < pkt->dts) pkt->pts = pkt->dts;
    }
    if (pkt->dts != AV_NOPTS_VALUE) ost->last_mux_dts = pkt->dts;
    const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
    if (ts != AV_NOPTS_VALUE) ost->mux_end = std::max(ost->mux_end, ts + std::max<int64_t>(pkt->duration, 0));

    const int ret = av_interleaved_write_frame(oc, pkt);
    av_packet_unref(pkt);
    if (ret >= 0) ost->packets_written++;
    if (ret < 0 || (oc->pb && oc->pb->error < 0))
        SetRunFailure(run, kResultWriteFailed, WriteFailureReason(run->job, oc, ret));
}

int DrainEncoder(TranscodeRun* run, OutputStream* ost)
{
    ConvertJob* job = run->job;
    AVCodecContext* enc = ost->enc;
    AVPacket* pkt = run->packet;
    int last = 0;
    for (;;) {
        const int ret = avcodec_receive_packet(enc, pkt);
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) break;
        if (ret < 0) {
            SetRunFailure(run, kResultEncodeFailed, EncoderFailure(enc, ret));
            break;
        }
        const int size = pkt->size;
        if (enc->codec_type == AVMEDIA_TYPE_VIDEO) {
            job->video_size += size;
            size_t side_size = 0;
            const uint8_t* stats = av_packet_get_side_data(pkt, AV_PKT_DATA_QUALITY_STATS, &side_size);
            if (stats && side_size >= 6) {
                ost->last_quality = static_cast<int>(AV_RL32(stats));
                ost->last_pict_type = stats[4];
                const int errors = std::min<int>(stats[5], 3);
                for (int i = 0; i < errors && side_size >= 8 + 8 * static_cast<size_t>(i + 1); ++i)
                    ost->last_error[i] = AV_RL64(stats + 8 + 8 * i);
            }
            // A statistics line that does not reach the log fails the pass.
            if (ost->pass_log_file && enc->stats_out && std::fputs(enc->stats_out, ost->pass_log_file) < 0)
                SetRunFailure(run, kResultPassLogWrite, ost->pass_log_name + ": " + std::strerror(errno));
        } else {
            job->audio_size += size;
        }
        av_packet_rescale_ts(pkt, enc->time_base, ost->stream->time_base);
        WriteOutputPacket(run, ost, pkt);
        last = size;
        if (run->failed) break;
    }
    return last;
}
