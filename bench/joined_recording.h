// Joined recordings made to order, with their truth: MPEG-TS or MPEG-PS
// pieces, each muxed on its own and joined end to end as a recorder or cat
// joins them, whose clocks restart, leap, step back, wrap at 2^33 or run on;
// streams that begin late, end early or drop out; single packets whose
// timestamps are damaged; a second sound and an untimed data stream.
//
// Every piece shows a white picture (a flash) and sounds a 50 ms 1 kHz beep
// at 0.6 s and every second after, where its stream is there; the truth says
// where each flash and beep belongs on the film a converter should write, and
// how long that film is. Pictures are 160x120 at 25 a second, so that even
// long recordings are made in a few seconds.
//
// Shapes come from a seed (ShapeFromSeed) or by name (NamedShape: the cases a
// user reported, kept so that a sweep shows them). Plain C++ over the codec
// library; no engine code, so the truth never borrows the rule it judges.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// How a piece's clock follows the one before it.
enum class JoinKind {
    kRestart,     // starts again near zero
    kLeap,        // jumps more than 10 s ahead
    kStepBack,    // goes back more than half a second
    kContinuous,  // runs on, as if nothing was joined
    kStep,        // runs on after a small step (step: 0.04-0.5 s either way)
};

struct Span {
    double from, to;  // s within the piece
};

struct PieceShape {
    double length = 4;  // s: from the earlier stream's start to the later one's end
    Span video{0, 4}, audio{0, 4};
    std::vector<Span> video_gaps, audio_gaps;  // dropouts inside the spans
    JoinKind join = JoinKind::kRestart;        // to the piece before (unused for the first)
    double step = 0;                           // s: kStep's step, kLeap's leap, kStepBack's step back
    double restart_clock = 1;                  // s: kRestart's clock at the piece's start
};

// A damaged PES header, found by the packet it carries.
struct BadPacket {
    enum Kind { kPts, kDts, kNoTimestamp } kind;
    bool video;     // else the (first) sound
    size_t piece;   // the piece it is in
    double at;      // s within the piece: the first eligible packet from here
    double offset;  // s added to its PTS; kDts: its DTS put this far past its PTS
};

struct RecordingShape {
    std::string name;
    bool program_stream = false;  // MPEG-PS (vob) instead of MPEG-TS
    std::string video_codec = "mpeg2video";
    std::string audio_codec = "mp2";
    int sample_rate = 48000;
    int channels = 2;
    bool second_sound = false;  // a second, timed sound stream (mp2, 44.1 kHz, beside the first)
    bool untimed_stream = false;  // a data stream whose packets carry no timestamps (TS only)
    double first_clock = 1.4;   // s: the clock at the first piece's start (past 2^33/90000 wraps)
    std::vector<PieceShape> pieces;
    std::vector<BadPacket> bad_packets;
};

// One instant of a piece on the film: a flash, a beep or both belong at time
// (s from the film's start), or up to slack later, where joins whose pieces
// overlap may or may not be cut.
struct TruthEvent {
    double time;
    double slack;
    bool flash, beep;
};

struct RecordingTruth {
    std::vector<TruthEvent> events;
    double length = 0;        // s: the film's length when no overlap is cut
    double length_slack = 0;  // s: how much shorter it may be for cut overlaps
    double sound_frame = 0;   // s: one frame of the source's sound
    double sound_start = 0, sound_end = 0;  // s: where the sound begins and ends on the film
    int joins = 0;
    bool has_video = true, has_audio = true;
    size_t Flashes() const;
    size_t Beeps() const;
};

RecordingShape ShapeFromSeed(uint64_t seed);
// The shapes by name; empty name when there is none of that name.
RecordingShape NamedShape(const std::string& name);
const std::vector<std::string>& NamedShapeNames();

RecordingTruth TruthOf(const RecordingShape& shape);

// Writes the recording; returns an error text, empty on success. A damaged
// packet the file has no PES header for (none of the packets it may go in
// starts one that carries the time to damage) is left out of the file, and
// told in left_out, one line each.
std::string WriteRecording(const RecordingShape& shape, const std::string& path,
                           std::vector<std::string>* left_out = nullptr);

// One line telling the shape: container, codecs and what happens in each
// piece, up to most_pieces of them ("..." for the rest).
std::string DescribeShape(const RecordingShape& shape, size_t most_pieces = 12);
// "bad picture PTS 0.5 s in piece 3".
std::string DescribeBadPacket(const BadPacket& bad);
