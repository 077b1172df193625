#include "engine/clock_fold.h"

#include <algorithm>

extern "C" {
#include <libavutil/avutil.h>
}

namespace {

int64_t Distance(int64_t a, int64_t b)
{
    const int64_t d = SaturatingSub(a, b);
    return d < 0 ? (d == INT64_MIN ? INT64_MAX : -d) : d;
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

TimestampStep ClassifyStep(int64_t before, int64_t t, int64_t expected)
{
    const int64_t d = SaturatingSub(t, before);
    if (d < -kTimestampJumpLimit) return TimestampStep::kLeap;
    if (d < -kTimestampStepBack) return TimestampStep::kStepBack;
    if (d > SaturatingAdd(kTimestampJumpLimit, std::max<int64_t>(expected, 0))) return TimestampStep::kLeap;
    return TimestampStep::kFollows;
}

SourceClock NewSourceClock(bool step_back_restarts, const std::vector<bool>& timed)
{
    SourceClock source{};
    source.step_back_restarts = step_back_restarts;
    source.last_dts = source.piece_end = AV_NOPTS_VALUE;
    for (const bool t : timed) {
        StreamClock stream{};
        stream.timed = t;
        stream.last_dts = stream.next_dts = AV_NOPTS_VALUE;
        source.streams.push_back(stream);
    }
    return source;
}

ClockPlace PlacePacket(SourceClock* source, int index, int64_t dts, int64_t duration)
{
    StreamClock& stream = source->streams[static_cast<size_t>(index)];
    ClockPlace place{stream.timed ? stream.offset : source->offset, false};
    if (dts == AV_NOPTS_VALUE || !stream.timed) return place;
    bool restart = false;
    if (stream.behind) {
        // A late packet of the piece before follows on its stream's own last
        // one; the first that follows on the restart instead joins it.
        const int64_t t_new = SaturatingAdd(dts, source->offset);
        const bool late = Continues(stream, SaturatingAdd(dts, stream.offset)) && !Continues(stream, t_new);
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
            end = stream.next_dts;
        } else if (source->step_back_restarts && source->last_dts != AV_NOPTS_VALUE) {
            // A stream's first packet against the source's last one.
            const int64_t d = SaturatingSub(t, source->last_dts);
            if (d < -kTimestampJumpLimit || d > kTimestampJumpLimit) leap = d;
            end = source->last_dts;
        }
        if (leap > 0 && OthersRanOn(*source, index, end, t))
            stream.resumed = true;
        else
            restart = leap != 0;
    }
    if (restart) {
        source->piece_end = PieceEnd(*source);
        source->offset = SaturatingSub(source->piece_end, dts);
        for (size_t i = 0; i < source->streams.size(); ++i)
            if (static_cast<int>(i) != index && source->streams[i].timed) source->streams[i].behind = true;
        stream.offset = source->offset;
        stream.joined = true;
        place.restart = true;
    }
    const int64_t t = SaturatingAdd(dts, stream.offset);
    place.offset = stream.offset;
    stream.last_dts = t;
    stream.next_dts = SaturatingAdd(t, duration);
    source->last_dts = t;
    return place;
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

SoundPlace PlaceSound(int64_t written, int64_t due, int rate, bool by_count, bool joined, bool reached)
{
    const int64_t hole = SaturatingSub(due, written);
    const int64_t stamped_slack = rate / kStampedSlackDivisor;
    const int64_t slack = by_count || joined ? rate / kSoundSlackDivisor : stamped_slack;
    const int64_t far = kTimestampJumpLimit / 1000000 * rate;
    if (hole > 0 && hole <= stamped_slack && !by_count) return {0, 0, true};
    if (hole >= -slack && hole <= slack) return {0, 0, false};
    if ((hole > far && !reached) || hole > kLongestHole / 1000000 * rate || hole < -far) return {0, 0, false};
    if (hole < 0) return {0, -hole, false};
    return {hole, 0, false};
}

PictureSlots PlacePicture(int64_t first, int64_t end, int64_t written, int64_t far, bool resumed)
{
    const int64_t ahead = SaturatingSub(first, written);
    const bool filled_gap = resumed && ahead > far;
    if (!filled_gap && (ahead > far || ahead < -far)) return {1, 0, false};
    const int64_t copies = std::max<int64_t>(SaturatingSub(end, written), 0);
    return {copies, std::min(std::max<int64_t>(ahead, 0), copies), filled_gap};
}
