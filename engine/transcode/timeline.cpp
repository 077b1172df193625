#include "engine/transcode/timeline.h"

#include <algorithm>

extern "C" {
#include <libavutil/avutil.h>
}

namespace {

// us: the furthest a picture is shown after it is decoded (reordering).
constexpr int64_t kLongestReorder = 250000;
// us: how far apart as read a muxer writes the packets of its streams that
// belong to one moment (a program stream stores its pictures half a second
// ahead of their sound); a late packet of the piece before a restart comes
// within this of the restart as read, unless its stream stopped early.
constexpr int64_t kInterleave = kTimestampStepBack * 10;

// Where a packet decoded at dts is shown (us): at pts, unless that is before
// dts or further past it than any reordering (a bad one): then at dts.
int64_t ShownAt(int64_t dts, int64_t pts)
{
    const int64_t reorder = SaturatingSub(pts, dts);
    return reorder > 0 && reorder <= kLongestReorder ? pts : dts;
}

// Whether t (us) is where the stream's next packet was expected.
bool Continues(const StreamClock& stream, int64_t t)
{
    return stream.next_dts != AV_NOPTS_VALUE && Distance(t, stream.next_dts) <= kTimestampStepBack;
}

// Whether a stream other than index has already been read past end, where
// stream index stopped, and on to within the jump limit of t, where it
// resumes: then the recording went on while that stream was away.
bool OthersRanOn(const SourceClock& source, int index, int64_t end, int64_t t)
{
    for (size_t i = 0; i < source.streams.size(); ++i) {
        const StreamClock& other = source.streams[i];
        if (static_cast<int>(i) == index || !other.timed || other.behind || other.last_dts == AV_NOPTS_VALUE)
            continue;
        if (other.last_dts > SaturatingAdd(end, kRanOnMargin) &&
            other.last_dts >= SaturatingSub(t, kTimestampJumpLimit))
            return true;
    }
    return false;
}

// Whether the other streams, read on (a muxer may write a stream that
// resumes after a long gap well ahead of the others), go on on their own
// clocks past end, where a stream stopped, and on to within the jump limit
// of t, where it resumes: then too it only dropped out.
bool OthersRunOnTo(int64_t others_to, int64_t end, int64_t t)
{
    return others_to != AV_NOPTS_VALUE && end != AV_NOPTS_VALUE && others_to > SaturatingAdd(end, kRanOnMargin) &&
           others_to >= SaturatingSub(t, kTimestampJumpLimit);
}

ClockPlace PlaceSeeing(SourceClock* source, int index, const ReadStamp& stamp, int64_t others_to);

// Whether a packet of a stream behind the latest restart, decoded at t (us,
// on the piece before's clock), may be a late one of the piece before: it
// begins before that piece ended, which is at most kTimestampStepBack past
// where the restart put the new piece (the restarting stream runs its own
// clock on where the others ended within that of it). A stream that stopped
// early by about as much as the clock stepped back at the join follows on
// its own clock into the new piece, and runs on past that.
bool BeginsInPieceBefore(const SourceClock& source, int64_t t)
{
    return source.piece_end == AV_NOPTS_VALUE || t < SaturatingAdd(source.piece_end, kTimestampStepBack);
}

// Where the piece before a restart ended: the furthest any of its timed
// streams had got to.
int64_t PieceEnd(const SourceClock& source)
{
    int64_t end = source.last_dts;
    for (const StreamClock& stream : source.streams)
        if (stream.timed && stream.next_dts != AV_NOPTS_VALUE && (end == AV_NOPTS_VALUE || stream.next_dts > end))
            end = stream.next_dts;
    return end;
}

// Where stream index's piece ends as shown at a restart by stream
// restarting: for another stream than the one that restarts, its last
// packet may still come (the demuxer hands it over after the first ones of
// the next piece), one packet on from its last decoding time.
int64_t EndAtRestart(const StreamClock& stream, bool restarting)
{
    if (restarting) return stream.shown_end;
    const int64_t to_come = SaturatingAdd(stream.next_dts, std::max<int64_t>(SaturatingSub(stream.next_dts, stream.last_dts), 0));
    return std::max(stream.shown_end, to_come);
}

// Whether stream other's latest run of packets began beside a restarting
// packet decoded at dts (us, as read) and has not gone on away from it: then
// it began the new piece already (it had stopped early in the piece before,
// so it showed no step, or one too small to tell). A run that went on well
// past the restart's clock as read was the piece before's: the new piece's
// clock only began inside its range.
bool RunBeside(const StreamClock& other, int64_t dts)
{
    return other.run_read != AV_NOPTS_VALUE && Distance(other.run_read, dts) <= kInterleave &&
           Distance(SaturatingSub(other.next_dts, other.offset), dts) <= kInterleave;
}

// Where the streams other than index that followed the latest restart
// have got to in the new piece (us, after the offsets): the furthest next
// packet of them; AV_NOPTS_VALUE: none.
int64_t NewPieceFront(const SourceClock& source, int index)
{
    int64_t front = AV_NOPTS_VALUE;
    for (size_t i = 0; i < source.streams.size(); ++i) {
        const StreamClock& other = source.streams[i];
        if (static_cast<int>(i) == index || !other.timed || other.behind || other.next_dts == AV_NOPTS_VALUE) continue;
        if (front == AV_NOPTS_VALUE || other.next_dts > front) front = other.next_dts;
    }
    return front;
}

// The offset of a restart by a packet of stream index decoded at dts and
// shown at pts (us, as read). The streams of the piece before end apart by
// an encoder's padding and their last frames: when none ran on past index's
// own end by more than kTimestampStepBack, index's decoding times run on
// across the join, and it neither loses nor gains anything at it; else the
// packet is shown where the furthest one ended (index stopped early). Ends
// as shown, not decoding times: a picture stream with reordering decodes
// ahead of where it shows, and would put every piece late by that. A
// stream whose run already began the new piece (RunBeside) counts with its
// end as it stood before that run, and the new piece starts at the earliest
// of its packets, that run's first or this one.
int64_t RestartOffset(const SourceClock& source, int index, int64_t dts, int64_t pts)
{
    bool run_beside = false;
    int64_t start = ShownAt(dts, pts);
    for (size_t i = 0; i < source.streams.size(); ++i) {
        const StreamClock& stream = source.streams[i];
        if (static_cast<int>(i) != index && stream.timed && RunBeside(stream, dts)) {
            run_beside = true;
            start = std::min(start, stream.run_shown);
        }
    }
    int64_t furthest = run_beside ? AV_NOPTS_VALUE : PieceEnd(source);
    for (size_t i = 0; i < source.streams.size(); ++i) {
        const StreamClock& stream = source.streams[i];
        if (!stream.timed || stream.shown_end == AV_NOPTS_VALUE) continue;
        const bool run = static_cast<int>(i) != index && RunBeside(stream, dts);
        const int64_t end = run ? stream.run_prior_end : EndAtRestart(stream, static_cast<int>(i) == index);
        if (!run && stream.next_dts != AV_NOPTS_VALUE)
            furthest = furthest == AV_NOPTS_VALUE ? stream.next_dts : std::max(furthest, stream.next_dts);
        furthest = furthest == AV_NOPTS_VALUE ? end : std::max(furthest, end);
    }
    const StreamClock& own = source.streams[static_cast<size_t>(index)];
    if (!run_beside && own.shown_end != AV_NOPTS_VALUE && SaturatingAdd(own.shown_end, kTimestampStepBack) >= furthest)
        return SaturatingSub(own.next_dts, dts);
    return SaturatingSub(furthest, start);
}

// The sound runs on past its pictures at the end of a piece by its
// encoder's padding (up to two of its frames); a join led by the sound that
// ran its own clock on would add that padding to the film at every join. So
// when the pictures of a piece that ended with the sound (within
// kTimestampStepBack of it) follow such a restart at once (their first
// packet read within kTimestampStepBack of the restarting one), their own
// clock runs on across the join instead, as it does where the pictures lead:
// the new piece moves back by the padding, the streams already on it with
// it (the sound's overlap is cut where it is placed). Decided only now, when
// the pictures' last packets of the piece before, handed over after the
// first sound of the next, have come. Only back, and by no more than
// kTimestampStepBack.
// Returns how far the piece moved (us, 0: not at all).
int64_t FollowPicturesEnd(SourceClock* source, int index, int64_t dts)
{
    StreamClock& stream = source->streams[static_cast<size_t>(index)];
    if (!stream.pictures || source->sound_led < 0 || stream.next_dts == AV_NOPTS_VALUE ||
        stream.shown_end == AV_NOPTS_VALUE || source->sound_led_end == AV_NOPTS_VALUE)
        return 0;
    source->sound_led = -1;
    // The sound ran on past the pictures, by no more than kTimestampStepBack.
    const int64_t overrun = SaturatingSub(source->sound_led_end, stream.shown_end);
    if (overrun < 0 || overrun > kTimestampStepBack || Distance(dts, source->sound_led_read) > kTimestampStepBack)
        return 0;
    const int64_t moved = SaturatingSub(SaturatingSub(stream.next_dts, dts), source->offset);
    const int64_t padding = std::min(kTimestampStepBack, SaturatingAdd(source->sound_led_frame, source->sound_led_frame));
    if (moved >= 0 || moved < -padding) return 0;
    const int64_t old_offset = source->offset;
    source->offset = SaturatingAdd(source->offset, moved);
    source->piece_end = SaturatingAdd(source->piece_end, moved);
    if (source->last_dts != AV_NOPTS_VALUE) source->last_dts = SaturatingAdd(source->last_dts, moved);
    for (size_t i = 0; i < source->streams.size(); ++i) {
        StreamClock& other = source->streams[i];
        if (!other.timed || other.behind || other.offset != old_offset) continue;
        other.offset = source->offset;
        if (static_cast<int>(i) == index) continue;
        other.last_dts = SaturatingAdd(other.last_dts, moved);
        other.next_dts = SaturatingAdd(other.next_dts, moved);
        other.shown_end = SaturatingAdd(other.shown_end, moved);
        // Its next block of sound reaches back over what was written by
        // as much: cut, however little.
        other.joined = true;
        other.moved_back = SaturatingSub(other.moved_back, moved);
    }
    return moved;
}

}  // namespace

