#include "engine/source/source_length.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/source/fd_reader.h"
#include "engine/transcode/timeline.h"

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/dict.h>
}

namespace {

constexpr int kSteps = 64;  // first looks, at even byte steps
// A step is looked into no closer than this many bytes: what is left there
// counts by its bytes.
constexpr int64_t kFinestBytes = 4096;
// A step is read packet by packet once it is this short: a few times the
// bytes between two packets of the stream (the cost of one look), within
// these bounds.
constexpr int64_t kLeastScanBytes = 16384;
constexpr int64_t kMostScanBytes = 4 << 20;
constexpr int kLookBudget = 4096;
// How many times longer or shorter than its bytes last at the file's rate a
// step's timestamps may run before it is looked into: a picture group, or a
// quiet scene against a busy one, moves the rate a good deal.
constexpr double kStray = 3;
// How far (us) a step's timestamps may stray from its bytes before it is
// looked into: a few times the time between two packets of the stream
// (where a look lands among them), within these bounds.
constexpr int64_t kLeastSlack = 100000;
constexpr int64_t kMostSlack = 1000000;

// Whether the step from a to b leaves the stream's clock as a run's timeline
// takes it (a step back or a leap: a possible new piece); expected: how long
// the step was due to last (< 0: not known).
bool ClockLeft(const LengthSample& a, const LengthSample& b, double expected)
{
    const auto due = static_cast<int64_t>(std::clamp(expected, 0.0, static_cast<double>(INT64_MAX / 2)));
    return ClassifyStep(a.time, b.time, due) != TimestampStep::kFollows;
}

double Median(std::vector<double> values)
{
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

class Measure {
public:
    explicit Measure(const LengthReader& reader) : reader_(reader) {}

    void SetRate(double bytes_per_us) { rate_ = bytes_per_us; }
    void SetScanBytes(int64_t bytes) { scan_bytes_ = bytes; }
    void SetSlack(int64_t us) { slack_ = us; }
    void SetInterval(int64_t us) { interval_ = us; }
    void SetSpan(int64_t first, int64_t end)
    {
        first_pos_ = first;
        end_pos_ = end;
    }
    int Looks() const { return looks_; }

    // The first packet at or after pos and before to, and the one after it
    // (next->pos < 0 when there is none). A first packet that the next two
    // do not follow on, while they follow on each other, is a damaged one
    // (or the last of a piece): the one after it is taken.
    bool Look(int64_t pos, int64_t to, LengthSample* sample, LengthSample* next = nullptr)
    {
        if (looks_ >= kLookBudget) return false;
        ++looks_;
        reader_(pos, to, 3, &packets_);
        if (packets_.empty()) return false;
        const size_t at = packets_.size() == 3 && ClockLeft(packets_[0], packets_[1], Due(packets_[0])) &&
                                  !ClockLeft(packets_[1], packets_[2], Due(packets_[1]))
                              ? 1
                              : 0;
        *sample = packets_[at];
        if (next) *next = at + 1 < packets_.size() ? packets_[at + 1] : LengthSample{-1, 0, 0};
        return true;
    }

    // Looks into the step from a to b when its timestamps do not agree with
    // its bytes, down to stretches read packet by packet, and counts what
    // it finds. A step whose timestamps agree is kept for Settle when it is
    // no longer than confirm bytes; a longer one is looked into at its
    // middle: a restart whose new clock lands near where the old one would
    // have got to hides from the rate (which a picture group or a quiet
    // scene moves a good deal), but not from a look between, which falls
    // into one piece or the other and steps back from one of the ends.
    void Step(const LengthSample& a, const LengthSample& b, int64_t confirm)
    {
        const int64_t bytes = b.pos - a.pos;
        LengthSample mid{};
        if (!Doubtful(a, b)) {
            if (bytes > confirm && bytes > scan_bytes_ && Look(a.pos + bytes / 2, b.pos, &mid) && mid.pos > a.pos) {
                Step(a, mid, confirm);
                Step(mid, b, confirm);
                return;
            }
            agreed_.push_back({a, b});
            return;
        }
        if (bytes <= scan_bytes_ && Scan(a, b)) return;
        if (bytes > kFinestBytes && Look(a.pos + bytes / 2, b.pos, &mid) && mid.pos > a.pos) {
            Step(a, mid, confirm);
            Step(mid, b, confirm);
            return;
        }
        // Nothing from the middle on before b: the step is its first half.
        if (bytes <= kMostScanBytes && Scan(a, b)) return;
        if (ClockLeft(a, b, Expected(bytes))) {
            restart_at_.push_back(b.pos);
            restart_bytes_ += bytes;
        } else {
            CountTime(bytes, b.time - a.time);
        }
    }

    // Once the steps are counted: while the pieces found are shorter than
    // the steps whose timestamps agreed, those steps may hide whole pieces;
    // they are looked into again, down to a quarter of a piece. Then they
    // count by their timestamps.
    void Settle()
    {
        for (int64_t confirmed = INT64_MAX;;) {
            const int64_t piece = TypicalPiece();
            int64_t longest = 0;
            for (const auto& [a, b] : agreed_) longest = std::max(longest, b.pos - a.pos);
            const int64_t confirm = std::max(piece / 4, scan_bytes_);
            if (piece <= 0 || longest <= confirm || confirm >= confirmed || looks_ >= kLookBudget) break;
            confirmed = confirm;
            std::vector<std::pair<LengthSample, LengthSample>> steps;
            steps.swap(agreed_);
            for (const auto& [a, b] : steps) Step(a, b, confirm);
        }
        for (const auto& [a, b] : agreed_) CountTime(b.pos - a.pos, b.time - a.time);
        agreed_.clear();
    }

    // The share of the bytes whose time comes from the rate, not from the
    // timestamps.
    double ByBytes() const
    {
        const int64_t all = counted_bytes_ + restart_bytes_;
        return all > 0 ? static_cast<double>(restart_bytes_) / static_cast<double>(all) : 1.0;
    }

    int64_t Length() const
    {
        if (restart_at_.empty()) return AV_NOPTS_VALUE;
        if (restart_bytes_ == 0) return std::max<int64_t>(counted_time_, 0);
        const double rate = counted_time_ > 0 && counted_bytes_ > 0
                                ? static_cast<double>(counted_bytes_) / static_cast<double>(counted_time_)
                                : rate_;
        if (rate <= 0) return -1;
        const double length = static_cast<double>(std::max<int64_t>(counted_time_, 0)) +
                              static_cast<double>(restart_bytes_) / rate;
        return static_cast<int64_t>(length);
    }

private:
    // How long packet p lasts: its own length, or, where the container gives
    // none, the time between two packets of the stream as a rule.
    double Due(const LengthSample& p) const
    {
        return static_cast<double>(p.duration > 0 ? p.duration : interval_);
    }

    // How long bytes last at the rate of the file; < 0 when it is unknown.
    double Expected(int64_t bytes) const { return rate_ > 0 ? static_cast<double>(bytes) / rate_ : -1; }

    // A restart, or timestamps that run much faster or slower than the bytes
    // (a restart hidden by a new piece whose clock starts later than the
    // step's first look).
    bool Doubtful(const LengthSample& a, const LengthSample& b) const
    {
        const double expected = Expected(b.pos - a.pos);
        if (ClockLeft(a, b, expected)) return true;
        if (expected < 0) return false;
        const double t = static_cast<double>(b.time - a.time);
        const double slack = static_cast<double>(slack_);
        return t > kStray * expected + slack || t < expected / kStray - slack;
    }

    // Reads the step from a to b packet by packet: each step from one packet
    // to the next counts by its timestamps, or for the packet's own length
    // where it leaves the clock. False when the step cannot be read.
    bool Scan(const LengthSample& a, const LengthSample& b)
    {
        const int64_t bytes = b.pos - a.pos;
        const int cost = 1 + static_cast<int>(bytes / std::max<int64_t>(scan_bytes_, 1));
        if (looks_ + cost > kLookBudget) return false;
        looks_ += cost;
        reader_(a.pos, b.pos, SIZE_MAX, &packets_);
        std::erase_if(packets_, [&a](const LengthSample& p) { return p.pos <= a.pos; });
        packets_.push_back(b);
        int64_t time = 0;
        LengthSample before = a;
        // The packet before `before` and the time its step to `before` counted.
        LengthSample earlier{-1, 0, 0};
        int64_t last_step = 0;
        for (size_t i = 0; i < packets_.size(); ++i) {
            const LengthSample& p = packets_[i];
            const double due = Due(before);
            if (!ClockLeft(before, p, due)) {
                last_step = p.time - before.time;
                time += last_step;
            } else if (i + 1 < packets_.size() && !ClockLeft(before, packets_[i + 1], 2 * due)) {
                continue;  // one damaged timestamp: the stream comes back from it
            } else if (earlier.pos >= 0 && !ClockLeft(earlier, p, 2 * Due(earlier))) {
                // `before` was the damaged one (a little ahead, which a gap
                // would be too): p follows on the one before it.
                time += p.time - earlier.time - last_step;
                last_step = p.time - earlier.time;
                before = p;
                continue;
            } else {
                // The piece before ends with its last packet: its own length,
                // or, where the container gives none, the stream's rule.
                restart_at_.push_back(p.pos);
                time += static_cast<int64_t>(Due(before));
                last_step = 0;
            }
            earlier = before;
            before = p;
        }
        CountTime(bytes, time);
        return true;
    }

    // The bytes of a typical piece between the restarts found (the median:
    // a single damaged timestamp leaves two close together, a restart not
    // found yet one piece twice as long); 0 when none was found.
    int64_t TypicalPiece() const
    {
        if (restart_at_.empty()) return 0;
        std::vector<int64_t> at = restart_at_;
        at.push_back(first_pos_);
        at.push_back(end_pos_);
        std::sort(at.begin(), at.end());
        std::vector<double> pieces;
        for (size_t i = 1; i < at.size(); ++i)
            if (at[i] > at[i - 1]) pieces.push_back(static_cast<double>(at[i] - at[i - 1]));
        return pieces.empty() ? 0 : static_cast<int64_t>(Median(pieces));
    }

    void CountTime(int64_t bytes, int64_t dt)
    {
        counted_bytes_ += bytes;
        counted_time_ += dt;
    }

    const LengthReader& reader_;
    std::vector<LengthSample> packets_;
    double rate_ = -1;  // bytes per us, from the first looks
    int64_t first_pos_ = 0, end_pos_ = 0;
    int64_t scan_bytes_ = kLeastScanBytes;
    int64_t slack_ = kMostSlack;
    int64_t interval_ = 0;  // us between two timed packets of the stream, as a rule
    int looks_ = 0;
    std::vector<int64_t> restart_at_;  // where the clock was found to leave, in the order found
    std::vector<std::pair<LengthSample, LengthSample>> agreed_;  // steps whose timestamps agree with their bytes
    int64_t counted_bytes_ = 0, counted_time_ = 0, restart_bytes_ = 0;
};

}  // namespace

namespace {

int64_t Distance(int64_t a, int64_t b) { return a > b ? SaturatingSub(a, b) : SaturatingSub(b, a); }

// How far (us) one stream's packets may lie from another's in file order: a
// muxer interleaves its streams within a fraction of a second of each other.
// A stream that comes back further behind where the newest piece has got
// to than this stepped back with the recording; one whose first packet in a
// piece lies within this of the piece joins it.
constexpr int64_t kInterleave = 1000000;
// A presentation time further than this from its decoding time is a damaged
// one: the packet's extent is taken from its decoding time.
constexpr int64_t kMostReorder = 1000000;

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
        if (s.holding) s.held_next = SaturatingAdd(s.held_next, packet.duration);
        else if (s.started) ExtendEnd(s, s.next);
        return;
    }
    if (s.holding) {
        // The held packet strayed from its stream's clock: when this one is
        // where that clock was due and not where the held one's was, the
        // held one was damaged.
        s.holding = false;
        if (Distance(packet.dts, s.next) > kTimestampStepBack ||
            Distance(packet.dts, s.held_next) <= kTimestampStepBack) {
            // Judged against where the recording had got to when it came
            // (unless a restart came since).
            const bool same = !pieces_.empty() && pieces_.size() == s.held_pieces;
            const size_t newest = pieces_.size() - 1;
            const int64_t front = same ? pieces_[newest].front : INT64_MIN;
            if (same) pieces_[newest].front = s.held_front;
            Place(&s, s.held, true, s.held_at, s.held_due);
            if (same) pieces_[newest].front = std::max(pieces_[newest].front, front);
            s.next = s.held_next;
            ExtendEnd(s, s.next);
        }
    }
    // A step back, or a gap, places the packet against the recording; the
    // stream's next timed packet tells first whether it was a damaged one.
    const bool strayed = SaturatingAdd(packet.dts, kTimestampStepBack) < s.at ||
                         packet.dts > SaturatingAdd(s.next, kTimestampStepBack);
    if (!s.started) {
        Place(&s, packet, true, packet.dts, packet.dts);
    } else if (strayed) {
        s.holding = true;
        s.held = packet;
        s.held_due = s.next;
        s.held_at = s.at;
        s.held_pieces = pieces_.size();
        s.held_front = pieces_.empty() ? INT64_MIN : pieces_.back().front;
        s.at = s.next;
        s.held_next = SaturatingAdd(packet.dts, packet.duration);
        s.next = SaturatingAdd(s.next, packet.duration);
    } else if (s.piece + 1 < pieces_.size() && packet.dts >= pieces_.back().start &&
               packet.dts <= SaturatingAdd(pieces_.back().front, kInterleave)) {
        // A stream behind a restart whose clock runs on into where the new
        // piece is: it is in that piece (a step back too small to tell).
        Place(&s, packet, true, s.at, s.next);
    } else {
        Place(&s, packet, false, s.at, s.next);
    }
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
    for (const Piece& p : pieces) {
        if (p.end > p.start) length = SaturatingAdd(length, SaturatingSub(p.end, p.start));
    }
    return length;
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
        bool new_piece = false;
        if (!s->started || s->piece != newest || pieces_.empty()) {
            // A stream's first packet, or one of a stream still in a piece
            // before the newest: it follows the newest piece's restart where
            // it lands within it; a gap its own clock keeps stays in its
            // piece; anything else is a piece of its own.
            if (JoinsNewest(p.dts)) s->piece = newest;
            else if (!s->started || pieces_.empty() ||
                     ClassifyStep(s->dts, p.dts, SaturatingSub(due, s->dts)) != TimestampStep::kFollows)
                new_piece = true;
        } else {
            const Piece& piece = pieces_[newest];
            new_piece = SaturatingAdd(p.dts, kTimestampStepBack) < at ||
                        SaturatingAdd(p.dts, kInterleave) < piece.front ||
                        ClassifyStep(piece.front, p.dts, SaturatingSub(due, s->dts)) == TimestampStep::kLeap;
        }
        if (new_piece) {
            pieces_.emplace_back();
            s->piece = pieces_.size() - 1;
        }
        runs_.emplace_back(s->piece, p.dts, pieces_[s->piece].front);
        s->run = runs_.size() - 1;
        if (new_piece && s->piece > 0) FollowRestart(*s, p.dts);
    }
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

