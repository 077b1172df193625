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
#include <libavutil/intreadwrite.h>
#include <libavutil/time.h>
#include <libswscale/swscale.h>
}

#include "engine/source/source.h"
#include "engine/source/source_open.h"
#include "player/player_internal.h"

namespace {

constexpr char kCouldNotOpenCodecs[] = "%s: could not open codecs\n";
// A seek by bytes lands this far (us) before its target, and twice as far
// again at each landing found past it, a few times at most.
constexpr int64_t kSeekLead = 1000000;
constexpr int kMostLandings = 5;
// Pictures read after a landing before the play starts anyway: a source
// whose key pictures never come.
constexpr int kMostDropped = 5000;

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

void ClearLedSound(PlayerState* is)
{
    for (PlayerState::LedSound& held : is->led_sound) av_packet_free(&held.pkt);
    is->led_sound.clear();
}

// A fresh timeline for the source's streams, from where the reader now
// stands: every offset 0 until a restart moves it.
void ResetTimeline(PlayerState* is)
{
    const AVFormatContext* ic = is->format_context;
    std::vector<bool> timed, pictures;
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        const AVMediaType type = ic->streams[i]->codecpar->codec_type;
        timed.push_back(type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO);
        pictures.push_back(type == AVMEDIA_TYPE_VIDEO);
    }
    const bool discont = ic->iformat && (ic->iformat->flags & AVFMT_TS_DISCONT);
    is->clock = NewSourceClock(discont, timed, pictures);
    is->placed_end.assign(ic->nb_streams, AV_NOPTS_VALUE);
    is->drop_sound_before.assign(ic->nb_streams, AV_NOPTS_VALUE);
    is->sound_end_at_join.assign(ic->nb_streams, AV_NOPTS_VALUE);
    is->first_after_join.assign(ic->nb_streams, false);
    ClearLedSound(is);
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

// When the packet is shown or heard (us, as its timestamps now stand);
// AV_NOPTS_VALUE without a time. A picture without its own presentation
// time shows after the pictures the decoder holds back to reorder them.
int64_t ShownTime(const AVStream* st, const AVPacket* pkt)
{
    if (pkt->pts != AV_NOPTS_VALUE) return av_rescale_q(pkt->pts, st->time_base, AV_TIME_BASE_Q);
    if (pkt->dts == AV_NOPTS_VALUE) return AV_NOPTS_VALUE;
    const int64_t dts = av_rescale_q(pkt->dts, st->time_base, AV_TIME_BASE_Q);
    if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) return dts;
    return SaturatingAdd(dts, st->codecpar->video_delay * PacketDuration(st, pkt));
}

// Has the decoder cut the first us microseconds of the sound packet's
// samples (AV_PKT_DATA_SKIP_SAMPLES), across the frames it decodes to.
void CutSoundStart(AVPacket* pkt, const AVStream* st, int64_t us)
{
    const int rate = st->codecpar->sample_rate;
    if (rate <= 0 || us <= 0) return;
    const int64_t samples = av_rescale(us, rate, AV_TIME_BASE);
    if (samples <= 0 || samples > INT32_MAX) return;
    uint8_t* side = av_packet_new_side_data(pkt, AV_PKT_DATA_SKIP_SAMPLES, 10);
    if (!side) return;
    std::memset(side, 0, 10);
    AV_WL32(side, static_cast<uint32_t>(samples));
}

