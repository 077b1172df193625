#include "engine/source/source_length.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include <unistd.h>

#include "engine/source/fd_reader.h"
#include "engine/transcode/timeline.h"

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/dict.h>
}

namespace {

// How far (us) one stream's packets may lie from another's in file order: a
// muxer interleaves its streams within a fraction of a second of each other.
// A stream that comes back further behind where the newest piece has got
// to than this stepped back with the recording; one whose first packet in a
// piece lies within this of the piece joins it.
constexpr int64_t kInterleave = 1000000;
// A presentation time further than this from its decoding time is a damaged
// one: the packet's extent is taken from its decoding time.
constexpr int64_t kMostReorder = 1000000;
// How many of a run's first and last packets are kept to place a join by.
constexpr size_t kJoinPackets = 4;

}  // namespace

void RecordingPieces::Add(const TimedPacket& packet)
{
    if (packet.stream < 0) return;
    if (static_cast<size_t>(packet.stream) >= streams_.size()) streams_.resize(static_cast<size_t>(packet.stream) + 1);
    Stream& s = streams_[static_cast<size_t>(packet.stream)];
    if (packet.dts == AV_NOPTS_VALUE) {
        // A packet without a time: its stream's clock goes on by its length.
        if (s.started) {
            s.at = s.next;
            s.next = SaturatingAdd(s.next, packet.duration);
        }
        if (s.holding) {
            s.held_next = SaturatingAdd(s.held_next, packet.duration);
        } else if (s.started) {
            ExtendEnd(s, s.next);
            Keep(&runs_[s.run], {packet.stream, s.at, s.at, packet.duration});
        }
        return;
    }
    if (s.holding) Release(&s, packet.dts);
    // A step back, or a gap, places the packet against the recording; the
    // stream's next timed packet tells first whether it was a damaged one.
    const bool strayed = SaturatingAdd(packet.dts, kTimestampStepBack) < s.at ||
                         packet.dts > SaturatingAdd(s.next, kTimestampStepBack);
    if (!s.started) {
        Place(&s, packet, true, packet.dts, packet.dts);
    } else if (strayed) {
        s.holding = true;
        s.held_unread = s.unread;
        s.held_apart = false;
        s.held = packet;
        s.held_due = s.next;
        s.held_at = s.at;
        s.held_pieces = pieces_.size();
        s.held_front = pieces_.empty() ? INT64_MIN : pieces_.back().front;
        s.at = s.next;
        s.held_next = SaturatingAdd(packet.dts, packet.duration);
        s.next = SaturatingAdd(s.next, packet.duration);
    } else if (s.piece + 1 < pieces_.size() && packet.dts >= pieces_.back().start &&
               packet.dts <= SaturatingAdd(pieces_.back().front, kInterleave) &&
               (!read_whole_ || s.dts <= SaturatingAdd(pieces_.back().start, kInterleave) ||
                StartsLateInPiece(pieces_.back().start, pieces_.back().front, packet.dts, pieces_.back().pos, packet.pos))) {
        // A stream behind a restart whose clock runs on into where the new
        // piece is, from about where that began: it is in that piece (a step
        // back too small to tell). In a recording read whole, one that was
        // well past there already is on its own clock, its late packets in
        // the piece before, however far the new piece has run on since (read
        // in looks, where a stream was as a restart began is not known).
        Place(&s, packet, true, s.at, s.next);
    } else {
        Place(&s, packet, false, s.at, s.next);
    }
    // Read on for longer than the streams interleave: a stream not read
    // since a stretch not read was away meanwhile.
    if (strayed || s.read_from == INT64_MIN || packet.dts < s.read_from) {
        s.read_from = packet.dts;
    } else if (SaturatingSub(packet.dts, s.read_from) > kInterleave) {
        for (Stream& o : streams_)
            if (&o != &s && o.unread) o.away = true;
    }
}

void RecordingPieces::Release(Stream* s, int64_t dts)
{
    // The held packet strayed from its stream's clock: when this one is
    // where that clock was due and not where the held one's was, the
    // held one was damaged.
    s->holding = false;
    const bool on_held = Distance(dts, s->held_next) <= kTimestampStepBack;
    if (!on_held && AheadOfItsPiece(*s, dts)) {
        // A damaged one: left out, its frames kept on the stream's clock.
        return;
    }
    if (s->held_unread && !s->held_apart && !on_held && s->held.dts >= s->dts &&
        s->held.dts - s->dts <= kTimestampJumpLimit) {
        // Back a little ahead of its own clock after a stretch not read, and
        // the stream's next packet, read right after it, does not follow on
        // it: the stream ran on through the stretch up to it in its piece,
        // and it was that run's last packet (a piece is never one packet
        // long), such as the last block of a sound that stopped early, which
        // a muxer writes out late.
        Place(s, s->held, false, s->held_at, s->held_due);
        KeepUntimed(s);
    } else if (Distance(dts, s->next) > kTimestampStepBack || on_held) {
        // Judged against where the recording had got to when it came
        // (unless a restart came since).
        const bool same = !pieces_.empty() && pieces_.size() == s->held_pieces;
        const size_t newest = pieces_.size() - 1;
        const int64_t front = same ? pieces_[newest].front : INT64_MIN;
        if (same) pieces_[newest].front = s->held_front;
        // The held packet came before any stretch not read since.
        const bool unread = s->unread;
        Place(s, s->held, true, s->held_at, s->held_due);
        s->unread = unread;
        if (same) pieces_[newest].front = std::max(pieces_[newest].front, front);
        KeepUntimed(s);
    }
}

bool RecordingPieces::AheadOfItsPiece(const Stream& s, int64_t dts) const
{
    // Beside a stretch not read its stream's clock is not known there, and
    // where it stands is told by where its piece has got to (the other
    // streams are read on through the stretch): a packet further ahead of
    // that than the streams interleave, followed by one that runs on from
    // the stream's clock back to within the interleave of it, was damaged
    // (a picture's timestamp a few seconds out, before or after a dropout).
    if (!s.held_unread && !s.held_apart) return false;
    if (pieces_.empty() || pieces_.size() != s.held_pieces || s.piece + 1 != pieces_.size()) return false;
    const int64_t front = pieces_.back().front;
    return s.held.dts > SaturatingAdd(front, kInterleave) && dts <= SaturatingAdd(front, kInterleave) &&
           SaturatingAdd(dts, kTimestampStepBack) >= s.held_due;
}

void RecordingPieces::KeepUntimed(Stream* s)
{
    // The frames without a time after the held packet, as one.
    const int64_t from = SaturatingAdd(s->held.dts, s->held.duration);
    s->next = s->held_next;
    ExtendEnd(*s, s->next);
    if (s->next > from) Keep(&runs_[s->run], {s->held.stream, from, from, SaturatingSub(s->next, from)});
}

void RecordingPieces::Unread()
{
    read_whole_ = false;
    for (Stream& s : streams_) {
        s.unread = s.started;
        s.read_from = INT64_MIN;
        s.held_apart = s.holding;
    }
}

