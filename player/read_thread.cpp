// A preview's creation and closing, and its reading thread: opens the source
// through the engine's source layer, chooses and opens one video and one
// audio stream, then reads packets into the queues until the preview closes,
// carrying out seek requests on the way. The reading thread is the only writer
// to the queues and the only user of the source.
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <system_error>
#include <vector>

extern "C" {
#include <libavutil/time.h>
#include <libswscale/swscale.h>
}

#include "engine/source/source.h"
#include "engine/source/source_open.h"
#include "player/player_internal.h"

namespace {

constexpr char kCouldNotOpenCodecs[] = "%s: could not open codecs\n";
// A seek by bytes reads from this far (us) before its target.
constexpr int64_t kSeekLead = 1000000;

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Opens the source, reopening a VC-9 or WMV3 source through the "wmv" input
// as the job's source opener does. 0 or a negative code.
int OpenSource(PlayerState* is)
{
    SourceFile* src = nullptr;
    if (SourceOpen(&src, is->file_name, nullptr) < 0) return -1;
    if (HasWindowsMediaVideo(src->ic)) {
        SourceClose(&src);
        const SourceInputFormat* wmv = SourceFindInputFormat("wmv");
        if (!wmv || SourceOpen(&src, is->file_name, wmv) < 0) return -1;
    }
    is->source = src;
    // Closing the preview ends a blocking read, the probe's too.
    src->ic->interrupt_callback.callback = player_interrupt_cb;
    src->ic->interrupt_callback.opaque = is;
    return 0;
}

// A fresh timeline for the source's streams, from where the reader now
// stands: every offset 0 until a restart moves it.
void ResetTimeline(PlayerState* is)
{
    const AVFormatContext* ic = is->format_context;
    std::vector<bool> timed;
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        const AVMediaType type = ic->streams[i]->codecpar->codec_type;
        timed.push_back(type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO);
    }
    const bool discont = ic->iformat && (ic->iformat->flags & AVFMT_TS_DISCONT);
    is->clock = NewSourceClock(discont, timed);
}

// How long a packet lasts (us), for where its stream's next one is due: its
// own duration, else a sound frame's or a picture's at the stream's rate.
int64_t PacketDuration(const AVStream* st, const AVPacket* pkt)
{
    if (pkt->duration > 0) return av_rescale_q(pkt->duration, st->time_base, AV_TIME_BASE_Q);
    const AVCodecParameters* par = st->codecpar;
    if (par->codec_type == AVMEDIA_TYPE_AUDIO && par->frame_size > 0 && par->sample_rate > 0)
        return av_rescale(par->frame_size, AV_TIME_BASE, par->sample_rate);
    if (par->codec_type == AVMEDIA_TYPE_VIDEO && st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0)
        return av_rescale_q(1, av_inv_q(st->avg_frame_rate), AV_TIME_BASE_Q);
    return 0;
}

// After a seek by bytes: whether the packet starts the play at the new place
// (and, when it does, places the timeline there). The packets before it are
// dropped: the pictures can start only at a key picture, and the sound starts
// with them. A source without pictures starts at its first timed packet.
bool AnchorAt(PlayerState* is, const AVPacket* pkt, int64_t dts)
{
    constexpr int kMostDropped = 5000;  // a source whose key pictures never come starts anyway
    const int index = pkt->stream_index;
    const bool timed = dts != AV_NOPTS_VALUE && is->clock.streams[static_cast<size_t>(index)].timed;
    if (timed && is->anchor_first_us == AV_NOPTS_VALUE) is->anchor_first_us = dts;
    const int video = is->video_stream_index.load();
    const bool starts = video < 0 ? timed
                                  : (index == video && timed && (pkt->flags & AV_PKT_FLAG_KEY)) ||
                                        ++is->anchor_dropped > kMostDropped;
    if (!starts) return false;
    // Placed past the target by as far as its time lies past the first one
    // read, when both are of one piece.
    int64_t at = is->anchor_us;
    if (timed) {
        const int64_t past = dts - is->anchor_first_us;
        if (past > 0 && past < kTimestampJumpLimit) at = SaturatingAdd(at, past);
        const int64_t offset = SaturatingAdd(at, -dts);
        is->clock.offset = offset;
        for (StreamClock& stream : is->clock.streams) stream.offset = offset;
        // The sound stored after the key picture reaches back before it (a
        // recording stores its pictures ahead of their sound): the play
        // starts at the picture, its sound with it.
        if (index == video) {
            const AVStream* st = is->format_context->streams[index];
            // Without its own time, it shows after the pictures the decoder
            // holds back to reorder them.
            const int64_t shown = pkt->pts != AV_NOPTS_VALUE
                                      ? av_rescale_q(pkt->pts, st->time_base, AV_TIME_BASE_Q)
                                      : SaturatingAdd(dts, st->codecpar->video_delay * PacketDuration(st, pkt));
            is->sound_from_us = SaturatingAdd(shown, offset);
        }
    }
    is->anchor_us = AV_NOPTS_VALUE;
    return true;
}

