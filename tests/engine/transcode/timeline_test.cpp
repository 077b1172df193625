// The timeline rule on its own: which offset each packet of a source gets at
// joins of pieces and at dropouts of one stream, and where each block of
// sound goes against the sound written before it.
#include "engine/transcode/timeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <ostream>
#include <random>
#include <vector>

extern "C" {
#include <libavutil/avutil.h>
}

namespace {

constexpr int kPictures = 0;  // 40 ms a packet
constexpr int kSound = 1;     // 32 ms a packet (AC-3 at 48 kHz)

// count packets of a stream one after the other from dts_ms, each of which
// must get offset_ms.
struct Packet {
    int stream;
    int64_t dts_ms;     // as read
    int64_t offset_ms;  // the offset it must get
    int count = 1;
    int64_t shown_ahead_ms = 0;  // how far past its decoding time each is shown (reordered pictures)
};

struct ClockCase {
    const char* what;
    bool step_back_restarts;
    std::vector<Packet> packets;
    bool pictures_resumed;  // the picture stream came back after dropping out
};

std::ostream& operator<<(std::ostream& os, const ClockCase& c) { return os << c.what; }

const ClockCase kClockCases[] = {
    // The AC-3 join: the last sound of a piece comes after the first
    // pictures of the next one and ends 42 ms past its own pictures: the
    // pictures' clock runs on across the join (the sound's overlap is cut
    // where it is placed).
    {"sound of the piece before handed over late",
     true,
     {{kPictures, 5320, 0}, {kSound, 5378, 0}, {kSound, 5410, 0}, {kPictures, 5360, 0},
      {kPictures, 1400, 4000}, {kPictures, 1440, 4000}, {kSound, 5442, 0}, {kSound, 1474, 4000},
      {kPictures, 1480, 4000}, {kSound, 1506, 4000}},
     false},
    // Reordered pictures decode 80 ms ahead of where they show: a join
    // goes by where each piece shows, or every piece would come 80 ms late.
    {"reordered pictures lead the join",
     true,
     {{kPictures, 4800, 0, 3, 80}, {kSound, 4936, 0, 2}, {kPictures, 920, 4000, 2, 80}, {kSound, 1000, 4000, 2},
      {kPictures, 1000, 4000, 1, 80}},
     false},
    {"sound leads the join of reordered pictures",
     true,
     {{kPictures, 4800, 0, 3, 80}, {kSound, 4936, 0, 2}, {kSound, 1000, 4000, 2}, {kPictures, 920, 4000, 2, 80}},
     false},
    // Pictures that stopped 2 s before the sound: the next piece is shown
    // from where the sound ended, its last packet still to come counted.
    {"reordered pictures that stopped early restart after the sound",
     true,
     {{kPictures, 2800, 0, 3, 80}, {kSound, 4904, 0, 3}, {kPictures, 920, 4032, 2, 80}, {kSound, 1000, 4032}},
     false},
    // The sound leads the join and ends 42 ms past its pictures (its
    // encoder's padding): the pictures' clock runs on across the join once
    // they follow, their last packet of the piece before come, and the
    // sound moves back with them (its overlap is cut where it is placed), or
    // every such join would add the padding to the film.
    {"pictures of the piece before handed over late",
     true,
     {{kPictures, 5280, 0}, {kPictures, 5320, 0}, {kSound, 5378, 0}, {kSound, 5410, 0}, {kSound, 1400, 4042},
      {kPictures, 5360, 0}, {kPictures, 1400, 4000}, {kSound, 1432, 4000}},
     false},
    // Pictures that end 0.3 s before the sound stopped early: the sound's
    // clock runs on, and the pictures follow it.
    {"sound leads the join of pictures that stopped early",
     true,
     {{kPictures, 5000, 0}, {kSound, 5346, 0}, {kSound, 1400, 3978}, {kPictures, 1400, 3978}, {kSound, 1432, 3978}},
     false},
    // Pictures that begin 0.4 s into the next piece: the piece is placed by
    // the sound that leads it.
    {"sound leads the join of pictures that begin late",
     true,
     {{kPictures, 5320, 0}, {kSound, 5378, 0, 2}, {kSound, 1400, 4042, 12}, {kPictures, 1800, 4042},
      {kSound, 1784, 4042}},
     false},
    // Pictures that stopped 8 s before the sound's restart; the demuxer hands
    // their last packet over only when they come back 10 s into the next
    // piece: that late packet is the piece before's, and the pictures that
    // follow it are on the restart's clock beside the sound, no new restart.
    {"pictures that stopped early come back after their last packet",
     true,
     {{kPictures, 4240, 0, 2}, {kSound, 4304, 0, 250}, {kSound, 1200, 11104, 600}, {kPictures, 4320, 0},
      {kPictures, 21080, 11104, 2}, {kSound, 20400, 11104}},
     false},
    // A restart whose clock lands inside the range of the piece before,
    // which began with a small step (a program stream's pieces): the sound's
    // run since that step began near the restart's clock as read, but went
    // on well past it: it is the piece before's, and the sound follows the
    // pictures' restart instead of restarting once more 1.2 s on.
    {"a restart's clock inside the piece before, which began with a step",
     true,
     {{kPictures, 1400, 0, 99}, {kSound, 1400, 0, 124}, {kPictures, 5795, 0, 10}, {kSound, 5795, 0, 60},
      {kPictures, 6195, 0, 50}, {kPictures, 6480, 1715, 3}, {kSound, 6510, 1715, 3}},
     false},
    // A join stepping back 0.09 s for the pictures (read first, their
    // reordered run of the new piece under the restart limit) and more for
    // the sound: the sound restarts, and the new piece goes where the piece
    // before ended, not past the pictures' run read ahead of it.
    {"a join the pictures step back less than the limit, the sound more",
     true,
     {{kPictures, 3000, 0, 26, 40}, {kSound, 3000, 0, 33}, {kPictures, 3950, 0, 13, 40}, {kSound, 3900, 180, 2},
      {kPictures, 4470, 180, 2, 40}},
     false},
    // Pictures that stopped 13.6 s before the sound come back 9 s on, under
    // the jump limit but 4.5 s behind where the sound got to: the recording
    // restarted, and the pictures show it first.
    {"pictures that stopped early come back behind where the sound got to",
     true,
     {{kPictures, 1000, 0, 84, 40}, {kSound, 1000, 0, 531}, {kPictures, 13440, 4544, 2, 40}, {kSound, 14795, 4544, 2}},
     false},
    {"every stream leaps 5000 s ahead",
     true,
     {{kPictures, 7400, 0}, {kSound, 7410, 0}, {kPictures, 5001440, -4994000}, {kSound, 7442, 0},
      {kSound, 5001450, -4994000}, {kPictures, 5001480, -4994000}},
     false},
    {"pictures drop out for 12 s while the sound runs on",
     true,
     {{kPictures, 6400, 0}, {kSound, 6410, 0, 375}, {kPictures, 18440, 0}, {kSound, 18410, 0},
      {kPictures, 18480, 0}},
     true},
    {"sound drops out for 30 s while the pictures run on",
     true,
     {{kSound, 6410, 0}, {kPictures, 6400, 0, 750}, {kSound, 36442, 0}, {kPictures, 36400, 0},
      {kSound, 36474, 0}},
     false},
    {"a step back in one stream restarts the recording",
     true,
     {{kPictures, 2960, 0}, {kSound, 2976, 0}, {kSound, 0, 3008}, {kPictures, 3500, 3008}, {kSound, 32, 3008}},
     false},
    {"a stream's first packet far from the others",
     true,
     {{kPictures, 1000, 0}, {kPictures, 1040, 0}, {kSound, 90000, -88880}, {kPictures, 91080, -88880}},
     false},
    // After the pictures restart (back 0.44 s), a packet of the sound that
    // is behind the restart: one that follows on its own last one is a late
    // one of the piece before (keeps the old offset, however it repeats its
    // last time), one that reaches back over what the sound already had
    // began the new piece (its sound starts late in it).
    {"a late packet of the piece before follows on its stream",
     true,
     {{kPictures, 20520, 0, 3}, {kSound, 20576, 0, 4}, {kPictures, 20200, 440}, {kSound, 20704, 0},
      {kSound, 20300, 440}},
     false},
    {"a late packet of the piece before repeats its stream's last time",
     true,
     {{kPictures, 20520, 0, 3}, {kSound, 20576, 0, 4}, {kPictures, 20200, 440}, {kSound, 20672, 0},
      {kSound, 20300, 440}},
     false},
    // The pictures stop 0.16 s before the sound ends; the sound steps back
    // as far, so that the new piece's pictures follow on the old ones'
    // clock: those that begin more than kTimestampStepBack past where the
    // piece before ended are no late ones of it, and go with the new piece.
    {"pictures that stopped early by the join's step run on past the piece before",
     true,
     {{kPictures, 20000, 0, 12}, {kSound, 20000, 0, 20}, {kSound, 20480, 160}, {kPictures, 20480, 0, 7},
      {kSound, 20512, 160, 8}, {kPictures, 20760, 160, 5}, {kSound, 20768, 160}},
     false},
    {"a packet reaching back over its stream's last one joins the restart",
     true,
     {{kPictures, 20520, 0, 3}, {kSound, 20576, 0, 4}, {kPictures, 20200, 440}, {kSound, 20620, 440, 3}},
     false},
    // The sound steps back 7.9 s and runs on alone for as long; the
    // pictures begin that far into the new piece, so their first packet is
    // where they were due on the old clock: they start late in the new
    // piece (a late packet of the piece before comes as the new one begins).
    {"pictures begin in a piece as far in as its clock stepped back",
     true,
     {{kPictures, 15000, 0, 33}, {kSound, 15008, 0, 44}, {kSound, 8500, 7916, 246}, {kPictures, 16320, 7916, 3},
      {kSound, 16372, 7916}},
     false},
    {"other formats: a step back is kept",
     false,
     {{kPictures, 1000, 0}, {kSound, 1010, 0}, {kPictures, 900, 0}, {kSound, 1042, 0}},
     false},
    {"other formats: a leap of 12 s in every stream is folded away",
     false,
     {{kPictures, 1000, 0}, {kSound, 1010, 0}, {kPictures, 13040, -12000}, {kSound, 13042, -12000}},
     false},
};

class TimelinePlaceTest : public ::testing::TestWithParam<ClockCase> {};

TEST_P(TimelinePlaceTest, PutsEachPacketOnItsStreamsClock)
{
    const ClockCase& c = GetParam();
    SourceClock source = NewSourceClock(c.step_back_restarts, {true, true}, {true, false});
    int64_t pos = 0;  // each packet written where it is read
    for (const Packet& p : c.packets) {
        const int64_t duration = p.stream == kPictures ? 40000 : 32000;
        for (int i = 0; i < p.count; ++i) {
            const int64_t dts = p.dts_ms * 1000 + i * duration;
            EXPECT_EQ(PlacePacket(&source, p.stream, dts, duration, dts + p.shown_ahead_ms * 1000, pos += 188).offset,
                      p.offset_ms * 1000)
                << "stream " << p.stream << ", dts " << dts / 1000 << " ms";
        }
    }
    EXPECT_EQ(source.streams[kPictures].resumed, c.pictures_resumed);
}

INSTANTIATE_TEST_SUITE_P(Sources, TimelinePlaceTest, ::testing::ValuesIn(kClockCases));

// Packets at hand together (held by the filter of bad timestamps) are
// placed as one: the sound that led a join, read before the pictures that
// tell where the piece goes, moves back with the piece before it is
// decoded; the late pictures of the piece before and what came before the
// join keep their offsets.
TEST(TimelineRuleTest, PacketsAtHandTogetherMoveWithTheirPiece)
{
    SourceClock source = NewSourceClock(true, {true, true}, {true, false});
    const std::vector<ReadStamp> stamps = {
        {kPictures, 5280000, 5280000, 40000}, {kPictures, 5320000, 5320000, 40000}, {kSound, 5378000, 5378000, 32000},
        {kSound, 5410000, 5410000, 32000},    {kSound, 1400000, 1400000, 32000},    {kPictures, 5360000, 5360000, 40000},
        {kSound, 1432000, 1432000, 32000},    {kPictures, 1400000, 1400000, 40000}, {kSound, 1464000, 1464000, 32000},
    };
    const std::vector<ClockPlace> places = PlacePackets(&source, stamps);
    ASSERT_EQ(places.size(), stamps.size());
    const int64_t expected[] = {0, 0, 0, 0, 4000000, 0, 4000000, 4000000, 4000000};
    for (size_t i = 0; i < places.size(); ++i) EXPECT_EQ(places[i].offset, expected[i]) << "packet " << i;
    EXPECT_TRUE(places[4].restart);
}

// The sound steps back 7.9 s and runs on alone for as long; then the
// demuxer hands over the pictures' last packet of the piece before (the file
// holds it before the restart), and a picture due after it, where the new
// piece has got to. Written after the sound that restarted, that one begins
// the new piece's pictures 7.9 s in; written before it, it too is the piece
// before's (their next one, due 7.4 s into the new piece, is on its clock).
TEST(TimelineRuleTest, PicturesWhereTheNewPieceGotToStartLateInItUnlessWrittenBefore)
{
    for (const bool written_before : {false, true}) {
        SCOPED_TRACE(written_before ? "written before the restart" : "written after it");
        SourceClock source = NewSourceClock(true, {true, true}, {true, false});
        int64_t pos = 0;
        for (int i = 0; i < 32; ++i) PlacePacket(&source, kPictures, 15000000 + i * 40000, 40000, INT64_MIN, pos += 188);
        const int64_t before = pos += 188;
        for (int i = 0; i < 44; ++i) PlacePacket(&source, kSound, 15008000 + i * 32000, 32000, INT64_MIN, pos += 188);
        ASSERT_TRUE(PlacePacket(&source, kSound, 8500000, 32000, INT64_MIN, pos += 188).restart);
        for (int i = 1; i < 246; ++i) PlacePacket(&source, kSound, 8500000 + i * 32000, 32000, INT64_MIN, pos += 188);
        EXPECT_EQ(PlacePacket(&source, kPictures, 16280000, 40000, INT64_MIN, before).offset, 0);
        EXPECT_EQ(PlacePacket(&source, kPictures, 16320000, 40000, INT64_MIN, written_before ? before + 1 : pos + 188).offset,
                  written_before ? 0 : 7916000);
        EXPECT_EQ(PlacePacket(&source, kPictures, written_before ? 15900000 : 16360000, 40000, INT64_MIN, pos += 188).offset,
                  7916000);
    }
}

// A muxer may write a stream that comes back after a long dropout well
// before the others that ran on through it: the sound's 18 s leap, read
// before the pictures of those 18 s, is its dropout where the pictures go on
// to it on their own clock among the packets at hand, and a restart where
// they too leap.
TEST(TimelineRuleTest, ALeapReadBeforeTheOthersRunOnToItIsADropout)
{
    for (const bool pictures_leap : {false, true}) {
        SCOPED_TRACE(pictures_leap ? "the pictures leap too" : "the pictures run on");
        SourceClock source = NewSourceClock(true, {true, true}, {true, false});
        std::vector<ReadStamp> stamps;
        for (int i = 0; i < 25; ++i) stamps.push_back({kPictures, 1000000 + i * 40000, 1000000 + i * 40000, 40000});
        for (int i = 0; i < 31; ++i) stamps.push_back({kSound, 1000000 + i * 32000, 1000000 + i * 32000, 32000});
        const int64_t resumed = 20000000;  // us: where the sound comes back
        stamps.push_back({kSound, resumed, resumed, 32000});
        const int64_t pictures_from = pictures_leap ? resumed + 8000 : 2000000;
        for (int i = 0; i < 250; ++i)
            stamps.push_back({kPictures, pictures_from + i * 40000, pictures_from + i * 40000, 40000});
        const std::vector<ClockPlace> places = PlacePackets(&source, stamps);
        const ClockPlace& sound = places[56];
        EXPECT_EQ(sound.restart, pictures_leap);
        EXPECT_EQ(sound.offset == 0, !pictures_leap);
        EXPECT_EQ(source.streams[kSound].resumed, !pictures_leap);
        EXPECT_EQ(places.back().offset, sound.offset);
    }
}

// Two sound streams back together from a dropout of 14.5 s, written by the
// muxer well ahead of the pictures that ran on through it: they leapt
// together, but the pictures did not, so the filter holds them until the
// pictures show which it was: a dropout where they run on towards where the
// sound resumed (the gap kept, no restart), a restart where they leap too.
TEST(TimelineRuleTest, SoundsThatLeapTogetherAheadOfThePicturesAreADropout)
{
    constexpr int kSoundB = 2;
    const int64_t duration[3] = {40000, 24000, 26000};
    for (const bool pictures_leap : {false, true}) {
        SCOPED_TRACE(pictures_leap ? "the pictures leap too" : "the pictures run on");
        std::vector<ReadStamp> read;
        int64_t next[3] = {30000000, 30000000, 30000000};
        while (next[kPictures] < 33200000) {
            int s = kPictures;
            for (int k : {kSound, kSoundB})
                if (next[k] < 32330000 && next[k] < next[s]) s = k;
            read.push_back({s, next[s], next[s], duration[s]});
            next[s] += duration[s];
        }
        const int64_t resumed = 46830000;  // us: where the sound comes back
        for (int k : {kSoundB, kSound})
            for (int i = 0; i < 3; ++i)
                read.push_back({k, resumed + i * duration[k], resumed + i * duration[k], duration[k]});
        const size_t leap_from = read.size() - 6;
        const int64_t pictures_from = pictures_leap ? resumed - 30000 : next[kPictures];
        for (int i = 0; i < 100; ++i)
            read.push_back({kPictures, pictures_from + i * 40000, pictures_from + i * 40000, 40000});

        StampFilter filter({true, true, true});
        SourceClock source = NewSourceClock(true, {true, true, true}, {true, false, false});
        std::vector<Retime> released;
        std::vector<ClockPlace> places;
        size_t placed = 0;
        auto place = [&] {
            std::vector<ReadStamp> stamps;
            for (; placed < released.size(); ++placed) {
                ReadStamp stamp = read[placed];
                stamp.dts = stamp.pts = SaturatingAdd(stamp.dts, released[placed].dts);
                stamps.push_back(stamp);
            }
            for (const ClockPlace& p : PlacePackets(&source, stamps)) places.push_back(p);
        };
        for (const ReadStamp& r : read) {
            filter.Take(r, &released);
            place();
        }
        filter.Flush(&released);
        place();
        ASSERT_EQ(places.size(), read.size());
        int restarts = 0;
        for (size_t i = 0; i < read.size(); ++i) {
            EXPECT_EQ(released[i].dts, 0) << "packet " << i;
            restarts += places[i].restart ? 1 : 0;
        }
        EXPECT_EQ(restarts, pictures_leap ? 1 : 0);
        for (size_t i = leap_from; i < read.size(); ++i)
            EXPECT_EQ(places[i].offset, pictures_leap ? places[leap_from].offset : 0) << "packet " << i;
        if (pictures_leap) {
            EXPECT_NE(places[leap_from].offset, 0);
        }
        EXPECT_EQ(source.streams[kSound].resumed || source.streams[kSoundB].resumed, !pictures_leap);
    }
}

// A subtitle stream moves with the source and never restarts it; packets
// without a decoding time take their stream's offset as it stands.
TEST(TimelineRuleTest, UntimedStreamsAndUnknownTimesLeaveTheClockAlone)
{
    SourceClock source = NewSourceClock(true, {true, false});
    EXPECT_EQ(PlacePacket(&source, 0, 5000000, 40000).offset, 0);
    EXPECT_FALSE(PlacePacket(&source, 1, 900000000, 0).restart);
    EXPECT_EQ(PlacePacket(&source, 0, 5040000, 40000).offset, 0);
    const ClockPlace restart = PlacePacket(&source, 0, 1000000, 40000);
    EXPECT_TRUE(restart.restart);
    EXPECT_EQ(restart.offset, 4080000);
    EXPECT_EQ(PlacePacket(&source, 1, 1000000, 0).offset, 4080000);
    EXPECT_EQ(PlacePacket(&source, 0, AV_NOPTS_VALUE, 0).offset, 4080000);
}

// Where a block of sound goes against what was written, at 48 kHz: slack of
// 25 ms either way, holes filled, overlaps cut, far times only where the
// recording reached them.
struct SoundCase {
    const char* what;
    int64_t written, due;
    bool by_count, joined, reached;
    int64_t silence, cut;
    bool follow = false;
    bool stands = false;  // the hole is no jitter (a first block, a step kept)
};

std::ostream& operator<<(std::ostream& os, const SoundCase& c) { return os << c.what; }

const SoundCase kSoundCases[] = {
    {"on time", 48000, 48000, true, false, false, 0, 0},
    {"20 ms late: jitter", 48000, 48960, true, false, false, 0, 0},
    {"20 ms early: jitter", 48000, 47040, true, false, false, 0, 0},
    {"20 ms late, standing", 48000, 48960, true, false, false, 960, 0, false, true},
    {"20 ms early, standing", 48000, 47040, false, false, false, 0, 960, false, true},
    {"50 ms late where the sample count is the time", 48000, 50400, true, false, false, 2400, 0},
    {"50 ms late where timestamps keep it", 48000, 50400, false, false, false, 0, 0, true},
    {"50 ms early where timestamps keep it: runs on", 48000, 45600, false, false, false, 0, 0},
    {"50 ms early after a join: cut", 48000, 45600, false, true, false, 0, 2400},
    {"a 0.2 s hole where timestamps keep it: filled", 48000, 57600, false, false, false, 9600, 0},
    {"a 5.3 s hole", 48000, 48000 + 254400, true, false, false, 254400, 0},
    {"a late start of 6.3 s", 0, 302400, true, false, false, 302400, 0},
    {"200 ms back over what was written", 48000, 38400, true, false, false, 0, 9600},
    {"200 ms back where timestamps keep it", 48000, 38400, false, false, false, 0, 9600},
    {"a 60 s hole the recording reached", 48000, 48000 + 2880000, true, false, true, 2880000, 0},
    {"a time an hour ahead that nothing reached", 48000, 48000 + 172800000, true, false, false, 0, 0},
    {"a time an hour back", 172800000, 48000, true, false, false, 0, 0},
    {"hostile times at the ends of the range", INT64_MIN, INT64_MAX, true, false, true, 0, 0},
};

class SoundPlaceTest : public ::testing::TestWithParam<SoundCase> {};

TEST_P(SoundPlaceTest, FillsHolesAndCutsOverlaps)
{
    const SoundCase& c = GetParam();
    const SoundPlace place = PlaceSound(c.written, c.due, 48000, c.by_count, c.joined, c.reached, c.stands);
    EXPECT_EQ(place.silence, c.silence);
    EXPECT_EQ(place.cut, c.cut);
    EXPECT_EQ(place.follow, c.follow);
}

INSTANTIATE_TEST_SUITE_P(Blocks, SoundPlaceTest, ::testing::ValuesIn(kSoundCases));

// A stream's blocks of sound (1024 samples at 48 kHz) placed one after the
// other as the encoder places them, each due where its timestamp is off
// from where the one before ended by holes[i] (samples); returns how far
// (samples) the last block's start is from its due place.
int64_t PlaceStreamBlocks(const std::vector<int64_t>& holes, bool by_count, int64_t first_due = 0)
{
    constexpr int64_t kBlock = 1024;
    SourceClock source = NewSourceClock(true, {true, true}, {true, false});
    int64_t written = 0, due = first_due, off = 0;
    for (const int64_t hole : holes) {
        due += hole;
        const SoundPlace place = PlaceStreamSound(&source, kSound, 1000000 + due * 1000000 / 48000, written, due, 48000,
                                                  by_count);
        if (place.follow) written = due;
        written += place.silence - place.cut + kBlock;
        off = written - kBlock - due;
        due += kBlock;
    }
    return off;
}

// Jitter comes and goes; a step of the sound's clock stays. A step of 15 ms
// left standing (as jitter up to 25 ms is) would add to a picture's
// rounding to its slot of up to 20 ms: once the blocks after it keep it, it
// is filled or cut. The first block goes at its time, and blocks whose
// times wobble (a container's coarse stamps) are never filled or cut.
TEST(TimelineRuleTest, SoundStepsThatStayAreFilledJitterIsNot)
{
    std::vector<int64_t> step(12, 0);
    step[4] = 720;  // 15 ms
    for (const bool by_count : {true, false}) {
        SCOPED_TRACE(by_count ? "timed by count" : "timestamps");
        EXPECT_EQ(PlaceStreamBlocks(step, by_count), 0);
        std::vector<int64_t> back = step;
        back[4] = -720;
        EXPECT_EQ(PlaceStreamBlocks(back, by_count), 0);
        // Before the blocks after it kept it, the step was left alone.
        EXPECT_EQ(PlaceStreamBlocks(std::vector<int64_t>(step.begin(), step.begin() + 6), by_count),
                  by_count ? -720 : 0);
        EXPECT_EQ(PlaceStreamBlocks(std::vector<int64_t>(back.begin(), back.begin() + 6), by_count), 720);
        // A first block 5 ms in.
        EXPECT_EQ(PlaceStreamBlocks({0, 0}, by_count, 240), 0);
    }
    // Blocks up to 10 ms either way of their place, now and then three
    // alike in a row: the sound runs on, as written, within the jitter.
    const int64_t wobble[] = {0, -470, -480, -475, 300, -400, 0, 480, 470, -480, 10, 0, -300, 450, -460, 5};
    for (const bool by_count : {true, false}) {
        SCOPED_TRACE(by_count ? "wobbling, timed by count" : "wobbling, timestamps");
        SourceClock source = NewSourceClock(true, {true, true}, {true, false});
        int64_t written = 0;
        for (size_t i = 0; i < std::size(wobble); ++i) {
            const int64_t due = static_cast<int64_t>(i) * 1024 + wobble[i];
            const SoundPlace place = PlaceStreamSound(&source, kSound, 1000000, written, due, 48000, by_count);
            EXPECT_EQ(place.silence, 0) << "block " << i;
            EXPECT_EQ(place.cut, 0) << "block " << i;
            written = (place.follow ? due : written) + 1024;
        }
    }
}

// Which slots a picture takes at 25 slots a second (a far time: 250 slots).
TEST(TimelineRuleTest, PicturesFillHolesAndDropWhatWasWritten)
{
    const auto expect = [](PictureSlots got, int64_t copies, int64_t previous, bool filled) {
        EXPECT_EQ(got.copies, copies);
        EXPECT_EQ(got.previous, previous);
        EXPECT_EQ(got.filled_gap, filled);
    };
    expect(PlacePicture(10, 11, 10, 250, false), 1, 0, false);     // on time
    expect(PlacePicture(9, 10, 10, 250, false), 0, 0, false);      // its slot was written: dropped
    expect(PlacePicture(135, 136, 10, 250, false), 126, 125, false);  // a 5 s hole: the one before held
    expect(PlacePicture(760, 761, 10, 250, false), 1, 0, false);   // 30 s ahead, nothing came back: once
    expect(PlacePicture(760, 761, 10, 250, true), 751, 750, true);  // a dropout's 30 s gap is filled
    expect(PlacePicture(10, 11, 760, 250, false), 1, 0, false);    // 30 s behind: once
    expect(PlacePicture(INT64_MAX, INT64_MAX, INT64_MIN, 250, true), INT64_MAX, INT64_MAX, true);
}

// A step between two timestamps of a stream, 40 ms expected between them.
TEST(TimelineRuleTest, ClassifiesTheStepBetweenTwoTimestamps)
{
    const struct {
        int64_t before, t;
        TimestampStep step;
    } cases[] = {
        {1000000, 1040000, TimestampStep::kFollows},
        {1000000, 950000, TimestampStep::kFollows},  // jitter back
        {1000000, 890000, TimestampStep::kStepBack},
        {20000000, 10000001, TimestampStep::kStepBack},
        {20000000, 9000000, TimestampStep::kLeap},
        {1000000, 11040000, TimestampStep::kFollows},  // ahead by the limit past the expected gap
        {1000000, 11040001, TimestampStep::kLeap},
        {INT64_MIN, INT64_MAX, TimestampStep::kLeap},
        {INT64_MAX, INT64_MIN, TimestampStep::kLeap},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClassifyStep(c.before, c.t, 40000), c.step) << c.before << " -> " << c.t;
}

// A single bad timestamp in 30 s of pictures (40 ms) and sound (32 ms) read
// in turn: the packets leave the filter in the order read, the bad ones
// moved back to where their stream was due, and the clock restarts only for
// a step the recording shares.
struct StrayCase {
    const char* what;
    int stream;             // the stream whose packets stray
    int first, count;       // its packets (from 0) that stray
    int64_t dts_ms, pts_ms; // how far their times stray
    bool bad;               // they are moved back; else kept as read
    bool both = false;      // the other stream steps the same way at the same time and stays
};

std::ostream& operator<<(std::ostream& os, const StrayCase& c) { return os << c.what; }

const StrayCase kStrayCases[] = {
    {"one picture 0.5 s early", kPictures, 100, 1, -500, -500, true},
    {"one picture 5 s late", kPictures, 100, 1, 5000, 5000, true},
    {"one block of sound 0.3 s early", kSound, 200, 1, -300, -300, true},
    {"three pictures whose decoding time runs 0.5 s past their time", kPictures, 100, 3, 500, 0, true},
    {"the pictures step back 0.5 s and stay", kPictures, 100, 100000, -500, -500, false},
    {"the pictures leap 3 s ahead and stay (a dropout)", kPictures, 100, 100000, 3000, 3000, false},
    {"both streams step back 2 s together (a restart)", kPictures, 100, 100000, -2000, -2000, false, true},
};

class StampFilterTest : public ::testing::TestWithParam<StrayCase> {};

TEST_P(StampFilterTest, MovesBadTimestampsBackAndLetsStepsThrough)
{
    const StrayCase& c = GetParam();
    struct Read {
        int stream;
        int n;
        int64_t dts, pts;
    };
    std::vector<Read> read;
    int n[2] = {0, 0};
    int64_t next[2] = {1000000, 1000000};
    const int64_t duration[2] = {40000, 32000};
    while (next[0] < 31000000 || next[1] < 31000000) {
        const int s = next[kPictures] <= next[kSound] ? kPictures : kSound;
        int64_t dts = next[s], pts = next[s];
        const int other_first = c.first * 40 / 32;
        if (s == c.stream && n[s] >= c.first && n[s] < c.first + c.count) {
            dts += c.dts_ms * 1000;
            pts += c.pts_ms * 1000;
        } else if (c.both && s != c.stream && n[s] >= other_first) {
            dts += c.dts_ms * 1000;
            pts += c.pts_ms * 1000;
        }
        read.push_back({s, n[s], dts, pts});
        ++n[s];
        next[s] += duration[s];
    }
    StampFilter filter({true, true});
    std::vector<Retime> released;
    for (const Read& r : read) filter.Take({r.stream, r.dts, r.pts, duration[r.stream]}, &released);
    filter.Flush(&released);
    ASSERT_EQ(released.size(), read.size());
    SourceClock clock = NewSourceClock(true, {true, true});
    int restarts = 0;
    for (size_t i = 0; i < read.size(); ++i) {
        const Read& r = read[i];
        const bool strayed = r.stream == c.stream && r.n >= c.first && r.n < c.first + c.count;
        EXPECT_FALSE(released[i].no_pts) << "packet " << r.n << " of stream " << r.stream;
        if (strayed && c.bad) {
            EXPECT_EQ(released[i].dts, -c.dts_ms * 1000) << "packet " << r.n << " of stream " << r.stream;
            EXPECT_EQ(released[i].pts, c.pts_ms >= c.dts_ms ? -c.pts_ms * 1000 : 0);
        } else {
            EXPECT_EQ(released[i].dts, 0) << "packet " << r.n << " of stream " << r.stream;
            EXPECT_EQ(released[i].pts, 0);
        }
        restarts += PlacePacket(&clock, r.stream, r.dts + released[i].dts, duration[r.stream]).restart;
    }
    const bool steps_back = !c.bad && c.dts_ms < 0;
    EXPECT_EQ(restarts, steps_back ? 1 : 0);
    // A bad packet moves no stream's clock; a step both share moves both.
    if (c.bad || c.both) {
        EXPECT_EQ(clock.streams[kPictures].offset, clock.streams[kSound].offset);
    }
}

INSTANTIATE_TEST_SUITE_P(Recordings, StampFilterTest, ::testing::ValuesIn(kStrayCases));

// Bad times the filter tells by the other streams: 10 s of pictures (40 ms)
// and sound (32 ms) read in turn, the pictures read ahead of the sound by a
// lead (a program stream stores them up to half a second ahead or more),
// some pictures missing (a dropout), some packets' times off; each packet's
// retime as the filter lets it go.
TEST(TimelineRuleTest, StampFilterTellsBadTimesByTheOtherStreams)
{
    struct Off {
        int stream, n;
        int64_t ms;
        int count = 1;  // packets from n on off alike (a demuxer times those after a bad one by it)
    };
    const struct {
        const char* what;
        int gap_from, gap_to;  // pictures left out
        std::vector<Off> offs;
        bool bad;  // the packets off are moved back; else every packet goes on as read
        int64_t lead_ms = 0;
    } cases[] = {
        {"a bad block of sound read while a bad picture is held", 0, 0, {{kPictures, 100, 800}, {kSound, 126, -2300}}, true},
        {"the last picture before a dropout 0.5 s late", 101, 150, {{kPictures, 100, 500}}, true},
        {"the last picture before a dropout 2 s early", 101, 150, {{kPictures, 100, -2000}}, true},
        {"a lone picture in a dropout, on the sound's clock", 50, 150, {}, false},
        // The run steps back by about the lead, onto the sound's clock.
        {"17 pictures 0.633 s early, read 0.64 s ahead of the sound", 0, 0, {{kPictures, 100, -633, 17}}, true, 640},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        struct Read {
            int stream, n;
            int64_t dts, off;
        };
        std::vector<Read> read;
        int n[2] = {0, 0};
        int64_t next[2] = {1000000, 1000000};
        const int64_t duration[2] = {40000, 32000};
        const int64_t lead[2] = {c.lead_ms * 1000, 0};
        while (next[0] < 11000000 || next[1] < 11000000) {
            const int s = next[kPictures] - lead[kPictures] <= next[kSound] ? kPictures : kSound;
            int64_t off = 0;
            for (const Off& o : c.offs)
                if (o.stream == s && n[s] >= o.n && n[s] < o.n + o.count) off = o.ms * 1000;
            const bool missing = s == kPictures && n[s] >= c.gap_from && n[s] < c.gap_to && n[s] != 100;
            if (!missing) read.push_back({s, n[s], next[s] + off, off});
            ++n[s];
            next[s] += duration[s];
        }
        StampFilter filter({true, true});
        std::vector<Retime> released;
        for (const Read& r : read) filter.Take({r.stream, r.dts, r.dts, duration[r.stream]}, &released);
        filter.Flush(&released);
        ASSERT_EQ(released.size(), read.size());
        for (size_t i = 0; i < read.size(); ++i) {
            const int64_t want = c.bad ? -read[i].off : 0;
            EXPECT_EQ(released[i].dts, want) << "packet " << read[i].n << " of stream " << read[i].stream;
            EXPECT_EQ(released[i].pts, want) << "packet " << read[i].n << " of stream " << read[i].stream;
        }
    }
}

// A picture whose presentation time alone is off (its decoding time on the
// clock) loses it, and the decoder times it by the picture before; the
// reordering a stream shows all along is no bad time.
TEST(TimelineRuleTest, StampFilterTakesAwayABadPresentationTime)
{
    const struct {
        const char* what;
        int64_t duration, reorder;  // us: a picture, and how long its time comes after its decoding time
        int64_t pts_off;            // us: picture 50's presentation time is off by this
        bool taken;                 // picture 50's presentation time is taken away
    } cases[] = {
        {"3.6 s late", 40000, 80000, 3600000, true},
        {"2.8 s early, before its decoding time", 40000, 80000, -2800000, true},
        {"0.3 s late", 40000, 80000, 300000, true},
        {"a reordering of 0.4 s at 5 pictures a second", 200000, 400000, 0, false},
        {"a reordering a little longer than before", 40000, 80000, 60000, false},
        {"a reordering one picture longer at 5 pictures a second", 200000, 400000, 200000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StampFilter filter({true});
        std::vector<Retime> released;
        for (int n = 0; n < 100; ++n) {
            const int64_t dts = 1000000 + n * c.duration;
            filter.Take({0, dts, dts + c.reorder + (n == 50 ? c.pts_off : 0), c.duration}, &released);
        }
        filter.Flush(&released);
        ASSERT_EQ(released.size(), 100u);
        for (int n = 0; n < 100; ++n) {
            EXPECT_EQ(released[static_cast<size_t>(n)].no_pts, n == 50 && c.taken) << "picture " << n;
            EXPECT_EQ(released[static_cast<size_t>(n)].dts, 0) << "picture " << n;
        }
    }
}

// Offsets near the ends of the 64-bit range hold there instead of wrapping
// round to the other end.
TEST(TimelineRuleTest, HostileTimestampsSaturate)
{
    EXPECT_EQ(SaturatingAdd(INT64_MAX - 5, 10), INT64_MAX);
    EXPECT_EQ(SaturatingAdd(INT64_MIN + 5, -10), INT64_MIN);
    SourceClock source = NewSourceClock(true, {true, true});
    PlacePacket(&source, 0, 9000000000000000000LL, 40000);
    PlacePacket(&source, 1, 9000000000000000000LL, 32000);
    const ClockPlace back = PlacePacket(&source, 0, -9000000000000000000LL, 40000);
    EXPECT_TRUE(back.restart);
    EXPECT_EQ(back.offset, INT64_MAX);
    const ClockPlace next = PlacePacket(&source, 1, -9000000000000000000LL + 1000, 32000);
    EXPECT_EQ(next.offset, INT64_MAX);
}


// Recordings generated by shape and run through the rule: pieces of several
// lengths one after the other, their timestamps starting again (a step back
// to where the recorder starts, or a leap of more than the jump limit ahead),
// either stream ending first by up to 2 s, a late start of either, a gap in
// either while the other runs on (0.1 to 60 s), a leap of both within a
// piece (0.4 to 5 s), the last sound or pictures of a piece handed over after
// the first packets of the next, and the sound codecs' own packet lengths
// (AAC 1024, AC-3 and E-AC-3 1536, MP2 1152, DTS 512 samples at 48 kHz).
// Pictures last 40 ms a packet.
constexpr int kRate = 48000;

struct GenPacket {
    int stream;
    int64_t dts;  // us, as read
    int64_t duration;
    int piece;
};

struct GenRecording {
    std::vector<GenPacket> packets;
    int64_t frame_samples;
    int pieces;
};

std::ostream& operator<<(std::ostream& os, const GenRecording& r)
{
    return os << r.pieces << " pieces, sound packets of " << r.frame_samples << " samples";
}

GenRecording Generate(std::mt19937* rng)
{
    auto uniform = [rng](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(*rng); };
    auto chance = [rng](double p) { return std::bernoulli_distribution(p)(*rng); };
    const int64_t frames[] = {1024, 1536, 1152, 512};
    GenRecording rec;
    rec.frame_samples = frames[std::uniform_int_distribution<int>(0, 3)(*rng)];
    const int64_t sound_duration = rec.frame_samples * 1000000 / kRate;
    rec.pieces = std::uniform_int_distribution<int>(1, 5)(*rng);
    const double lengths[] = {2.0, 4.7, 8.0, 30.0};
    int64_t base = 1400000;
    int64_t previous_end = 0;
    for (int piece = 0; piece < rec.pieces; ++piece) {
        if (piece > 0) base = chance(0.7) ? 1400000 : previous_end + static_cast<int64_t>(uniform(11, 5000) * 1e6);
        double length = lengths[std::uniform_int_distribution<int>(0, 3)(*rng)];
        const bool gap = chance(0.3);
        const double gap_length = gap ? (chance(0.5) ? uniform(0.1, 2) : uniform(2, 60)) : 0;
        if (gap) length = std::max(length, gap_length + 4);
        double starts[2] = {0, 0}, ends[2] = {length, length};
        ends[chance(0.5) ? 0 : 1] -= uniform(0, 2);
        if (chance(0.2)) starts[chance(0.5) ? 0 : 1] = uniform(0.1, 1.5);
        const int gap_stream = chance(0.5) ? 0 : 1;
        const double gap_start = 1.5;
        const double leap_at = chance(0.2) ? length / 2 : -1;
        const double leap = uniform(0.4, 5);
        std::vector<GenPacket> piece_packets;
        for (int stream = 0; stream < 2; ++stream) {
            const double step = stream == kPictures ? 0.04 : static_cast<double>(rec.frame_samples) / kRate;
            const int64_t duration = stream == kPictures ? 40000 : sound_duration;
            for (int64_t i = 0;; ++i) {
                const double t = starts[stream] + static_cast<double>(i) * step;
                if (t >= ends[stream]) break;
                if (gap && stream == gap_stream && t >= gap_start && t < gap_start + gap_length) continue;
                const double shifted = leap_at >= 0 && t >= leap_at ? t + leap : t;
                piece_packets.push_back({stream, base + static_cast<int64_t>(shifted * 1e6), duration, piece});
            }
        }
        std::stable_sort(piece_packets.begin(), piece_packets.end(),
                         [](const GenPacket& a, const GenPacket& b) { return a.dts < b.dts; });
        int64_t end = base;
        for (const GenPacket& p : piece_packets) end = std::max(end, p.dts + p.duration);
        previous_end = end;
        // The demuxer hands the last packet of one stream over after the
        // first ones of the other stream in the next piece (never after
        // those of its own).
        if (piece > 0 && chance(0.4) && !rec.packets.empty()) {
            const GenPacket last = rec.packets.back();
            const auto own = std::find_if(piece_packets.begin(), piece_packets.end(),
                                          [&last](const GenPacket& q) { return q.stream == last.stream; });
            if (own != piece_packets.begin()) {
                rec.packets.pop_back();
                piece_packets.insert(own, last);
            }
        }
        rec.packets.insert(rec.packets.end(), piece_packets.begin(), piece_packets.end());
    }
    return rec;
}

// The rule's invariants over one generated recording, with the sound placed
// as a container that counts samples places it.
void ExpectTimelineInvariants(const GenRecording& rec)
{
    SourceClock source = NewSourceClock(true, {true, true});
    int64_t last_placed[2] = {0, 0};
    std::vector<int64_t> piece_offset(static_cast<size_t>(rec.pieces), AV_NOPTS_VALUE);
    std::vector<int64_t> piece_start(static_cast<size_t>(rec.pieces), INT64_MAX);
    std::vector<int64_t> piece_end(static_cast<size_t>(rec.pieces), INT64_MIN);
    std::vector<int64_t> end_before(static_cast<size_t>(rec.pieces), INT64_MIN);
    int64_t origin = AV_NOPTS_VALUE, written = 0, cut = 0, last_due_end = 0;
    const int64_t slack = kRate / kSoundSlackDivisor;
    int seen_piece = 0;
    for (const GenPacket& p : rec.packets) {
        const size_t k = static_cast<size_t>(p.piece);
        if (p.piece > seen_piece) {
            // Where the piece before had got to when this one began.
            end_before[k] = piece_end[k - 1];
            seen_piece = p.piece;
        }
        const ClockPlace place = PlacePacket(&source, p.stream, p.dts, p.duration);
        const int64_t t = p.dts + place.offset;
        // 1. A stream's time never runs back, but for a packet of the piece
        // before handed over after the next piece began: that one may reach
        // over the next piece's start by its own length (the sound cuts it,
        // the pictures keep their slots); and where the stream that leads a
        // join ended up to kTimestampStepBack before another, whose overlap
        // is cut the same way.
        EXPECT_GE(t, last_placed[p.stream] - p.duration - kTimestampStepBack)
            << "stream " << p.stream << ", piece " << p.piece;
        last_placed[p.stream] = std::max(last_placed[p.stream], t);
        // 2. Every packet of a piece keeps its place beside the others.
        if (piece_offset[k] == AV_NOPTS_VALUE) piece_offset[k] = place.offset;
        EXPECT_EQ(place.offset, piece_offset[k]) << "stream " << p.stream << ", piece " << p.piece;
        piece_start[k] = std::min(piece_start[k], t);
        piece_end[k] = std::max(piece_end[k], t + p.duration);
        if (origin == AV_NOPTS_VALUE) origin = t;
        if (p.stream != kSound) continue;
        // 4. The sound: holes filled, overlaps cut, each block at its time.
        const int64_t due = (t - origin) * kRate / 1000000;
        const SoundPlace sound =
            PlaceSound(written, due, kRate, true, false, RecordingReached(source, kSound, t));
        written += sound.silence;
        if (sound.cut >= rec.frame_samples) {
            cut += rec.frame_samples;
            continue;
        }
        cut += sound.cut;
        EXPECT_LE(std::abs(written - sound.cut - due), slack) << "sound of piece " << p.piece << " at " << t;
        written += rec.frame_samples - sound.cut;
        last_due_end = due + rec.frame_samples;
    }
    // 3. A piece starts after everything the piece before had got to when
    // it began, but for the streams' ends apart (up to kTimestampStepBack)
    // where the stream that leads the join ended first.
    for (int k = 1; k < rec.pieces; ++k)
        EXPECT_GE(piece_start[static_cast<size_t>(k)], end_before[static_cast<size_t>(k)] - kTimestampStepBack)
            << "piece " << k;
    // Sound is written once: what is cut is at most the overlap of a late
    // packet at each join, and the sound ends at its own time.
    EXPECT_LE(cut, static_cast<int64_t>(rec.pieces - 1) * (rec.frame_samples + slack));
    EXPECT_LE(std::abs(written - last_due_end), slack);
}

TEST(TimelineRuleTest, GeneratedRecordingsKeepTheTimelinesInvariants)
{
    std::mt19937 rng(20261215);
    for (int i = 0; i < 400; ++i) {
        const GenRecording rec = Generate(&rng);
        SCOPED_TRACE(::testing::Message() << "recording " << i << ": " << rec);
        ExpectTimelineInvariants(rec);
        if (::testing::Test::HasFailure()) break;
    }
}

}  // namespace

namespace {

// Recordings of every shape, each carrying its truth: where every packet
// belongs on the recording's own timeline. Pieces (1 to 120) follow one
// another with their clocks restarting (back to where a recorder starts),
// leaping ahead, wrapping round at 2^33 ticks of 90 kHz, or going on with a
// small step either way (0.04 to 0.5 s); in each piece one stream runs whole
// and the others may begin up to 20 s late, end up to 15 s early or drop out
// for 0.2 to 20 s; a packet here and there has a bad time (0.1 to 5 s off
// either way, its decoding time past its time, or none). Pictures (40 ms), a
// first and sometimes a second sound stream (codec frame lengths at 48 kHz)
// and an untimed subtitle stream. The truth: a piece begins where the one
// before ended (its furthest stream), except after a small step, which the
// recording keeps (an overlap of up to 0.1 s is cut, a step ahead is a gap);
// within a piece every stream keeps its time beside the others.
struct TruePacket {
    int stream;
    int64_t dts, pts;  // us, as read (AV_NOPTS_VALUE: none)
    int64_t duration;
    int piece;
    int64_t at;  // us: where it belongs, on the recording's timeline
    bool bad;    // its time as read is damaged
};

struct TrueRecording {
    std::vector<TruePacket> packets;
    std::vector<bool> timed;
    int pieces = 0;
    int64_t length = 0;  // us: the recording's true length
    int64_t frames[3] = {0, 0, 0};
};

std::ostream& operator<<(std::ostream& os, const TrueRecording& r)
{
    return os << r.pieces << " pieces, " << r.timed.size() << " streams, " << r.length / 1000 << " ms";
}

constexpr int64_t kWrap = (int64_t{1} << 33) * 1000000 / 90000;  // us: where a 33-bit clock of 90 kHz wraps

TrueRecording GenerateTrue(std::mt19937* rng)
{
    auto uniform = [rng](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(*rng); };
    auto chance = [rng](double p) { return std::bernoulli_distribution(p)(*rng); };
    auto pick = [rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(*rng); };
    const int64_t frame_lengths[] = {1024, 1536, 1152, 512};
    TrueRecording rec;
    const int sounds = chance(0.3) ? 2 : 1;
    rec.timed.assign(static_cast<size_t>(1 + sounds), true);
    rec.timed.push_back(false);  // subtitles
    int64_t durations[3] = {40000, 0, 0};
    for (int s = 1; s <= sounds; ++s) {
        rec.frames[s] = frame_lengths[pick(0, 3)];
        durations[s] = rec.frames[s] * 1000000 / kRate;
    }
    rec.pieces = chance(0.1) ? pick(20, 120) : pick(1, 6);
    const double lengths[] = {2.0, 4.7, 8.0, 30.0, 45.0};
    int64_t raw_base = 1400000;  // the clock as read at the piece's start
    int64_t raw_end = 0;         // the clock as read at the end of the piece before
    int64_t true_base = 0;       // where the piece begins on the true timeline
    int whole = 0;               // the stream that runs the whole piece
    int how = pick(0, 9);        // how the clock goes on after the piece
    for (int piece = 0; piece < rec.pieces; ++piece) {
        // How the clock goes on from the piece before.
        int64_t kept_step = 0;
        bool small_step = false;
        const int64_t prev_raw_base = raw_base;
        if (piece > 0) {
            const int this_how = how;
            how = pick(0, 9);
            if (this_how < 4) {
                // Back to where a recorder starts, or, when the clock is
                // not that far on, a few seconds before the piece before
                // began. (Not into it: a stream that stopped early just
                // where the clock goes back to would read as following on.)
                raw_base = 1400000;
                if (raw_base > prev_raw_base - 3000000)
                    raw_base = prev_raw_base - static_cast<int64_t>(uniform(3, 9) * 1e6);
            } else if (this_how < 6) {
                raw_base = raw_end + static_cast<int64_t>(uniform(11, 5000) * 1e6);
            } else if (this_how < 7) {
                raw_base = raw_end - kWrap + static_cast<int64_t>(uniform(0, 1) * 1e6);
            } else {
                // A small step: back (an overlap the recording cuts, a new
                // clock past 0.1 s) or ahead (a gap it keeps). (Not back by
                // 0.08 to 0.2 s: whether that is an overlap or a new clock
                // each stream tells by its own packets' length.)
                const bool back = chance(0.5);
                const int64_t step = back ? -static_cast<int64_t>((chance(0.5) ? uniform(0.04, 0.08) : uniform(0.2, 0.5)) * 1e6)
                                          : static_cast<int64_t>(uniform(0.04, 0.5) * 1e6);
                raw_base = raw_end + step;
                if (step > 0 || step >= -kTimestampStepBack) kept_step = step;
                small_step = true;
            }
            true_base += kept_step;
        }
        const double length = rec.pieces > 20 ? lengths[pick(0, 2)] : lengths[pick(0, 4)];
        // A small step shows only in a stream that runs on across the join
        // (a step back of 0.2 s where every stream stopped early or starts
        // late is no step in the recording's timestamps at all).
        if (!small_step) whole = pick(0, sounds);
        std::vector<TruePacket> piece_packets;
        int64_t piece_end = 0;  // us from the piece's start
        for (int s = 0; s <= sounds; ++s) {
            double start = 0, end = length, gap_from = -1, gap_to = -1;
            if (s != whole) {
                // (After a small step back no stream starts late either: one
                // starting about as late as the clock stepped back reads as
                // the piece before's, going on.)
                if (chance(0.2) && !small_step) start = uniform(0, std::min(20.0, length - 0.5));
                // (Before a small step, no stream ends early: a stream that
                // ends about as early as the clock steps back shows no step
                // and reads as the piece before's.)
                if (chance(0.2) && how < 7) end = length - uniform(0, std::min(15.0, length - start - 0.2));
                if (chance(0.2) && end - start > 1) {
                    gap_from = uniform(start, end - 0.5);
                    gap_to = std::min(gap_from + uniform(0.2, 20), end);
                }
            }
            const double step = static_cast<double>(durations[s]) / 1e6;
            for (int64_t i = 0;; ++i) {
                const double t = start + static_cast<double>(i) * step;
                if (t >= end) break;
                if (t >= gap_from && t < gap_to) continue;
                const int64_t us = static_cast<int64_t>(t * 1e6);
                piece_packets.push_back({s, raw_base + us, raw_base + us, durations[s], piece, true_base + us, false});
                piece_end = std::max(piece_end, us + durations[s]);
            }
        }
        // Subtitles every 2 s, timed by the clock but never moving it.
        for (double t = 0.5; t < length; t += 2) {
            const int64_t us = static_cast<int64_t>(t * 1e6);
            piece_packets.push_back({1 + sounds, raw_base + us, raw_base + us, 0, piece, true_base + us, false});
        }
        std::stable_sort(piece_packets.begin(), piece_packets.end(),
                         [](const TruePacket& a, const TruePacket& b) { return a.dts < b.dts; });
        // A few bad times, away from the piece's ends and from each other.
        const int bad = chance(0.3) ? pick(1, 3) : 0;
        for (int b = 0; b < bad && piece_packets.size() > 400; ++b) {
            const size_t k = static_cast<size_t>(pick(150, static_cast<int>(piece_packets.size()) - 150));
            TruePacket& p = piece_packets[k];
            if (!rec.timed[static_cast<size_t>(p.stream)] || p.bad) continue;
            bool near = false;
            for (size_t j = k - 20; j <= k + 20; ++j) near = near || piece_packets[j].bad;
            if (near) continue;
            const int kind = pick(0, 2);
            const int64_t off = static_cast<int64_t>(uniform(0.1, 5) * 1e6) * (chance(0.5) ? -1 : 1);
            if (kind == 0) p.dts = p.pts = p.dts + off;                        // both times off
            else if (kind == 1) p.dts += static_cast<int64_t>(uniform(0.15, 0.6) * 1e6);  // decoding past its time
            else p.dts = p.pts = AV_NOPTS_VALUE;                               // none
            p.bad = true;
        }
        raw_end = raw_base + piece_end;
        true_base += piece_end;
        rec.packets.insert(rec.packets.end(), piece_packets.begin(), piece_packets.end());
    }
    rec.length = true_base;
    return rec;
}

// Runs a generated recording through the rule as a run does (the filter of
// bad times, the clock, the sound and picture placement in a container that
// counts samples) and judges it by its truth.
void ExpectTruth(const TrueRecording& rec)
{
    StampFilter filter(rec.timed);
    std::vector<Retime> released;
    // The packets the filter lets go at once, placed together as a run does:
    // batch_ends[k] is where the k-th such batch ends.
    std::vector<size_t> batch_ends;
    for (const TruePacket& p : rec.packets) {
        filter.Take({p.stream, p.dts, p.pts, p.duration}, &released);
        if (batch_ends.empty() || released.size() > batch_ends.back()) batch_ends.push_back(released.size());
    }
    filter.Flush(&released);
    if (released.size() > batch_ends.back()) batch_ends.push_back(released.size());
    ASSERT_EQ(released.size(), rec.packets.size());
    SourceClock source = NewSourceClock(true, rec.timed, {true});
    const int sounds = static_cast<int>(rec.timed.size()) - 2;
    // Per piece, how far the run moved it from its truth (its last timed
    // packet decides; every other must agree).
    std::vector<int64_t> shift(static_cast<size_t>(rec.pieces), AV_NOPTS_VALUE);
    std::vector<int64_t> placed(rec.packets.size(), AV_NOPTS_VALUE);
    // Per piece, its packet that restarted the clock (none: the count).
    std::vector<size_t> restart_at(static_cast<size_t>(rec.pieces), rec.packets.size());
    int64_t origin = AV_NOPTS_VALUE;
    int64_t sound_written[3] = {0, 0, 0};
    int64_t picture_slots = 0, picture_end = 0, last_end = 0, lost_pictures = 0;
    const int64_t slack = kRate / kSoundSlackDivisor;
    std::vector<ClockPlace> places;
    size_t batch = 0, batch_from = 0;
    for (size_t i = 0; i < rec.packets.size(); ++i) {
        if (i == batch_from + places.size()) {
            batch_from = i;
            std::vector<ReadStamp> stamps;
            for (size_t j = i; j < batch_ends[batch]; ++j) {
                const TruePacket& q = rec.packets[j];
                const int64_t dts = q.dts == AV_NOPTS_VALUE ? q.dts : SaturatingAdd(q.dts, released[j].dts);
                stamps.push_back({q.stream, dts, dts, dts == AV_NOPTS_VALUE ? 0 : q.duration});
            }
            places = PlacePackets(&source, stamps);
            ++batch;
        }
        const TruePacket& p = rec.packets[i];
        const int64_t dts = p.dts == AV_NOPTS_VALUE ? p.dts : SaturatingAdd(p.dts, released[i].dts);
        const ClockPlace& place = places[i - batch_from];
        if (place.restart && restart_at[static_cast<size_t>(p.piece)] == rec.packets.size())
            restart_at[static_cast<size_t>(p.piece)] = i;
        if (dts == AV_NOPTS_VALUE) continue;  // the decoder times it by the packet before
        const int64_t t = SaturatingAdd(dts, place.offset);
        if (!rec.timed[static_cast<size_t>(p.stream)]) continue;
        placed[i] = t;
        shift[static_cast<size_t>(p.piece)] = t - p.at;
        if (origin == AV_NOPTS_VALUE) origin = t;
        last_end = std::max(last_end, t + p.duration);
        if (p.stream == kPictures) {
            const int64_t first = (t - origin + 20000) / 40000;
            picture_end = std::max(picture_end, t + p.duration);
            const PictureSlots slots =
                PlaceStreamPicture(&source, kPictures, t, first, first + 1, picture_slots, 250);
            if (slots.copies == 0) ++lost_pictures;
            picture_slots += slots.copies;
        } else {
            const int64_t due = (t - origin) * kRate / 1000000;
            const SoundPlace sound = PlaceStreamSound(&source, p.stream, t, sound_written[p.stream], due, kRate, true);
            sound_written[p.stream] += sound.silence;
            const int64_t frame = rec.frames[p.stream];
            if (sound.cut >= frame) continue;
            // Each block at its time, but for the overlap of a join.
            EXPECT_LE(std::abs(sound_written[p.stream] - sound.cut - due), slack)
                << "sound " << p.stream << " of piece " << p.piece << " at " << p.at / 1000 << " ms";
            sound_written[p.stream] += frame - sound.cut;
        }
    }
    // Every stream of a piece keeps its place beside the others, the bad
    // packets moved back to theirs: within one picture. (The packets of a
    // stream that stopped early in the piece before show no restart of the
    // clock when they come before the packet that does: those read before
    // any other stream of the piece, or beside the restarting packet (within
    // 1 s of it as read, as the rule tells a run that began the new piece
    // already), are placed on the old clock, and fall to the encoders' rule
    // for a time behind what was written.)
    std::vector<int> streams_seen(static_cast<size_t>(rec.pieces), -1);  // -1: none yet, -2: two or more
    for (size_t i = 0; i < rec.packets.size(); ++i) {
        if (placed[i] == AV_NOPTS_VALUE) continue;
        const TruePacket& p = rec.packets[i];
        int& seen = streams_seen[static_cast<size_t>(p.piece)];
        if (seen == -1) seen = p.stream;
        if (seen >= 0 && seen != p.stream) seen = -2;
        if (seen >= 0) continue;  // read before any other stream of the piece
        const size_t restart = restart_at[static_cast<size_t>(p.piece)];
        if (restart < rec.packets.size() && i < restart && p.dts != AV_NOPTS_VALUE &&
            std::abs(p.dts - rec.packets[restart].dts) <= 1000000)
            continue;  // the new piece's, read before the packet that tells its restart
        const int64_t off = std::abs(placed[i] - p.at - shift[static_cast<size_t>(p.piece)]);
        EXPECT_LE(off, 40000)
            << "stream " << p.stream << " of piece " << p.piece << (p.bad ? " (bad time)" : "") << " at "
            << p.at / 1000 << " ms";
        if (::testing::Test::HasFailure()) return;
    }
    // Pieces follow one another: each starts where its truth says against
    // the first, up to the overlaps of a restart's late packets and a sound
    // frame per join.
    const int64_t joins = rec.pieces - 1;
    for (size_t k = 1; k < shift.size(); ++k) {
        if (shift[k] == AV_NOPTS_VALUE || shift[0] == AV_NOPTS_VALUE) continue;
        EXPECT_LE(std::abs(shift[k] - shift[0]), 200000 + static_cast<int64_t>(k) * 40000) << "piece " << k;
    }
    // No picture lost but those a join's overlap covers, the pictures'
    // slots reach the recording's end, and the sound is as long as the
    // recording (within 0.2 s and a frame a join).
    EXPECT_LE(lost_pictures, 3 * joins);
    const int64_t tolerance = 200000 + joins * 40000;
    EXPECT_NEAR(static_cast<double>(last_end - origin), static_cast<double>(rec.length), static_cast<double>(tolerance));
    for (int s = 1; s <= sounds; ++s)
        EXPECT_LE(sound_written[s] * 1000000 / kRate, last_end - origin + tolerance) << "sound " << s;
    EXPECT_GE(picture_slots * 40000, (picture_end - origin) - tolerance) << "pictures";
}

}  // namespace

TEST(TimelineRuleTest, RecordingsOfEveryShapeKeepTheirTruth)
{
    std::mt19937 rng(46);
    for (int i = 0; i < 300; ++i) {
        const TrueRecording rec = GenerateTrue(&rng);
        SCOPED_TRACE(::testing::Message() << "recording " << i << ": " << rec);
        ExpectTruth(rec);
        if (::testing::Test::HasFailure()) break;
    }
}
