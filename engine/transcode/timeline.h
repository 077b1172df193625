// The timeline of one source as a run writes it: how far each packet is moved
// so that a recording whose timestamps restart or leap (pieces joined end to
// end, a tuner's clock reset) plays on as one, while a stream that only
// dropped out for a while (a reception gap) keeps its place; and where each
// decoded block of sound goes against the sound already written. Conversion
// thread; plain arithmetic on microseconds and samples, no codec library
// state, no output.
//
// What the rule keeps, for every source however its timestamps run:
//  1. Each output stream's time never runs back.
//  2. Every second of each source stream is written once, at its place beside
//     the other streams of its piece (a piece: the packets between two
//     restarts of the source's clock).
//  3. A piece starts after everything of the piece before: a restart puts the
//     new piece where the furthest stream of the piece before had got to as
//     shown, or, where the stream that restarts ended no more than
//     kTimestampStepBack before it (the streams of a piece end apart by an
//     encoder's delay and last frames), runs that stream's clock on; where
//     the sound led and ran on past pictures that ended with it, the
//     pictures' clock runs on instead once they follow (the sound's overrun
//     is its encoder's padding, which would add up join after join).
//  4. Sound is written whole: a hole in its timeline (a late start, a gap, a
//     join, a leap) is filled with silence and an overlap is cut, so that its
//     sample count is its time (AVI and the sound-only formats time sound by
//     nothing else); only jitter, which comes and goes, is let stand (up to
//     25 ms, beside a picture's rounding to its slot of up to half a slot).
//  5. Pictures are written at a constant rate: a hole is filled with the
//     picture before it, a picture whose slots were all written is dropped.
// The packet loop takes each packet through StampFilter (a single bad
// timestamp is moved back onto its stream's clock) and moves it by
// PlacePacket before it is decoded or copied; the audio encoder places each
// decoded block by PlaceStreamSound, the video encoder each picture by
// PlaceStreamPicture. The state of the rule (behind, joined, resumed,
// overlapped, moved_back) is set and cleared by these functions only.
//
// Case by case (a piece: the packets between two restarts; "reached": another
// stream of the source has been read to within the jump limit of the time):
//
// | case                         | what the rule does                                  | keeps  |
// |------------------------------|-----------------------------------------------------|--------|
// | sound starts late            | silence from where the sound was up to its first    | 2, 4   |
// |                              | block, however late, once the pictures reached it   |        |
// | pictures start late          | the first picture shows from where the pictures     | 2, 5   |
// |                              | were up to its own time, once the sound reached it; |        |
// |                              | seconds into a new piece, so too where they were    |        |
// |                              | due on the piece before's clock, once the file      |        |
// |                              | holds them after the restart                        |        |
// | sound drops out              | its timestamps keep the gap (no restart: another    | 2, 4   |
// |                              | stream ran on to it); silence over it               |        |
// | pictures drop out            | the same; the last picture held over the gap        | 2, 5   |
// | restart (every stream steps  | a new piece, put where the furthest stream of the   | 1, 3   |
// |  back, or leaps > 10 s)      | piece before ended as shown (pictures decode ahead  |        |
// |                              | of where they show), or on the restarting stream's  |        |
// |                              | own clock where it ended within 0.1 s of that; late |        |
// |                              | packets of the piece before keep its offset up to   |        |
// |                              | 0.1 s past where the new piece was put (past that,  |        |
// |                              | a stream that stopped early by about the step ran   |        |
// |                              | on into the new piece on its old clock, and joins   |        |
// |                              | it); the others follow; a stream whose              |        |
// |                              | run under the limit began the new piece counts with |        |
// |                              | its end before that run                             |        |
// | restart the sound leads, its | the pictures' clock runs on when they follow at     | 1, 3   |
// |  padding past pictures that  | once: the piece moves back by up to two sound       |        |
// |  ended with it               | frames, with the sound placed before (read together |        |
// |                              | with them), or its overlap cut where it is placed   |        |
// | restart after a dropout      | a stream that comes back after a piece it had no    | 2, 3   |
// |                              | part in restarts the clock itself                   |        |
// | restart after one stream     | the stream that stopped follows the restart; the    | 2, 5   |
// |  stopped early               | gap up to its first packet is filled, as reached;   |        |
// |                              | back (a gap of its own over 1 s) more than 1 s      |        |
// |                              | behind where the recording got to, it shows the     |        |
// |                              | restart itself                                      |        |
// | overlap at a join            | sound reaching back past 25 ms is cut at the first  | 1, 4   |
// |  (0.04-0.1 s back, or a      | block after a restart, or at the second block in a  |        |
// |  restart's pieces overlap)   | row without one; pictures whose slots were written  |        |
// |                              | are dropped                                         |        |
// | a small step of the sound's  | jitter while it comes and goes; once the blocks     | 4      |
// |  clock (up to 25 ms either   | after it keep it (from 5 ms on), filled or cut; the |        |
// |  way), the sound's first     | first block goes at its time to the millisecond     |        |
// |  block                       |                                                     |        |
// | a single bad packet (time    | StampFilter moves it back to where its stream was   | 1, 2   |
// |  off 0.1 s or more and back, | due (the last before a gap or the stream's end too, |        |
// |  decoding time past its      | when the others went on); no restart, no gap; a     |        |
// |  time, no time; a picture's  | packet where another stream is due is no bad one    |        |
// |  presentation time alone     | (no time: the stream's clock goes on by duration);  |        |
// |  off)                        | a presentation time alone off is taken away         |        |
// | a leap by every stream       | folded away as a restart; its gap is not filled     | 3      |
// | a time far from everything   | taken for a damaged one: written once where its     | 1      |
// |  (nothing reached it)        | stream was, no burst of copies or of silence        |        |
// | hostile times (near 2^63)    | every sum saturates at the range's ends             | 1      |
//
// Which clock a packet is on: every packet of a stream is moved by that
// stream's offset. A stream's offset is its source's offset (the one of the
// latest restart), except while the stream is behind that restart: a packet
// of a stream behind it that follows on that stream's own last packet (and
// not on the restart; one that reaches back over that last packet by more
// than a quarter of kTimestampStepBack follows
// on nothing of it) is a late one of the piece before and keeps the offset
// it had, however far past the other streams' end it reaches, unless the
// stream was silent since the restart and it lands where the new piece has
// got to after running on without it for over two seconds
// (StartsLateInPiece: the stream starts late in it), or it begins more than
// kTimestampStepBack past where the restart put the new piece (the piece
// before had ended: the stream stopped early in it by about as much as the
// clock stepped back, and its new piece's packets follow on its old clock;
// those before that one keep the old offset); the first one
// that does not takes the source's offset, unless under it that packet would
// land before the restart's piece began or far from where the source is:
// then it restarts the clock itself (a piece it had no part in came between).
// A stream whose latest run of packets began (after a gap, or a step too
// small to restart) beside the restarting packet as read, and has not gone on
// well past it (a restart's clock may land inside the piece before's range),
// is in the new piece already and takes the new offset at once; the
// restart's offset counts that stream's end as it stood before the run, and
// puts the earliest packet of the new piece (the run's first or the
// restarting one) there.
//
// When the source's offset changes: at a packet that leaves its stream's
// clock (a leap of more than 10 s either way; with step_back_restarts a step
// back of more than 0.1 s, or a return after a gap of
// its own of more than 1 s to a time more than 1 s behind where the
// recording got to; a stream's first packet more than 10 s from the source's
// last one) and is a restart. Time never runs back, so a step back
// always is; a leap ahead is one unless another stream of the source has
// already run on towards it (past the end of this stream's piece, to within
// 10 s of where it resumes): then this stream only dropped out, its
// timestamps keep the gap, and the gap is filled (pictures by the last one
// held, sound by silence). A restart's offset shows the restarting packet
// where the furthest stream of the piece before ended as shown, counting a
// packet on for another stream whose last one may still come; where the
// restarting stream itself ended within kTimestampStepBack of that, its
// decoding times run on across the join instead (3). The streams behind it
// take the same offset when they follow, so each piece keeps its pictures
// and sound together (2). The one later change of it: the pictures that
// follow a join the sound led and ran on, having ended with it, move the
// piece back by the sound's overrun (3).
//
// Offsets are summed with saturation: a hostile timestamp near the ends of
// the 64-bit range moves a packet to the range's end, never wraps it round.
#pragma once

