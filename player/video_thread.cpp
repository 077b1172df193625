// The video decoding thread: turns the video queue's packets into pictures
// and hands each over through the one-picture slot. It writes the slot's
// overlay only while the slot is free; the SDL thread allocates overlays (on a
// request event) and shows the picture while the slot is full.
#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

#include "engine/source/source_open.h"
#include "engine/transcode/picture_turn.h"
#include "player/player_internal.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

double player_frame_period(AVRational decoder_time_base, int ticks_per_frame, AVRational stream_frame_rate,
                           AVRational stream_time_base)
{
    // Decoders of this codec library generation often leave their time base
    // at 0/1; the stream then knows the picture rate. H.264 and MPEG-2
    // decoders count their time base in fields: a picture lasts two of them.
    if (decoder_time_base.num > 0 && decoder_time_base.den > 0)
        return av_q2d(decoder_time_base) * std::max(ticks_per_frame, 1);
    if (stream_frame_rate.num > 0 && stream_frame_rate.den > 0) return av_q2d(av_inv_q(stream_frame_rate));
    if (stream_time_base.num > 0 && stream_time_base.den > 0) return av_q2d(stream_time_base);
    return 0.04;
}

int player_output_picture(PlayerState* is, AVFrame* frame, std::optional<double> pts, int serial)
{
    // A picture from before a seek is not shown.
    if (serial != is->seek_serial.load()) return 0;
    // A picture without a time stamp gets the one predicted from the last.
    // Time stamp 0 is a time like any other: the first picture of a film
    // that starts at 0, and the first after every seek back to its start.
    if (pts)
        is->video_clock = *pts;
    else
        pts = is->video_clock;
    double delay = is->frame_period;
    delay += delay * 0.5 * frame->repeat_pict;
    is->video_clock += delay;
    // Decoded on the way from a key picture to where a seek asked to go.
    if (*pts < is->show_from.load() - 0.5 * is->frame_period) return 0;
    return player_queue_picture(is, frame, *pts, serial);
}

int player_queue_picture(PlayerState* is, AVFrame* frame, double pts, int serial)
{
    std::unique_lock lock(is->picture_mutex);
    is->picture_cond.wait(lock, [is] {
        return is->picture_count < 1 || player_packet_queue_aborted(&is->video_queue);
    });
    if (player_packet_queue_aborted(&is->video_queue)) return -1;
    // A seek while this picture waited for the slot: it is from the old place.
    if (serial != is->seek_serial.load()) return 0;

    PreviewPicture* vp = &is->picture;
    if (!vp->overlay || vp->width != frame->width || vp->height != frame->height) {
        is->decoder_width = frame->width;
        is->decoder_height = frame->height;
        vp->allocated = 0;
        lock.unlock();
        // The SDL thread makes the overlay; wait for it.
        const bool pushed = player_push_event_for(kPlayerAllocEvent, is);
        lock.lock();
        if (pushed) {
            is->picture_cond.wait(lock, [is, vp] {
                return vp->allocated || player_packet_queue_aborted(&is->video_queue);
            });
        }
        if (player_packet_queue_aborted(&is->video_queue)) return -1;
    }
    PreviewOverlay* overlay = vp->overlay;
    if (!overlay) {
        return 0;  // no overlay could be made: the picture is dropped
    }
    lock.unlock();

    is->video_converter = sws_getCachedContext(is->video_converter, frame->width, frame->height,
                                               static_cast<AVPixelFormat>(frame->format), overlay->width,
                                               overlay->height, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr,
                                               nullptr);
    if (is->video_converter) {
        // YV12 keeps V before U.
        uint8_t* const planes[4] = {overlay->planes[0], overlay->planes[2], overlay->planes[1], nullptr};
        const int pitches[4] = {overlay->pitches[0], overlay->pitches[2], overlay->pitches[1], 0};
        sws_scale(is->video_converter, frame->data, frame->linesize, 0, frame->height, planes, pitches);
    }

    lock.lock();
    vp->pts = pts;
    vp->period = is->frame_period;
    vp->pos = frame->pkt_pos;
    vp->serial = serial;
    ++is->picture_count;
    return 0;
}

namespace {

// How the decoding thread reads the stream: its time base and rate, and the
// turn that stands its pictures upright.
struct VideoSource {
    AVRational rate;
    AVRational time_base;
    int rotation;         // clockwise degrees (0, 90, 180, 270)
    SwsContext* turner;   // pictures the turn cannot take as they are
};

// Takes every picture the decoder has ready and hands each over, upright.
// The last receive result, or 1 when the queue was aborted meanwhile.
int ReceivePictures(PlayerState* is, AVFrame* frame, VideoSource* source)
{
    for (;;) {
        int ret;
        int serial;
        {
            // A seek flushes the decoder under this lock: what comes out now
            // was sent after the last seek.
            std::lock_guard lock(is->decoder_mutex_video);
            ret = avcodec_receive_frame(is->video_decoder, frame);
            serial = is->seek_serial.load();
            if (ret == 0) {
                is->frame_period = player_frame_period(is->video_decoder->time_base, is->video_decoder->ticks_per_frame,
                                                      source->rate, source->time_base);
                AVRational sar = frame->sample_aspect_ratio;
                if (source->rotation % 180 == 90 && sar.num > 0 && sar.den > 0) sar = av_inv_q(sar);
                is->sar_num = sar.num;
                is->sar_den = sar.den;
            }
        }
        if (ret < 0) return ret;
        const int64_t ts = frame->best_effort_timestamp;
        std::optional<double> pts;
        if (ts != AV_NOPTS_VALUE) pts = av_q2d(source->time_base) * static_cast<double>(ts);
        AVFrame* turned = source->rotation ? TurnedPicture(frame, source->rotation, &source->turner) : nullptr;
        // A picture that could not be turned is dropped rather than shown on its side.
        const int out = !source->rotation ? player_output_picture(is, frame, pts, serial)
                        : turned          ? player_output_picture(is, turned, pts, serial)
                                          : 0;
        av_frame_free(&turned);
        av_frame_unref(frame);
        if (out < 0) return 1;
    }
}

}  // namespace