MeasuredLength MeasureRestartedLength(int64_t size, LengthSample first, LengthSample end, const LengthReader& reader)
{
    MeasuredLength result;
    if (size <= 0 || end.pos <= first.pos) return result;
    Measure measure(reader);
    std::vector<LengthSample> marks{first};
    // The file's rate, and the bytes between two packets, from each look's
    // two packets: next to each other, they seldom straddle a restart however
    // many pieces there are (two looks a step apart straddle one in every
    // step once the pieces are as many as the steps). The median, as a pair
    // over a restart may show any time.
    std::vector<double> rates, gaps, durations;
    for (int k = 1; k < kSteps; ++k) {
        const int64_t pos = first.pos + (end.pos - first.pos) * k / kSteps;
        LengthSample s{}, next{};
        if (pos <= marks.back().pos || !measure.Look(pos, end.pos, &s, &next) || s.pos <= marks.back().pos)
            continue;
        marks.push_back(s);
        const int64_t dt = next.time - s.time;
        if (next.pos > s.pos && dt > 0 && !ClockLeft(s, next, static_cast<double>(s.duration))) {
            rates.push_back(static_cast<double>(next.pos - s.pos) / static_cast<double>(dt));
            gaps.push_back(static_cast<double>(next.pos - s.pos));
            durations.push_back(static_cast<double>(dt));
        }
    }
    marks.push_back(end);
    if (rates.size() < kSteps / 8) {
        // Too few pairs: the steps that go forward.
        rates.clear();
        for (size_t i = 1; i < marks.size(); ++i) {
            const int64_t dt = marks[i].time - marks[i - 1].time;
            if (dt > 0)
                rates.push_back(static_cast<double>(marks[i].pos - marks[i - 1].pos) / static_cast<double>(dt));
        }
    }
    if (!rates.empty()) measure.SetRate(Median(rates));
    if (!gaps.empty()) {
        measure.SetScanBytes(std::clamp(static_cast<int64_t>(4 * Median(gaps)), kLeastScanBytes, kMostScanBytes));
        measure.SetInterval(static_cast<int64_t>(Median(durations)));
        measure.SetSlack(std::clamp(3 * static_cast<int64_t>(Median(durations)), kLeastSlack, kMostSlack));
    }
    // Each step is looked into once at its middle at least.
    measure.SetSpan(first.pos, end.pos);
    const int64_t confirm = (end.pos - first.pos) / kSteps / 2;
    for (size_t i = 1; i < marks.size(); ++i) measure.Step(marks[i - 1], marks[i], confirm);
    measure.Settle();
    result.length = measure.Length();
    result.by_bytes = measure.ByBytes();
    result.looks = measure.Looks();
    result.interval = durations.empty() ? INT64_MAX : static_cast<int64_t>(Median(durations));
    return result;
}