int64_t SaturatingAdd(int64_t a, int64_t b)
{
    int64_t r = 0;
    if (!__builtin_add_overflow(a, b, &r)) return r;
    return b > 0 ? INT64_MAX : INT64_MIN;
}

int64_t SaturatingSub(int64_t a, int64_t b)
{
    int64_t r = 0;
    if (!__builtin_sub_overflow(a, b, &r)) return r;
    return b < 0 ? INT64_MAX : INT64_MIN;
}

int64_t Distance(int64_t a, int64_t b)
{
    const int64_t d = SaturatingSub(a, b);
    return d < 0 ? (d == INT64_MIN ? INT64_MAX : -d) : d;
}

bool StartsLateInPiece(int64_t start, int64_t front, int64_t t, int64_t start_pos, int64_t pos)
{
    if (start_pos < 0 || pos < start_pos) return false;
    return start != AV_NOPTS_VALUE && front != AV_NOPTS_VALUE && SaturatingSub(front, start) > 2 * kInterleave &&
           Distance(t, front) <= kInterleave;
}

TimestampStep ClassifyStep(int64_t before, int64_t t, int64_t expected)
{
    const int64_t d = SaturatingSub(t, before);
    if (d < -kTimestampJumpLimit) return TimestampStep::kLeap;
    if (d < -kTimestampStepBack) return TimestampStep::kStepBack;
    if (d > SaturatingAdd(kTimestampJumpLimit, std::max<int64_t>(expected, 0))) return TimestampStep::kLeap;
    return TimestampStep::kFollows;
}