void RecordingPieces::RunOn(int stream, int64_t dts)
{
    if (stream < 0 || static_cast<size_t>(stream) >= streams_.size() || dts == AV_NOPTS_VALUE) return;
    Stream& s = streams_[static_cast<size_t>(stream)];
    if (!s.started) return;
    if (s.holding) Release(&s, dts);
    s.unread = false;
    s.dts = s.at = s.next = dts;
    // Its packets before the stretch are no longer where its run ends.
    runs_[s.run].tail.clear();
    runs_[s.run].front = std::max(runs_[s.run].front, dts);
    pieces_[s.piece].front = std::max(pieces_[s.piece].front, dts);
}

void RecordingPieces::Finish()
{
    for (Stream& s : streams_) {
        if (!s.holding) continue;
        // Nothing after it tells: a stray by the stream's last timed packet
        // is taken for a damaged one (a piece is never one packet long).
        s.holding = false;
        TimedPacket due = s.held;
        due.dts = due.pts = SaturatingSub(s.next, due.duration);
        Place(&s, due, false, due.dts, due.dts);
    }
}


int64_t RecordingPieces::Length() const
{
    std::vector<Piece> pieces(pieces_.size());
    for (const Run& r : runs_) {
        Piece& p = pieces[r.piece];
        p.start = std::min(p.start, r.start);
        p.end = std::max(p.end, r.end);
    }
    int64_t length = 0;
    for (size_t k = 0; k < pieces.size(); ++k) {
        const Piece& p = pieces[k];
        if (p.end <= p.start) continue;
        length = SaturatingAdd(length, SaturatingSub(p.end, p.start));
        if (k > 0 && pieces[k - 1].end > pieces[k - 1].start) length = SaturatingAdd(length, JoinPlace(k));
    }
    return std::max<int64_t>(length, 0);
}

int64_t RecordingPieces::JoinPlace(size_t k) const
{
    // Each stream's last run in the piece before and first in piece k.
    std::vector<const Run*> before(streams_.size(), nullptr), after(streams_.size(), nullptr);
    for (const Run& r : runs_) {
        if (r.stream < 0 || r.head.empty()) continue;
        const auto s = static_cast<size_t>(r.stream);
        if (r.piece == k - 1 && !r.tail.empty() && (!before[s] || r.tail.back().order > before[s]->tail.back().order))
            before[s] = &r;
        if (r.piece == k && (!after[s] || r.head.front().order < after[s]->head.front().order)) after[s] = &r;
    }
    std::vector<Taken> ends, starts;
    int64_t furthest = INT64_MIN;
    for (const Run* r : before)
        if (r) furthest = std::max(furthest, r->end);
    for (size_t s = 0; s < streams_.size(); ++s) {
        // A stream that ended further back than the jump limit has no say in
        // where the next one goes (and would be taken for a piece of its
        // own); one that stopped early within it may come back beside the
        // restart, and the conversion then counts it in the new piece.
        if (before[s] && before[s]->end >= SaturatingSub(furthest, kTimestampJumpLimit - kInterleave))
            ends.insert(ends.end(), before[s]->tail.begin(), before[s]->tail.end());
        if (after[s]) starts.insert(starts.end(), after[s]->head.begin(), after[s]->head.end());
    }
    if (ends.empty() || starts.empty()) return 0;
    const auto by_order = [](const Taken& a, const Taken& b) { return a.order < b.order; };
    std::sort(ends.begin(), ends.end(), by_order);
    std::sort(starts.begin(), starts.end(), by_order);
    std::vector<ReadStamp> stamps;
    for (const std::vector<Taken>* packets : {&ends, &starts})
        for (const Taken& t : *packets)
            stamps.push_back({t.packet.stream, t.packet.dts, t.packet.pts, t.packet.duration});
    SourceClock clock = NewSourceClock(true, std::vector<bool>(streams_.size(), true), pictures_);
    const std::vector<ClockPlace> places = PlacePackets(&clock, stamps);
    // The piece before ends where its streams do; the piece after starts
    // where the restart's clock (as it stands once its streams all came,
    // up to any restart after it) puts its earliest packet. Packets of it
    // placed before the restart came (a run that began it on the old clock)
    // do not move its place.
    int64_t end = INT64_MIN, start = INT64_MAX;
    const ClockPlace* restart = nullptr;
    for (size_t i = 0; i < stamps.size(); ++i) {
        if (i < ends.size()) {
            end = std::max(end, SaturatingAdd(SaturatingAdd(stamps[i].pts, places[i].offset), stamps[i].duration));
        } else {
            start = std::min(start, stamps[i].pts);
            if (!restart && places[i].restart) restart = &places[i];
        }
    }
    if (!restart) return 0;
    start = SaturatingAdd(start, restart->offset);
    // The conversion puts a piece where the one before ended, or runs a
    // stream's clock on across the join, the pieces overlapping by up to a
    // step back and two sound frames: anything else is not this join's.
    return std::clamp(SaturatingSub(start, end), -2 * kTimestampStepBack, kTimestampStepBack);
}

bool RecordingPieces::Leaps(const Piece& piece, int64_t dts, int64_t due)
{
    // As the conversion takes it: a step past the jump limit from where the
    // stream's own clock had it due, unless another stream of the piece ran
    // on past there meanwhile, to within the limit of it (a dropout). Not
    // from where the piece got to: the stream interleaved ahead of it there
    // would shorten the step.
    if (ClassifyStep(due, dts, 0) != TimestampStep::kLeap) return false;
    return piece.front <= SaturatingAdd(due, kRanOnMargin) || piece.front < SaturatingSub(dts, kTimestampJumpLimit);
}

bool RecordingPieces::JoinsNewest(int64_t dts) const
{
    if (pieces_.empty()) return false;
    const Piece& newest = pieces_.back();
    return dts >= SaturatingSub(newest.start, kInterleave) && dts <= SaturatingAdd(newest.front, kTimestampJumpLimit);
}

