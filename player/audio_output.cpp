// Opening and closing a preview's streams, and the sound: SDL's audio thread
// pulls decoded 16-bit samples through player_audio_callback, which alone
// writes the audio buffer, the packet being decoded, the audio clock and the
// waveform's sample ring. The audio is played as decoded: it is the master
// clock, never stretched to follow another.
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <system_error>

#include "engine/shared/resample_limits.h"
#include "player/player_internal.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/time.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

std::atomic<int64_t> player_audio_callback_time{0};

namespace {

constexpr int kSilenceBytes = 1024;
// How long a decoding side waits for a packet before it looks at the
// reader's state again.
constexpr int kPacketWaitMs = 10;

AVCodecContext* OpenDecoder(AVStream* st)
{
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec) return nullptr;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    if (!ctx) return nullptr;
    if (avcodec_parameters_to_context(ctx, st->codecpar) < 0) {
        avcodec_free_context(&ctx);
        return nullptr;
    }
    ctx->pkt_timebase = st->time_base;
    ctx->workaround_bugs = 1;
    ctx->error_concealment = 3;
    ctx->idct_algo = FF_IDCT_AUTO;
    ctx->lowres = 0;
    ctx->debug = 0;
    // One decoding thread per stream: the preview decodes in real time only.
    ctx->thread_count = 1;
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        avcodec_free_context(&ctx);
        return nullptr;
    }
    return ctx;
}

int OpenAudio(PlayerState* is, int stream_index, AVStream* st)
{
    int channels = st->codecpar->ch_layout.nb_channels;
    // More than two channels play as two: the resampler mixes them down.
    if (channels > 2) channels = 2;
    if (channels <= 0 || st->codecpar->sample_rate <= 0) return -1;

    SDL_AudioSpec wanted{};
    SDL_AudioSpec obtained{};
    wanted.freq = st->codecpar->sample_rate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = static_cast<Uint8>(channels);
    wanted.silence = 0;
    wanted.samples = 1024;
    wanted.callback = player_audio_callback;
    wanted.userdata = is;
    // SDL converts to what the device really runs at: the samples stay as
    // the preview decodes them.
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (device == 0) return -1;

    AVCodecContext* decoder = OpenDecoder(st);
    if (!decoder) {
        SDL_CloseAudioDevice(device);
        return -1;
    }
    is->audio_device = device;
    is->audio_device_buffer_size = static_cast<int>(obtained.size);
    // What the device holds before a sample handed to it is heard.
    is->audio_device_latency_us = obtained.freq > 0 ? int64_t{obtained.samples} * 1000000 / obtained.freq : 0;
    is->audio_decoder = decoder;
    is->audio_channels = channels;
    is->audio_sample_rate = st->codecpar->sample_rate;
    is->audio_stream = st;
    is->audio_buffer_size = 0;
    is->audio_buffer_index = 0;
    is->audio_packet = av_packet_alloc();
    is->audio_packet_left = 0;
    is->audio_frame = av_frame_alloc();
    player_packet_queue_init(&is->audio_queue);
    is->audio_stream_index = stream_index;
    SDL_PauseAudioDevice(device, 0);
    return 0;
}

int OpenVideo(PlayerState* is, int stream_index, AVStream* st)
{
    AVCodecContext* decoder = OpenDecoder(st);
    if (!decoder) return -1;
    is->video_decoder = decoder;
    is->video_stream = st;
    is->last_frame_delay = 0.04;
    is->frame_timer = static_cast<double>(av_gettime()) * 0.000001;
    is->video_current_pts_time = av_gettime();
    player_packet_queue_init(&is->video_queue);
    is->video_stream_index = stream_index;
    try {
        is->video_thread = std::thread([is] {
            player_video_thread(is);
            SDL_TLSCleanup();  // as the reading thread does
        });
    } catch (const std::system_error&) {
        is->video_stream_index = -1;
        player_packet_queue_end(&is->video_queue);
        avcodec_free_context(&is->video_decoder);
        is->video_stream = nullptr;
        return -1;
    }
    return 0;
}