// Moves the packet's timestamps by us microseconds.
void ShiftPacket(AVPacket* pkt, const AVStream* st, int64_t us)
{
    if (us == 0) return;
    const int64_t shift = av_rescale_q_rnd(us, AV_TIME_BASE_Q, st->time_base,
                                           static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
    if (pkt->dts != AV_NOPTS_VALUE) pkt->dts = SaturatingAdd(pkt->dts, shift);
    if (pkt->pts != AV_NOPTS_VALUE) pkt->pts = SaturatingAdd(pkt->pts, shift);
}

struct TimelinePlace {
    int64_t dts;    // us on the timeline, AV_NOPTS_VALUE when the packet has none
    bool overlaps;  // sound that reaches back over what was queued before its piece moved back: dropped
    int64_t offset = 0;    // us: the clock's offset for it
    int64_t placed = 0;    // us: its decoding time on the timeline before the correction
    int64_t duration = 0;  // us
    bool restart = false;  // it restarted the source's clock
};

// Moves the packet onto the preview's timeline as a conversion places it:
// across a restart of the source's timestamps its time runs on from the
// piece before, and it is moved on by correction (us). Its place in the file
// tells a stream that starts late in a new piece from late packets of the
// piece before. Where the pictures following a join the sound led move the
// new piece back, the sound of that piece held before them
// (PlayerState::led_sound) moves with it; sound of it already queued (read
// during a seek) keeps its place, and the sound after it that reaches back
// over it (by more than half a packet) is told to be dropped. So does a
// conversion: it moves the sound placed with the pictures and cuts the
// overlap of the sound placed before; played twice, the overlap would make
// each such join longer than the measured length.
TimelinePlace PlaceOnTimeline(PlayerState* is, AVPacket* pkt, int64_t correction)
{
    const int index = pkt->stream_index;
    if (index < 0 || static_cast<size_t>(index) >= is->clock.streams.size()) return {AV_NOPTS_VALUE, false};  // found late
    const auto i = static_cast<size_t>(index);
    const AVStream* st = is->format_context->streams[index];
    const auto us = [st](int64_t t) { return t != AV_NOPTS_VALUE ? av_rescale_q(t, st->time_base, AV_TIME_BASE_Q) : t; };
    const int64_t dts = us(pkt->dts);
    const int64_t duration = dts != AV_NOPTS_VALUE ? PacketDuration(st, pkt) : 0;
    const ClockPlace place = PlacePacket(&is->clock, index, dts, duration, us(pkt->pts), pkt->pos);
    if (place.restart) {
        std::fill(is->drop_sound_before.begin(), is->drop_sound_before.end(), AV_NOPTS_VALUE);
        is->sound_end_at_join = is->placed_end;
        std::fill(is->first_after_join.begin(), is->first_after_join.end(), true);
    }
    if (place.moved != 0) {
        // Held sound moves with its piece; sound already queued stays.
        std::vector<bool> held(is->clock.streams.size(), false);
        for (PlayerState::LedSound& h : is->led_sound) {
            if (h.offset != place.moved_from) continue;
            ShiftPacket(h.pkt, is->format_context->streams[h.pkt->stream_index], place.moved);
            h.offset = SaturatingAdd(h.offset, place.moved);
            h.start = SaturatingAdd(h.start, place.moved);
            held[static_cast<size_t>(h.pkt->stream_index)] = true;
        }
        for (size_t other = 0; other < is->clock.streams.size(); ++other) {
            const StreamClock& clock = is->clock.streams[other];
            if (other == i || !clock.timed || clock.pictures || clock.behind || clock.offset != is->clock.offset) continue;
            if (held[other])
                is->placed_end[other] = SaturatingAdd(is->placed_end[other], place.moved);
            else
                is->drop_sound_before[other] = is->placed_end[other];
        }
    }
    const int64_t shift = SaturatingAdd(place.offset, correction);
    ShiftPacket(pkt, st, shift);
    if (dts == AV_NOPTS_VALUE) return {AV_NOPTS_VALUE, false};
    const int64_t placed = SaturatingAdd(dts, place.offset);
    bool overlaps = false;
    if (is->drop_sound_before[i] != AV_NOPTS_VALUE) {
        overlaps = SaturatingAdd(placed, duration / 2) < is->drop_sound_before[i];
        if (!overlaps) is->drop_sound_before[i] = AV_NOPTS_VALUE;
    }
    if (!overlaps && is->first_after_join[i] && !is->clock.streams[i].behind) {
        // The stream's first packet of the new piece (not a late one of the
        // piece before): its overlap past jitter is cut.
        is->first_after_join[i] = false;
        const int64_t reach = SaturatingSub(is->placed_end[i], placed);
        if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && is->placed_end[i] != AV_NOPTS_VALUE &&
            reach > AV_TIME_BASE / kSoundSlackDivisor && reach < kTimestampJumpLimit)
            CutSoundStart(pkt, st, reach);
    }
    if (!overlaps) is->placed_end[i] = SaturatingAdd(placed, duration);
    return {SaturatingAdd(dts, shift), overlaps, place.offset, placed, duration, place.restart};
}

