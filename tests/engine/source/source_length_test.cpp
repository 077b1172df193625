// The length of a recording whose timestamps restart. Over generated
// timelines: a recording of one clock (any bit rate, gaps that a run keeps)
// keeps the demuxer's length; pieces joined end to end, however their clocks
// start and however many they are, measure to within a few percent of the
// length a run writes (where the rate wanders threefold every few seconds).
// Then real transport and program streams, to within 1 %, as the window's
// source summary and the progress gauge read them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "engine/source/source.h"
#include "engine/source/source_length.h"
#include "engine/source/source_open.h"
#include "engine/transcode/progress.h"
#include "media.h"
#include "tests/engine/conversion_helpers.h"
#include "tests/engine/opened_source.h"

namespace {

// A file as packets of one stream: where each lies and when it starts, in
// file order.
struct Timeline {
    std::vector<PlacedPacket> packets;
    int64_t size = 0;
    int64_t length = 0;  // us a run writes: the pieces and the gaps it keeps
};

constexpr int64_t kPacket = 40000;  // us

// Appends one piece: length us of packets starting at clock, at a bit rate
// that wanders between rate / 3 and rate * 3 over stretches of a few seconds,
// with a gap of gap us (a dropout the run keeps) at gap_at.
void AddPiece(Timeline* t, std::mt19937* rng, int64_t clock, int64_t length, double rate, int64_t gap_at = -1,
              int64_t gap = 0)
{
    std::uniform_real_distribution<double> wander(1.0 / 3, 3.0);
    double local = rate * wander(*rng);
    for (int64_t at = 0; at < length; at += kPacket) {
        if (at % 3000000 == 0) local = rate * wander(*rng);
        int64_t time = clock + at;
        if (gap_at >= 0 && at >= gap_at) time += gap;
        t->packets.push_back({t->size, {0, time, time, kPacket}});
        // Bytes of the other streams still come during a dropout.
        t->size += std::max<int64_t>(1, static_cast<int64_t>(local * kPacket / 1e6));
    }
    t->length += length + gap;
}

// The length measured in looks; AV_NOPTS_VALUE for a recording of one piece
// (the demuxer's length stands).
int64_t Measured(Timeline* t, int* looks = nullptr)
{
    const SampledPieces measured = MeasureSampledPieces(
        t->size, [t](int64_t from, int64_t to, size_t most, std::vector<PlacedPacket>* packets) {
            packets->clear();
            auto it = std::lower_bound(t->packets.begin(), t->packets.end(), from,
                                       [](const PlacedPacket& p, int64_t at) { return p.pos < at; });
            for (; it != t->packets.end() && it->pos < to && packets->size() < most; ++it) packets->push_back(*it);
        });
    if (looks) *looks = measured.looks;
    return measured.pieces > 1 ? measured.length : AV_NOPTS_VALUE;
}

TEST(RestartedLengthTest, OneClockKeepsTheDemuxersLength)
{
    std::mt19937 rng(42);
    std::uniform_int_distribution<int64_t> seconds(2, 3600);
    std::uniform_real_distribution<double> rate(4000, 2000000);  // bytes/s: a radio stream to a broadcast
    std::uniform_int_distribution<int64_t> gap(0, 9500000);
    for (int i = 0; i < 200; ++i) {
        Timeline t;
        const int64_t length = seconds(rng) * 1000000;
        const int64_t at = i % 2 ? length / 3 : -1;
        AddPiece(&t, &rng, 1400000 + i * 1000000000LL, length, rate(rng), at, at >= 0 ? gap(rng) : 0);
        EXPECT_EQ(Measured(&t), AV_NOPTS_VALUE) << "shape " << i << ": " << length / 1000000 << " s";
    }
}

// A recording of one clock in which single packets carry a damaged
// timestamp (from a fifth of a second to an hour off, either way), as
// reception errors leave them: the stream comes back from each, so none is a
// restart and the demuxer's length stands.
TEST(RestartedLengthTest, SingleDamagedTimestampsAreNoRestarts)
{
    std::mt19937 rng(11);
    std::uniform_int_distribution<int64_t> off(-3600000000, 3600000000);
    for (int i = 0; i < 40; ++i) {
        Timeline t;
        AddPiece(&t, &rng, 1400000, 600000000, 40000);
        std::uniform_int_distribution<size_t> packet(1, t.packets.size() - 2);
        std::vector<bool> damaged_at(t.packets.size());
        for (int damaged = 0; damaged < 50; ++damaged) {
            const int64_t by = off(rng);
            // Single packets: none beside another damaged one.
            const size_t at = packet(rng);
            if (damaged_at[at - 1] || damaged_at[at] || damaged_at[at + 1]) continue;
            damaged_at[at] = true;
            TimedPacket& damaged_one = t.packets[at].packet;
            damaged_one.dts += by < 0 ? std::min<int64_t>(by, -200000) : std::max<int64_t>(by, 200000);
            damaged_one.pts = damaged_one.dts;
        }
        EXPECT_EQ(Measured(&t), AV_NOPTS_VALUE) << "shape " << i;
    }
}

TEST(RestartedLengthTest, JoinedPiecesMeasureToWithinAFewPercent)
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> count(2, 40);
    std::uniform_int_distribution<int64_t> seconds(3, 120);
    std::uniform_real_distribution<double> rate(4000, 2000000);
    std::uniform_int_distribution<int> clock_kind(0, 3);
    std::uniform_int_distribution<int64_t> anywhere(0, (int64_t{1} << 33) / 90000 * 1000000);
    // A leap ahead shorter than this may hide in a stretch of the file whose
    // bytes could hold it at a lower rate: counted as time, as a gap would be.
    std::uniform_int_distribution<int64_t> leap(60000000, 3600000000);
    for (int i = 0; i < 200; ++i) {
        Timeline t;
        const double r = rate(rng);
        const int pieces = count(rng);
        int64_t clock = 1400000;
        for (int p = 0; p < pieces; ++p) {
            const int64_t length = seconds(rng) * 1000000;
            AddPiece(&t, &rng, clock, length, r);
            switch (clock_kind(rng)) {
            case 0: clock = 1400000; break;                  // every piece from the recorder's start
            case 1: clock = anywhere(rng); break;            // a tuner's clock anywhere
            case 2: clock = clock + length + leap(rng); break;  // a clock set ahead
            default: clock = clock + length / 2; break;      // back into the piece before
            }
        }
        // The first piece is not always the one whose clock starts lowest.
        const int64_t measured = Measured(&t);
        if (measured == AV_NOPTS_VALUE) {
            ADD_FAILURE() << "shape " << i << ": " << pieces << " pieces not found";
            continue;
        }
        EXPECT_NEAR(static_cast<double>(measured), static_cast<double>(t.length), 0.03 * static_cast<double>(t.length))
            << "shape " << i << ": " << pieces << " pieces";
    }
}