SourceClock NewSourceClock(bool step_back_restarts, const std::vector<bool>& timed, const std::vector<bool>& pictures)
{
    SourceClock source{};
    source.step_back_restarts = step_back_restarts;
    source.last_dts = source.piece_end = AV_NOPTS_VALUE;
    source.piece_pos = -1;
    source.sound_led = -1;
    source.sound_led_read = source.sound_led_end = AV_NOPTS_VALUE;
    source.sound_led_frame = 0;
    for (size_t i = 0; i < timed.size(); ++i) {
        StreamClock stream{};
        stream.timed = timed[i];
        stream.pictures = timed[i] && i < pictures.size() && pictures[i];
        stream.last_dts = stream.next_dts = stream.shown_end = stream.run_read = AV_NOPTS_VALUE;
        stream.run_prior_end = stream.run_shown = AV_NOPTS_VALUE;
        stream.last_hole = kNoSoundBefore;
        source.streams.push_back(stream);
    }
    return source;
}

ClockPlace PlacePacket(SourceClock* source, int index, int64_t dts, int64_t duration, int64_t pts, int64_t pos)
{
    return PlaceSeeing(source, index, {index, dts, pts, duration, pos}, AV_NOPTS_VALUE);
}

namespace {

ClockPlace PlaceSeeing(SourceClock* source, int index, const ReadStamp& stamp, int64_t others_to)
{
    const int64_t dts = stamp.dts, duration = stamp.duration;
    const int64_t pts = stamp.pts == AV_NOPTS_VALUE ? dts : stamp.pts;
    StreamClock& stream = source->streams[static_cast<size_t>(index)];
    ClockPlace place{stream.timed ? stream.offset : source->offset, false};
    if (dts == AV_NOPTS_VALUE || !stream.timed) return place;
    bool restart = false;
    bool after_gap = false;
    const bool was_behind = stream.behind;
    if (was_behind) {
        // A late packet of the piece before follows on its stream's own last
        // one; the first that follows on the restart instead joins it, and
        // so does the stream's first since the restart where it lands where
        // the new piece has got to after running on without it for seconds.
        const int64_t t_new = SaturatingAdd(dts, source->offset);
        const int64_t t_old = SaturatingAdd(dts, stream.offset);
        const bool late = Continues(stream, t_old) && !Continues(stream, t_new) &&
                          SaturatingAdd(t_old, kTimestampStepBack / 4) >= stream.last_dts &&
                          BeginsInPieceBefore(*source, t_old) &&
                          (stream.handed_late ||
                           !StartsLateInPiece(source->piece_end, NewPieceFront(*source, index), t_new,
                                              source->piece_pos, stamp.pos));
        // (Where the file holds it before the restarting packet, it was
        // written in the piece before, and the demuxer only handed it over
        // late: the stream is still silent in the new piece.)
        if (late && !(source->piece_pos >= 0 && stamp.pos >= 0 && stamp.pos < source->piece_pos))
            stream.handed_late = true;
        if (!late) {
            stream.behind = false;
            stream.offset = source->offset;
            stream.joined = true;
            // One that lands before the restart's piece began, or far from
            // where the source is, came after yet another restart (a piece
            // this stream had no part in).
            restart = (source->step_back_restarts && SaturatingAdd(t_new, kTimestampStepBack) < source->piece_end) ||
                      (source->last_dts != AV_NOPTS_VALUE &&
                       Distance(t_new, source->last_dts) > kTimestampJumpLimit);
            if (!restart) {
                place.moved_from = source->offset;
                place.moved = FollowPicturesEnd(source, index, dts);
            }
        }
    } else {
        const int64_t t = SaturatingAdd(dts, stream.offset);
        int64_t leap = 0;
        int64_t end = AV_NOPTS_VALUE;
        if (stream.next_dts != AV_NOPTS_VALUE) {
            const int64_t d = SaturatingSub(t, stream.next_dts);
            const bool stepped_back =
                source->step_back_restarts && SaturatingAdd(t, kTimestampStepBack) < stream.last_dts;
            if (d < -kTimestampJumpLimit || d > kTimestampJumpLimit || stepped_back) leap = d;
            after_gap = d > kTimestampStepBack / 2 || d < -kTimestampStepBack / 2;
            end = stream.next_dts;
        } else if (source->step_back_restarts && source->last_dts != AV_NOPTS_VALUE) {
            // A stream's first packet against the source's last one.
            const int64_t d = SaturatingSub(t, source->last_dts);
            if (d < -kTimestampJumpLimit || d > kTimestampJumpLimit) leap = d;
            end = source->last_dts;
        }
        // A stream that comes back after a gap of its own of more than a
        // second to a time more than a second behind where the recording has
        // got to went back on the recording's clock: a restart it shows first.
        const bool back_of_others = source->step_back_restarts && leap == 0 && stream.next_dts != AV_NOPTS_VALUE &&
                                    SaturatingSub(t, stream.next_dts) > kTimestampStepBack * 10 &&
                                    SaturatingAdd(t, kTimestampStepBack * 10) < PieceEnd(*source);
        if (back_of_others)
            restart = true;
        else if (leap > 0 && (OthersRanOn(*source, index, end, t) || OthersRunOnTo(others_to, end, t)))
            stream.resumed = true;
        else
            restart = leap != 0;
    }
    if (restart || was_behind) {
        stream.run_read = AV_NOPTS_VALUE;
    } else if (after_gap) {
        // Only a run that begins behind where the recording has got to can
        // be the next piece's, come before the packet that tells the
        // restart; one that comes back beside the others is the piece's own.
        const bool behind_others =
            SaturatingAdd(SaturatingAdd(dts, stream.offset), kTimestampStepBack) < PieceEnd(*source);
        stream.run_read = behind_others ? dts : AV_NOPTS_VALUE;
        stream.run_prior_end = EndAtRestart(stream, false);
        stream.run_shown = ShownAt(dts, pts);
    }
    if (restart) {
        const int64_t own_end = stream.shown_end, own_next = stream.next_dts, own_last = stream.last_dts;
        source->offset = RestartOffset(*source, index, dts, pts);
        source->piece_end = SaturatingAdd(dts, source->offset);
        source->piece_pos = stamp.pos;
        const bool ran_on = stream.next_dts != AV_NOPTS_VALUE && source->offset == SaturatingSub(stream.next_dts, dts);
        source->sound_led = ran_on && !stream.pictures ? index : -1;
        source->sound_led_read = dts;
        source->sound_led_end = own_end;
        source->sound_led_frame = std::max<int64_t>(SaturatingSub(own_next, own_last), 0);
        for (size_t i = 0; i < source->streams.size(); ++i) {
            StreamClock& other = source->streams[i];
            if (static_cast<int>(i) == index || !other.timed) continue;
            // A stream whose latest run began the new piece already
            // (RunBeside) is on the new clock from its next packet on.
            if (RunBeside(other, dts)) {
                const int64_t moved = SaturatingSub(source->offset, other.offset);
                other.offset = source->offset;
                other.last_dts = SaturatingAdd(other.last_dts, moved);
                other.next_dts = SaturatingAdd(other.next_dts, moved);
                other.shown_end = SaturatingAdd(other.shown_end, moved);
                other.run_read = AV_NOPTS_VALUE;
                other.joined = true;
                continue;
            }
            other.behind = true;
            other.handed_late = false;
        }
        stream.offset = source->offset;
        stream.joined = true;
        place.restart = true;
        for (StreamClock& other : source->streams) other.moved_back = 0;
    }
    const int64_t t = SaturatingAdd(dts, stream.offset);
    const int64_t shown_end = SaturatingAdd(SaturatingAdd(ShownAt(dts, pts), stream.offset), duration);
    place.offset = stream.offset;
    stream.last_dts = t;
    stream.next_dts = SaturatingAdd(t, duration);
    if (restart || (was_behind && !stream.behind) || stream.shown_end == AV_NOPTS_VALUE || shown_end > stream.shown_end)
        stream.shown_end = shown_end;
    // A late packet of the piece before is on that piece's clock: where it
    // lands behind where the source is (the last packet of a stream that
    // stopped early, handed over when the stream comes back), the source
    // has not gone back, and the stream's next packet is judged against the
    // others, not against it.
    if (!(was_behind && stream.behind) || source->last_dts == AV_NOPTS_VALUE || t > source->last_dts)
        source->last_dts = t;
    return place;
}

// Where (us, after the offsets) the timed streams other than stamps[at]'s
// get to in the packets after it, as far as each follows on its own clock
// packet after packet from where it is; AV_NOPTS_VALUE: nowhere.
int64_t OthersGetTo(const SourceClock& source, const std::vector<ReadStamp>& stamps, size_t at)
{
    std::vector<int64_t> next(source.streams.size(), AV_NOPTS_VALUE);
    std::vector<bool> off(source.streams.size(), false);
    for (size_t i = 0; i < source.streams.size(); ++i) next[i] = source.streams[i].next_dts;
    int64_t to = AV_NOPTS_VALUE;
    for (size_t j = at + 1; j < stamps.size(); ++j) {
        const ReadStamp& stamp = stamps[j];
        const size_t k = static_cast<size_t>(stamp.index);
        if (stamp.index == stamps[at].index || k >= source.streams.size() || !source.streams[k].timed ||
            source.streams[k].behind || off[k] || stamp.dts == AV_NOPTS_VALUE || next[k] == AV_NOPTS_VALUE)
            continue;
        const int64_t t = SaturatingAdd(stamp.dts, source.streams[k].offset);
        if (Distance(t, next[k]) > kTimestampStepBack) {
            off[k] = true;
            continue;
        }
        next[k] = SaturatingAdd(t, stamp.duration);
        if (to == AV_NOPTS_VALUE || t > to) to = t;
    }
    return to;
}

}  // namespace