// Sets the resampler up for the form of this frame: a recording may switch
// its sound between, say, 5.1 and mono at any frame (TV advert breaks), and a
// resampler fed a form it was not made for reads past the frame's planes.
bool SetUpResampler(PlayerState* is, const AVFrame* frame)
{
    if (is->audio_resampler && frame->format == is->resampler_in_format &&
        frame->sample_rate == is->resampler_in_rate &&
        av_channel_layout_compare(&frame->ch_layout, &is->resampler_in_layout) == 0)
        return true;
    swr_free(&is->audio_resampler);
    if (!ResamplerTakes(frame->sample_rate, is->audio_sample_rate)) return false;
    AVChannelLayout out_layout;
    av_channel_layout_default(&out_layout, is->audio_channels);
    const int ret = swr_alloc_set_opts2(&is->audio_resampler, &out_layout, AV_SAMPLE_FMT_S16, is->audio_sample_rate,
                                        const_cast<AVChannelLayout*>(&frame->ch_layout),
                                        static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&out_layout);
    if (ret < 0 || swr_init(is->audio_resampler) < 0) {
        swr_free(&is->audio_resampler);
        return false;
    }
    is->resampler_in_format = frame->format;
    is->resampler_in_rate = frame->sample_rate;
    av_channel_layout_uninit(&is->resampler_in_layout);
    if (av_channel_layout_copy(&is->resampler_in_layout, &frame->ch_layout) < 0) {
        swr_free(&is->audio_resampler);
        return false;
    }
    return true;
}

// Converts one decoded frame into 16-bit interleaved samples of the device's
// channel count in is->audio_buffer, which grows to fit. Bytes, or -1.
int ConvertFrame(PlayerState* is, const AVFrame* frame)
{
    if (!SetUpResampler(is, frame)) return -1;
    const int out_samples = swr_get_out_samples(is->audio_resampler, frame->nb_samples);
    if (out_samples < 0) return -1;
    const int bytes = out_samples * is->audio_channels * 2;
    av_fast_malloc(&is->audio_buffer, &is->audio_buffer_alloc,
                   static_cast<size_t>(std::max(bytes, kSilenceBytes)));
    if (!is->audio_buffer) return -1;
    uint8_t* out[1] = {is->audio_buffer};
    const int converted = swr_convert(is->audio_resampler, out, out_samples,
                                      const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
    if (converted < 0) return -1;
    return converted * is->audio_channels * 2;
}

// Bytes of silence to play before decoded sound that starts at start
// (seconds): the hole between the sound decoded before it and its start,
// when the source plays its sound whole and the hole is more than jitter
// and less than a leap.
int SilenceBefore(const PlayerState* is, double start, int serial)
{
    if (!is->fill_sound_holes || serial != is->audio_next_serial) return 0;
    const double hole = start - is->audio_next_pts;
    const double jitter = 1.0 / kSoundSlackDivisor;
    if (!(hole > jitter && hole <= static_cast<double>(kTimestampJumpLimit) * 0.000001)) return 0;
    const int64_t samples = std::llround(hole * is->audio_sample_rate);
    return static_cast<int>(samples * is->audio_channels * 2);
}

// After a seek by bytes: cuts from the n decoded bytes in is->audio_buffer,
// which start at *start (seconds), the sound before the first picture shown
// (PlayerState::sound_start), and moves *start on to match. The bytes left.
int CutBeforeStart(PlayerState* is, int n, double* start)
{
    const double from = is->sound_start.load();
    if (!(*start < from)) return n;
    const int frame_bytes = is->audio_channels * 2;
    const int64_t samples = std::llround((from - *start) * is->audio_sample_rate);
    if (samples * frame_bytes >= n) return 0;
    const int cut = static_cast<int>(samples) * frame_bytes;
    std::memmove(is->audio_buffer, is->audio_buffer + cut, static_cast<size_t>(n - cut));
    *start += static_cast<double>(samples) / is->audio_sample_rate;
    return n - cut;
}

// Puts silence bytes before the n decoded bytes in is->audio_buffer; the
// bytes in all, or -1 when the buffer cannot grow.
int PrependSilence(PlayerState* is, int n, int silence)
{
    uint8_t* grown = static_cast<uint8_t*>(av_malloc(static_cast<size_t>(silence) + static_cast<size_t>(n)));
    if (!grown) return -1;
    std::memset(grown, 0, static_cast<size_t>(silence));
    std::memcpy(grown + silence, is->audio_buffer, static_cast<size_t>(n));
    av_freep(&is->audio_buffer);
    is->audio_buffer = grown;
    is->audio_buffer_alloc = static_cast<unsigned>(silence + n);
    return silence + n;
}

// True when no sound can come for now: the reader has met the end of the
// source, or waits for room in the video queue (the next sound lies beyond
// what that queue holds).
bool SoundOver(PlayerState* is)
{
    return is->at_end.load() || is->reader_waits_for_video.load();
}

// After a seek the sound waits (the device plays silence) until the first
// picture of the new place is decoded, so that the two start together where
// pictures take longer to decode than sound; at most kMostWait.
bool SoundWaitsForPicture(PlayerState* is, int serial)
{
    constexpr int64_t kMostWait = 500000;  // us
    if (is->video_stream_index.load() < 0 || serial != is->seek_serial.load() ||
        is->shown_serial.load() == serial || av_gettime() - is->seek_done_us.load() > kMostWait)
        return false;
    std::lock_guard lock(is->picture_mutex);
    return !(is->picture_count > 0 && is->picture.serial == serial);
}

}  // namespace