void player_video_thread(PlayerState* is)
{
    player_name_thread("kivo-video");
    AVFrame* frame = av_frame_alloc();
    AVPacket* pkt = av_packet_alloc();
    if (!frame || !pkt) {
        av_frame_free(&frame);
        av_packet_free(&pkt);
        return;
    }
    VideoSource source{av_guess_frame_rate(is->format_context, is->video_stream, nullptr),
                       is->video_stream->time_base, SourceRotation(is->video_stream), nullptr};
    bool drained = false;  // the decoder has given its last pictures at the end
    for (;;) {
        // Paused, the thread still fills the one-picture slot: the refresh
        // shows that picture when its sound has been heard (the device plays
        // on for its buffer's length) or after Play, so a pause or a jump
        // made while paused leaves no picture behind its sound.
        // The end flag first: every packet was queued before it was set.
        const int serial_before = is->seek_serial.load();
        const bool at_end = is->at_end.load();
        int got;
        int serial;
        {
            // Taken under the lock a seek holds while it flushes the queue
            // and the decoder: the packet's serial tells which side it is on.
            std::lock_guard lock(is->decoder_mutex_video);
            got = player_packet_queue_get(&is->video_queue, pkt, 0);
            serial = is->seek_serial.load();
        }
        if (got < 0) break;
        if (got == 0) {
            // The end flag read before a seek tells nothing of the new place.
            if (at_end && !drained && serial == serial_before) {
                // The decoder holds its last pictures back until told that
                // no packet follows. A seek flushes it for new packets.
                {
                    std::lock_guard lock(is->decoder_mutex_video);
                    if (serial == is->seek_serial.load()) {
                        avcodec_send_packet(is->video_decoder, nullptr);
                        drained = true;
                    }
                }
                const int ret = drained ? ReceivePictures(is, frame, &source) : 0;
                if (ret == 1) break;
                // The external clock stops at the end of the last picture.
                if (ret == AVERROR_EOF && serial == is->seek_serial.load()) is->clock_limit = is->video_clock;
            }
            player_packet_queue_wait(&is->video_queue, 10);
            continue;
        }
        drained = false;
        is->clock_limit = std::numeric_limits<double>::infinity();
        {
            // A packet from before a seek that came in between would start
            // the flushed decoder on the old place: it is dropped.
            std::lock_guard lock(is->decoder_mutex_video);
            if (serial == is->seek_serial.load()) avcodec_send_packet(is->video_decoder, pkt);
        }
        av_packet_unref(pkt);
        if (ReceivePictures(is, frame, &source) == 1) break;
    }
    sws_freeContext(source.turner);
    av_packet_free(&pkt);
    av_frame_free(&frame);
}

PreviewOverlay* player_overlay_create(int width, int height)
{
    if (width <= 0 || height <= 0) return nullptr;
    auto* overlay = new (std::nothrow) PreviewOverlay;
    if (!overlay) return nullptr;
    overlay->width = width;
    overlay->height = height;
    const int cw = (width + 1) / 2;
    const int ch = (height + 1) / 2;
    overlay->pitches[0] = FFALIGN(width, 32);
    overlay->pitches[1] = overlay->pitches[2] = FFALIGN(cw, 32);
    const size_t y_size = static_cast<size_t>(overlay->pitches[0]) * height;
    const size_t c_size = static_cast<size_t>(overlay->pitches[1]) * ch;
    auto* block = static_cast<uint8_t*>(av_malloc(y_size + 2 * c_size));
    if (!block) {
        delete overlay;
        return nullptr;
    }
    overlay->planes[0] = block;
    overlay->planes[1] = block + y_size;
    overlay->planes[2] = block + y_size + c_size;
    // Black until the first picture.
    std::memset(overlay->planes[0], 16, y_size);
    std::memset(overlay->planes[1], 128, 2 * c_size);
    return overlay;
}

void player_overlay_free(PreviewOverlay** poverlay)
{
    PreviewOverlay* overlay = *poverlay;
    if (!overlay) return;
    *poverlay = nullptr;
    av_free(overlay->planes[0]);
    delete overlay;
}

void player_overlay_copy(PreviewOverlay* dst, const PreviewOverlay* src)
{
    const int rows[3] = {src->height, (src->height + 1) / 2, (src->height + 1) / 2};
    for (int p = 0; p < 3; ++p)
        std::memcpy(dst->planes[p], src->planes[p], static_cast<size_t>(src->pitches[p]) * rows[p]);
}