#include <cstdint>
#include <vector>

constexpr int64_t kTimestampJumpLimit = 10000000;  // microseconds
constexpr int64_t kTimestampStepBack = 100000;     // microseconds: a step back this long restarts the clock

// How a stream's timestamp stands to the one before it.
enum class TimestampStep {
    kFollows,   // on from the one before, or back by no more than kTimestampStepBack
    kStepBack,  // back by more than kTimestampStepBack, but within the jump limit
    kLeap,      // back by more than the jump limit, or ahead by more than it past the expected gap
};

// Classifies the step from a stream's time before (us) to its next time t,
// where expected (us, >= 0) is how far ahead t was due (the packet's
// duration; the time a stretch of a file should last by its bytes). The fold
// and the length measure both take a step back or a leap as a possible new
// piece; neither limit depends on the container.
TimestampStep ClassifyStep(int64_t before, int64_t t, int64_t expected);
// Whether a stream silent since a restart, whose packet lands at t (us, on
// the restart's clock), starts late in the new piece rather than being
// handed over late from the piece before: the new piece, which began at
// start, has run on without it for longer than twice a muxer's interleave
// (two seconds), to front, and t is within that interleave of front, and
// the file holds the packet after the one that began the new piece (pos
// and start_pos, bytes; -1: unknown, and then it does not start late): a
// demuxer may hand over a packet of the piece before only as its stream
// comes back. A late packet of the piece before lands where the new piece
// has got to where the clock stepped back by as much as the new piece has
// run since: its stream's own clock, due exactly where the piece before
// ended, cannot tell it; only where it was written can.
bool StartsLateInPiece(int64_t start, int64_t front, int64_t t, int64_t start_pos, int64_t pos);
// How far (us) past the end of a stream's piece another stream must have run
// for a leap of the first to count as its dropout rather than a restart: one
// stream's piece may outlast another's by an encoder's delay and its last
// frames.
constexpr int64_t kRanOnMargin = 500000;
// A hole or overlap in the sound up to 1/kSoundSlackDivisor s is timestamp
// jitter; a hole up to 1/kStampedSlackDivisor s is left to the timestamps
// where the container keeps them.
constexpr int kSoundSlackDivisor = 40;
constexpr int kStampedSlackDivisor = 10;
// The longest hole in the sound that is filled (us), whatever reached it.
constexpr int64_t kLongestHole = 3600000000LL;
// A hole or overlap in the sound past 1/kSteadySlackDivisor s that
// kSteadyBlocks + 1 blocks in a row show alike (within 1/kSteadyMatchDivisor
// s: each block follows the one before to the sample, as the sound of a
// clean clock does, where a jittery one's blocks seldom follow two in a row)
// is no jitter but a step of the sound's clock: it is filled or cut however
// small.
constexpr int kSteadySlackDivisor = 200;
constexpr int kSteadyMatchDivisor = 2000;
constexpr int kSteadyBlocks = 3;
// StreamClock::last_hole before the stream's first block of sound.
constexpr int64_t kNoSoundBefore = INT64_MIN;