std::vector<ClockPlace> PlacePackets(SourceClock* source, const std::vector<ReadStamp>& stamps)
{
    std::vector<ClockPlace> places;
    size_t piece_from = 0;  // the first of them in the latest restart's piece
    for (size_t i = 0; i < stamps.size(); ++i) {
        const ReadStamp& stamp = stamps[i];
        // Only a leap ahead asks where the others go on to.
        int64_t others_to = AV_NOPTS_VALUE;
        const StreamClock* stream =
            stamp.index >= 0 && static_cast<size_t>(stamp.index) < source->streams.size() ? &source->streams[static_cast<size_t>(stamp.index)] : nullptr;
        if (stream && stream->timed && !stream->behind && stamp.dts != AV_NOPTS_VALUE && stream->next_dts != AV_NOPTS_VALUE &&
            SaturatingSub(SaturatingAdd(stamp.dts, stream->offset), stream->next_dts) > kTimestampJumpLimit)
            others_to = OthersGetTo(*source, stamps, i);
        ClockPlace place = PlaceSeeing(source, stamp.index, stamp, others_to);
        if (place.restart) piece_from = places.size();
        if (place.moved != 0) {
            for (size_t j = piece_from; j < places.size(); ++j)
                if (places[j].offset == place.moved_from) places[j].offset = SaturatingAdd(places[j].offset, place.moved);
        }
        places.push_back(place);
    }
    return places;
}