// After a seek by bytes: whether the packet is sound that ends before the
// play starts (sound_from_us), to be dropped. Sound is stored after the
// pictures of its time; the first that reaches the start ends the dropping.
bool SoundBeforeStart(PlayerState* is, const AVPacket* pkt)
{
    if (is->sound_from_us == AV_NOPTS_VALUE || pkt->stream_index != is->audio_stream_index.load()) return false;
    const AVStream* st = is->format_context->streams[pkt->stream_index];
    const int64_t shown = ShownTime(st, pkt);
    if (shown == AV_NOPTS_VALUE) return false;
    const int64_t end = SaturatingAdd(shown, PacketDuration(st, pkt));
    // Not so far before it that it must be of another piece: that is left
    // to the timeline.
    if (end <= is->sound_from_us && is->sound_from_us - end < kTimestampJumpLimit) return true;
    is->sound_from_us = AV_NOPTS_VALUE;
    return false;
}

int64_t StartUs(const PlayerState* is)
{
    const int64_t start = is->start_time_us.load();
    return start != AV_NOPTS_VALUE ? start : 0;
}

// The time (us on the timeline) a place in the file stands for, and the
// place a time stands for: a time's share of the measured length is its
// share of the file.
int64_t TimeAtByte(const PlayerState* is, int64_t pos)
{
    const double share =
        std::clamp(static_cast<double>(pos) / static_cast<double>(is->source_bytes), 0.0, 1.0);
    return StartUs(is) + static_cast<int64_t>(share * static_cast<double>(is->duration_us.load()));
}

int64_t ByteAtTime(const PlayerState* is, int64_t t)
{
    const double share = std::clamp(static_cast<double>(t - StartUs(is)) / static_cast<double>(is->duration_us.load()),
                                    0.0, 1.0);
    return static_cast<int64_t>(share * static_cast<double>(is->source_bytes));
}

void ClearEarlySound(PlayerState::ByteSeek* s)
{
    for (AVPacket*& early : s->early_sound) av_packet_free(&early);
    s->early_sound.clear();
    s->early_sound_waits = false;
}

void ClearHeld(PlayerState::ByteSeek* s)
{
    for (AVPacket*& held : s->held) av_packet_free(&held);
    s->held.clear();
    s->held_bytes = 0;
    ClearEarlySound(s);
}

// Whether sound starting at next (us) follows on from the packet before,
// which starts at its ShownTime: within half that packet's length.
bool FollowsOn(const AVStream* st, const AVPacket* before, int64_t next)
{
    const int64_t start = ShownTime(st, before);
    if (start == AV_NOPTS_VALUE || next == AV_NOPTS_VALUE) return false;
    const int64_t duration = PacketDuration(st, before);
    return std::llabs(next - SaturatingAdd(start, duration)) <= std::max<int64_t>(duration / 2, 1000);
}

// Sound read before the first key picture of a seek by bytes: kept, as
// read, while it runs on from the sound kept before it (a step starts the
// run afresh), up to twice the seek's lead.
void KeepEarlySound(PlayerState::ByteSeek* s, const AVStream* st, AVPacket* pkt)
{
    const int64_t shown = ShownTime(st, pkt);
    if (shown == AV_NOPTS_VALUE) return;
    if (!s->early_sound.empty() && !FollowsOn(st, s->early_sound.back(), shown)) ClearEarlySound(s);
    while (!s->early_sound.empty() && shown - ShownTime(st, s->early_sound.front()) > 2 * kSeekLead) {
        av_packet_free(&s->early_sound.front());
        s->early_sound.erase(s->early_sound.begin());
    }
    AVPacket* early = av_packet_alloc();
    if (!early) return;
    av_packet_move_ref(early, pkt);
    s->early_sound.push_back(early);
}