struct StreamClock {
    bool timed;      // pictures or sound: only these move the clock
    bool pictures;   // a picture stream
    int64_t offset;  // us added to this stream's packets
    bool behind;     // the source restarted and this stream has not followed yet
    // Behind, and a late packet of the piece before that the file holds
    // after the restarting packet (or does not say where) came since.
    bool handed_late;
    // Decoding time of the last packet and where the next one is expected
    // (us, after the offset); AV_NOPTS_VALUE before the first.
    int64_t last_dts;
    int64_t next_dts;
    // Where the stream's piece ends as shown (us, after the offset): the
    // furthest presentation time plus duration of its packets since its
    // latest restart; AV_NOPTS_VALUE before the first. A picture stream's
    // decoding times run ahead of it by its reordering delay.
    int64_t shown_end;
    // The decoding time as read of the first packet of the stream's latest
    // run: packets following on one another after one that did not follow on
    // the one before it (a gap, or a step back too small to restart) and
    // landed behind where the recording had got to; AV_NOPTS_VALUE when
    // there is none since its first packet or its latest restart.
    int64_t run_read;
    // Where the stream's piece ended as shown (us, after the offset) before
    // that run began, and where the run's first packet shows (us, as read).
    int64_t run_prior_end;
    int64_t run_shown;
    // True from the packet with which the stream restarted or followed a
    // restart until its first decoded sound has been placed.
    bool joined;
    // True from the packet with which the stream came back after dropping
    // out (a gap its timestamps keep) until the gap has been filled up to its
    // first picture (with the one before) or sound (with silence) after it.
    bool resumed;
    // True when the last block of sound ran on over an overlap of more than
    // 25 ms that the output's timestamps would have let stand: a second one
    // in a row is no decoder's jitter but two pieces overlapping, and is cut.
    bool overlapped;
    // us: how far the stream's piece moved back after some of its sound was
    // placed (a join the sound led, the pictures following): its next block
    // that reaches back over what was written by about as much is cut whole.
    int64_t moved_back;
    // Samples (at the output's rate): how far the stream's last block of
    // sound was due past where the sound written before it ended (< 0: it
    // reached back over it); kNoSoundBefore before its first block.
    int64_t last_hole;
    // The blocks in a row up to the last one that each showed the hole of
    // the block before (to 1/kSteadyMatchDivisor s).
    int alike_blocks;
};