namespace {

// A look reads no further than this past where it starts (a piece without
// the stream), a stretch read packet by packet this far past its end (so
// that its last packet is whole).
constexpr int64_t kMaxBytesPerLook = 4 << 20;
constexpr int64_t kPastStretch = 256 << 10;
constexpr int64_t kTailBytes = 1 << 20;
// A file up to this size is read whole, packet by packet.
constexpr int64_t kWholeReadBytes = 32 << 20;
// How far the demuxer's length of a recording of one clock may stray from
// the one read before the one read stands: a share of it, and at least a
// quarter of a second (a last picture or block of sound either way).
constexpr double kLengthAgreement = 0.005;
constexpr int64_t kLeastMiss = 250000;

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
    StreamSampler(int fd, int id, AVMediaType type) : id_(id), type_(type), pkt_(av_packet_alloc())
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
        return true;
    }

    int64_t Size() const { return avio_size(io_.get()); }

    // The stream's timed packets from from, before to (see LengthReader).
    void Read(int64_t from, int64_t to, size_t most, std::vector<LengthSample>* packets)
    {
        packets->clear();
        reader_.end = INT64_MAX;
        if (av_seek_frame(ic_.get(), -1, from, AVSEEK_FLAG_BYTE) < 0) return;
        reader_.end = std::min(to < INT64_MAX - kPastStretch ? to + kPastStretch : INT64_MAX,
                               from + (most <= 2 ? kMaxBytesPerLook : INT64_MAX - from));
        while (packets->size() < most && av_read_frame(ic_.get(), pkt_.get()) >= 0) {
            const int64_t at = pkt_->pos;
            LengthSample sample{};
            const bool timed = Timed(&sample);
            av_packet_unref(pkt_.get());
            if (!timed || (at >= 0 && at < from)) continue;
            if (sample.pos < 0) sample.pos = packets->empty() ? from : packets->back().pos;
            if (sample.pos >= to) break;
            packets->push_back(sample);
            // The packet after a look's first comes within a look's reach of it.
            if (most <= 2) reader_.end = std::min(reader_.end, sample.pos + kMaxBytesPerLook);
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
        StampFilter stamps(timed);
        std::deque<ReadStamp> held;
        std::vector<Retime> released;
        const auto pass = [&] {
            for (const Retime& r : released) {
                if (held.empty()) break;
                const ReadStamp& h = held.front();
                pieces->Add({h.index, h.dts == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : SaturatingAdd(h.dts, r.dts),
                             h.pts == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : SaturatingAdd(h.pts, r.pts), h.duration});
                held.pop_front();
            }
            released.clear();
        };
        while (av_read_frame(ic_.get(), pkt_.get()) >= 0) {
            LengthSample sample{};
            // A frame of a measured stream without a time goes through too.
            if (Timed(&sample) || (pkt_->stream_index >= 0 && static_cast<unsigned>(pkt_->stream_index) < ic_->nb_streams &&
                                   Measured(ic_->streams[pkt_->stream_index]))) {
                const AVStream* st = ic_->streams[pkt_->stream_index];
                if (sample.duration == 0 && pkt_->duration > 0)
                    sample.duration = av_rescale_q(pkt_->duration, st->time_base, AV_TIME_BASE_Q);
                const auto us = [st](int64_t ts) {
                    return ts == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : av_rescale_q(ts, st->time_base, AV_TIME_BASE_Q);
                };
                ReadStamp stamp{pkt_->stream_index, us(pkt_->dts), us(pkt_->pts),
                                sample.duration > 0 ? sample.duration : DueOf(described, st)};
                if (stamp.dts == AV_NOPTS_VALUE) stamp.dts = stamp.pts;
                if (stamp.pts == AV_NOPTS_VALUE) stamp.pts = stamp.dts;
                held.push_back(stamp);
                stamps.Take(stamp, &released);
                pass();
            }
            av_packet_unref(pkt_.get());
        }
        stamps.Flush(&released);
        pass();
        pieces->Finish();
        return reader_.error == 0;
    }

    // Where the stream's last packet in the file ends.
    bool End(int64_t size, LengthSample* sample)
    {
        for (int64_t tail = kTailBytes; tail <= 4 * kTailBytes; tail *= 2) {
            if (av_seek_frame(ic_.get(), -1, std::max<int64_t>(0, size - tail), AVSEEK_FLAG_BYTE) < 0) return false;
            bool found = false;
            while (av_read_frame(ic_.get(), pkt_.get()) >= 0) {
                LengthSample last{};
                if (Timed(&last)) {
                    sample->time = last.time + last.duration;
                    found = true;
                }
                av_packet_unref(pkt_.get());
            }
            if (found) {
                sample->pos = size;
                return true;
            }
            if (tail >= size) return false;
        }
        return false;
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

    // Whether the packet read is a timed one of the stream; if so, sample
    // receives it. Streams the demuxer found since are discarded unless they
    // are the one measured.
    bool Timed(LengthSample* sample)
    {
        for (unsigned i = discarded_; i < ic_->nb_streams; ++i)
            if (!Measured(ic_->streams[i])) ic_->streams[i]->discard = AVDISCARD_ALL;
        discarded_ = ic_->nb_streams;
        if (pkt_->stream_index < 0 || static_cast<unsigned>(pkt_->stream_index) >= ic_->nb_streams) return false;
        const AVStream* st = ic_->streams[pkt_->stream_index];
        if (!Measured(st) || (pkt_->dts == AV_NOPTS_VALUE && pkt_->pts == AV_NOPTS_VALUE)) return false;
        const int64_t ts = pkt_->dts != AV_NOPTS_VALUE ? pkt_->dts : pkt_->pts;
        sample->pos = pkt_->pos;
        sample->time = av_rescale_q(ts, st->time_base, AV_TIME_BASE_Q);
        sample->duration = av_rescale_q(std::max<int64_t>(pkt_->duration, 0), st->time_base, AV_TIME_BASE_Q);
        return true;
    }

    // The stream measured; with no id, every picture and sound stream.
    bool Measured(const AVStream* st) const
    {
        const AVMediaType type = st->codecpar->codec_type;
        if (id_ < 0)
            return (type == AVMEDIA_TYPE_AUDIO || type == AVMEDIA_TYPE_VIDEO) &&
                   !(st->disposition & AV_DISPOSITION_ATTACHED_PIC);
        return st->id == id_ && type == type_;
    }

    FdReader reader_;
    std::unique_ptr<AVIOContext, IoFreer> io_;
    std::unique_ptr<AVFormatContext, FormatCloser> ic_;
    unsigned discarded_ = 0;
    int id_;
    AVMediaType type_;
    std::unique_ptr<AVPacket, PacketFreer> pkt_;
};

// The first stream of type (no cover picture); nullptr when none.
const AVStream* FirstStream(const AVFormatContext* ic, AVMediaType type)
{
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        const AVStream* st = ic->streams[i];
        if (st->codecpar->codec_type == type && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC)) return st;
    }
    return nullptr;
}

