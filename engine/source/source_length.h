// The length of a recording whose timestamps restart (pieces of a recorder
// joined end to end, a tuner's clock reset): the demuxer's length, read from
// the first and last timestamps, is then only the last piece's. Runs on the
// thread that probes the source; it reads the file the source holds open,
// through a reader of its own, and never moves the reader of the source it
// measures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

// A timed packet of a picture or sound stream, as read in file order (us).
struct TimedPacket {
    int stream;        // its stream's index in the file
    int64_t dts;       // decoding time; its presentation time where it has none
    int64_t pts;       // presentation time; its decoding time where it has none
    int64_t duration;  // 0 when unknown
    int64_t pos = -1;  // byte position in the file, -1 when unknown
};

// A timed packet and where it lies in the file.
struct PlacedPacket {
    int64_t pos;
    TimedPacket packet;
};

// Reads into packets (emptied first), in file order, the packets of every
// picture and sound stream that start at or after from and before to: at
// most most of them, and those after the last that start where it does.
// None found, or a file that cannot be read there, leaves packets empty.
using PacketReader = std::function<void(int64_t from, int64_t to, size_t most, std::vector<PlacedPacket>* packets)>;

struct SampledPieces {
    int64_t length = -1;  // us; -1 when nothing could be read
    size_t pieces = 0;
    int looks = 0;            // reads made
    int64_t bytes_read = 0;   // the bytes they covered
};

// The pieces of a recording read packet by packet, every picture and sound
// stream together, and their length: the sum over the pieces of each one's
// extent, from the earliest start of any of its packets to the furthest end.
// A packet that leaves its stream's clock (ClassifyStep), or comes after a
// gap, is placed against the recording:
//  - a packet whose stream's next one follows on the packet before it (and
//    not on it) is a damaged one, and is left out; so is one beside a
//    stretch not read that lands further ahead of where its piece has got
//    to than the streams interleave, where the stream's next one runs on
//    from its clock back to there;
//  - a stream that steps back, or that lands well behind where the newest
//    piece has got to, starts a new piece (a restart);
//  - so does one that leaps past the jump limit beyond where its own clock
//    had it due, unless another stream ran on meanwhile to within the limit
//    of it (a leap by every stream, taken as the conversion takes it);
//  - a stream that comes back where the newest piece has got to dropped out
//    (its gap is the piece's own), or follows the restart that piece began
//    with (a stream that stopped early, or starts late, in its piece);
//  - a packet that follows on its stream's last one stays in that one's
//    piece (the late packets of a piece before a restart), unless the
//    stream was about where a restart began as it came, and the packet lands
//    in the new piece (a step back too small to tell);
//  - a packet back a little ahead of its stream's clock after a stretch not
//    read, followed by one that does not follow on it, was the last of its
//    stream's run there (a muxer writes the last block of a stream that
//    stopped early out late).
class RecordingPieces {
public:
    // Takes the next packet as read; one without a time (AV_NOPTS_VALUE)
    // moves its stream's clock on by its length.
    void Add(const TimedPacket& packet);
    // A stretch of the file is not read: a stream that comes back after it
    // in the piece it was in goes on in the same run, unless another stream
    // was read on without a break for longer than the streams interleave
    // before it came (it was away, and begins a run that may follow a
    // restart beside it into the new piece).
    void Unread();
    // The stream ran on through that stretch up to dts, its next timed
    // packet: that one follows on its clock, in its piece.
    void RunOn(int stream, int64_t dts);
    // The end of the file: a packet held until its stream's next timed one
    // tells whether it was damaged is taken as it is.
    void Finish();
    // Which streams hold pictures, by index (none known until told): where
    // the sound leads a join, the conversion may run the pictures' clock on.
    void SetPictures(std::vector<bool> pictures) { pictures_ = std::move(pictures); }
    // The sum of the pieces' extents, each join counted as the conversion
    // places the piece after it (NewSourceClock, PlacePackets): against the
    // ends of the streams of the piece before and the first packets of the
    // piece after, read in file order. The conversion runs a stream's clock
    // on across a join where it ended with its piece, and the pictures' clock
    // where the sound led by its encoder's priming: the pieces then overlap
    // by that much, and the film is that much shorter than their extents.
    int64_t Length() const;
    size_t Count() const { return pieces_.size(); }

private:
    struct Piece {
        int64_t start = INT64_MAX;  // earliest presentation time
        int64_t end = INT64_MIN;    // furthest end
        int64_t front = INT64_MIN;  // furthest decoding time
        int64_t pos = -1;           // byte position of the packet that began it
    };
    // A stream's run of packets, from one that strayed from its clock (or
    // its first) up to the next that does: whose piece it is in.
    // A timed packet, numbered in the order it was taken.
    struct Taken {
        uint64_t order;
        TimedPacket packet;
    };
    struct Run : Piece {
        Run(size_t in, int64_t dts, int64_t got_to) : piece(in), first(dts), reached(got_to) {}
        size_t piece;
        int64_t first;    // decoding time of its first packet
        int64_t reached;  // where its piece had got to then
        int stream = -1;
        // Its first and last few timed packets (where a join is placed).
        std::vector<Taken> head, tail;
    };
    struct Stream {
        bool started = false;
        bool unread = false;  // a stretch not read since its last packet
        // Since then, another stream was read on without a break for longer
        // than the streams interleave without it: it was away (a dropout),
        // and did not run on through the stretch.
        bool away = false;
        int64_t read_from = INT64_MIN;  // its first timed packet read since a break or a stray
        size_t piece = 0;
        size_t run = 0;
        int64_t dts = 0;   // of its last timed packet
        int64_t at = 0;    // where its last frame started (timed or not)
        int64_t next = 0;  // where its next packet is due
        // A packet that strayed, held until the stream's next timed one, and
        // where the packet after it is due on its clock.
        bool holding = false;
        TimedPacket held{};
        int64_t held_at = 0, held_due = 0;
        bool held_unread = false;  // it came back after a stretch not read
        bool held_apart = false;   // a stretch not read lies between it and the packet after
        size_t held_pieces = 0;  // the pieces then
        int64_t held_front = 0;  // where the newest piece had got to then
        int64_t held_next = 0;
    };
    // at: where the stream's last frame before the packet started; due:
    // where its clock had the packet due.
    void Place(Stream* s, const TimedPacket& p, bool strayed, int64_t at, int64_t due);
    // The stream's next timed packet comes at dts: its held one is placed,
    // unless that was a damaged one.
    void Release(Stream* s, int64_t dts);
    // Whether the held packet of s, read beside a stretch not read, lay
    // well ahead of where its piece has got to, and the stream's next timed
    // one at dts is back there on its clock: a damaged one.
    bool AheadOfItsPiece(const Stream& s, int64_t dts) const;
    // After its held packet is placed: the stream's clock and its run go on
    // over the frames without a time that followed it.
    void KeepUntimed(Stream* s);
    // Whether a stream of piece, whose clock had its packet due at due, leaps
    // to dts.
    static bool Leaps(const Piece& piece, int64_t dts, int64_t due);
    bool JoinsNewest(int64_t dts) const;
    void Extend(Stream* s, const TimedPacket& p);
    void ExtendEnd(Stream& s, int64_t end);
    // Keeps p (its time on its stream's clock) among the run's first and
    // last packets.
    void Keep(Run* run, const TimedPacket& p);
    // A restart by a stream at dts (us) into a new piece: another stream of
    // the piece before whose latest run began beside it, a step too small
    // to be taken for a restart on its own, follows it into the new piece.
    void FollowRestart(const Stream& restarted, int64_t dts);
    // How far (us) the conversion places piece k (> 0) after the end of
    // piece k - 1: < 0 where they overlap.
    int64_t JoinPlace(size_t k) const;