// The first key picture, at key (us, as read), has started the seek's
// timeline: of the sound read before it, what ends after it waits for the
// sound that follows.
void TrimEarlySound(PlayerState* is, int64_t key)
{
    PlayerState::ByteSeek& s = is->byte_seek;
    std::erase_if(s.early_sound, [&](AVPacket*& early) {
        const AVStream* st = is->format_context->streams[early->stream_index];
        const int64_t shown = ShownTime(st, early);
        if (key == AV_NOPTS_VALUE || SaturatingAdd(shown, PacketDuration(st, early)) > key) return false;
        av_packet_free(&early);
        return true;
    });
    s.early_sound_waits = !s.early_sound.empty();
}

// The first sound read after the key picture: the early sound it follows
// on from is placed and held before it; other early sound is dropped.
void SettleEarlySound(PlayerState* is, const AVStream* st, const AVPacket* pkt)
{
    PlayerState::ByteSeek& s = is->byte_seek;
    if (FollowsOn(st, s.early_sound.back(), ShownTime(st, pkt))) {
        for (AVPacket*& early : s.early_sound) {
            if (PlaceOnTimeline(is, early, 0).overlaps) continue;
            s.held.push_back(early);
            s.held_bytes += early->size;
            early = nullptr;
        }
    }
    // Frees what was not held.
    ClearEarlySound(&s);
}

// Lands for a seek by bytes to target: landing tells how often it has
// landed past it before, each time twice as far before it. False when it
// cannot go further back (it stood at the start already, or has tried
// enough) or the source cannot be sought.
bool Land(PlayerState* is, int64_t target, int landing)
{
    PlayerState::ByteSeek& s = is->byte_seek;
    const int64_t start = StartUs(is);
    if (landing >= kMostLandings || (landing > 0 && s.landed_us <= start)) return false;
    const int64_t pos = ByteAtTime(is, std::max(SaturatingSub(target, kSeekLead << landing), start));
    if (SourceSeek(is->source, -1, pos, AVSEEK_FLAG_BYTE) < 0) return false;
    ResetTimeline(is);
    ClearHeld(&s);
    s.active = true;
    s.target_us = target;
    s.landed_us = TimeAtByte(is, pos);
    s.last_pos = -1;
    s.counted_pos = -1;
    s.weight = 0;
    s.weighted_off = 0;
    s.correction_us = AV_NOPTS_VALUE;
    s.dropped = 0;
    s.retries = landing;
    is->sound_from_us = AV_NOPTS_VALUE;
    return true;
}

void Queue(PlayerState* is, AVPacket* pkt, int64_t* largest_picture)
{
    if (pkt->stream_index == is->audio_stream_index.load()) {
        player_packet_queue_put(&is->audio_queue, pkt);
    } else if (pkt->stream_index == is->video_stream_index.load()) {
        *largest_picture = std::max(*largest_picture, int64_t{pkt->size});
        player_packet_queue_put(&is->video_queue, pkt);
    }
}

// Whether the sound packet pkt, placed at where, is of a new piece whose
// sound led the join (the one that restarted the clock and those after it,
// unless the hold ended already), read before the piece's pictures: then
// it is held (see PlayerState::led_sound).
bool HoldLedSound(PlayerState* is, AVPacket* pkt, const TimelinePlace& where)
{
    if (pkt->stream_index != is->audio_stream_index.load() || is->video_stream_index.load() < 0 ||
        is->clock.sound_led != pkt->stream_index || where.dts == AV_NOPTS_VALUE ||
        (is->led_sound.empty() && !where.restart))
        return false;
    if (!is->led_sound.empty() && SaturatingSub(where.placed, is->led_sound.front().start) > kSeekLead) return false;
    AVPacket* held = av_packet_alloc();
    if (!held) return false;
    av_packet_move_ref(held, pkt);
    is->led_sound.push_back({held, where.offset, where.placed, where.duration});
    return true;
}