// MeasureRestartedLength by the timestamps of one stream of ic, read
// through fd; a length of -1 when the file cannot be looked into or the
// stream is not found in it.
MeasuredLength StreamLength(const AVFormatContext* ic, int fd, const AVStream* measured)
{
    StreamSampler sampler(fd, measured->id, measured->codecpar->codec_type);
    if (!sampler.Open(ic->iformat, ic->url)) return {};
    const int64_t size = sampler.Size();
    if (size <= 0) return {};
    std::vector<LengthSample> firsts;
    sampler.Read(0, size, 1, &firsts);
    LengthSample end{};
    if (firsts.empty() || !sampler.End(size, &end)) return {};
    LengthSample first = firsts[0];
    first.pos = 0;
    return MeasureRestartedLength(size, first, end,
                                  [&sampler](int64_t from, int64_t to, size_t most, std::vector<LengthSample>* packets) {
                                      sampler.Read(from, to, most, packets);
                                  });
}

// The recording's pieces read whole, every picture and sound stream
// together; -1 when the file cannot be read.
int64_t WholeLength(const AVFormatContext* ic, int fd, size_t* pieces)
{
    StreamSampler sampler(fd, -1, AVMEDIA_TYPE_UNKNOWN);
    if (!sampler.Open(ic->iformat, ic->url, true)) return -1;
    RecordingPieces read;
    if (!sampler.ReadAll(ic, &read)) return -1;
    *pieces = read.Count();
    return read.Length();
}

}  // namespace