int player_stream_component_open(PlayerState* is, int stream_index)
{
    AVFormatContext* ic = is->format_context;
    if (stream_index < 0 || stream_index >= static_cast<int>(ic->nb_streams)) return -1;
    AVStream* st = ic->streams[stream_index];
    switch (st->codecpar->codec_type) {
    case AVMEDIA_TYPE_AUDIO:
        return OpenAudio(is, stream_index, st);
    case AVMEDIA_TYPE_VIDEO:
        return OpenVideo(is, stream_index, st);
    default:
        return -1;
    }
}

void player_stream_component_close(PlayerState* is, int stream_index)
{
    if (stream_index == is->audio_stream_index.load()) {
        // A callback waiting in the queue returns once it is aborted; closing
        // the device then waits for that callback.
        player_packet_queue_abort(&is->audio_queue);
        SDL_CloseAudioDevice(is->audio_device);
        is->audio_device = 0;
        player_packet_queue_end(&is->audio_queue);
        is->audio_stream_index = -1;
        avcodec_free_context(&is->audio_decoder);
        swr_free(&is->audio_resampler);
        av_channel_layout_uninit(&is->resampler_in_layout);
        av_freep(&is->audio_buffer);
        is->audio_buffer_alloc = 0;
        av_packet_free(&is->audio_packet);
        av_frame_free(&is->audio_frame);
        is->audio_stream = nullptr;
    } else if (stream_index == is->video_stream_index.load()) {
        player_packet_queue_abort(&is->video_queue);
        {
            // Wakes a decoding thread waiting for the slot or an overlay.
            std::lock_guard lock(is->picture_mutex);
            is->picture_cond.notify_all();
        }
        if (is->video_thread.joinable()) is->video_thread.join();
        player_packet_queue_end(&is->video_queue);
        is->video_stream_index = -1;
        avcodec_free_context(&is->video_decoder);
        sws_freeContext(is->video_converter);
        is->video_converter = nullptr;
        is->video_stream = nullptr;
    }
}

