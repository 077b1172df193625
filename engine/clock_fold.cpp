#include "engine/clock_fold.h"

#include <cstdlib>

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/mathematics.h>
}

namespace {

constexpr int kJoinSilenceDivisor = 2;  // a restarted piece's sound up to 1/2 s late is joined on with silence

// Whether t (us) is where the stream's next packet was expected.
bool Continues(const StreamClock& stream, int64_t t)
{
    return stream.next_dts != AV_NOPTS_VALUE && std::abs(t - stream.next_dts) <= kTimestampStepBack;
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
        if (other.last_dts > end + kLatePacketReach && other.last_dts >= t - kTimestampJumpLimit) return true;
    }
    return false;
}

}  // namespace

SourceClock NewSourceClock(bool step_back_restarts, const std::vector<bool>& timed)
{
    SourceClock source{};
    source.step_back_restarts = step_back_restarts;
    source.last_dts = AV_NOPTS_VALUE;
    for (const bool t : timed) {
        StreamClock stream{};
        stream.timed = t;
        stream.last_dts = stream.next_dts = stream.sound_end = AV_NOPTS_VALUE;
        source.streams.push_back(stream);
    }
    return source;
}

ClockPlace PlacePacket(SourceClock* source, int index, int64_t dts, int64_t duration)
{
    StreamClock& stream = source->streams[static_cast<size_t>(index)];
    ClockPlace place{stream.timed ? stream.offset : source->offset, false};
    if (dts == AV_NOPTS_VALUE || !stream.timed) return place;
    bool followed = false;
    if (stream.behind) {
        const int64_t t = dts + stream.offset;
        const bool late = Continues(stream, t) && t < source->piece_end + kLatePacketReach &&
                          !Continues(stream, dts + source->offset);
        if (!late) {
            stream.behind = false;
            stream.offset = source->offset;
            stream.restarted = true;
            followed = true;
        }
    }
    int64_t t = dts + stream.offset;
    if (!stream.behind && !followed) {
        int64_t leap = 0;
        int64_t end = AV_NOPTS_VALUE;
        if (stream.next_dts != AV_NOPTS_VALUE) {
            const int64_t d = t - stream.next_dts;
            const bool stepped_back = source->step_back_restarts && t + kTimestampStepBack < stream.last_dts;
            if (d < -kTimestampJumpLimit || d > kTimestampJumpLimit || stepped_back) leap = d;
            end = stream.next_dts;
        } else if (source->step_back_restarts && source->last_dts != AV_NOPTS_VALUE) {
            // A stream's first packet against the source's last one.
            const int64_t d = t - source->last_dts;
            if (d < -kTimestampJumpLimit || d > kTimestampJumpLimit) leap = d;
            end = source->last_dts;
        }
        if (leap > 0 && OthersRanOn(*source, index, end, t)) {
            stream.resumed = true;
        } else if (leap) {
            source->piece_end = end;
            source->offset = stream.offset - leap;
            for (size_t i = 0; i < source->streams.size(); ++i)
                if (static_cast<int>(i) != index && source->streams[i].timed) source->streams[i].behind = true;
            stream.offset = source->offset;
            stream.restarted = true;
            place.restart = true;
            t = dts + stream.offset;
        }
    }
    place.offset = stream.offset;
    stream.last_dts = t;
    stream.next_dts = t + duration;
    source->last_dts = t;
    return place;
}

SoundJoin JoinSoundAfterRestart(StreamClock* clock, int64_t start, int64_t samples, int rate)
{
    if (clock->sound_end == AV_NOPTS_VALUE) {
        clock->restarted = false;
        return {0, false};
    }
    const int64_t gap = av_rescale_rnd(start - clock->sound_end, rate, 1000000, AV_ROUND_NEAR_INF);
    if (gap < 0 && -gap >= samples) return {-samples, false};  // the next block goes on dropping
    clock->restarted = false;
    if (gap > rate / kJoinSilenceDivisor) return {0, false};  // a hole of the recording's own: its timestamps keep it
    return {gap, true};
}