// Queues the held sound of a new piece once its pictures have told where it
// goes (or all of it, when every), less what reaches back over the sound
// of the piece before by more than half a packet.
void ReleaseLedSound(PlayerState* is, int64_t* largest_picture, bool every)
{
    if (is->led_sound.empty() || (!every && is->clock.sound_led >= 0)) return;
    for (PlayerState::LedSound& h : is->led_sound) {
        const auto i = static_cast<size_t>(h.pkt->stream_index);
        const int64_t end_before = i < is->sound_end_at_join.size() ? is->sound_end_at_join[i] : AV_NOPTS_VALUE;
        const bool overlaps =
            end_before != AV_NOPTS_VALUE && SaturatingAdd(h.start, h.duration / 2) < end_before;
        if (!overlaps && !SoundBeforeStart(is, h.pkt)) Queue(is, h.pkt, largest_picture);
        av_packet_free(&h.pkt);
    }
    is->led_sound.clear();
}

// The end of a seek by bytes: the held packets are queued on the timeline,
// the pictures to be shown from the target (or from the last one read, when
// the source ended before it) and the sound with them.
void Release(PlayerState* is, int64_t* largest_picture)
{
    PlayerState::ByteSeek& s = is->byte_seek;
    s.active = false;
    // No key picture came (nothing is held): the timeline stays as read.
    if (s.correction_us == AV_NOPTS_VALUE) s.correction_us = 0;
    const int video = is->video_stream_index.load();
    int64_t last_picture = AV_NOPTS_VALUE;
    for (AVPacket* pkt : s.held) {
        const AVStream* st = is->format_context->streams[pkt->stream_index];
        ShiftPacket(pkt, st, s.correction_us);
        const int64_t shown = ShownTime(st, pkt);
        if (pkt->stream_index == video && shown != AV_NOPTS_VALUE)
            last_picture = last_picture == AV_NOPTS_VALUE ? shown : std::max(last_picture, shown);
    }
    const int64_t from = last_picture != AV_NOPTS_VALUE ? std::min(s.target_us, last_picture) : s.target_us;
    is->show_from = static_cast<double>(from) * 0.000001;
    // The sound starts with the first picture shown (the first within half
    // its period of the start, where its time is told): not a picture
    // period before it, nor after it when that picture lies a little before
    // the start.
    int64_t first_shown = AV_NOPTS_VALUE;
    for (const AVPacket* pkt : s.held) {
        if (pkt->stream_index != video) continue;
        const AVStream* st = is->format_context->streams[pkt->stream_index];
        const int64_t shown = ShownTime(st, pkt);
        if (shown != AV_NOPTS_VALUE && shown >= from - PacketDuration(st, pkt) / 2 &&
            (first_shown == AV_NOPTS_VALUE || shown < first_shown))
            first_shown = shown;
    }
    is->sound_from_us = first_shown != AV_NOPTS_VALUE ? first_shown : from;
    is->sound_start = static_cast<double>(is->sound_from_us) * 0.000001;
    for (AVPacket*& pkt : s.held) {
        if (!SoundBeforeStart(is, pkt)) Queue(is, pkt, largest_picture);
        av_packet_free(&pkt);
    }
    s.held.clear();
    s.held_bytes = 0;
    // The sound waits for the first picture from now on, not from the request.
    is->seek_done_us = av_gettime();
}

// When the first picture held lies on the timeline (us, with the correction
// as it stands); AV_NOPTS_VALUE when no held picture tells its time.
int64_t FirstHeldPicture(const PlayerState* is)
{
    const PlayerState::ByteSeek& s = is->byte_seek;
    const int video = is->video_stream_index.load();
    int64_t first = AV_NOPTS_VALUE;
    for (const AVPacket* pkt : s.held) {
        if (pkt->stream_index != video) continue;
        const int64_t shown = ShownTime(is->format_context->streams[video], pkt);
        if (shown != AV_NOPTS_VALUE && (first == AV_NOPTS_VALUE || shown < first)) first = shown;
    }
    return first == AV_NOPTS_VALUE ? first : SaturatingAdd(first, s.correction_us);
}