struct SourceClock {
    bool step_back_restarts;  // formats whose timestamps may restart (MPEG-TS, MPEG-PS)
    int64_t offset;           // us: the latest restart's offset
    int64_t piece_end;        // us: where the latest restart started its piece (the piece before's furthest end)
    int64_t piece_pos;        // bytes: where in the file the packet that restarted lies (-1: unknown)
    // us: decoding time of the source's last timed packet, after its
    // stream's offset; a late packet of the piece before moves it only ahead.
    int64_t last_dts;
    // The latest restart, where the sound led it and ran its own clock on
    // across the join: its stream (-1: none such), the decoding time as
    // read of the restarting packet, where that stream's piece before had
    // ended as shown (us, after the old offset) and the length of its last
    // packet there (us).
    int sound_led;
    int64_t sound_led_read;
    int64_t sound_led_end;
    int64_t sound_led_frame;
    std::vector<StreamClock> streams;  // the source's streams, in its order
};

// a + b and a - b, held at the ends of the 64-bit range instead of wrapping:
// every sum of times in a run goes through these.
int64_t SaturatingAdd(int64_t a, int64_t b);
int64_t SaturatingSub(int64_t a, int64_t b);
// |a - b|, held at INT64_MAX.
int64_t Distance(int64_t a, int64_t b);

// The clock of a source at the start of a run, before any packet: timed
// tells, in the source's order, which streams hold pictures or sound, and
// pictures which of those hold pictures (none, when it is empty).
SourceClock NewSourceClock(bool step_back_restarts, const std::vector<bool>& timed,
                           const std::vector<bool>& pictures = {});

struct ReadStamp {
    int index;         // the packet's stream
    int64_t dts, pts;  // us, as read; AV_NOPTS_VALUE when unknown
    int64_t duration;  // us, 0 when unknown
    int64_t pos = -1;  // bytes: where in the file the packet begins; -1 when unknown
};

struct ClockPlace {
    int64_t offset;  // us to add to the packet's timestamps
    bool restart;    // this packet restarted the source's clock
    // The latest restart's piece moved by moved (us, < 0; 0: none) as this
    // packet came: the packets placed before it at moved_from move with it.
    int64_t moved = 0;
    int64_t moved_from = 0;
};

// Places a packet of stream index whose decoding time is dts (us, as read;
// AV_NOPTS_VALUE when unknown), shown at pts (us, as read; AV_NOPTS_VALUE,
// which is INT64_MIN: at dts), which lasts duration (us, 0 when unknown) and
// begins at byte pos of the file (-1 when unknown), and moves the clocks on
// past it.
ClockPlace PlacePacket(SourceClock* source, int index, int64_t dts, int64_t duration, int64_t pts = INT64_MIN,
                       int64_t pos = -1);

// Places packets read one after the other, as PlacePacket does, where they
// are at hand together before any is decoded (the filter of bad timestamps
// held them): where a later one moves its piece (the pictures that follow a
// join the sound led), the earlier ones of that piece move with it, so that
// none of its sound is placed before the piece's place is known.
std::vector<ClockPlace> PlacePackets(SourceClock* source, const std::vector<ReadStamp>& stamps);

// Whether the recording has run on to t (us, after the offsets): another
// timed stream of the source than index has been read to within the jump
// limit of it. A hole in stream index up to t is then the recording's own and
// is filled however long; a time far ahead of every other stream is a
// damaged one, and nothing is filled for it.
bool RecordingReached(const SourceClock& source, int index, int64_t t);