// A recorder's pieces joined end to end, every piece's clock from the same
// start: two looks a step apart then straddle a restart in every step once
// the pieces are as many as the steps. However many pieces and however big
// the file, the length to within 1 %, in a bounded number of looks a piece.
TEST(RestartedLengthTest, AnyNumberOfPiecesFromOneClockStart)
{
    struct Case {
        int pieces;
        int64_t seconds;
        double rate;  // bytes/s
    };
    const Case cases[] = {
        {3, 4, 30000},  {12, 4, 30000},  {65, 4, 30000},     {72, 4, 30000},    {100, 4, 30000},
        {120, 4, 30000}, {500, 2, 30000}, {65, 60, 1000000}, {68, 60, 1050000}, {64, 30, 6400000},
    };
    std::mt19937 rng(3);
    for (const Case& c : cases) {
        Timeline t;
        for (int p = 0; p < c.pieces; ++p) AddPiece(&t, &rng, 1400000, c.seconds * 1000000, c.rate);
        int looks = 0;
        const int64_t measured = Measured(&t, &looks);
        const double length = static_cast<double>(t.length);
        EXPECT_NEAR(static_cast<double>(measured), length, 0.01 * length)
            << c.pieces << " pieces of " << c.seconds << " s";
        EXPECT_LE(looks, 64 + 24 * c.pieces) << c.pieces << " pieces of " << c.seconds << " s";
    }
}

// A recording read packet by packet, every stream together: pictures
// (stream 0, 40 ms frames) and sound (stream 1, 24 ms frames), each piece's
// packets in time order as a muxer interleaves them.
struct StreamSpan {
    int stream;
    double from, to;  // s on the piece's clock
};

constexpr int64_t kFrame[] = {40000, 24000};