bool RecordingReached(const SourceClock& source, int index, int64_t t)
{
    for (size_t i = 0; i < source.streams.size(); ++i) {
        const StreamClock& other = source.streams[i];
        if (static_cast<int>(i) == index || !other.timed || other.last_dts == AV_NOPTS_VALUE) continue;
        if (other.last_dts >= SaturatingSub(t, kTimestampJumpLimit)) return true;
    }
    return false;
}

SoundPlace PlaceSound(int64_t written, int64_t due, int rate, bool by_count, bool joined, bool reached, bool stands)
{
    const int64_t hole = SaturatingSub(due, written);
    const int64_t stamped_slack = rate / kStampedSlackDivisor;
    const int64_t slack = by_count || joined ? rate / kSoundSlackDivisor : stamped_slack;
    const int64_t far = kTimestampJumpLimit / 1000000 * rate;
    if (hole > 0 && hole <= stamped_slack && !by_count) return {0, 0, true};
    if (hole >= -slack && hole <= slack && !stands) return {0, 0, false};
    if ((hole > far && !reached) || hole > kLongestHole / 1000000 * rate || hole < -far) return {0, 0, false};
    if (hole < 0) return {0, -hole, false};
    return {hole, 0, false};
}

SoundPlace PlaceStreamSound(SourceClock* source, int index, int64_t t, int64_t written, int64_t due, int rate,
                            bool by_count)
{
    StreamClock& stream = source->streams[static_cast<size_t>(index)];
    const bool reached = stream.resumed || RecordingReached(*source, index, t);
    const int64_t hole = SaturatingSub(due, written);
    // A hole stands where there is nothing to go on from (to the
    // millisecond), or where the blocks after a step of the sound's clock
    // keep it.
    const bool first = stream.last_hole == kNoSoundBefore;
    const bool alike = !first && Distance(hole, stream.last_hole) <= rate / kSteadyMatchDivisor;
    stream.alike_blocks = alike ? stream.alike_blocks + 1 : 0;
    stream.last_hole = hole;
    const bool stands = first ? Distance(hole, 0) > rate / 1000
                              : stream.alike_blocks >= kSteadyBlocks && Distance(hole, 0) > rate / kSteadySlackDivisor;
    SoundPlace place = PlaceSound(written, due, rate, by_count, stream.joined || stream.overlapped, reached, stands);
    // The block reaches back over what was written by no more than its
    // piece moved back (and a millisecond): that is cut whole.
    if (stream.moved_back > 0 && hole < -(rate / 1000)) {
        if (place.silence == 0 && !place.follow &&
            -hole <= SaturatingAdd(stream.moved_back, 1000) / 1000 * rate / 1000 + rate / 1000)
            place.cut = -hole;
        stream.moved_back = 0;
    }
    const bool ran_over = !by_count && place.cut == 0 && place.silence == 0 && !place.follow &&
                          SaturatingSub(due, written) < -(rate / kSoundSlackDivisor);
    stream.overlapped = ran_over && !stream.overlapped;
    stream.joined = false;
    if (place.silence > 0) stream.resumed = false;
    return place;
}