// Where a decoded block of sound goes (4): written is where the output
// stream's next sample goes, due where the block's first sample belongs
// (both in samples at rate). A container that times sound by its sample
// count (by_count: AVI, the sound-only formats) takes up to 25 ms either way
// as jitter (the sound goes on where it was), fills a longer hole with
// silence and cuts the start of a block that reaches back further over what
// was written. A container with timestamps of its own keeps a hole up to
// 0.1 s by the block's timestamp (a decoder's uneven blocks) and lets an
// overlap up to 0.1 s run on, except at the first block after a join
// (joined), where the pieces' own overlap is cut past 25 ms so that it
// does not add up join after join. A hole longer than the jump limit is
// filled only when reached (RecordingReached), and none longer than an
// hour; a time that far ahead of what was reached, or that far behind, is
// taken for a damaged one: the block goes on where the sound was. Jitter is
// only what comes and goes: a hole that stands (the stream's first block,
// with nothing written to go on from; a step of the sound's clock that the
// blocks after it keep) is filled or cut however small, for one left
// standing adds to a picture's rounding to its slot.
struct SoundPlace {
    int64_t silence;  // samples of silence to write before the block
    int64_t cut;      // samples to take off the block's start
    bool follow;      // a small hole the output's timestamps keep: the block goes at due
};
SoundPlace PlaceSound(int64_t written, int64_t due, int rate, bool by_count, bool joined, bool reached,
                      bool stands = false);

// Which output slots a picture takes (5): first is the slot its time falls
// in, end the one its end falls in (> first), written the next slot to be
// written, far the jump limit in slots. The picture shows from first to end,
// and at least once: slots before first since the last picture show that one
// again, a picture whose slots have all been written is dropped. A gap
// longer than far is filled only where the stream came back from a dropout
// (resumed); else, and for a time as far behind, the time is taken for a
// damaged one: the picture is written once, no burst of copies.
struct PictureSlots {
    int64_t copies;    // slots written for this picture (0: dropped)
    int64_t previous;  // of them, the first ones that show the picture before
    bool filled_gap;   // a dropout's gap was filled
};
PictureSlots PlacePicture(int64_t first, int64_t end, int64_t written, int64_t far, bool resumed);

// The two placements as the encoders ask for them, for a block of sound or a
// picture of stream index of source whose time is t (us, after the offsets):
// the recording reached it when the stream came back from a dropout or
// another stream has been read to near it (a late start of this stream, its
// return after stopping early in the piece before). These read and clear the
// stream's state (joined, resumed, overlapped, moved_back, last_hole,
// alike_blocks); nothing else does
// but a restart, which drops what moved_back a piece before left.
SoundPlace PlaceStreamSound(SourceClock* source, int index, int64_t t, int64_t written, int64_t due, int rate,
                            bool by_count);
PictureSlots PlaceStreamPicture(SourceClock* source, int index, int64_t t, int64_t first, int64_t end,
                                int64_t written, int64_t far);

// A single bad timestamp (a reception error: one packet's time off by a
// fraction of a second to a few seconds, or its decoding time past its
// presentation time) is no restart of the recording: the packet is moved
// back onto its stream's clock before the clock sees it. A packet of a timed
// stream whose decoding time strays from where its stream was due by more
// than kTimestampStepBack either way, and is not where another timed stream
// is due (a late start, a return after a dropout or after a restart that
// stream showed; but not a step back from where the stream ran up to a
// muxer's interleave ahead of that one: the two ran on one clock, and the
// step lands on the other's only by chance), is held, with every packet
// read after it, until its stream shows what the stray was:
//  - the stream's next packet is where it was due on its old clock (after at
//    most kBadRunPackets straying ones): the straying packets were bad, and
//    each is moved back to where it was due;
//  - one straying packet on its own, the stream's next one following on
//    neither it nor the old clock, and time running back at one of the two
//    (a bad time at the start of a piece or after a gap): that packet was
//    bad, and goes just before the next one, or where it was due when that
//    is nearer where the other streams were as it was read (the last one
//    before a gap);
//  - another timed stream strays as far too (now or within kSharedPackets
//    packets before): the recording stepped, and the packets go on as read;
//    but where they leapt ahead past the jump limit while yet another timed
//    stream ran beside them (within the jump limit) and has not, they are
//    held on until it leaps alike (the recording stepped) or runs on to
//    within the jump limit of where they resumed (their dropout, written
//    ahead of it: the clock's look at the packets at hand sees it run on),
//    or kHeldPackets packets wait in all (they go on as read);
//  - one straying packet on its own, away from where the other streams are,
//    and the stream's next packet strays elsewhere or kHeldPackets packets
//    of the other streams wait (the last packet before a gap or the end of
//    its stream in the piece): that packet was bad, and goes where it was
//    due;
//  - the stream stays on its new clock for kBadRunPackets packets, strays
//    again, or kHeldPackets packets wait in all: the step is the stream's
//    own (a dropout, a restart) and the packets go on as read.
// Packets leave in the order they were read; those of the other streams read
// while one was held are looked at again as they leave (the held ones moved
// back first), for one of them may be a bad one too.
constexpr int kBadRunPackets = 32;
constexpr int kSharedPackets = 64;
constexpr int kHeldPackets = 256;