void RecordingPieces::Place(Stream* s, const TimedPacket& p, bool strayed, int64_t at, int64_t due)
{
    if (strayed) {
        const size_t newest = pieces_.empty() ? 0 : pieces_.size() - 1;
        const size_t was_in = s->piece;
        bool new_piece = false;
        if (!s->started || s->piece != newest || pieces_.empty()) {
            // A stream's first packet, or one of a stream still in a piece
            // before the newest: it follows the newest piece's restart where
            // it lands within it; a gap its own clock keeps stays in its
            // piece; anything else is a piece of its own.
            // Back ahead of its own clock after a stretch not read, and well
            // past where the newest piece has got to: it ran on in its own
            // piece (its late packets before a restart).
            if (s->unread && s->started && !pieces_.empty() && p.dts >= s->dts &&
                p.dts - s->dts <= kTimestampJumpLimit && p.dts > SaturatingAdd(pieces_[newest].front, kInterleave)) {
                // stays in its piece
            } else if (JoinsNewest(p.dts)) {
                s->piece = newest;
            } else if (!s->started || pieces_.empty() ||
                     ClassifyStep(s->dts, p.dts, SaturatingSub(due, s->dts)) != TimestampStep::kFollows)
                new_piece = true;
        } else {
            const Piece& piece = pieces_[newest];
            new_piece = SaturatingAdd(p.dts, kTimestampStepBack) < at ||
                        SaturatingAdd(p.dts, kInterleave) < piece.front || Leaps(piece, p.dts, due);
        }
        if (new_piece) {
            pieces_.emplace_back();
            pieces_.back().pos = p.pos;
            s->piece = pieces_.size() - 1;
        }
        // Back after a stretch not read, in the same piece: its run goes on,
        // unless it was away meanwhile.
        if (!(s->unread && !s->away && s->started && !new_piece && s->piece == was_in)) {
            runs_.emplace_back(s->piece, p.dts, pieces_[s->piece].front);
            runs_.back().stream = p.stream;
            s->run = runs_.size() - 1;
        }
        if (new_piece && s->piece > 0) FollowRestart(*s, p.dts);
    }
    s->unread = s->away = false;
    s->started = true;
    s->dts = s->at = p.dts;
    s->next = SaturatingAdd(p.dts, p.duration);
    Extend(s, p);
}

void RecordingPieces::Extend(Stream* s, const TimedPacket& p)
{
    const int64_t pts = p.pts != AV_NOPTS_VALUE && std::abs(SaturatingSub(p.pts, p.dts)) <= kMostReorder ? p.pts : p.dts;
    for (Piece* r : {static_cast<Piece*>(&runs_[s->run]), &pieces_[s->piece]}) {
        r->start = std::min(r->start, pts);
        r->end = std::max(r->end, SaturatingAdd(pts, p.duration));
        r->front = std::max(r->front, p.dts);
    }
    Keep(&runs_[s->run], {p.stream, p.dts, pts, p.duration});
}

void RecordingPieces::Keep(Run* run, const TimedPacket& p)
{
    const Taken taken{taken_++, p};
    if (run->head.size() < kJoinPackets) run->head.push_back(taken);
    if (run->tail.size() == kJoinPackets) run->tail.erase(run->tail.begin());
    run->tail.push_back(taken);
}

void RecordingPieces::ExtendEnd(Stream& s, int64_t end)
{
    runs_[s.run].end = std::max(runs_[s.run].end, end);
    pieces_[s.piece].end = std::max(pieces_[s.piece].end, end);
}

void RecordingPieces::FollowRestart(const Stream& restarted, int64_t dts)
{
    const size_t before = restarted.piece - 1;
    bool moved = false;
    for (Stream& o : streams_) {
        if (&o == &restarted || !o.started || o.holding || o.piece != before) continue;
        Run& run = runs_[o.run];
        // Beside it as read: the recording has hardly run on since.
        if (run.piece != before || Distance(run.first, dts) > kInterleave ||
            SaturatingSub(pieces_[before].front, run.reached) > kInterleave)
            continue;
        run.piece = o.piece = restarted.piece;
        Piece& piece = pieces_[o.piece];
        piece.start = std::min(piece.start, run.start);
        piece.end = std::max(piece.end, run.end);
        piece.front = std::max(piece.front, run.front);
        moved = true;
    }
    if (!moved) return;
    Piece& left = pieces_[before];
    left = Piece{};
    for (const Run& r : runs_) {
        if (r.piece != before) continue;
        left.start = std::min(left.start, r.start);
        left.end = std::max(left.end, r.end);
        left.front = std::max(left.front, r.front);
    }
}

namespace {

// Packets as read, through the run's filter of bad timestamps (StampFilter),
// into pieces.
class FilteredPieces {
public:
    FilteredPieces(const std::vector<bool>& timed, RecordingPieces* pieces) : stamps_(timed), pieces_(pieces) {}

    void Take(const ReadStamp& stamp)
    {
        held_.push_back(stamp);
        stamps_.Take(stamp, &released_);
        Pass();
    }
    // The end of what is read without a break: every packet held goes on.
    void Flush()
    {
        stamps_.Flush(&released_);
        Pass();
    }

private:
    void Pass()
    {
        for (const Retime& r : released_) {
            if (held_.empty()) break;
            const ReadStamp& h = held_.front();
            pieces_->Add({h.index, h.dts == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : SaturatingAdd(h.dts, r.dts),
                          h.pts == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : SaturatingAdd(h.pts, r.pts), h.duration, h.pos});
            held_.pop_front();
        }
        released_.clear();
    }