void AddPiece(std::vector<TimedPacket>* file, double clock, const std::vector<StreamSpan>& spans)
{
    std::vector<TimedPacket> piece;
    for (const StreamSpan& span : spans) {
        const int64_t d = kFrame[span.stream];
        for (auto t = static_cast<int64_t>(span.from * 1e6); t + d <= static_cast<int64_t>(span.to * 1e6); t += d) {
            const auto at = static_cast<int64_t>(clock * 1e6) + t;
            piece.push_back({span.stream, at, at, d});
        }
    }
    std::stable_sort(piece.begin(), piece.end(),
                     [](const TimedPacket& a, const TimedPacket& b) { return a.dts < b.dts; });
    file->insert(file->end(), piece.begin(), piece.end());
}

struct PiecesCase {
    const char* name;
    std::vector<TimedPacket> file;
    double seconds;  // the recording's length
    size_t pieces;
};

void PrintTo(const PiecesCase& c, std::ostream* os) { *os << c.name; }

std::vector<PiecesCase> PiecesCases()
{
    std::vector<PiecesCase> cases;
    const auto add = [&cases](const char* name, double seconds, size_t pieces,
                              const std::vector<std::pair<double, std::vector<StreamSpan>>>& shape) {
        PiecesCase c{name, {}, seconds, pieces};
        for (const auto& [clock, spans] : shape) AddPiece(&c.file, clock, spans);
        cases.push_back(c);
    };
    add("pictures drop out 12 s, sound runs on", 20, 1, {{1.4, {{0, 0, 3}, {0, 15, 20}, {1, 0, 20}}}});
    add("sound starts 9 s in, pictures drop out 10.3 s", 12.9, 1, {{1.4, {{0, 0, 1.3}, {0, 11.6, 12.9}, {1, 9, 12.9}}}});
    add("pictures stop 5 s early, then a restart", 11.4, 2, {{1.4, {{0, 0, 3}, {1, 0, 8.4}}}, {1, {{0, 0, 3}, {1, 0, 3}}}});
    add("a restart lands past where the pictures stopped", 13, 2,
        {{1.4, {{0, 0, 3}, {1, 0, 8}}}, {5.4, {{0, 0, 5}, {1, 0, 5}}}});
    add("sound stops early, a restart, sound starts late", 14, 2,
        {{1.4, {{0, 0, 8}, {1, 0, 3}}}, {1, {{0, 0, 6}, {1, 4, 6}}}});
    add("pieces overlap by 60 ms", 9.94, 1, {{1.4, {{0, 0, 5}, {1, 0, 5}}}, {6.34, {{0, 0, 5}, {1, 0, 5}}}});
    add("every stream leaps 3000 s", 10, 2, {{1.4, {{0, 0, 5}, {1, 0, 5}}}, {3006.4, {{0, 0, 5}, {1, 0, 5}}}});
    // Just past the jump limit from the pictures' own clock, but not from the
    // sound's last packet, written ahead of them.
    add("every stream leaps 10.06 s, the sound written ahead", 12, 2,
        {{1.4, {{0, 0, 5.92}, {1, 0, 6}}}, {17.38, {{0, 0, 5.92}, {1, 0, 6}}}});
    add("pictures stop, the clock steps 0.25 s back as they resume", 24.4, 2,
        {{1.4, {{0, 0, 10}, {1, 7, 20}}}, {21.15, {{0, 0, 4.4}, {1, 0, 4.4}}}});
    // One picture whose time is 4.8 s early.
    PiecesCase bad{"one picture 4.8 s early", {}, 10, 1};
    AddPiece(&bad.file, 1.4, {{0, 0, 10}, {1, 0, 10}});
    for (TimedPacket& p : bad.file)
        if (p.stream == 0 && p.dts == 6400000) p.dts = p.pts = 1600000;
    cases.push_back(bad);
    return cases;
}

class RecordingPiecesTest : public ::testing::TestWithParam<PiecesCase> {};

TEST_P(RecordingPiecesTest, SumsThePiecesExtents)
{
    const PiecesCase& c = GetParam();
    RecordingPieces pieces;
    for (const TimedPacket& p : c.file) pieces.Add(p);
    pieces.Finish();
    EXPECT_EQ(pieces.Count(), c.pieces);
    EXPECT_NEAR(static_cast<double>(pieces.Length()) / 1e6, c.seconds, 0.01 * c.seconds);
}

INSTANTIATE_TEST_SUITE_P(Shapes, RecordingPiecesTest, testing::ValuesIn(PiecesCases()));

