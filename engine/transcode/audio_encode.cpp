// Audio encoding of a run: sync with the source clock, channel and rate
// conversion, framing through the output stream's FIFO, conversion to the
// encoder's sample format and encoding. Sizes are bytes of interleaved
// samples in the source stream's working format. Conversion thread.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/output/output_setup.h"
#include "engine/transcode/transcode_internal.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace {

constexpr int kMaxPaddingSamples = 65536;  // samples (of all channels) of silence and block at most per step
constexpr int kSilenceChunkDivisor = 1;     // silence goes to the encoder a second at a time

bool Grow(uint8_t** buf, int* size, int64_t need)
{
    if (need <= *size) return true;
    if (need > INT32_MAX / 2) return false;
    auto* grown = static_cast<uint8_t*>(av_realloc(*buf, static_cast<size_t>(need)));
    if (!grown) return false;
    *buf = grown;
    *size = static_cast<int>(need);
    return true;
}

// Encodes nb_samples of interleaved samples of the working format in the
// encoder's channel layout and rate, at the stream's next position. They are
// brought to the encoder's own sample format here and only here.
void SendAudio(TranscodeRun* run, OutputStream* ost, const uint8_t* samples, int nb_samples)
{
    AVCodecContext* enc = ost->enc;
    if (!ost->send_frame && !(ost->send_frame = av_frame_alloc())) {
        SetRunFailure(run, kResultNoMemory);
        return;
    }
    AVFrame* f = ost->send_frame;
    f->nb_samples = nb_samples;
    f->format = enc->sample_fmt;
    f->sample_rate = enc->sample_rate;
    if (av_channel_layout_copy(&f->ch_layout, &enc->ch_layout) < 0 || av_frame_get_buffer(f, 0) < 0) {
        av_frame_unref(f);
        SetRunFailure(run, kResultNoMemory);
        return;
    }
    if (enc->sample_fmt == ost->audio_fmt) {
        std::memcpy(f->data[0], samples,
                    static_cast<size_t>(nb_samples) * enc->ch_layout.nb_channels * ost->audio_sample_bytes);
    } else {
        if (!ost->to_enc_format) {
            if (swr_alloc_set_opts2(&ost->to_enc_format, &enc->ch_layout, enc->sample_fmt, enc->sample_rate,
                                    &enc->ch_layout, ost->audio_fmt, enc->sample_rate, 0, nullptr) < 0 ||
                swr_init(ost->to_enc_format) < 0) {
                swr_free(&ost->to_enc_format);
                av_frame_unref(f);
                SetRunFailure(run, kResultScalerFailed);
                return;
            }
        }
        const uint8_t* in[1] = {samples};
        if (swr_convert(ost->to_enc_format, f->extended_data, nb_samples, in, nb_samples) < 0) {
            av_frame_unref(f);
            return;
        }
    }
    // The encoder never sees its clock go back.
    const int64_t pts = std::max(ost->sync_pts, ost->next_frame_pts);
    f->pts = pts;
    ost->next_frame_pts = pts + nb_samples;
    const int ret = avcodec_send_frame(enc, f);
    av_frame_unref(f);
    if (ret < 0) {
        SetRunFailure(run, kResultEncodeFailed, EncoderFailure(enc, ret));
        return;
    }
    DrainEncoder(run, ost);
}