namespace {

// Under decoder_mutex_audio: after a seek, what the decoder and the packet in
// hand hold is from before it; both are dropped.
void ForgetBeforeSeek(PlayerState* is)
{
    const int serial = is->seek_serial.load();
    if (serial == is->audio_serial) return;
    is->audio_serial = serial;
    avcodec_flush_buffers(is->audio_decoder);
    av_packet_unref(is->audio_packet);
    is->audio_packet_left = 0;
}

}  // namespace

int player_audio_decode_frame(PlayerState* is)
{
    AVFrame* frame = is->audio_frame;
    for (;;) {
        int ret;
        int serial;
        {
            std::lock_guard lock(is->decoder_mutex_audio);
            ForgetBeforeSeek(is);
            serial = is->audio_serial;
            if (is->audio_packet_left) {
                ret = avcodec_send_packet(is->audio_decoder, is->audio_packet);
                // A packet the decoder refuses is dropped; one it cannot take
                // yet waits until its frames are out.
                if (ret != AVERROR(EAGAIN)) {
                    is->audio_packet_left = 0;
                    av_packet_unref(is->audio_packet);
                }
            }
            ret = avcodec_receive_frame(is->audio_decoder, frame);
        }
        if (ret == 0) {
            const AVRational tb = is->audio_stream->time_base;
            if (is->audio_ended.load()) {
                // Sound that comes after the sound has ended, and whose time
                // the clock has passed since (a decoder's last piece that a
                // source gives only at its end, stored seconds behind), is
                // dropped: played, it would turn the clock and the pictures
                // back.
                if (serial == is->audio_ended_serial && frame->pts != AV_NOPTS_VALUE && frame->sample_rate > 0 &&
                    av_q2d(tb) * static_cast<double>(frame->pts) +
                            static_cast<double>(frame->nb_samples) / frame->sample_rate <=
                        player_get_external_clock(is)) {
                    av_frame_unref(frame);
                    continue;
                }
                is->audio_ended = 0;
            }
            const bool timed = frame->pts != AV_NOPTS_VALUE;
            double start = timed ? av_q2d(tb) * static_cast<double>(frame->pts) : 0;
            int n = ConvertFrame(is, frame);
            av_frame_unref(frame);
            if (n <= 0) continue;
            const double bytes_per_second = 2.0 * is->audio_channels * is->audio_sample_rate;
            if (timed && serial != is->sound_started_serial) {
                n = CutBeforeStart(is, n, &start);
                if (n <= 0) continue;
                is->sound_started_serial = serial;
            }
            const int silence = timed ? SilenceBefore(is, start, serial) : 0;
            if (silence > 0) n = PrependSilence(is, n, silence);
            if (n <= 0) continue;
            if (timed) {
                is->audio_clock = start - static_cast<double>(silence) / bytes_per_second;
                // Sound from after the last seek: the clock tells its time again.
                if (serial == is->seek_serial.load()) is->audio_clock_stale = 0;
            }
            is->audio_clock = is->audio_clock.load() + static_cast<double>(n) / bytes_per_second;
            is->audio_next_pts = is->audio_clock.load();
            is->audio_next_serial = serial;
            is->audio_buffer_serial = serial;
            return n;
        }
        if (ret == AVERROR(EAGAIN) && is->audio_packet_left) continue;
        if (is->paused.load()) return -1;
        if (!is->audio_packet_left && SoundWaitsForPicture(is, serial)) return -1;
        // Read the end flags before looking at the queue: every packet was
        // queued before they were set.
        const bool over = SoundOver(is);
        int got;
        {
            // Taken under the lock a seek holds while it flushes the queue.
            std::lock_guard lock(is->decoder_mutex_audio);
            ForgetBeforeSeek(is);
            got = player_packet_queue_get(&is->audio_queue, is->audio_packet, 0);
        }
        if (got < 0) return -1;
        if (got > 0) {
            is->audio_packet_left = 1;
            continue;
        }
        if (over) {
            // The sound has ended, for good or until a seek: the clock goes
            // on from where the sound stopped (a seek since then has already
            // set it to its target).
            if (!is->audio_ended.load()) {
                if (!is->audio_clock_stale.load()) player_set_external_clock(is, is->audio_clock.load());
                is->audio_ended = 1;
                is->audio_ended_serial = is->audio_serial;
            }
            return -1;
        }
        player_packet_queue_wait(&is->audio_queue, kPacketWaitMs);
    }
}