// A piece whose pictures start 7.5 s in, after a restart: the demuxer hands
// the piece before's last two pictures over only as the pictures go on, after
// 7.5 s of the new piece's sound. They stay in their piece, and the pictures
// that follow join the new one.
TEST(RecordingPiecesTest, LatePicturesOfThePieceBeforeStayInIt)
{
    std::vector<TimedPacket> first, second;
    AddPiece(&first, 1.4, {{0, 0, 9.72}, {1, 6.72, 9.72}});
    AddPiece(&second, 2.8, {{0, 7.52, 10.52}, {1, 0, 10.52}});
    std::vector<TimedPacket> file(first.begin(), first.end());
    std::vector<TimedPacket> late;
    for (int n = 0; n < 2; ++n) {
        const auto last = std::find_if(file.rbegin(), file.rend(), [](const TimedPacket& p) { return p.stream == 0; });
        late.insert(late.begin(), *last);
        file.erase(std::next(last).base());
    }
    const auto sound_only = std::find_if(second.begin(), second.end(), [](const TimedPacket& p) { return p.stream == 0; });
    file.insert(file.end(), second.begin(), sound_only);
    file.insert(file.end(), late.begin(), late.end());
    file.insert(file.end(), sound_only, second.end());
    RecordingPieces pieces;
    for (const TimedPacket& p : file) pieces.Add(p);
    pieces.Finish();
    EXPECT_EQ(pieces.Count(), 2u);
    EXPECT_NEAR(static_cast<double>(pieces.Length()) / 1e6, 9.72 + 10.52, 0.1);
}

// Each join counts as the conversion places the piece after it. Pictures
// that stopped 6.5 s before the sound come back first in the next piece,
// 0.36 s behind where the sound ended, and the sound steps back 0.32 s after
// them: the conversion counts the pictures in the new piece and puts its
// start where the sound ended (9.48 s + 6 s). Sound 40 ms ahead of its
// pictures at every join instead (an encoder's priming) and ending with
// them: the pictures' clock runs on, the sound's lead is cut (4 x 5 s).
TEST(RecordingPiecesTest, JoinsAreCountedAsTheConversionPlacesThem)
{
    std::vector<TimedPacket> back;
    AddPiece(&back, 1.4, {{0, 0, 3}, {1, 0, 9.5}});
    AddPiece(&back, 10.54, {{0, 0, 6}, {1, 0.04, 6}});
    std::vector<TimedPacket> primed;
    for (int n = 0; n < 4; ++n) AddPiece(&primed, 1.4, {{0, 0.04, 5.04}, {1, 0, 5.04}});
    const std::pair<const std::vector<TimedPacket>*, double> cases[] = {{&back, 15.48}, {&primed, 20.04}};
    for (const auto& [file, seconds] : cases) {
        RecordingPieces pieces;
        pieces.SetPictures({true, false});
        for (const TimedPacket& p : *file) pieces.Add(p);
        pieces.Finish();
        EXPECT_NEAR(static_cast<double>(pieces.Length()) / 1e6, seconds, 0.005);
    }
}

// Read in looks: pictures and sound 0-2 s, a stretch not read, then the
// pictures from 8.8 s with, among their first, one block of sound at 2.976 s
// (far behind them, as a muxer writes out the last block of a sound that
// stopped at 3 s) and then either the sound back at 9.6 s on the pictures'
// clock (it stopped early: one piece of 20 s) or the sound going on from that
// block as the pictures do from 8.8 s (its clock stepped back: a piece of its
// own).
TEST(RecordingPiecesTest, ALateLastBlockAfterAStretchNotReadStaysInItsPiece)
{
    for (const bool steps_back : {false, true}) {
        RecordingPieces pieces;
        std::vector<TimedPacket> file;
        AddPiece(&file, 1.4, {{0, 0, 2}, {1, 0, 2}});
        for (const TimedPacket& p : file) pieces.Add(p);
        pieces.Unread();
        std::vector<TimedPacket> pictures, sound;
        AddPiece(&pictures, 1.4, {{0, 8.8, 20}});
        AddPiece(&sound, steps_back ? 1.4 - 5.824 : 1.4, {{1, steps_back ? 8.8 : 9.6, 20}});
        if (!steps_back) sound.insert(sound.begin(), TimedPacket{1, 4376000, 4376000, kFrame[1]});
        // In file order by where the pictures are, the lone block after the
        // third picture.
        const auto order = [steps_back](const TimedPacket& p) {
            if (p.stream == 0) return p.dts;
            return steps_back ? p.dts + 5924000 : std::max<int64_t>(p.dts, 10300000);
        };
        file.clear();
        std::merge(pictures.begin(), pictures.end(), sound.begin(), sound.end(), std::back_inserter(file),
                   [&order](const TimedPacket& a, const TimedPacket& b) { return order(a) < order(b); });
        for (const TimedPacket& p : file) pieces.Add(p);
        pieces.Finish();
        EXPECT_EQ(pieces.Count(), steps_back ? 2u : 1u) << (steps_back ? "steps back" : "stopped early");
        if (!steps_back) {
            EXPECT_NEAR(static_cast<double>(pieces.Length()) / 1e6, 20, 0.1);
        }
    }
}