    std::vector<bool> pictures_;
    uint64_t taken_ = 0;
    std::vector<Piece> pieces_;
    bool read_whole_ = true;  // no stretch left unread
    std::vector<Run> runs_;
    std::vector<Stream> streams_;
};

// The pieces of a recording of size bytes read through reader in looks of
// a few packets of every picture and sound stream at even byte steps, and
// its end read whole. A stretch between two looks over which a stream seen
// in both steps back, or runs on faster or slower than its bytes would last
// at the file's rate, or other than the other streams, is looked into at
// its middle, down to stretches read whole: where pieces join, each stream's
// end and start is read. So is one in which a stream ends or starts (seen on
// one side, and shown absent on the other by a look of many packets further
// than the streams' interleaving), and one over which a stream missing from
// the looks at its ends, but found in the looks read on beside them, steps
// back; and one beside which a stream steps back by less than the streams
// interleave while another, seen after it with no step of its own, stood on
// the old clock as the first stepped before the stretch, or on the new one
// before the first stepped after it (its step hides inside).
// Through the rest every stream runs on (see RecordingPieces::RunOn),
// also one a short look missed that keeps pace with its bytes and with
// another stream; a gap in which no stream runs at all counts by its
// timestamps there, as a run keeps it.
// pictures tells which streams hold pictures as far as the reader has found
// them (RecordingPieces::SetPictures), read when the pieces are judged.
SampledPieces MeasureSampledPieces(int64_t size, const PacketReader& reader, const std::vector<bool>& pictures = {});

// The length of the file of ic (opened and probed) that fd holds open. A
// file up to 32 MB is read whole through a demuxer of its own, every packet
// through the run's filter of bad timestamps (StampFilter) into
// RecordingPieces: its length is the pieces' sum, and the demuxer's stands
// for a recording of one piece that it measures within half a percent, or
// within a quarter of a second where it is the longer (it misses the frames
// packed after a stream's last timed packet: a read that runs past it ends
// where they do).
// A bigger one is read in looks by MeasureSampledPieces, and its pieces
// judged alike; a program stream is entered at a pack. The file is read
// through fd at positions of its own: never by name, never moving the
// source's reader. Only for formats whose timestamps may restart
// (AVFMT_TS_DISCONT: MPEG-TS, MPEG-PS); AV_NOPTS_VALUE for the rest,
// whenever the timestamps hold and when nothing can be measured.
int64_t RestartedSourceLength(const AVFormatContext* ic, int fd);
// The same with the size up to which a file is read whole instead of
// 32 MB: 0 measures every file by its timestamps at byte steps, as a big
// recording is (for the tests and benchmarks of that measure).
int64_t RestartedSourceLength(const AVFormatContext* ic, int fd, int64_t whole_read_bytes);