// Encodes samples already in the encoder's channels and rate: whole frames
// through the FIFO, or the block as it is for encoders without frames.
void EncodeConverted(TranscodeRun* run, OutputStream* ost, const uint8_t* data, int size)
{
    const ConvertJob* job = run->job;
    AVCodecContext* enc = ost->enc;
    const int enc_frame = enc->ch_layout.nb_channels * ost->audio_sample_bytes;  // bytes of one sample of all channels
    const int64_t waiting = static_cast<int64_t>(av_fifo_can_read(ost->audio_fifo)) / enc_frame;
    // The duration limit ends the sound at its last sample before the limit.
    if (job->recording_time > 0) {
        const int64_t limit = av_rescale_rnd(job->recording_time, enc->sample_rate, 1000000, AV_ROUND_UP);
        const int64_t room = limit - (ost->sync_pts + waiting);
        if (room <= 0) {
            ost->finished = true;
            return;
        }
        if (size / enc_frame >= room) {
            size = static_cast<int>(room) * enc_frame;
            ost->finished = true;
        }
    }

    const int frame_size = enc->frame_size;
    if (frame_size > 1 && !(enc->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) {
        if (av_fifo_write(ost->audio_fifo, data, static_cast<size_t>(size)) < 0) {
            SetRunFailure(run, kResultNoMemory);
            return;
        }
        const int frame_bytes = frame_size * enc_frame;
        if (!Grow(&run->audio_buf, &run->audio_buf_size, frame_bytes)) return;
        while (av_fifo_can_read(ost->audio_fifo) >= static_cast<size_t>(frame_bytes) && !run->failed) {
            av_fifo_read(ost->audio_fifo, run->audio_buf, static_cast<size_t>(frame_bytes));
            SendAudio(run, ost, run->audio_buf, frame_size);
            ost->sync_pts += frame_size;
        }
        return;
    }
    // Encoders without frames (PCM) take the block as it is.
    const int samples = size / enc_frame;
    if (samples <= 0) return;
    SendAudio(run, ost, data, samples);
    ost->sync_pts += samples;
}

// Whether the output times its sound by nothing but the sample count: AVI,
// formats without timestamps, and files of sound alone (a player counts
// their samples).
bool TimesSoundByCount(const AVFormatContext* oc)
{
    if (!oc || !oc->oformat) return true;
    if (std::strcmp(oc->oformat->name, "avi") == 0 || (oc->oformat->flags & AVFMT_NOTIMESTAMPS)) return true;
    for (unsigned i = 0; i < oc->nb_streams; ++i)
        if (oc->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) return false;
    return true;
}

// Samples of the encoder's priming (its delay before the first sample) that
// a player plays as sound: AVI keeps no note of them, so the sound would
// play that much late against the pictures. 0 where the container notes
// them or has timestamps that move the sound back by them.
int64_t UnnotedPriming(const AVFormatContext* oc, const AVCodecContext* enc)
{
    if (!oc || !oc->oformat || std::strcmp(oc->oformat->name, "avi") != 0) return 0;
    return std::max(enc->initial_padding, 0);
}

// Brings a block of the source stream's working format to the encoder's
// channels and rate, then encodes it.
void ResampleAndEncode(TranscodeRun* run, InputStream* ist, OutputStream* ost, const uint8_t* data, int size)
{
    AVCodecContext* enc = ost->enc;
    const int dec_frame = ist->channels * ist->sample_bytes;
    const int enc_frame = enc->ch_layout.nb_channels * ost->audio_sample_bytes;
    if (ost->resample_audio) {
        const int in_samples = size / dec_frame;
        const int out_max = swr_get_out_samples(ost->audio_resampler, in_samples);
        if (out_max <= 0) return;
        // The buffer takes whatever the conversion gives: more channels or a
        // higher rate never write past it.
        if (!Grow(&run->audio_buf, &run->audio_buf_size, static_cast<int64_t>(out_max) * enc_frame)) return;
        uint8_t* out[1] = {run->audio_buf};
        const uint8_t* in[1] = {data};
        const int got = swr_convert(ost->audio_resampler, out, out_max, in, in_samples);
        if (got <= 0) return;
        data = run->audio_buf;
        size = got * enc_frame;
    }
    EncodeConverted(run, ost, data, size);
}

// Writes samples (at the encoder's rate) of silence: through the resampler
// like the sound around it, a second at a time, so that a long hole neither
// takes a block of its size nor holds off a stop or a limit.
void WriteSilence(TranscodeRun* run, InputStream* ist, OutputStream* ost, int64_t samples)
{
    const int dec_frame = ist->channels * ist->sample_bytes;
    const int64_t total = av_rescale(samples, ist->sample_rate, ost->enc->sample_rate);
    const int64_t chunk = std::max(ist->sample_rate / kSilenceChunkDivisor, 1);
    // The working format is float or double: zero bytes are silence.
    auto* silence = static_cast<uint8_t*>(av_mallocz(static_cast<size_t>(std::min(chunk, total) * dec_frame)));
    if (!silence) {
        SetRunFailure(run, kResultNoMemory);
        return;
    }
    for (int64_t done = 0; done < total && !run->failed && !ost->finished; done += chunk) {
        if (done > 0 && (StopRequested(run) || SizeLimitReached(run))) break;
        const int64_t n = std::min(chunk, total - done);
        ResampleAndEncode(run, ist, ost, silence, static_cast<int>(n * dec_frame));
    }
    av_free(silence);
}

}  // namespace