PictureSlots PlaceStreamPicture(SourceClock* source, int index, int64_t t, int64_t first, int64_t end,
                                int64_t written, int64_t far)
{
    StreamClock& stream = source->streams[static_cast<size_t>(index)];
    const bool reached = stream.resumed || RecordingReached(*source, index, t);
    const PictureSlots slots = PlacePicture(first, end, written, far, reached);
    if (slots.filled_gap) stream.resumed = false;
    return slots;
}

PictureSlots PlacePicture(int64_t first, int64_t end, int64_t written, int64_t far, bool resumed)
{
    const int64_t ahead = SaturatingSub(first, written);
    const bool filled_gap = resumed && ahead > far;
    if (!filled_gap && (ahead > far || ahead < -far)) return {1, 0, false};
    const int64_t copies = std::max<int64_t>(SaturatingSub(end, written), 0);
    return {copies, std::min(std::max<int64_t>(ahead, 0), copies), filled_gap};
}

StampFilter::StampFilter(const std::vector<bool>& timed)
{
    for (const bool t : timed) {
        Stream stream;
        stream.timed = t;
        stream.next = AV_NOPTS_VALUE;
        streams_.push_back(stream);
    }
}

bool StampFilter::Strays(const ReadStamp& stamp) const
{
    if (stamp.index < 0 || static_cast<size_t>(stamp.index) >= streams_.size()) return false;
    const Stream& stream = streams_[static_cast<size_t>(stamp.index)];
    return stream.timed && stamp.dts != AV_NOPTS_VALUE && stream.next != AV_NOPTS_VALUE &&
           Distance(stamp.dts, stream.next) > kTimestampStepBack;
}

bool StampFilter::SharedStray(const ReadStamp& stamp, int64_t since) const
{
    const int64_t step = SaturatingSub(stamp.dts, streams_[static_cast<size_t>(stamp.index)].next);
    for (size_t i = 0; i < streams_.size(); ++i) {
        const Stream& other = streams_[i];
        if (static_cast<int>(i) == stamp.index || other.last_stray < 0 || other.last_stray < since) continue;
        if (Distance(other.stray_step, step) <= kTimestampStepBack) return true;
    }
    return false;
}

bool StampFilter::LoneStray() const
{
    if (run_ != 1 || shared_leap_ || held_.empty() || held_.front().stamp.dts == AV_NOPTS_VALUE) return false;
    for (const Held& h : held_)
        if (h.stamp.index != straying_ && h.stamp.index >= 0 && static_cast<size_t>(h.stamp.index) < streams_.size() &&
            streams_[static_cast<size_t>(h.stamp.index)].timed && h.stamp.dts != AV_NOPTS_VALUE)
            return true;
    return false;
}

bool StampFilter::OnAnotherClock(const ReadStamp& stamp) const
{
    const int64_t own = streams_[static_cast<size_t>(stamp.index)].next;
    for (size_t i = 0; i < streams_.size(); ++i) {
        const Stream& other = streams_[i];
        if (static_cast<int>(i) == stamp.index || !other.timed || other.next == AV_NOPTS_VALUE) continue;
        if (Distance(stamp.dts, other.next) > kTimestampStepBack / 2) continue;
        // The stream ran beside the other one on one clock, ahead of it as
        // read: a step back onto it is no return.
        const bool beside = stamp.dts < own && SaturatingSub(own, other.next) <= kInterleave;
        if (!beside) return true;
    }
    return false;
}