// A packet read during a seek by bytes (see PlayerState::ByteSeek): held,
// dropped, or it ends the seek, which then queues what it held.
void ScanPacket(PlayerState* is, AVPacket* pkt, int64_t* largest_picture)
{
    PlayerState::ByteSeek& s = is->byte_seek;
    const int index = pkt->stream_index;
    const int video = is->video_stream_index.load();
    // A program stream tells the place of a pack's first packet only: the
    // packets after it lie a little further on.
    if (pkt->pos >= 0) s.last_pos = pkt->pos;
    if (s.counted_pos < 0) s.counted_pos = s.last_pos;
    if (index != video && index != is->audio_stream_index.load()) {
        av_packet_unref(pkt);
        return;
    }
    const AVStream* st = is->format_context->streams[index];
    const bool key = index == video && pkt->dts != AV_NOPTS_VALUE && (pkt->flags & AV_PKT_FLAG_KEY);
    if (s.correction_us == AV_NOPTS_VALUE) {
        // Nothing before the first key picture is played: the pictures
        // cannot be decoded, and the sound read there may be of the piece
        // before (a program stream stores its sound up to a second after its
        // pictures). A source without pictures starts at its first timed
        // packet.
        const bool starts = video < 0 ? pkt->dts != AV_NOPTS_VALUE
                                      : key || (index == video && ++s.dropped > kMostDropped);
        if (!starts) {
            if (index != video) KeepEarlySound(&s, st, pkt);
            av_packet_unref(pkt);
            return;
        }
        // The timeline starts at it, all streams in its piece: the first
        // packet of a fresh timeline keeps its time, a step from it is a
        // restart.
        ResetTimeline(is);
        const int64_t first = PlaceOnTimeline(is, pkt, 0).dts;
        const int64_t shown = ShownTime(st, pkt);
        // Where its place in the file puts it (a key picture starts a
        // picture group, so the bytes before it are those of whole groups);
        // refined below by every packet read on.
        const int64_t at = s.last_pos >= 0 ? TimeAtByte(is, s.last_pos) : s.landed_us;
        s.correction_us = SaturatingSub(at, shown != AV_NOPTS_VALUE ? shown : first);
        // Landed past the target: further back, unless it stands at the
        // start (the play then starts here).
        if (at > SaturatingAdd(s.target_us, PacketDuration(st, pkt) / 2) && Land(is, s.target_us, s.retries + 1)) {
            av_packet_unref(pkt);
            return;
        }
        if (index == video) TrimEarlySound(is, shown);
    } else {
        if (index != video && s.early_sound_waits) SettleEarlySound(is, st, pkt);
        if (PlaceOnTimeline(is, pkt, 0).overlaps) {
            av_packet_unref(pkt);
            return;
        }
    }
    // Where the bytes read put the packets against where they lie on that
    // timeline, over every byte read: a picture group's bytes lie mostly in
    // its key picture, and a program stream stores its pictures up to a
    // second ahead of their sound, so no one packet's place tells where its
    // time lies, but all of them together tell it better.
    // Each packet counts by the bytes it takes in the file (from the place
    // told before it to its own), its container's too.
    const int64_t shown_here = ShownTime(st, pkt);
    const int64_t bytes = pkt->pos > s.counted_pos && s.counted_pos >= 0 ? pkt->pos - s.counted_pos : pkt->size;
    if (pkt->pos >= 0) s.counted_pos = pkt->pos;
    if (shown_here != AV_NOPTS_VALUE && s.last_pos >= 0 && bytes > 0) {
        const double weight = static_cast<double>(bytes);
        s.weight += weight;
        s.weighted_off += weight * static_cast<double>(SaturatingSub(TimeAtByte(is, s.last_pos), shown_here));
        s.correction_us = static_cast<int64_t>(std::llround(s.weighted_off / s.weight));
    }
    const int64_t dts = pkt->dts != AV_NOPTS_VALUE ? av_rescale_q(pkt->dts, st->time_base, AV_TIME_BASE_Q) : AV_NOPTS_VALUE;
    // A picture due within half its period of the target is the target's.
    const int64_t target = SaturatingAdd(s.target_us, PacketDuration(st, pkt) / 2);
    if (key && !s.held.empty()) {
        // A later key picture at or before the target: the pictures are
        // decoded from it.
        const int64_t shown = ShownTime(st, pkt);
        if (shown == AV_NOPTS_VALUE || SaturatingAdd(shown, s.correction_us) <= target) {
            std::erase_if(s.held, [&](AVPacket*& held) {
                if (held->stream_index != video) return false;
                s.held_bytes -= held->size;
                av_packet_free(&held);
                return true;
            });
        }
    }
    AVPacket* held = av_packet_alloc();
    if (!held) {
        av_packet_unref(pkt);
        return;
    }
    av_packet_move_ref(held, pkt);
    s.held.push_back(held);
    s.held_bytes += held->size;
    // Done once the pictures have passed the target (a picture decoded
    // after it is shown after it) and the sound read before the key picture
    // is settled, at once without pictures, and when the held packets reach
    // the queues' cap. That sound waits for a second of pictures past the
    // target at most (the sound may pause there).
    const int64_t picture_at = s.correction_us != AV_NOPTS_VALUE && index == video && dts != AV_NOPTS_VALUE
                                   ? SaturatingAdd(dts, s.correction_us)
                                   : AV_NOPTS_VALUE;
    if (s.early_sound_waits && picture_at > SaturatingAdd(target, kSeekLead)) ClearEarlySound(&s);
    const bool passed = picture_at > target && !s.early_sound_waits;
    if (passed || (video < 0 && s.correction_us != AV_NOPTS_VALUE) || s.held_bytes > kQueueByteCap) {
        // The bytes read since the key picture may have moved it past the
        // target, where its own place had it at or before it. Where it lies
        // is known no better than that: it is the target's picture, the
        // timeline taken between the two.
        const int64_t first = FirstHeldPicture(is);
        if (passed && first > target) s.correction_us = SaturatingSub(s.correction_us, first - s.target_us);
        Release(is, largest_picture);
    }
}