    StampFilter stamps_;
    RecordingPieces* pieces_;
    std::deque<ReadStamp> held_;
    std::vector<Retime> released_;
};

// The first looks, at even byte steps: a window of packets read at each.
constexpr int kSteps = 64;
// A first look reads this many packets (the file's rate comes from them),
// a closer one fewer; none further than this many bytes.
constexpr size_t kLookPackets = 16;
constexpr size_t kCloserLookPackets = 4;
constexpr size_t kConfirmingLookPackets = 2;
constexpr int64_t kLookBytes = 1 << 20;
constexpr int64_t kCloserLookBytes = 1 << 20;
// A stretch between two looks this short, or than a few packets, is read
// whole.
constexpr int64_t kWholeStretch = 64 << 10;
constexpr int64_t kWholePackets = 8;
// A stretch that runs on is looked into again while longer than this, or
// than a few packets.
constexpr int64_t kLeastConfirm = 4096;
// Past these, what is left unread counts by its timestamps.
constexpr int kMostLooks = 16384;
constexpr int64_t kMostBytesRead = int64_t{1} << 30;
// How many times longer or shorter than its bytes last at the file's rate a
// stretch's timestamps may run (a picture group, or a quiet scene against
// a busy one, moves the rate a good deal), and by how much more (us).
constexpr double kStray = 3;
// The more: a few times the time between two packets of a stream (where a
// look lands among them), within these bounds.
constexpr int64_t kLeastSlack = 100000;
constexpr int64_t kMostSlack = 1000000;

double Median(std::vector<double> values)
{
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

constexpr size_t kNotIn = SIZE_MAX;
// How many looks either side of a stretch a stream missing at its ends is
// looked for in.
constexpr size_t kSightingLooks = 8;

// What was read at one place in the file: the packets from from (in file
// order) up to end, where the read stopped.
struct Look {
    int64_t from = 0;
    int64_t end = 0;
    std::vector<PlacedPacket> packets;
    // A stream's first and last timed packet in it.
    struct Ends {
        PlacedPacket first{-1, {}}, last{-1, {}};
    };
    std::vector<Ends> ends;

    void Index()
    {
        for (const PlacedPacket& p : packets) {
            if (p.packet.dts == AV_NOPTS_VALUE || p.packet.stream < 0) continue;
            const auto index = static_cast<size_t>(p.packet.stream);
            if (index >= ends.size()) ends.resize(index + 1);
            Ends& e = ends[index];
            if (e.first.pos < 0) e.first = p;
            e.last = p;
        }
    }
    // How many packets without a time follow the timed packet of p's stream
    // and time in it, up to that stream's next timed one; kNotIn when
    // there is none such.
    size_t Following(const TimedPacket& p) const
    {
        size_t count = kNotIn;
        for (const PlacedPacket& q : packets) {
            if (q.packet.stream != p.stream) continue;
            if (q.packet.dts == AV_NOPTS_VALUE) {
                if (count != kNotIn) ++count;
            } else if (count != kNotIn) {
                break;
            } else if (q.packet.dts == p.dts) {
                count = 0;
            }
        }
        return count;
    }
    // The longest time (us) one stream's timed packets in it span.
    int64_t Span() const
    {
        int64_t span = 0;
        for (const Ends& e : ends)
            if (e.first.pos >= 0) span = std::max(span, SaturatingSub(e.last.packet.dts, e.first.packet.dts));
        return span;
    }
    const Ends* Of(size_t stream) const
    {
        return stream < ends.size() && ends[stream].first.pos >= 0 ? &ends[stream] : nullptr;
    }
};

class Sampling {
public:
    Sampling(int64_t size, const PacketReader& reader, const std::vector<bool>& pictures)
        : size_(size), reader_(reader), pictures_(pictures)
    {
    }

    SampledPieces Measure()
    {
        // Looks at even steps, and the file's end read whole from a look's
        // reach before it (where the last piece ends).
        const int64_t tail = std::max<int64_t>(0, size_ - kWholeStretch);
        std::vector<int64_t> at;
        for (int k = 0; k < kSteps; ++k) {
            const int64_t pos = size_ * k / kSteps;
            if (pos < tail && (at.empty() || pos > at.back())) at.push_back(pos);
        }
        at.push_back(tail);
        for (size_t i = 0; i < at.size(); ++i) {
            const bool last = i + 1 == at.size();
            Read(at[i], last ? size_ : std::min(at[i] + kLookBytes, at[i + 1]), last ? SIZE_MAX : kLookPackets);
        }
        FindRate();
        std::vector<double> packet_bytes;
        for (const Look& l : looks_)
            if (!l.packets.empty())
                packet_bytes.push_back(static_cast<double>(l.end - l.from) / static_cast<double>(l.packets.size()));
        const int64_t packet = packet_bytes.empty() ? 0 : static_cast<int64_t>(Median(packet_bytes));
        const int64_t whole = std::max(kWholeStretch, kWholePackets * packet);
        // Every stretch longer than half a step is looked into once at its
        // middle, and once pieces are found, every one longer than a quarter
        // of a typical piece: a look between falls into one piece or the
        // other, and steps back from one of the ends, where a restart whose
        // new clock lands near where the old one would have got to hides
        // from the rate.
        int64_t confirm = size_ / kSteps / 2;
        for (;;) {
            Resolve(confirm, whole);
            const size_t found = Pieces().Count();
            const int64_t closer = std::max(std::max(kLeastConfirm, kWholePackets / 2 * packet),
                                            size_ / static_cast<int64_t>(std::max<size_t>(found, 1)) / 4);
            if (found <= 1 || closer >= confirm || OverBudget()) break;
            confirm = closer;
        }
        SampledPieces result;
        const RecordingPieces pieces = Pieces();
        result.length = pieces.Length();
        result.pieces = pieces.Count();
        result.looks = count_;
        result.bytes_read = bytes_read_;
        return result;
    }

private:
    // Every stretch between two looks whose timestamps do not run on as its
    // bytes do is looked into at its middle, down to stretches no longer
    // than whole, read whole; one that runs on but is longer than confirm
    // is looked into at its middle too.
    void Resolve(int64_t confirm, int64_t whole)
    {
        for (size_t i = 0; i + 1 < looks_.size();) {
            const int64_t from = looks_[i].end, to = looks_[i + 1].from;
            const int64_t gap = to - from;
            if (gap <= 0 || OverBudget()) {
                ++i;
                continue;
            }
            if (!RunsOn(i)) {
                if (gap <= whole) Read(from, to, SIZE_MAX);
                else Read(from + gap / 2, std::min(from + gap / 2 + kCloserLookBytes, to), kCloserLookPackets);
            } else if (gap > confirm) {
                Read(from + gap / 2, std::min(from + gap / 2 + kCloserLookBytes, to), kConfirmingLookPackets);
            } else {
                ++i;
                continue;
            }
            // A stream the new look found may be the one missing around the
            // stretches before.
            i = i > kSightingLooks ? i - kSightingLooks : 0;
        }
    }

    // The pieces of the looks read: through an unread stretch every stream
    // read on both sides ran on.
    RecordingPieces Pieces() const
    {
        std::vector<bool> timed;
        for (const Look& l : looks_)
            for (const PlacedPacket& p : l.packets) {
                const auto index = static_cast<size_t>(p.packet.stream);
                if (index >= timed.size()) timed.resize(index + 1);
                timed[index] = true;
            }
        RecordingPieces pieces;
        pieces.SetPictures(pictures_);
        auto filtered = std::make_unique<FilteredPieces>(timed, &pieces);
        for (size_t i = 0; i < looks_.size(); ++i) {
            if (i > 0 && looks_[i].from > looks_[i - 1].end) {
                filtered->Flush();
                filtered = std::make_unique<FilteredPieces>(timed, &pieces);
                pieces.Unread();
                const Look before = Reach(i - 1, false), after = Reach(i, true);
                for (size_t s = 0; s < after.ends.size(); ++s) {
                    if (!after.Of(s)) continue;
                    if (before.Of(s)) {
                        pieces.RunOn(static_cast<int>(s), after.ends[s].first.packet.dts);
                    } else if (rate_ > 0) {
                        // Missing at this stretch's start (a short look), and
                        // seen before: it ran on through the stretches
                        // between as their bytes last.
                        const size_t last = LastSeen(i - 1, s);
                        if (last != kNotIn && RanOn(last, s, after))
                            pieces.RunOn(static_cast<int>(s), after.ends[s].first.packet.dts);
                    }
                }
            }
            // Where two looks meet, a frame the parser placed on either side
            // of the join may come in both, and with it the frames without a
            // time that follow it. So may frames without a time that the
            // look before took from past its end (a parser hands a frame over
            // with the place of the block it ends in) with no timed frame
            // before them: they come again from the same place.
            const bool joined = i > 0 && looks_[i].from <= looks_[i - 1].end;
            std::vector<size_t> again;  // per stream: frames without a time still to skip
            std::vector<PlacedPacket> past;
            if (joined)
                for (const PlacedPacket& p : looks_[i - 1].packets)
                    if (p.packet.dts == AV_NOPTS_VALUE && p.pos >= looks_[i - 1].end) past.push_back(p);
            const auto taken_before = [&past](const PlacedPacket& p) {
                const auto same = std::find_if(past.begin(), past.end(), [&p](const PlacedPacket& q) {
                    return q.pos == p.pos && q.packet.stream == p.packet.stream;
                });
                if (same == past.end()) return false;
                past.erase(same);
                return true;
            };
            for (const PlacedPacket& p : looks_[i].packets) {
                const auto index = static_cast<size_t>(p.packet.stream);
                if (index >= again.size()) again.resize(index + 1);
                if (p.packet.dts == AV_NOPTS_VALUE) {
                    const bool before = taken_before(p);
                    if (again[index] > 0) {
                        --again[index];
                        continue;
                    }
                    if (before) continue;
                } else if (joined) {
                    again[index] = looks_[i - 1].Following(p.packet);
                    if (again[index] != kNotIn) continue;
                    again[index] = 0;
                }
                filtered->Take({p.packet.stream, p.packet.dts, p.packet.pts, p.packet.duration});
            }
        }
        filtered->Flush();
        pieces.Finish();
        return pieces;
    }

    bool OverBudget() const { return count_ >= kMostLooks || bytes_read_ >= kMostBytesRead; }

    // Reads from from up to to, at most most packets, into a look in its
    // place among the others.
    void Read(int64_t from, int64_t to, size_t most)
    {
        Look look;
        look.from = from;
        reader_(from, to, most, &look.packets);
        ++count_;
        look.end = look.packets.size() >= most ? look.packets.back().pos + 1 : to;
        look.end = std::clamp(look.end, from + 1, std::max(to, from + 1));
        bytes_read_ += look.end - from;
        look.Index();
        const auto place = std::upper_bound(looks_.begin(), looks_.end(), from,
                                            [](int64_t pos, const Look& l) { return pos < l.from; });
        looks_.insert(place, std::move(look));
    }

    // The file's bytes per us, from each look's packets of one stream: close
    // together, they seldom straddle a restart however many pieces there
    // are. The median, as a look over a restart may show any rate.
    void FindRate()
    {
        std::vector<double> rates, intervals;
        for (const Look& l : looks_) {
            double best = -1;
            int64_t widest = 0;
            for (const Look::Ends& e : l.ends) {
                if (e.first.pos < 0) continue;
                const int64_t dt = e.last.packet.dts - e.first.packet.dts;
                if (dt > widest && dt < kTimestampJumpLimit && e.last.pos > e.first.pos) {
                    widest = dt;
                    best = static_cast<double>(e.last.pos - e.first.pos) / static_cast<double>(dt);
                }
            }
            if (best > 0) rates.push_back(best);
            for (size_t k = 1; k < l.packets.size(); ++k) {
                // The time to the stream's next timed packet in the look.
                const TimedPacket& p = l.packets[k - 1].packet;
                for (size_t n = k; n < l.packets.size(); ++n) {
                    const TimedPacket& q = l.packets[n].packet;
                    if (q.stream != p.stream || q.dts == AV_NOPTS_VALUE) continue;
                    if (p.dts != AV_NOPTS_VALUE && q.dts > p.dts && q.dts - p.dts < kMostSlack)
                        intervals.push_back(static_cast<double>(q.dts - p.dts));
                    break;
                }
            }
        }
        rate_ = rates.empty() ? -1 : Median(rates);
        if (!intervals.empty())
            slack_ = std::clamp(3 * static_cast<int64_t>(Median(intervals)), kLeastSlack, kMostSlack);
    }

    // Each stream's first and last packet in the looks read without a break
    // up to look i (from it on, when forward) that found any.
    Look Reach(size_t i, bool forward) const
    {
        Look reach;
        for (size_t j = i;; forward ? ++j : --j) {
            const Look& l = looks_[j];
            if (l.ends.size() > reach.ends.size()) reach.ends.resize(l.ends.size());
            for (size_t s = 0; s < l.ends.size(); ++s) {
                if (!l.Of(s)) continue;
                Look::Ends& e = reach.ends[s];
                if (e.first.pos < 0) {
                    e = l.ends[s];
                } else if (forward) {
                    e.last = l.ends[s].last;
                } else {
                    e.first = l.ends[s].first;
                }
            }
            // As far as the first look that found anything: a stream seen
            // only further on may have come back in a new piece.
            if (!l.ends.empty() ||
                (forward ? j + 1 >= looks_.size() || looks_[j + 1].from > l.end : j == 0 || looks_[j - 1].end < l.from))
                break;
        }
        return reach;
    }

    // Whether every stream read on both sides of the stretch after look i
    // runs on through it as its bytes would last at the file's rate, and
    // all of them alike: then no piece starts or ends inside.
    bool RunsOn(size_t i) const
    {
        if (rate_ <= 0) return false;
        const Look a = Reach(i, false), b = Reach(i + 1, true);
        bool any = false;
        int64_t least = INT64_MAX, most = INT64_MIN;
        for (size_t s = 0; s < b.ends.size(); ++s) {
            const Look::Ends* before = a.Of(s);
            const Look::Ends* after = b.Of(s);
            if (!before || !after) continue;
            any = true;
            if (!Agrees(before->last, after->first)) return false;
            const int64_t dt = SaturatingSub(after->first.packet.dts, before->last.packet.dts);
            least = std::min(least, dt);
            most = std::max(most, dt);
        }
        if (!any || most - least > kInterleave) return false;
        // A stream missing from the looks at the stretch's ends (a short
        // look, or the start of a piece that some other stream leads) may
        // have stepped back inside it all the same.
        size_t streams = 0;
        for (size_t j = i >= kSightingLooks ? i - kSightingLooks : 0; j < std::min(looks_.size(), i + kSightingLooks + 1); ++j)
            streams = std::max(streams, looks_[j].ends.size());
        for (size_t s = 0; s < streams; ++s) {
            const PlacedPacket* before = Sighting(i, s, false);
            const PlacedPacket* after = Sighting(i + 1, s, true);
            if (before && after && SaturatingAdd(after->packet.dts, kTimestampStepBack) < before->packet.dts) return false;
            // A stream that ends (or starts) inside: where a piece's streams
            // end apart, the stream that ends first may meet the next piece's
            // step back there.
            if (before && !after && Absent(i + 1, s, true, before->pos)) return false;
            if (after && !before && Absent(i, s, false, after->pos)) return false;
        }
        return !HidesStep(i);
    }

    // The timed packets of the looks read without a break up to look i (from
    // it on, when forward), no more than kSightingLooks of them, in file
    // order; a frame that two looks meeting both read, once.
    std::vector<const PlacedPacket*> Chain(size_t i, bool forward) const
    {
        size_t first = i, last = i;
        for (size_t n = 1; n < kSightingLooks; ++n) {
            if (forward && last + 1 < looks_.size() && looks_[last + 1].from <= looks_[last].end) ++last;
            else if (!forward && first > 0 && looks_[first - 1].end >= looks_[first].from) --first;
            else break;
        }
        std::vector<const PlacedPacket*> chain;
        std::vector<std::pair<int, int64_t>> before, here;
        for (size_t j = first; j <= last; ++j) {
            here.clear();
            for (const PlacedPacket& p : looks_[j].packets) {
                if (p.packet.dts == AV_NOPTS_VALUE) continue;
                const std::pair<int, int64_t> key{p.packet.stream, p.packet.dts};
                here.push_back(key);
                if (!std::binary_search(before.begin(), before.end(), key)) chain.push_back(&p);
            }
            std::sort(here.begin(), here.end());
            std::swap(before, here);
        }
        return chain;
    }

    // Whether the looks read without a break on either side of the stretch
    // after look i show a stream stepping back by less than the streams
    // interleave (a restart whose new clock lands near the old) while another
    // stream, seen after the stretch and running on across it as far as its
    // timestamps tell, was still on the old clock as the restart came before
    // the stretch, or already on the new one after it while the other was
    // still on the old: that one's step back hides in the stretch.
    bool HidesStep(size_t i) const
    {
        const std::vector<const PlacedPacket*> before = Chain(i, false), after = Chain(i + 1, true);
        size_t streams = 0;
        for (const auto* chain : {&before, &after})
            for (const PlacedPacket* p : *chain) streams = std::max(streams, static_cast<size_t>(p->packet.stream) + 1);
        // A stream's step back: its times either side, and where it lies in
        // its chain.
        struct Step {
            int stream = -1;
            int64_t from = 0, to = 0;
            size_t at = 0;
        };
        // Before the stretch: each stream's last timed packet, whether it
        // stepped back, and the last step back.
        std::vector<int64_t> last(streams, AV_NOPTS_VALUE);
        std::vector<bool> stepped(streams, false);
        Step back;
        for (size_t k = 0; k < before.size(); ++k) {
            const TimedPacket& p = before[k]->packet;
            const auto s = static_cast<size_t>(p.stream);
            if (last[s] != AV_NOPTS_VALUE && SaturatingAdd(p.dts, kTimestampStepBack) < last[s]) {
                back = {p.stream, last[s], p.dts, k};
                stepped[s] = true;
            }
            last[s] = p.dts;
        }
        // After it: each stream's first timed packet and where it lies, and
        // the first step back.
        std::vector<int64_t> first(streams, AV_NOPTS_VALUE), clock(streams, AV_NOPTS_VALUE);
        std::vector<size_t> first_at(streams, 0);
        Step ahead;
        for (size_t k = 0; k < after.size(); ++k) {
            const TimedPacket& p = after[k]->packet;
            const auto s = static_cast<size_t>(p.stream);
            if (first[s] == AV_NOPTS_VALUE) {
                first[s] = p.dts;
                first_at[s] = k;
            }
            if (ahead.stream < 0 && clock[s] != AV_NOPTS_VALUE && SaturatingAdd(p.dts, kTimestampStepBack) < clock[s])
                ahead = {p.stream, clock[s], p.dts, k};
            clock[s] = p.dts;
        }
        // A bigger step shows across the stretch.
        const auto small = [](const Step& step) { return step.stream >= 0 && step.from - step.to <= kInterleave; };
        for (size_t s = 0; s < streams; ++s) {
            if (first[s] == AV_NOPTS_VALUE ||
                (last[s] != AV_NOPTS_VALUE && SaturatingAdd(first[s], kTimestampStepBack) < last[s]))
                continue;
            if (small(back) && !stepped[s] && last[s] != AV_NOPTS_VALUE &&
                last[s] > SaturatingAdd(back.to, kTimestampStepBack) &&
                Distance(last[s], back.from) < Distance(last[s], back.to))
                return true;
            if (small(ahead) && static_cast<int>(s) != ahead.stream && first_at[s] < ahead.at &&
                SaturatingAdd(first[s], kTimestampStepBack) < ahead.from &&
                SaturatingAdd(first[s], kTimestampStepBack) >= ahead.to)
                return true;
        }
        return false;
    }

    // Whether the looks from look i on (back from it, when not forward),
    // before any of them finds stream s, show it absent: one of kLookPackets
    // packets or more lies further than the recording's interleaving from
    // pos, where it was seen.
    bool Absent(size_t i, size_t s, bool forward, int64_t pos) const
    {
        const auto interleave = static_cast<int64_t>(rate_ * static_cast<double>(kInterleave));
        for (size_t j = i, n = 0; n < kSightingLooks; ++n) {
            const Look& l = looks_[j];
            if (l.Of(s)) return false;
            if (l.packets.size() >= kLookPackets && (forward ? l.from - pos : pos - l.end) > interleave) return true;
            if (forward ? ++j >= looks_.size() : j-- == 0) return false;
        }
        return false;
    }

    // Whether a stream runs on from its packet a to its packet b further on
    // as the bytes between would last at the file's rate: no step back, and
    // neither much faster nor much slower.
    bool Agrees(const PlacedPacket& a, const PlacedPacket& b) const
    {
        const int64_t dt = SaturatingSub(b.packet.dts, a.packet.dts);
        const double expected = static_cast<double>(b.pos - a.pos) / rate_;
        const double t = static_cast<double>(dt);
        const auto slack = static_cast<double>(slack_);
        return dt >= -kTimestampStepBack && t <= kStray * expected + slack && t >= expected / kStray - slack;
    }

    // The last look up to look i that found stream s, looked for past looks
    // without it and the stretches between, as long as none shows it absent
    // (see Absent); kNotIn when none.
    size_t LastSeen(size_t i, size_t s) const
    {
        for (size_t j = i, n = 0; n < kSightingLooks; ++n, --j) {
            if (const Look::Ends* e = looks_[j].Of(s)) return j == i || !Absent(j + 1, s, true, e->last.pos) ? j : kNotIn;
            if (j == 0) break;
        }
        return kNotIn;
    }

    // Whether stream s, last found in look j and next in the looks of after,
    // ran on through the looks and stretches between: it runs on as the
    // bytes last, and alike with another stream found in both places.
    bool RanOn(size_t j, size_t s, const Look& after) const
    {
        const PlacedPacket& from = looks_[j].ends[s].last;
        const PlacedPacket& to = after.ends[s].first;
        if (!Agrees(from, to)) return false;
        const int64_t dt = SaturatingSub(to.packet.dts, from.packet.dts);
        for (size_t t = 0; t < after.ends.size(); ++t) {
            if (t == s || !after.Of(t) || !looks_[j].Of(t)) continue;
            const int64_t other = SaturatingSub(after.ends[t].first.packet.dts, looks_[j].ends[t].last.packet.dts);
            if (Distance(dt, other) <= kInterleave) return true;
        }
        return false;
    }

    // The last timed packet of stream s in the looks up to look i (the first
    // from it on, when forward), looked for through the looks read without
    // a break from there, as far as one that spans a second or more of the
    // recording without it (the muxer would have put one in) and no more
    // than kSightingLooks of them; nullptr when none.
    const PlacedPacket* Sighting(size_t i, size_t s, bool forward) const
    {
        for (size_t j = i, n = 0; n < kSightingLooks; ++n) {
            const Look& l = looks_[j];
            if (const Look::Ends* e = l.Of(s)) return forward ? &e->first : &e->last;
            if (l.Span() >= kInterleave) return nullptr;
            if (forward ? j + 1 >= looks_.size() || looks_[j + 1].from > l.end : j == 0 || looks_[j - 1].end < l.from)
                return nullptr;
            forward ? ++j : --j;
        }
        return nullptr;
    }

    int64_t size_;
    const PacketReader& reader_;
    const std::vector<bool>& pictures_;
    std::vector<Look> looks_;  // in file order
    double rate_ = -1;
    int64_t slack_ = kMostSlack;
    int count_ = 0;
    int64_t bytes_read_ = 0;
};

}  // namespace

SampledPieces MeasureSampledPieces(int64_t size, const PacketReader& reader, const std::vector<bool>& pictures)
{
    if (size <= 0) return {};
    return Sampling(size, reader, pictures).Measure();
}

namespace {

// A look reads this far past its end, so that its last packet is whole.
constexpr int64_t kPastStretch = 256 << 10;
// A look read up to the next one reads on past it by this many packets,
// for frames of its own handed over late.
constexpr size_t kLateFrames = 16;
// A look starts reading this far before where it looks.
constexpr int64_t kResyncBytes = 16 << 10;
// A file up to this size is read whole, packet by packet.
constexpr int64_t kWholeReadBytes = 32 << 20;
// How far the demuxer's length of a recording of one clock may stray from
// the one read before the one read stands: a share of it, and at least a
// quarter of a second (a last picture or block of sound either way).
constexpr double kLengthAgreement = 0.005;
constexpr int64_t kLeastMiss = 250000;

// Whether the bytes at header (at least kPackHeaderBytes of them, fewer at
// the file's end: got) begin an MPEG program stream pack: its start code, the
// marker bits of an MPEG-2 or MPEG-1 pack header, and the next start code
// straight after it.
constexpr size_t kPackHeaderBytes = 14 + 7 + 3;

bool IsPack(const uint8_t* header, size_t got)
{
    if (got < 12 || header[0] != 0 || header[1] != 0 || header[2] != 1 || header[3] != 0xba) return false;
    size_t length = 0;
    if ((header[4] & 0xc4) == 0x44 && (header[6] & 0x04) && (header[8] & 0x04) && (header[9] & 0x01) &&
        (header[12] & 0x03) == 0x03)
        length = 14 + (header[13] & 0x07);  // MPEG-2, with its stuffing
    else if ((header[4] & 0xf1) == 0x21 && (header[6] & 0x01) && (header[8] & 0x01) && (header[9] & 0x80) &&
             (header[11] & 0x01))
        length = 12;  // MPEG-1
    else
        return false;
    return got < length + 3 || (header[length] == 0 && header[length + 1] == 0 && header[length + 2] == 1);
}

// Where the first pack of a program stream held open as fd starts at or
// after from: at most up to before (from when there is none).
int64_t NextPack(int fd, int64_t from, int64_t before)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(std::max<int64_t>(0, before - from)) + kPackHeaderBytes);
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(from + static_cast<int64_t>(got)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    for (size_t i = 0; i + 12 <= got && static_cast<int64_t>(i) < before - from; ++i)
        if (IsPack(bytes.data() + i, std::min(got - i, kPackHeaderBytes))) return from + static_cast<int64_t>(i);
    return from;
}

struct FormatCloser {
    void operator()(AVFormatContext* ic) const { avformat_close_input(&ic); }
};

struct PacketFreer {
    void operator()(AVPacket* pkt) const { av_packet_free(&pkt); }
};

struct IoFreer {
    void operator()(AVIOContext* io) const { FreeFdReaderContext(&io); }
};

// Reads one stream of a file held open as fd through a demuxer of its own:
// the other streams are discarded (the demuxer then skips their bytes).
class StreamSampler {
public:
    explicit StreamSampler(int fd) : pkt_(av_packet_alloc())
    {
        reader_.fd = fd;
        io_.reset(NewFdReaderContext(&reader_));
    }