void StampFilter::Pass(const ReadStamp& stamp, int64_t serial, const Retime& retime, const Retime& pre,
                       std::vector<Retime>* released)
{
    // A decoding time off its stream's clock is no measure of the
    // presentation time.
    const bool on_clock = !Strays(stamp) || retime.dts != 0;
    if (stamp.index >= 0 && static_cast<size_t>(stamp.index) < streams_.size()) {
        Stream& stream = streams_[static_cast<size_t>(stamp.index)];
        if (!on_clock) {
            stream.last_stray = serial;
            stream.stray_step = SaturatingSub(stamp.dts, stream.next);
        }
        if (stamp.dts != AV_NOPTS_VALUE)
            stream.next = SaturatingAdd(SaturatingAdd(stamp.dts, retime.dts), stamp.duration);
        else if (stream.next != AV_NOPTS_VALUE)
            stream.next = SaturatingAdd(stream.next, stamp.duration);
    }
    Retime out{SaturatingAdd(pre.dts, retime.dts), SaturatingAdd(pre.pts, retime.pts)};
    if (on_clock && stamp.index >= 0 && static_cast<size_t>(stamp.index) < streams_.size() &&
        stamp.dts != AV_NOPTS_VALUE && stamp.pts != AV_NOPTS_VALUE) {
        Stream& stream = streams_[static_cast<size_t>(stamp.index)];
        const int64_t delay = SaturatingSub(SaturatingAdd(stamp.pts, retime.pts), SaturatingAdd(stamp.dts, retime.dts));
        // (A stream may reorder over a picture or two more than it did so
        // far: at a low rate that is more than kTimestampStepBack.)
        const int64_t margin = std::max<int64_t>(kTimestampStepBack, SaturatingAdd(stamp.duration, stamp.duration));
        if (stream.timed && (delay < -kTimestampStepBack / 10 ||
                             (stream.steady >= kSteadyPackets && delay > SaturatingAdd(stream.reorder, margin)))) {
            out.no_pts = true;
        } else if (stream.timed) {
            stream.reorder = std::max(stream.reorder, delay);
            ++stream.steady;
        }
    }
    released->push_back(out);
}

bool StampFilter::StillRunning(int64_t step)
{
    shared_leap_ = false;
    if (step <= kTimestampJumpLimit) return false;
    for (size_t i = 0; i < streams_.size(); ++i) {
        const Stream& other = streams_[i];
        if (static_cast<int>(i) == straying_ || !other.timed || other.next == AV_NOPTS_VALUE) continue;
        if (!LeaptWith(other, step) && Distance(other.next, old_next_) <= kTimestampJumpLimit) shared_leap_ = true;
    }
    return shared_leap_;
}

bool StampFilter::LeaptWith(const Stream& other, int64_t step) const
{
    return other.last_stray >= held_.front().serial && Distance(other.stray_step, step) <= kTimestampStepBack;
}

void StampFilter::Release(bool bad, std::vector<Retime>* released)
{
    const int straying = straying_;
    straying_ = -1;
    run_ = 0;
    shared_leap_ = false;
    // The other streams' clocks went on while packets were held: they go
    // on again from where they were, packet by packet, as these leave.
    if (!held_.empty()) streams_ = at_hold_;
    std::vector<Held> held;
    held.swap(held_);
    bool afresh = false;
    for (size_t i = 0; i < held.size(); ++i) {
        const Held& h = held[i];
        Retime retime{0, 0};
        if (bad && h.stamp.index == straying && h.stamp.dts != AV_NOPTS_VALUE) {
            retime.dts = SaturatingSub(h.due, h.stamp.dts);
            if (h.stamp.pts != AV_NOPTS_VALUE && h.stamp.pts >= h.stamp.dts) retime.pts = retime.dts;
        }
        // From the first packet of another stream on, the packets are
        // looked at afresh (in the order read, a bad one as moved back):
        // one of them may be a bad one too.
        afresh = afresh || (!flushing_ && i > 0 && h.stamp.index != straying);
        if (afresh) {
            ReadStamp moved = h.stamp;
            moved.dts = SaturatingAdd(moved.dts, retime.dts);
            moved.pts = SaturatingAdd(moved.pts, retime.pts);
            Take(moved, h.serial, {SaturatingAdd(h.pre.dts, retime.dts), SaturatingAdd(h.pre.pts, retime.pts)},
                 released);
        } else {
            Pass(h.stamp, h.serial, retime, h.pre, released);
        }
    }
}

void StampFilter::Take(const ReadStamp& stamp, std::vector<Retime>* released)
{
    Take(stamp, serial_++, {0, 0}, released);
}