void EncodeAudioFrame(TranscodeRun* run, AVFormatContext* oc, const uint8_t* data, int size, InputStream* ist,
                      OutputStream* ost)
{
    ConvertJob* job = run->job;
    AVCodecContext* enc = ost->enc;
    const int enc_channels = enc->ch_layout.nb_channels;
    const int dec_channels = ist->channels;
    if (enc_channels <= 0 || dec_channels <= 0 || size <= 0 || ost->finished) return;
    // Bytes of one sample of all channels, before and after the resampler.
    const int dec_frame = dec_channels * ist->sample_bytes;
    const int enc_frame = enc_channels * ost->audio_sample_bytes;
    const int64_t waiting = static_cast<int64_t>(av_fifo_can_read(ost->audio_fifo)) / enc_frame;

    if (job->audio_sync_method) {
        const double delta = GetSyncPts(job, ost) * enc->sample_rate - static_cast<double>(ost->sync_pts) -
                             static_cast<double>(waiting);
        int64_t byte_delta =
            static_cast<int64_t>(delta * ist->sample_rate / enc->sample_rate) * dec_frame;
        if (std::fabs(delta) > 50) {
            if (ist->at_start && byte_delta < 0) {
                // Starts early: drop what lies before the sync position.
                byte_delta = std::max<int64_t>(byte_delta, -size);
                data -= byte_delta;
                size += static_cast<int>(byte_delta);
                if (size <= 0) return;
                ist->at_start = 0;
            } else if (ist->at_start) {
                // Starts late: silence first.
                const int64_t max_padding = int64_t{kMaxPaddingSamples} * ist->sample_bytes;
                if (size + byte_delta > max_padding)
                    byte_delta = std::max<int64_t>(max_padding - size, 0);
                else
                    ist->at_start = 0;
                if (!Grow(&run->pad_buf, &run->pad_buf_size, size + byte_delta)) return;
                std::memset(run->pad_buf, 0, static_cast<size_t>(byte_delta));
                std::memcpy(run->pad_buf + byte_delta, data, static_cast<size_t>(size));
                data = run->pad_buf;
                size += static_cast<int>(byte_delta);
            } else if (job->audio_sync_method > 1 && ost->audio_resampler) {
                const int limit = job->audio_sync_method;
                const int compensation = std::clamp(static_cast<int>(delta), -limit, limit);
                swr_set_compensation(ost->audio_resampler, compensation, enc->sample_rate);
            }
        }
    } else {
        // Sound is written whole (engine/transcode/timeline.h): a hole before the
        // block is filled with silence and what reaches back over the sound
        // already written is cut, so that what follows a hole stays at its
        // own time in a container that counts samples too.
        // Where the container plays the priming, the stream's first sample
        // goes after it: the sound written starts there, and the encoder's
        // packets at 0.
        if (ost->sync_pts == 0 && ost->next_frame_pts == 0 && waiting == 0)
            ost->sync_pts = ost->next_frame_pts = UnnotedPriming(oc, enc);
        const int64_t due = std::llround(GetSyncPts(job, ost) * enc->sample_rate);
        // The encoder's clock never goes back (SendAudio): what it holds goes
        // on from the later of the two.
        const int64_t written = std::max(ost->sync_pts, ost->next_frame_pts) + waiting;
        const SoundPlace place = PlaceStreamSound(&run->files[static_cast<size_t>(ist->file_index)].clock,
                                                  ist->stream_index, ist->pts, written, due, enc->sample_rate,
                                                  TimesSoundByCount(oc));
        ost->sync_pts = (place.follow ? due : written) - waiting;
        if (place.silence > 0) {
            WriteSilence(run, ist, ost, place.silence);
            if (run->failed || ost->finished) return;
        } else if (place.cut > 0) {
            const int64_t cut = av_rescale(place.cut, ist->sample_rate, enc->sample_rate) * dec_frame;
            if (cut >= size) return;
            data += cut;
            size -= static_cast<int>(cut);
        }
    }
    ResampleAndEncode(run, ist, ost, data, size);
}

void FlushAudioEncoder(TranscodeRun* run, OutputStream* ost)
{
    AVCodecContext* enc = ost->enc;
    const int enc_channels = enc->ch_layout.nb_channels;
    const int enc_frame = enc_channels * ost->audio_sample_bytes;
    // The resampler holds the last few samples back until it is drained.
    if (ost->audio_resampler && enc_channels > 0 && !ost->finished && !run->failed) {
        const int out_max = swr_get_out_samples(ost->audio_resampler, 0);
        if (out_max > 0 &&
            Grow(&run->audio_buf, &run->audio_buf_size, static_cast<int64_t>(out_max) * enc_frame)) {
            uint8_t* out[1] = {run->audio_buf};
            const int got = swr_convert(ost->audio_resampler, out, out_max, nullptr, 0);
            if (got > 0) EncodeConverted(run, ost, run->audio_buf, got * enc_frame);
        }
    }
    const size_t left = ost->audio_fifo ? av_fifo_can_read(ost->audio_fifo) : 0;
    const int samples = enc_frame > 0 ? static_cast<int>(left / static_cast<size_t>(enc_frame)) : 0;
    if (samples > 0) {
        // The tail is encoded, not dropped: as a short frame where the
        // encoder takes one, else padded with silence to a whole frame.
        const bool short_ok =
            enc->codec->capabilities & (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
        const int frame_samples = (short_ok || enc->frame_size <= 1) ? samples : enc->frame_size;
        const int64_t bytes = static_cast<int64_t>(frame_samples) * enc_frame;
        if (Grow(&run->audio_buf, &run->audio_buf_size, bytes)) {
            std::memset(run->audio_buf, 0, static_cast<size_t>(bytes));
            av_fifo_read(ost->audio_fifo, run->audio_buf, static_cast<size_t>(samples) * enc_frame);
            SendAudio(run, ost, run->audio_buf, frame_samples);
            ost->sync_pts += frame_samples;
        }
    }
    if (run->failed) return;
    if (avcodec_send_frame(enc, nullptr) < 0) return;
    DrainEncoder(run, ost);
}