// What is added to a packet's times (us) as it leaves: 0 for one that goes
// on as read. A presentation time before the decoding time as read is left
// where it is (only the decoding time was bad). A presentation time off from
// a decoding time on its stream's clock (before it, or after it by more than
// kTimestampStepBack, or two of its packets' length, past the longest
// reordering the stream has shown in kSteadyPackets packets or more before)
// is a bad one and is taken away (no_pts): the decoder times the picture by
// the one before.
constexpr int kSteadyPackets = 8;
struct Retime {
    int64_t dts;
    int64_t pts;
    bool no_pts = false;
};

class StampFilter {
public:
    StampFilter() = default;
    explicit StampFilter(const std::vector<bool>& timed);

    // Takes the next packet as read; appends to released what is decided for
    // the packets held before it and for it, one Retime each, oldest first.
    void Take(const ReadStamp& stamp, std::vector<Retime>* released);
    // The end of the source: every packet still held goes on as read.
    void Flush(std::vector<Retime>* released);

private:
    struct Stream {
        bool timed = false;
        int64_t next = 0;         // us: where its next packet is due (AV_NOPTS_VALUE before the first)
        int64_t last_stray = -1;  // serial of its last straying packet
        int64_t stray_step = 0;   // us: how far that packet strayed from where it was due
        int64_t reorder = 0;      // us: the longest a presentation time came after its decoding time
        int steady = 0;           // packets with both times whose presentation time was not taken away
    };
    struct Held {
        ReadStamp stamp;
        int64_t serial;
        int64_t due;  // the straying stream's: where the packet was due on its old clock
        Retime pre;   // already added to stamp's times (a bad one looked at again, as moved back)
    };
    bool Strays(const ReadStamp& stamp) const;
    // Whether a stream other than stamp's strayed by about as much as stamp
    // does (within kTimestampStepBack), at serial since or later.
    bool SharedStray(const ReadStamp& stamp, int64_t since) const;
    // Takes a packet read before (at serial) whose times pre was already
    // added to, as Take does.
    void Take(const ReadStamp& stamp, int64_t serial, const Retime& pre, std::vector<Retime>* released);
    // Whether the one packet held of the straying stream is a lone one astray
    // from the recording: another timed stream went on on its own clock
    // meanwhile, and the straying stream did not follow on it.
    bool LoneStray() const;
    // Whether, the held stream and others having leapt ahead by step (us)
    // together, another timed stream was running beside them and has not
    // leapt: then the hold goes on (shared_leap_) until it leaps too or
    // runs on towards where they resumed.
    bool StillRunning(int64_t step);
    // Whether stream other strayed by about step (us) since the hold began.
    bool LeaptWith(const Stream& other, int64_t step) const;
    // Whether stamp is where another timed stream's next packet is due
    // (within half of kTimestampStepBack): a stream that starts late or
    // comes back on the recording's clock, not a bad time. Not where stamp
    // steps back from where its stream was due, up to a muxer's interleave
    // ahead of that other stream: a program stream stores its pictures that
    // far ahead of their sound, and a bad time may land on the sound's.
    bool OnAnotherClock(const ReadStamp& stamp) const;
    void Pass(const ReadStamp& stamp, int64_t serial, const Retime& retime, const Retime& pre,
              std::vector<Retime>* released);
    void Release(bool bad, std::vector<Retime>* released);

    std::vector<Stream> streams_;
    std::vector<Stream> at_hold_;  // the streams as they were when the held packet came
    std::vector<Held> held_;
    int64_t serial_ = 0;
    int straying_ = -1;     // the stream whose packet is held; -1 when none
    int64_t old_next_ = 0;  // where that stream is due on its old clock
    int64_t run_next_ = 0;  // where it is due after its straying packets
    int64_t others_next_ = 0;  // where the furthest other timed stream was due then (AV_NOPTS_VALUE: none)
    int run_ = 0;           // its straying packets held
    bool shared_leap_ = false;  // others leapt with it while a stream that ran beside them has not
    bool flushing_ = false;
};