    // Opens the demuxer format on the file; false when it does not open.
    // A demuxer that parses reads the packets as a run does (one frame
    // each, with its length): for a file read whole from its start.
    bool Open(const AVInputFormat* format, const char* url, bool parse = false)
    {
        if (!pkt_ || !io_) return false;
        AVFormatContext* raw = avformat_alloc_context();
        if (!raw) return false;
        raw->pb = io_.get();
        // Else the container's own timestamps are all that is looked at: no
        // parsing of the codec's stream (which, entered anywhere, only
        // complains of what it missed) and no timestamps filled in from
        // earlier packets.
        raw->flags |= parse ? AVFMT_FLAG_NOFILLIN : AVFMT_FLAG_NOPARSE | AVFMT_FLAG_NOFILLIN;
        if (avformat_open_input(&raw, url, format, nullptr) < 0) return false;
        ic_.reset(raw);
        program_stream_ = std::strcmp(ic_->iformat->name, "mpeg") == 0;
        return true;
    }

    int64_t Size() const { return avio_size(io_.get()); }
    // Which of the streams read so far hold pictures, by index.
    const std::vector<bool>& Pictures() const { return pictures_; }

    // The packets from from, before to (see PacketReader); described
    // tells how long a packet of a stream of the file lasts where the
    // demuxer does not say.
    void Read(const AVFormatContext* described, int64_t from, int64_t to, size_t most,
              std::vector<PlacedPacket>* packets)
    {
        packets->clear();
        reader_.end = INT64_MAX;
        // The parsers find their way into the streams before from. A program
        // stream is entered at a pack: its demuxer, entered inside one, takes
        // start codes in the payload for headers and may skip far ahead.
        int64_t enter = std::max<int64_t>(0, from - kResyncBytes);
        if (program_stream_) enter = NextPack(reader_.fd, enter, from);
        if (av_seek_frame(ic_.get(), -1, enter, AVSEEK_FLAG_BYTE) < 0) return;
        reader_.end = to < INT64_MAX - kPastStretch ? to + kPastStretch : INT64_MAX;
        size_t past = 0;
        int64_t last_at = -1;
        while (av_read_frame(ic_.get(), pkt_.get()) >= 0) {
            ReadStamp stamp{};
            const bool measured = Stamp(described, &stamp);
            int64_t at = pkt_->pos;
            av_packet_unref(pkt_.get());
            // One that does not say where it lies is where the one before it is.
            if (at < 0) at = last_at;
            last_at = at;
            if (!measured || at < from) continue;
            if (at >= to) {
                // Read up to the next look: a parser hands a frame over once
                // the next one of its stream starts, which at a join may be
                // after other streams' packets from past there.
                if (++past > kLateFrames) break;
                continue;
            }
            if (packets->size() >= most && at > packets->back().pos) break;
            packets->push_back({at, {stamp.index, stamp.dts, stamp.pts, stamp.duration}});
        }
        reader_.end = INT64_MAX;
    }