int64_t RestartedSourceLength(const AVFormatContext* ic, int fd)
{
    if (!ic || !ic->iformat || fd < 0 || !(ic->iformat->flags & AVFMT_TS_DISCONT) ||
        (ic->iformat->flags & AVFMT_NO_BYTE_SEEK))
        return AV_NOPTS_VALUE;
    // A file small enough is read whole, which leaves nothing to the rate.
    const int64_t size = ic->pb ? avio_size(ic->pb) : -1;
    if (size > 0 && size <= kWholeReadBytes) {
        size_t pieces = 0;
        const int64_t length = WholeLength(ic, fd, &pieces);
        if (length > 0) {
            // One piece: the demuxer's length stands unless it missed a
            // stream's start or end (a stream that drops out at the end).
            if (pieces > 1 || ic->duration <= 0) return length;
            const int64_t off = std::abs(length - ic->duration);  // both > 0: no overflow
            if (static_cast<double>(off) > kLengthAgreement * static_cast<double>(length) && off > kLeastMiss)
                return length;
            return AV_NOPTS_VALUE;
        }
    }
    // Pictures and sound are measured apart. One that runs on without a
    // restart shows the timestamps hold: the other only dropped out for a
    // while (its gap is kept, as in the demuxer's length). Else the measure
    // that leans least on the rate: a stream with few timestamps (a program
    // stream's pictures), or missing from some pieces, leaves more of the
    // file to its bytes, which a picture group does not spread evenly. Of
    // two that lean on it alike, the one whose timed packets come closer
    // together: where a piece ends, only its last packet's own length is
    // known (a program stream's sound may come in packets of a second).
    MeasuredLength best;
    for (AVMediaType type : {AVMEDIA_TYPE_AUDIO, AVMEDIA_TYPE_VIDEO}) {
        const AVStream* st = FirstStream(ic, type);
        if (!st) continue;
        const MeasuredLength measured = StreamLength(ic, fd, st);
        if (measured.length == AV_NOPTS_VALUE) return AV_NOPTS_VALUE;
        if (measured.length <= 0) continue;
        const double lean = measured.by_bytes - best.by_bytes;
        if (best.length <= 0 || lean < -0.001 || (lean <= 0.001 && measured.interval < best.interval))
            best = measured;
    }
    return best.length > 0 ? best.length : AV_NOPTS_VALUE;
}
