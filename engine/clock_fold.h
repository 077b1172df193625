// The clock of one source as a run reads it: how far each packet is moved so
// that a recording whose timestamps restart or leap (pieces joined end to end,
// a tuner's clock reset) plays on as one, while a stream that only dropped out
// for a while (a reception gap) keeps its place. Conversion thread; plain
// arithmetic on microseconds, no codec library state.
//
// Which packet is on which clock: every packet of a stream is moved by that
// stream's offset. A stream's offset is its source's offset (the one of the
// latest restart), except while the stream is behind that restart: from the
// restart until its first packet that is not a late one of the piece before,
// it keeps the offset it had. A late packet continues the stream's own clock
// under its offset, would not continue it under the source's, and starts
// before the end of the piece that the restart ended (plus kLatePacketReach).
//
// When the source's offset changes: at a packet that leaves its stream's
// clock (a leap of more than 10 s either way; with step_back_restarts a step
// back of more than 0.1 s; a stream's first packet more than 10 s from the
// source's last one) and is a restart. Time never runs back, so a step back
// always is; a leap ahead is one unless another stream of the source has
// already run on towards it (past the end of this stream's piece, to within
// 10 s of where it resumes): then this stream only dropped out, its
// timestamps keep the gap, and the gap is filled. The new
// offset is the one that puts the restarting packet where its stream's last
// one ended; the streams behind it take the same, so each piece keeps its
// pictures and sound together.
#pragma once

#include <cstdint>
#include <vector>

constexpr int64_t kTimestampJumpLimit = 10000000;  // microseconds
constexpr int64_t kTimestampStepBack = 100000;     // microseconds: a step back this long restarts the clock
// How far past the end of the piece the restart ended a stream's late packet
// may still start (us): one stream's piece may outlast another's by an
// encoder's delay and its last frame, or a whole block of sound frames.
constexpr int64_t kLatePacketReach = 500000;

struct StreamClock {
    bool timed;      // pictures or sound: only these move the clock
    int64_t offset;  // us added to this stream's packets
    bool behind;     // the source restarted and this stream has not followed yet
    // Decoding time of the last packet and where the next one is expected
    // (us, after the offset); AV_NOPTS_VALUE before the first.
    int64_t last_dts;
    int64_t next_dts;
    // Sound: true from the packet that followed a restart until its first
    // decoded block has been joined on to the sound before it, and the end
    // (us, after the offsets) of the last decoded block; AV_NOPTS_VALUE
    // before the first.
    bool restarted;
    int64_t sound_end;
    // True from the packet with which the stream came back after dropping
    // out (a gap its timestamps keep) until the gap has been filled up to its
    // first picture (with the one before) or sound (with silence) after it.
    bool resumed;
};

struct SourceClock {
    bool step_back_restarts;  // formats whose timestamps may restart (MPEG-TS, MPEG-PS)
    int64_t offset;           // us: the latest restart's offset
    int64_t piece_end;        // us: where the stream that showed the latest restart expected its next packet
    int64_t last_dts;         // us: decoding time of the source's last timed packet, after its stream's offset
    std::vector<StreamClock> streams;  // the source's streams, in its order
};

// The clock of a source at the start of a run, before any packet: timed
// tells, in the source's order, which streams hold pictures or sound.
SourceClock NewSourceClock(bool step_back_restarts, const std::vector<bool>& timed);

struct ClockPlace {
    int64_t offset;  // us to add to the packet's timestamps
    bool restart;    // this packet restarted the source's clock
};

// Places a packet of stream index whose decoding time is dts (us, as read;
// AV_NOPTS_VALUE when unknown) and which lasts duration (us, 0 when
// unknown), and moves the clocks on past it.
ClockPlace PlacePacket(SourceClock* source, int index, int64_t dts, int64_t duration);

// Where the first decoded block of sound after a restart goes, so that it
// goes on where the sound before ended. The restarted stream's first samples
// may reach back over the sound before (the last piece's final frame padded to
// a whole one, an encoder's delay) or begin a little after it; each piece
// keeps its own pictures and sound together, so what lies between is not
// carried on to the next join. A hole longer than half a second is the
// recording's own and is kept.
struct SoundJoin {
    int64_t samples;  // at the block's rate: taken off its start (< 0) or silence put before it (> 0)
    bool at_end;      // the block (after that) starts where the sound before ended
};

// For a decoded block of samples at rate starting at start (us, after the
// offsets). Clears restarted once the block joins; a block that lies wholly
// before the sound's end is dropped whole and the next one joins instead.
SoundJoin JoinSoundAfterRestart(StreamClock* clock, int64_t start, int64_t samples, int rate);