// Read in looks: pictures and sound from 0 s, a stretch not read over which
// the sound is seen to run on to 2.5 s, and both going on to 8 s. One picture
// beside the stretch, read before it or as the first after it, is 2.5 s
// ahead of where the recording has got to, and the pictures after it are
// back on their clock: a damaged one, not a piece that the next picture
// steps back from (one piece of 8 s).
TEST(RecordingPiecesTest, APictureFarAheadBesideAStretchNotReadIsDamaged)
{
    for (const bool before_stretch : {true, false}) {
        std::vector<TimedPacket> start, rest;
        AddPiece(&start, 1.4, {{0, 0, 2}, {1, 0, 2}});
        AddPiece(&rest, 1.4, {{0, 2.6, 8}, {1, 2.5, 8}});
        const auto is_picture = [](const TimedPacket& p) { return p.stream == 0; };
        TimedPacket& picture = before_stretch ? *std::find_if(start.rbegin(), start.rend(), is_picture)
                                              : *std::find_if(rest.begin(), rest.end(), is_picture);
        picture.dts = picture.pts = picture.dts + 2500000;
        RecordingPieces pieces;
        pieces.SetPictures({true, false});
        for (const TimedPacket& p : start) pieces.Add(p);
        pieces.Unread();
        pieces.RunOn(1, 3900000);
        for (const TimedPacket& p : rest) pieces.Add(p);
        pieces.Finish();
        const char* where = before_stretch ? "before the stretch" : "after the stretch";
        EXPECT_EQ(pieces.Count(), 1u) << where;
        EXPECT_NEAR(static_cast<double>(pieces.Length()) / 1e6, 8, 0.1) << where;
    }
}

// Read in looks: pictures and sound 0-2 s, a stretch not read, then the sound
// alone from 8 s to 10.5 s, read on without a break: the pictures stopped
// early. They come back 0.6 s ahead of the sound in the next piece, whose
// clock steps 0.9 s back from where the sound got to: they did not run on
// through the stretch, and go with that restart into the new piece (10.5 s
// and 5 s).
TEST(RecordingPiecesTest, AStreamAwayBeforeARestartGoesWithItIntoTheNewPiece)
{
    std::vector<TimedPacket> start, alone, next;
    AddPiece(&start, 1.4, {{0, 0, 2}, {1, 0, 2}});
    AddPiece(&alone, 1.4, {{1, 8, 10.5}});
    AddPiece(&next, 11, {{0, 0, 5}, {1, 0.6, 5}});
    RecordingPieces pieces;
    pieces.SetPictures({true, false});
    for (const TimedPacket& p : start) pieces.Add(p);
    pieces.Unread();
    pieces.RunOn(1, alone.front().dts);
    for (const std::vector<TimedPacket>* packets : {&alone, &next})
        for (const TimedPacket& p : *packets) pieces.Add(p);
    pieces.Finish();
    EXPECT_EQ(pieces.Count(), 2u);
    EXPECT_NEAR(static_cast<double>(pieces.Length()) / 1e6, 15.5, 0.1);
}