    // Every timed packet of the measured streams, from the file's start,
    // through the filter of bad timestamps a run reads them through;
    // described tells how long a packet of a stream of the file lasts where
    // the demuxer does not say.
    bool ReadAll(const AVFormatContext* described, RecordingPieces* pieces)
    {
        if (av_seek_frame(ic_.get(), -1, 0, AVSEEK_FLAG_BYTE) < 0) return false;
        std::vector<bool> timed;
        for (unsigned i = 0; i < ic_->nb_streams; ++i) timed.push_back(Measured(ic_->streams[i]));
        FilteredPieces filtered(timed, pieces);
        while (av_read_frame(ic_.get(), pkt_.get()) >= 0) {
            ReadStamp stamp{};
            if (Stamp(described, &stamp)) {
                stamp.pos = pkt_->pos;
                filtered.Take(stamp);
            }
            av_packet_unref(pkt_.get());
        }
        filtered.Flush();
        pieces->Finish();
        return reader_.error == 0;
    }

private:
    // How long a frame of stream st lasts (us), by the stream of described
    // that has its id and type; 0 when not known.
    static int64_t DueOf(const AVFormatContext* described, const AVStream* st)
    {
        for (unsigned i = 0; i < described->nb_streams; ++i) {
            const AVStream* d = described->streams[i];
            const AVCodecParameters* par = d->codecpar;
            if (d->id != st->id || par->codec_type != st->codecpar->codec_type) continue;
            if (par->codec_type == AVMEDIA_TYPE_AUDIO && par->frame_size > 0 && par->sample_rate > 0)
                return av_rescale(par->frame_size, AV_TIME_BASE, par->sample_rate);
            if (par->codec_type == AVMEDIA_TYPE_VIDEO && d->avg_frame_rate.num > 0 && d->avg_frame_rate.den > 0)
                return av_rescale_q(1, av_inv_q(d->avg_frame_rate), AV_TIME_BASE_Q);
        }
        return 0;
    }

