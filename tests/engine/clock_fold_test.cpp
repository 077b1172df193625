// The clock rule on its own: which offset each packet of a source gets at
// joins of pieces and at dropouts of one stream, and how the first sound
// after a restart is joined on.
#include "engine/clock_fold.h"

#include <gtest/gtest.h>

#include <ostream>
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
    // pictures of the next one and ends 75 ms past its own pictures.
    {"sound of the piece before handed over late",
     true,
     {{kPictures, 5320, 0}, {kSound, 5378, 0}, {kSound, 5410, 0}, {kPictures, 5360, 0},
      {kPictures, 1400, 4000}, {kPictures, 1440, 4000}, {kSound, 5442, 0}, {kSound, 1474, 4000},
      {kPictures, 1480, 4000}, {kSound, 1506, 4000}},
     false},
    {"pictures of the piece before handed over late",
     true,
     {{kPictures, 5280, 0}, {kPictures, 5320, 0}, {kSound, 5378, 0}, {kSound, 5410, 0}, {kSound, 1400, 4042},
      {kPictures, 5360, 0}, {kPictures, 1400, 4042}, {kSound, 1432, 4042}},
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
     {{kPictures, 1000, 0}, {kPictures, 1040, 0}, {kSound, 90000, -88960}, {kPictures, 91080, -88960}},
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

class ClockFoldTest : public ::testing::TestWithParam<ClockCase> {};

TEST_P(ClockFoldTest, PutsEachPacketOnItsStreamsClock)
{
    const ClockCase& c = GetParam();
    SourceClock source = NewSourceClock(c.step_back_restarts, {true, true});
    for (const Packet& p : c.packets) {
        const int64_t duration = p.stream == kPictures ? 40000 : 32000;
        for (int i = 0; i < p.count; ++i) {
            const int64_t dts = p.dts_ms * 1000 + i * duration;
            EXPECT_EQ(PlacePacket(&source, p.stream, dts, duration).offset, p.offset_ms * 1000)
                << "stream " << p.stream << ", dts " << dts / 1000 << " ms";
        }
    }
    EXPECT_EQ(source.streams[kPictures].resumed, c.pictures_resumed);
}

INSTANTIATE_TEST_SUITE_P(Sources, ClockFoldTest, ::testing::ValuesIn(kClockCases));

// A subtitle stream moves with the source and never restarts it; packets
// without a decoding time take their stream's offset as it stands.
TEST(ClockFoldRuleTest, UntimedStreamsAndUnknownTimesLeaveTheClockAlone)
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

struct JoinCase {
    const char* what;
    int64_t sound_end;  // us; AV_NOPTS_VALUE: no sound before
    int64_t start;      // us
    int64_t samples;
    int64_t want_samples;
    bool want_at_end;
    bool still_restarted;
};

std::ostream& operator<<(std::ostream& os, const JoinCase& c) { return os << c.what; }

const JoinCase kJoinCases[] = {
    {"no sound before", AV_NOPTS_VALUE, 5000000, 1536, 0, false, false},
    {"reaches 10 ms back: dropped", 5000000, 4990000, 1536, -480, true, false},
    {"lies wholly before the end: the next block goes on", 5000000, 4900000, 1536, -1536, false, true},
    {"starts 200 ms late: silence first", 5000000, 5200000, 1536, 9600, true, false},
    {"starts 2 s late: the recording's own hole", 5000000, 7000000, 1536, 0, false, false},
};

class SoundJoinTest : public ::testing::TestWithParam<JoinCase> {};

TEST_P(SoundJoinTest, GoesOnWhereTheSoundBeforeEnded)
{
    const JoinCase& c = GetParam();
    SourceClock source = NewSourceClock(true, {true});
    StreamClock& clock = source.streams[0];
    clock.restarted = true;
    clock.sound_end = c.sound_end;
    const SoundJoin join = JoinSoundAfterRestart(&clock, c.start, c.samples, 48000);
    EXPECT_EQ(join.samples, c.want_samples);
    EXPECT_EQ(join.at_end, c.want_at_end);
    EXPECT_EQ(clock.restarted, c.still_restarted);
}

INSTANTIATE_TEST_SUITE_P(Blocks, SoundJoinTest, ::testing::ValuesIn(kJoinCases));

}  // namespace