void player_update_sample_display(PlayerState* is, const int16_t* samples, int bytes)
{
    std::lock_guard lock(is->sample_mutex);
    int size = bytes / 2;
    while (size > 0) {
        const int len = std::min(size, kSampleRingSize - is->sample_ring_index);
        std::memcpy(is->sample_ring + is->sample_ring_index, samples, static_cast<size_t>(len) * 2);
        samples += len;
        is->sample_ring_index += len;
        if (is->sample_ring_index >= kSampleRingSize) is->sample_ring_index = 0;
        size -= len;
    }
}

void player_audio_callback(void* opaque, uint8_t* stream, int len)
{
    auto* is = static_cast<PlayerState*>(opaque);
    const int64_t now = av_gettime();
    player_audio_callback_time = now;
    const int bytes_per_second = 2 * is->audio_channels * is->audio_sample_rate;
    int handed = 0;  // bytes of this call before the piece being copied
    while (len > 0) {
        if (is->audio_buffer_index.load() >= is->audio_buffer_size.load()) {
            const int n = player_audio_decode_frame(is);
            if (n < 0) {
                // Paused, closing or nothing decodable: silence.
                av_fast_malloc(&is->audio_buffer, &is->audio_buffer_alloc, kSilenceBytes);
                if (!is->audio_buffer) {
                    std::memset(stream, 0, static_cast<size_t>(len));
                    return;
                }
                std::memset(is->audio_buffer, 0, kSilenceBytes);
                is->audio_buffer_size = kSilenceBytes;
                is->audio_buffer_silent = true;
            } else {
                if (is->show_waveform.load())
                    player_update_sample_display(is, reinterpret_cast<const int16_t*>(is->audio_buffer), n);
                is->audio_buffer_size = n;
                is->audio_buffer_silent = false;
            }
            is->audio_buffer_index = 0;
        }
        const int index = is->audio_buffer_index.load();
        const int m = std::min(is->audio_buffer_size.load() - index, len);
        {
            // When the piece will be heard, and what: the device plays what
            // it holds first.
            // Silence (paused, or no sound to come) stands where the sound
            // decoded so far ends: counted back over the silence buffer it
            // would stand up to its length before that, and hold a picture
            // due right at the end of the sound through a whole pause.
            const bool silent = is->audio_buffer_silent;
            const double pts = silent ? is->audio_clock.load() : player_get_handed_audio_clock(is);
            const int64_t heard_us = now + is->audio_device_latency_us + int64_t{handed} * 1000000 / bytes_per_second;
            {
                std::lock_guard lock(is->heard_mutex);
                is->heard[is->heard_count % PlayerState::kHeardPieces] = {
                    heard_us, pts, silent ? 0.0 : static_cast<double>(m) / bytes_per_second, is->audio_buffer_serial};
                ++is->heard_count;
            }
            if (player_tracing())
                player_trace_audio(is, now, heard_us, silent ? -1.0 : pts, is->audio_buffer + index, m);
        }
        std::memcpy(stream, is->audio_buffer + index, static_cast<size_t>(m));
        stream += m;
        len -= m;
        handed += m;
        is->audio_buffer_index = index + m;
    }
}

int player_audio_write_get_buf_size(PlayerState* is)
{
    // The decoded bytes not yet handed to the device.
    return is->audio_buffer_size.load() - is->audio_buffer_index.load();
}