    // Whether the packet read is one of a measured stream; if so, stamp
    // receives its times (us; AV_NOPTS_VALUE for none) and its length.
    // Streams the demuxer found since are discarded unless measured.
    bool Stamp(const AVFormatContext* described, ReadStamp* stamp)
    {
        for (unsigned i = discarded_; i < ic_->nb_streams; ++i)
            if (!Measured(ic_->streams[i])) ic_->streams[i]->discard = AVDISCARD_ALL;
        discarded_ = ic_->nb_streams;
        if (pkt_->stream_index < 0 || static_cast<unsigned>(pkt_->stream_index) >= ic_->nb_streams) return false;
        const AVStream* st = ic_->streams[pkt_->stream_index];
        if (!Measured(st)) return false;
        const auto index = static_cast<size_t>(pkt_->stream_index);
        if (index >= pictures_.size()) pictures_.resize(index + 1);
        pictures_[index] = st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
        const auto us = [st](int64_t ts) {
            return ts == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : av_rescale_q(ts, st->time_base, AV_TIME_BASE_Q);
        };
        *stamp = ReadStamp{pkt_->stream_index, us(pkt_->dts), us(pkt_->pts),
                           pkt_->duration > 0 ? av_rescale_q(pkt_->duration, st->time_base, AV_TIME_BASE_Q)
                                              : DueOf(described, st)};
        if (stamp->dts == AV_NOPTS_VALUE) stamp->dts = stamp->pts;
        if (stamp->pts == AV_NOPTS_VALUE) stamp->pts = stamp->dts;
        return true;
    }