// Seeks to target (us on the preview's timeline). A source whose timestamps
// restart goes by bytes (see PlayerState::ByteSeek). Others go by
// timestamp, which is their timeline.
int SeekTo(PlayerState* is, int64_t target, int flags)
{
    if (is->seek_by_bytes) return Land(is, target, 0) ? 0 : -1;
    const int ret = SourceSeek(is->source, -1, target, flags);
    if (ret >= 0) {
        ResetTimeline(is);
        ClearHeld(&is->byte_seek);
        is->byte_seek = PlayerState::ByteSeek{};
        is->sound_from_us = AV_NOPTS_VALUE;
    }
    return ret;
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
        if (SeekTo(is, target, flags) >= 0) {
            if (is->audio_stream_index.load() >= 0) player_packet_queue_flush(&is->audio_queue);
            if (is->video_stream_index.load() >= 0) {
                player_packet_queue_flush(&is->video_queue);
                avcodec_flush_buffers(is->video_decoder);
            }
            is->at_end = false;
            if (is->format_context->pb) is->format_context->pb->eof_reached = 0;
            is->show_from = -std::numeric_limits<double>::infinity();
            is->sound_start = -std::numeric_limits<double>::infinity();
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
        PlayerState::ByteSeek& seek = is->byte_seek;
        if (ret < 0) {
            if (ret == AVERROR_EOF) {
                // A seek by bytes into the last picture group meets the end
                // before a key picture: it lands further back.
                if (seek.active && seek.correction_us == AV_NOPTS_VALUE && Land(is, seek.target_us, seek.retries + 1))
                    continue;
                if (seek.active) Release(is, &largest_picture);
                ReleaseLedSound(is, &largest_picture, true);
                is->at_end = true;
                continue;
            }
            if (is->format_context->pb && is->format_context->pb->error) break;
            Sleep(100);
            continue;
        }
        if (seek.active) {
            ScanPacket(is, pkt, &largest_picture);
            continue;
        }
        const int64_t correction = seek.correction_us != AV_NOPTS_VALUE ? seek.correction_us : 0;
        const TimelinePlace where = PlaceOnTimeline(is, pkt, correction);
        if (!where.overlaps && !HoldLedSound(is, pkt, where)) {
            // Sound not held ends the hold too (it went on too long).
            ReleaseLedSound(is, &largest_picture, pkt->stream_index == is->audio_stream_index.load());
            if (!SoundBeforeStart(is, pkt)) Queue(is, pkt, &largest_picture);
        }
        av_packet_unref(pkt);
    }
    ClearHeld(&is->byte_seek);
    ClearLedSound(is);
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