// Moves the packet onto the preview's timeline: across a restart of the
// source's timestamps its time runs on from the piece before. False when
// the packet is to be dropped (before the start of the play after a seek).
bool PlaceOnTimeline(PlayerState* is, AVPacket* pkt)
{
    const int index = pkt->stream_index;
    if (index < 0 || static_cast<size_t>(index) >= is->clock.streams.size()) return true;  // a stream found late
    const AVStream* st = is->format_context->streams[index];
    int64_t dts = AV_NOPTS_VALUE;
    if (pkt->dts != AV_NOPTS_VALUE) dts = av_rescale_q(pkt->dts, st->time_base, AV_TIME_BASE_Q);
    if (is->anchor_us != AV_NOPTS_VALUE && !AnchorAt(is, pkt, dts)) return false;
    const int64_t duration = dts != AV_NOPTS_VALUE ? PacketDuration(st, pkt) : 0;
    const ClockPlace place = PlacePacket(&is->clock, index, dts, duration);
    if (index == is->audio_stream_index.load() && is->sound_from_us != AV_NOPTS_VALUE && dts != AV_NOPTS_VALUE) {
        const int64_t pts = pkt->pts != AV_NOPTS_VALUE ? av_rescale_q(pkt->pts, st->time_base, AV_TIME_BASE_Q) : dts;
        const int64_t end = SaturatingAdd(SaturatingAdd(pts, place.offset), duration);
        // Sound before the start (but not so far before it that it must be
        // of another piece: that is left to the timeline) is dropped.
        if (end <= is->sound_from_us && is->sound_from_us - end < kTimestampJumpLimit) return false;
        is->sound_from_us = AV_NOPTS_VALUE;
    }
    if (place.offset == 0) return true;
    const int64_t shift = av_rescale_q_rnd(place.offset, AV_TIME_BASE_Q, st->time_base,
                                           static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
    if (pkt->dts != AV_NOPTS_VALUE) pkt->dts = SaturatingAdd(pkt->dts, shift);
    if (pkt->pts != AV_NOPTS_VALUE) pkt->pts = SaturatingAdd(pkt->pts, shift);
    return true;
}

// Seeks to target (us on the preview's timeline). A source whose timestamps
// restart goes by bytes: a time's share of the measured length is its share
// of the file, and the play starts at the first key picture read there (see
// AnchorAt). Others go by timestamp, which is their timeline.
int SeekTo(PlayerState* is, int64_t target, int flags)
{
    if (!is->seek_by_bytes) {
        const int ret = SourceSeek(is->source, -1, target, flags);
        if (ret >= 0) {
            ResetTimeline(is);
            is->sound_from_us = AV_NOPTS_VALUE;
        }
        return ret;
    }
    // The play starts at the first key picture after the place the bytes
    // give: that place lies a little before the target, so that the start
    // falls about the target rather than up to a picture group after it.
    const int64_t start = is->start_time_us.load() != AV_NOPTS_VALUE ? is->start_time_us.load() : 0;
    const int64_t from = std::max(target - kSeekLead, start);
    const int64_t length = is->duration_us.load();
    const double share = std::clamp(static_cast<double>(from - start) / static_cast<double>(length), 0.0, 1.0);
    const int64_t pos = static_cast<int64_t>(share * static_cast<double>(is->source_bytes));
    const int ret = SourceSeek(is->source, -1, pos, AVSEEK_FLAG_BYTE);
    if (ret >= 0) {
        ResetTimeline(is);
        is->anchor_us = from;
        is->sound_from_us = AV_NOPTS_VALUE;
        is->anchor_first_us = AV_NOPTS_VALUE;
        is->anchor_dropped = 0;
    }
    return ret;
}

// After a seek by bytes that met the end of the source before a key picture
// (the target lay in the last picture group): starts again from twice as far
// before the target, a few times at most. False when it cannot go further back.
bool SeekFurtherBack(PlayerState* is)
{
    constexpr int kMostRetries = 4;
    constexpr int64_t kStep = 2000000;  // us, doubled at each try
    const int64_t start = is->start_time_us.load() != AV_NOPTS_VALUE ? is->start_time_us.load() : 0;
    const int64_t from = is->anchor_us;
    if (from == AV_NOPTS_VALUE || from <= start || is->anchor_retries >= kMostRetries) return false;
    const int64_t back = kStep << is->anchor_retries;
    ++is->anchor_retries;
    return SeekTo(is, std::max(from - back, start) + kSeekLead, AVSEEK_FLAG_BACKWARD) >= 0;
}

void CarryOutSeek(PlayerState* is)
{
    // The request is taken whole; one made meanwhile is carried out next.
    int64_t target;
    int flags;
    {
        std::lock_guard request(is->seek_mutex);
        target = is->seek_target.load();
        flags = is->seek_flags.load();
        is->seek_requested = 0;
    }
    {
        std::lock_guard video_lock(is->decoder_mutex_video);
        std::lock_guard audio_lock(is->decoder_mutex_audio);
        is->anchor_retries = 0;
        if (SeekTo(is, target, flags) >= 0) {
            if (is->audio_stream_index.load() >= 0) player_packet_queue_flush(&is->audio_queue);
            if (is->video_stream_index.load() >= 0) {
                player_packet_queue_flush(&is->video_queue);
                avcodec_flush_buffers(is->video_decoder);
            }
            is->at_end = false;
            if (is->format_context->pb) is->format_context->pb->eof_reached = 0;
            // Until sound from the new place is decoded (or when none comes)
            // the clock starts from the target.
            player_set_external_clock(is, static_cast<double>(target) * 0.000001);
            is->audio_clock_stale = 1;
            is->seek_done_us = av_gettime();
            ++is->seek_serial;
            is->clock_limit = std::numeric_limits<double>::infinity();
            player_hasten_refresh(is);
        }
    }
}

// Whether a stream's queue holds enough to play on while the reader waits:
// more than kQueueMinPackets packets and, when the packets tell their
// durations, more than kQueueMinSeconds. A stream that is not open, and a
// cover picture (one packet for the whole source), never need more.
bool HasEnough(const PlayerPacketQueue& q, int stream_index, const AVStream* st)
{
    if (stream_index < 0 || !st || (st->disposition & AV_DISPOSITION_ATTACHED_PIC)) return true;
    const int64_t duration = q.duration.load();
    return q.packet_count.load() > kQueueMinPackets &&
           (duration == 0 || av_q2d(st->time_base) * static_cast<double>(duration) > kQueueMinSeconds);
}

// The reading loop; returns when the preview aborts or the byte stream
// reports an error.
void ReadLoop(PlayerState* is)
{
    AVPacket* pkt = av_packet_alloc();
    if (!pkt) return;
    int64_t largest_picture = 0;  // bytes of the largest video packet read
    while (!is->abort_requested.load()) {
        if (is->seek_requested.load()) CarryOutSeek(is);
        if (is->at_end) {
            // Every packet read stays queued: the decoding sides play the
            // queues out, then drain their decoders.
            Sleep(10);
            continue;
        }
        // Each stream is fed until it has enough, within the byte cap: a
        // stream stored far behind the other is still reached.
        const bool audio_enough = HasEnough(is->audio_queue, is->audio_stream_index.load(), is->audio_stream);
        const bool video_enough = HasEnough(is->video_queue, is->video_stream_index.load(), is->video_stream);
        const int64_t cap = std::max(kQueueByteCap, kQueuePictures * largest_picture);
        const bool full = is->audio_queue.byte_count.load() + is->video_queue.byte_count.load() > cap;
        const bool wait = full || (audio_enough && video_enough);
        is->reader_waits_for_video = wait && !audio_enough;
        if (wait) {
            Sleep(10);
            continue;
        }
        const int ret = SourceReadPacket(is->source, pkt);
        if (ret < 0) {
            if (ret == AVERROR_EOF) {
                if (SeekFurtherBack(is)) continue;
                is->at_end = true;
                continue;
            }
            if (is->format_context->pb && is->format_context->pb->error) break;
            Sleep(100);
            continue;
        }
        if (!PlaceOnTimeline(is, pkt)) {
            av_packet_unref(pkt);
            continue;
        }
        if (pkt->stream_index == is->audio_stream_index.load()) {
            player_packet_queue_put(&is->audio_queue, pkt);
        } else if (pkt->stream_index == is->video_stream_index.load()) {
            largest_picture = std::max(largest_picture, int64_t{pkt->size});
            player_packet_queue_put(&is->video_queue, pkt);
        }
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
}

}  // namespace

int player_interrupt_cb(void* opaque)
{
    const auto* is = static_cast<const PlayerState*>(opaque);
    return is && is->abort_requested.load() ? 1 : 0;
}

StreamChoice player_choose_streams(const AVMediaType* kinds, int count, int wanted_video, int wanted_audio)
{
    StreamChoice choice{-1, -1};
    for (int i = 0; i < count; ++i) {
        if (kinds[i] == AVMEDIA_TYPE_VIDEO && choice.video < 0) choice.video = i;
        if (kinds[i] == AVMEDIA_TYPE_AUDIO && choice.audio < 0) choice.audio = i;
    }
    const auto wanted = [&](int w, AVMediaType kind, int& chosen) {
        if (w != 0 && static_cast<unsigned>(w - 1) < static_cast<unsigned>(count) && kinds[w - 1] == kind)
            chosen = w - 1;
    };
    wanted(wanted_audio, AVMEDIA_TYPE_AUDIO, choice.audio);
    wanted(wanted_video, AVMEDIA_TYPE_VIDEO, choice.video);
    return choice;
}

void player_read_thread(PlayerState* is)
{
    player_name_thread("kivo-read");
    is->read_thread_stored.wait(false);
    bool failed = true;
    is->video_stream_index = -1;
    is->audio_stream_index = -1;

    if (OpenSource(is) == 0) {
        if (SourceFindStreamInfo(is->source) < 0) {
            std::fprintf(stderr, kNoCodecParametersFormat, is->file_name);
        } else {
            // Probing may have opened the file afresh: the container is the
            // one the source holds now.
            AVFormatContext* ic = is->source->ic;
            is->format_context = ic;
            if (ic->pb) ic->pb->eof_reached = 0;
            // The queries of the user-interface thread read these, never the
            // container, which this thread closes. The length is the one the
            // source was described with: for a recording whose timestamps
            // restart, the measured length of all its pieces.
            const SourceDescription& description = is->source->description;
            is->duration_us = description.duration;
            is->start_time_us = ic->start_time;
            is->source_bytes = ic->pb ? avio_size(ic->pb) : -1;
            is->seek_by_bytes = description.length_measured && !is->source->own && is->source_bytes > 0 &&
                                description.duration > 0 && !(ic->iformat->flags & AVFMT_NO_BYTE_SEEK);
            ResetTimeline(is);
            is->fill_sound_holes = is->clock.step_back_restarts;
            is->container_open = 1;
            if (!is->source->own) av_read_play(ic);

            std::vector<AVMediaType> kinds(ic->nb_streams);
            for (unsigned i = 0; i < ic->nb_streams; ++i) kinds[i] = ic->streams[i]->codecpar->codec_type;
            const StreamChoice choice = player_choose_streams(kinds.data(), static_cast<int>(kinds.size()),
                                                              is->wanted_video_stream, is->wanted_audio_stream);
            if (choice.audio >= 0) player_stream_component_open(is, choice.audio);
            if (choice.video >= 0) player_stream_component_open(is, choice.video);
            if (choice.video < 0) is->show_waveform = 1;

            if (is->audio_stream_index.load() < 0 && is->video_stream_index.load() < 0) {
                char text[kFileNameSize + 64];
                std::snprintf(text, sizeof text, kCouldNotOpenCodecs, is->file_name);
                player_report(kErrorCaption, text);
            } else {
                failed = false;
                is->ready = 1;
                player_signal_ready();
                ReadLoop(is);
                // A read error ends the reading; what is queued still plays.
                while (!is->abort_requested.load()) Sleep(100);
            }
        }
    }

    is->ready = 1;
    player_signal_ready();
    if (is->audio_stream_index.load() >= 0) player_stream_component_close(is, is->audio_stream_index.load());
    if (is->video_stream_index.load() >= 0) player_stream_component_close(is, is->video_stream_index.load());
    is->container_open = 0;
    is->format_context = nullptr;
    SourceClose(&is->source);
    if (failed) player_push_event_for(kPlayerQuitEvent, is);
}

PlayerStatePtr player_stream_open(const char* filename, int wanted_video_stream, int wanted_audio_stream)
{
    // A name that does not fit would open a different file.
    if (!filename || std::strlen(filename) >= kFileNameSize) return nullptr;
    PlayerStatePtr is(new (std::nothrow) PlayerState);
    if (!is) return nullptr;
    is->self = is;
    std::strcpy(is->file_name, filename);
    player_video_surface_size(&is->width, &is->height);
    is->wanted_audio_stream = wanted_audio_stream;
    is->wanted_video_stream = wanted_video_stream;
    try {
        is->read_thread = std::thread([raw = is.get()] {
            player_read_thread(raw);
            // SDL keeps per-thread data (its error text) for threads it did
            // not start, such as this one, until told to let it go.
            SDL_TLSCleanup();
        });
    } catch (const std::system_error&) {
        return nullptr;
    }
    // Armed only now that the thread runs: a state that never got one has no
    // refresh to wait for.
    player_schedule_refresh(is, 40);
    return is;
}

void player_stream_release(PlayerState* is)
{
    is->read_thread_stored = true;
    is->read_thread_stored.notify_all();
}

void player_stream_close(PlayerState* is)
{
    // A preview whose thread was never let go (a shutdown in between).
    player_stream_release(is);
    is->abort_requested = 1;
    if (is->read_thread.joinable()) is->read_thread.join();
    player_overlay_free(&is->picture.overlay);
    player_overlay_free(&is->shown);
    sws_freeContext(is->display_converter);
    is->display_converter = nullptr;
    is->closed = 1;
}