struct FileCase {
    const char* name;
    double seconds;  // what a run writes; 0: the demuxer's length stands
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class SourceLengthTest : public ::testing::TestWithParam<FileCase> {};

TEST_P(SourceLengthTest, ShowsTheRecordingsLength)
{
    const FileCase& c = GetParam();
    SourcePtr src = OpenAndProbe(MediaPath(c.name));
    ASSERT_TRUE(src);
    const SourceDescription& d = src->description;
    if (c.seconds == 0) {
        EXPECT_FALSE(d.length_measured);
        EXPECT_EQ(d.duration, src->ic->duration);
        EXPECT_EQ(d.bit_rate, src->ic->bit_rate);
        return;
    }
    EXPECT_TRUE(d.length_measured);
    EXPECT_NEAR(static_cast<double>(d.duration) / 1e6, c.seconds, 0.1 * c.seconds);
    const double bytes = static_cast<double>(avio_size(src->ic->pb));
    EXPECT_NEAR(static_cast<double>(d.bit_rate), bytes * 8 / c.seconds, 0.1 * bytes * 8 / c.seconds);

    // Probing moved nothing: the first packet read is the file's first.
    AVPacket* pkt = av_packet_alloc();
    ASSERT_GE(SourceReadPacket(src.get(), pkt), 0);
    EXPECT_LE(pkt->pos, 4096);
    av_packet_free(&pkt);
}

const FileCase kFileCases[] = {
    {"joined_12x8s_h264.ts", 96},
    {"joined_8x5s_h264.ts", 40},
    {"joined_8x5s_mpeg2.ts", 40},
    {"joined_6s.ts", 12},
    {"jump_5000s.ts", 12},
    {"joined_3x4s_ac3.ts", 12},
    {"joined_6x2s_ac3.vob", 12},
    {"sound_new_pids.ts", 16},
    // A raw stream: the demuxer knows no length, and the whole read finds it.
    {"raw_mpeg4.m4v", 3},
    // One clock: gaps in the pictures or the sound are the recording's own.
    {"drop_pictures_12s.ts", 0},
    {"drop_pictures_30s.ts", 0},
    {"drop_sound_12s.ts", 0},
};

INSTANTIATE_TEST_SUITE_P(Files, SourceLengthTest, testing::ValuesIn(kFileCases));

// Recordings of one recorder piece joined end to end n times, as a copy
// tool joins them: every piece's clock from the same start.
struct JoinedCase {
    const char* piece;
    double seconds;  // of the piece, as made
    int pieces;
    // A program stream times only the packets a picture starts in: where a
    // piece ends is known to about a picture.
    double tolerance = 0.01;
};

void PrintTo(const JoinedCase& c, std::ostream* os) { *os << c.pieces << "x" << c.piece; }

class JoinedPiecesLengthTest : public ::testing::TestWithParam<JoinedCase> {};

TEST_P(JoinedPiecesLengthTest, MeasuresEveryPiece)
{
    const JoinedCase& c = GetParam();
    ScratchDir dir;
    const std::string joined = dir.File(std::string("joined_") + c.piece);
    {
        std::ifstream in(MediaPath(c.piece), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        ASSERT_FALSE(bytes.empty());
        std::ofstream out(joined, std::ios::binary);
        for (int i = 0; i < c.pieces; ++i) out << bytes;
    }
    SourcePtr src = OpenAndProbe(joined);
    ASSERT_TRUE(src);
    const SourceDescription& d = src->description;
    const double seconds = c.seconds * c.pieces;
    EXPECT_TRUE(d.length_measured);
    EXPECT_NEAR(static_cast<double>(d.duration) / 1e6, seconds, c.tolerance * seconds);
    const double bits = 8.0 * static_cast<double>(std::filesystem::file_size(joined));
    EXPECT_NEAR(static_cast<double>(d.bit_rate), bits / seconds, c.tolerance * bits / seconds);
}

const JoinedCase kJoinedCases[] = {
    {"piece_4s.ts", 4, 3},    {"piece_4s.ts", 4, 12},  {"piece_4s.ts", 4, 65},   {"piece_4s.ts", 4, 72},
    {"piece_4s.ts", 4, 100},  {"piece_4s.ts", 4, 120}, {"piece_4s.vob", 4, 72, 0.015}, {"piece_4s.vob", 4, 120, 0.015},
    {"piece_60s.ts", 60, 65},
};

INSTANTIATE_TEST_SUITE_P(Recordings, JoinedPiecesLengthTest, testing::ValuesIn(kJoinedCases));

// A recorder's piece copied 30 times end to end, as a copy tool joins them:
// the length measured, read whole and in looks, is the length of the film
// the conversion writes, to within a picture. The conversion runs a
// stream's clock on across each join and, where the sound leads the next
// piece by its encoder's priming, the pictures' clock: the pieces overlap
// by that much, which the measure counts once.
struct FilmCase {
    const char* joined;  // a fixture of identical pieces
    int pieces;          // in it
};

void PrintTo(const FilmCase& c, std::ostream* os) { *os << c.joined; }

class JoinedFilmLengthTest : public ::testing::TestWithParam<FilmCase> {};

TEST_P(JoinedFilmLengthTest, MeasuresTheFilmTheConversionWrites)
{
    const FilmCase& c = GetParam();
    ScratchDir dir;
    const std::string joined = dir.File("joined.ts");
    {
        std::ifstream in(MediaPath(c.joined), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        ASSERT_FALSE(bytes.empty());
        ASSERT_EQ(bytes.size() % static_cast<size_t>(c.pieces), 0u);
        const std::string piece = bytes.substr(0, bytes.size() / static_cast<size_t>(c.pieces));
        std::ofstream out(joined, std::ios::binary);
        for (int i = 0; i < 30; ++i) out << piece;
    }
    SourcePtr src = OpenAndProbe(joined);
    ASSERT_TRUE(src);
    ASSERT_TRUE(src->description.length_measured);
    const double whole = static_cast<double>(src->description.duration) / 1e6;
    const double sampled = static_cast<double>(RestartedSourceLength(src->ic, src->fd, 0)) / 1e6;

    ConvertJob* job = JobFor(joined, dir.File("film.mp4"));
    ASSERT_NE(job, nullptr);
    job->frame_width = 160;
    job->frame_height = 120;
    const int code = RunJob(job);
    DeleteJob(job);
    ASSERT_EQ(code, 0);
    MediaInfo film;
    ReadMedia(dir.File("film.mp4"), &film);
    ASSERT_TRUE(film.opened);
    double seconds = 0;
    for (const StreamInfo& s : film.streams) seconds = std::max(seconds, s.duration);
    EXPECT_NEAR(whole, seconds, 0.04) << "read whole";
    EXPECT_NEAR(sampled, seconds, 0.04) << "read in looks";
}

// Pictures lead each join (H.264/AAC, MPEG-2/MP2), or the sound does by its
// priming (H.264/AAC, 8 s pieces).
const FilmCase kFilmCases[] = {
    {"joined_8x5s_h264.ts", 8},
    {"joined_12x8s_h264.ts", 12},
    {"joined_8x5s_mpeg2.ts", 8},
};

INSTANTIATE_TEST_SUITE_P(Recordings, JoinedFilmLengthTest, testing::ValuesIn(kFilmCases));

int64_t g_now = 0;
int64_t TickingClock()
{
    g_now += 300000;  // each call 0.3 s later: a report every other packet
    return g_now;
}

// The seconds done at each report, against the gauge's maximum.
class GaugeControl : public TestControl {
public:
    explicit GaugeControl(const ConvertJob* job) : job_(job) {}
    void SynchronizeShowProgress() override { seconds.push_back(job_->seconds_done); }
    std::vector<int> seconds;

private:
    const ConvertJob* job_;
};

// The gauge of a run of twelve joined pieces rises with the run: it does not
// stand at its end while eleven pieces are still to come, never runs back,
// and reaches its end with the run.
TEST(JoinedRecordingProgressTest, RisesSteadilyToItsEnd)
{
    SetProgressClock(TickingClock);
    ScratchDir dir;
    ConvertJob* job = JobFor(MediaPath("joined_12x8s_h264.ts"), dir.File("out.mp4"));
    ASSERT_NE(job, nullptr);
    job->frame_width = 160;
    job->frame_height = 120;
    const int64_t duration = job->input_files[0]->description.duration;
    const int max_value = static_cast<int>(duration / 1000000);  // as the gauge takes it
    GaugeControl control(job);
    const int code = RunJob(job, &control);
    DeleteJob(job);
    SetProgressClock(nullptr);
    ASSERT_EQ(code, 0);
    ASSERT_GE(control.seconds.size(), 20u);
    EXPECT_GE(max_value, 86);
    EXPECT_TRUE(std::is_sorted(control.seconds.begin(), control.seconds.end()));
    EXPECT_EQ(control.seconds.back(), max_value);
    const size_t at_end = static_cast<size_t>(
        std::count_if(control.seconds.begin(), control.seconds.end(), [&](int s) { return s >= max_value; }));
    EXPECT_LE(at_end * 10, control.seconds.size()) << "reports with the gauge at its end";
    // Half the reports in, the gauge stands near half.
    const int middle = control.seconds[control.seconds.size() / 2];
    EXPECT_NEAR(middle, max_value / 2, max_value / 5);
}

}  // namespace