    // Every picture and sound stream is measured (no cover picture).
    static bool Measured(const AVStream* st)
    {
        const AVMediaType type = st->codecpar->codec_type;
        return (type == AVMEDIA_TYPE_AUDIO || type == AVMEDIA_TYPE_VIDEO) &&
               !(st->disposition & AV_DISPOSITION_ATTACHED_PIC);
    }

    FdReader reader_;
    bool program_stream_ = false;
    std::vector<bool> pictures_;
    std::unique_ptr<AVIOContext, IoFreer> io_;
    std::unique_ptr<AVFormatContext, FormatCloser> ic_;
    unsigned discarded_ = 0;
    std::unique_ptr<AVPacket, PacketFreer> pkt_;
};

// The recording's pieces read whole, every picture and sound stream
// together, or in looks (MeasureSampledPieces); -1 when the file cannot be
// read.
int64_t PiecesLength(const AVFormatContext* ic, int fd, bool whole, size_t* pieces)
{
    StreamSampler sampler(fd);
    if (!sampler.Open(ic->iformat, ic->url, true)) return -1;
    if (whole) {
        RecordingPieces read;
        if (!sampler.ReadAll(ic, &read)) return -1;
        read.SetPictures(sampler.Pictures());
        *pieces = read.Count();
        return read.Length();
    }
    const SampledPieces sampled = MeasureSampledPieces(
        sampler.Size(), [&](int64_t from, int64_t to, size_t most, std::vector<PlacedPacket>* packets) {
            sampler.Read(ic, from, to, most, packets);
        },
        sampler.Pictures());
    *pieces = sampled.pieces;
    return sampled.length;
}

}  // namespace

int64_t RestartedSourceLength(const AVFormatContext* ic, int fd)
{
    return RestartedSourceLength(ic, fd, kWholeReadBytes);
}

int64_t RestartedSourceLength(const AVFormatContext* ic, int fd, int64_t whole_read_bytes)
{
    if (!ic || !ic->iformat || fd < 0 || !(ic->iformat->flags & AVFMT_TS_DISCONT) ||
        (ic->iformat->flags & AVFMT_NO_BYTE_SEEK))
        return AV_NOPTS_VALUE;
    // A file small enough is read whole, a bigger one in looks.
    const int64_t size = ic->pb ? avio_size(ic->pb) : -1;
    size_t pieces = 0;
    const int64_t length = PiecesLength(ic, fd, size > 0 && size <= whole_read_bytes, &pieces);
    if (length <= 0) return AV_NOPTS_VALUE;
    // One piece: the demuxer's length stands unless it missed a stream's
    // start or end (a stream that drops out at the end). It dates a stream's
    // last packet as muxed, not the frames packed after it in the same
    // packet (a program stream's last sound packet holds a tenth of a second
    // or more): a read that runs past it by more than a share of it ends
    // where those frames do.
    if (pieces > 1 || ic->duration <= 0) return length;
    const int64_t off = std::abs(length - ic->duration);  // both > 0: no overflow
    if (static_cast<double>(off) > kLengthAgreement * static_cast<double>(length) &&
        (off > kLeastMiss || length > ic->duration))
        return length;
    return AV_NOPTS_VALUE;
}