void StampFilter::Take(const ReadStamp& stamp, int64_t serial, const Retime& pre, std::vector<Retime>* released)
{
    const bool strays = Strays(stamp);
    if (straying_ < 0) {
        if (!strays || SharedStray(stamp, serial - kSharedPackets) || OnAnotherClock(stamp)) {
            Pass(stamp, serial, {0, 0}, pre, released);
            return;
        }
        at_hold_ = streams_;
        straying_ = stamp.index;
        others_next_ = AV_NOPTS_VALUE;
        for (size_t i = 0; i < streams_.size(); ++i)
            if (static_cast<int>(i) != stamp.index && streams_[i].timed && streams_[i].next != AV_NOPTS_VALUE &&
                (others_next_ == AV_NOPTS_VALUE || streams_[i].next > others_next_))
                others_next_ = streams_[i].next;
        old_next_ = SaturatingAdd(streams_[static_cast<size_t>(stamp.index)].next, stamp.duration);
        run_next_ = SaturatingAdd(stamp.dts, stamp.duration);
        run_ = 1;
        held_.push_back({stamp, serial, streams_[static_cast<size_t>(stamp.index)].next, pre});
        return;
    }
    if (stamp.index == straying_) {
        if (stamp.dts == AV_NOPTS_VALUE) {
            held_.push_back({stamp, serial, old_next_, pre});
            old_next_ = SaturatingAdd(old_next_, stamp.duration);
            run_next_ = SaturatingAdd(run_next_, stamp.duration);
        } else if (Distance(stamp.dts, old_next_) <= kTimestampStepBack) {
            // Back on its old clock: what strayed was bad.
            Release(true, released);
            Take(stamp, serial, pre, released);
            return;
        } else if (Distance(stamp.dts, run_next_) <= kTimestampStepBack && run_ < kBadRunPackets) {
            held_.push_back({stamp, serial, old_next_, pre});
            old_next_ = SaturatingAdd(old_next_, stamp.duration);
            run_next_ = SaturatingAdd(stamp.dts, stamp.duration);
            ++run_;
            if (run_ < kBadRunPackets || shared_leap_) return;
            Release(false, released);
            return;
        } else if (run_ == 1 && (stamp.dts < SaturatingSub(held_.front().stamp.dts, kTimestampStepBack) ||
                                 (held_.front().stamp.dts < SaturatingSub(held_.front().due, kTimestampStepBack) &&
                                  stamp.dts > SaturatingAdd(run_next_, kTimestampStepBack)))) {
            // One packet on its own whose time ran back, or after which the
            // time runs back: that one was bad. It goes just before this one.
            // (Unless where it was due is nearer where the other streams
            // were when it was read: the last one before a gap.)
            const int64_t before_this = SaturatingSub(stamp.dts, held_.front().stamp.duration);
            if (others_next_ == AV_NOPTS_VALUE ||
                Distance(before_this, others_next_) < Distance(held_.front().due, others_next_))
                held_.front().due = before_this;
            Release(true, released);
            Take(stamp, serial, pre, released);
            return;
        } else {
            // Strays again, elsewhere: what was held goes on as read (but a
            // lone packet astray from the recording), and this packet is
            // looked at afresh.
            Release(LoneStray(), released);
            Take(stamp, serial, pre, released);
            return;
        }
    } else {
        const int64_t resumed = held_.front().stamp.dts;
        const int64_t step = SaturatingSub(resumed, held_.front().due);
        held_.push_back({stamp, serial, 0, pre});
        if (stamp.index >= 0 && static_cast<size_t>(stamp.index) < streams_.size()) {
            Stream& other = streams_[static_cast<size_t>(stamp.index)];
            if (strays) {
                const int64_t other_step = SaturatingSub(stamp.dts, other.next);
                if (Distance(other_step, step) <= kTimestampStepBack) {
                    other.last_stray = serial;
                    other.stray_step = other_step;
                    other.next = SaturatingAdd(stamp.dts, stamp.duration);
                    // Another stream steps as far: the recording did, unless
                    // the streams leapt ahead while yet another runs on on
                    // its own clock (their dropout, written ahead of it).
                    if (!StillRunning(step)) Release(false, released);
                    return;
                }
                other.last_stray = serial;
                other.stray_step = other_step;
            }
            // Its clock goes on meanwhile, for the next one of it to be
            // told by.
            if (stamp.dts != AV_NOPTS_VALUE)
                other.next = SaturatingAdd(stamp.dts, stamp.duration);
            else if (other.next != AV_NOPTS_VALUE)
                other.next = SaturatingAdd(other.next, stamp.duration);
            // Streams that leapt ahead together wait for one that ran on
            // to get to within the jump limit of where they resumed: they
            // only dropped out.
            if (shared_leap_ && !strays && other.timed && !LeaptWith(other, step) && stamp.dts != AV_NOPTS_VALUE &&
                stamp.dts >= SaturatingSub(resumed, kTimestampJumpLimit)) {
                Release(false, released);
                return;
            }
        }
    }
    if (held_.size() >= static_cast<size_t>(kHeldPackets)) Release(LoneStray(), released);
}

void StampFilter::Flush(std::vector<Retime>* released)
{
    flushing_ = true;
    Release(false, released);
    flushing_ = false;
}
