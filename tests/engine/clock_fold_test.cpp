// The timeline rule on its own: which offset each packet of a source gets at
// joins of pieces and at dropouts of one stream, and where each block of
// sound goes against the sound written before it.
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
      {kPictures, 1400, 4042}, {kPictures, 1440, 4042}, {kSound, 5442, 0}, {kSound, 1474, 4042},
      {kPictures, 1480, 4042}, {kSound, 1506, 4042}},
     false},
    {"pictures of the piece before handed over late",
     true,
     {{kPictures, 5280, 0}, {kPictures, 5320, 0}, {kSound, 5378, 0}, {kSound, 5410, 0}, {kSound, 1400, 4042},
      {kPictures, 5360, 0}, {kPictures, 1400, 4042}, {kSound, 1432, 4042}},
     false},
    {"every stream leaps 5000 s ahead",
     true,
     {{kPictures, 7400, 0}, {kSound, 7410, 0}, {kPictures, 5001440, -4993998}, {kSound, 7442, 0},
      {kSound, 5001450, -4993998}, {kPictures, 5001480, -4993998}},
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
     {{kPictures, 1000, 0}, {kPictures, 1040, 0}, {kSound, 90000, -88920}, {kPictures, 91080, -88920}},
     false},
    {"other formats: a step back is kept",
     false,
     {{kPictures, 1000, 0}, {kSound, 1010, 0}, {kPictures, 900, 0}, {kSound, 1042, 0}},
     false},
    {"other formats: a leap of 12 s in every stream is folded away",
     false,
     {{kPictures, 1000, 0}, {kSound, 1010, 0}, {kPictures, 13040, -11998}, {kSound, 13042, -11998}},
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

// Where a block of sound goes against what was written, at 48 kHz: slack of
// 25 ms either way, holes filled, overlaps cut, far times only where the
// recording reached them.
struct SoundCase {
    const char* what;
    int64_t written, due;
    bool by_count, joined, reached;
    int64_t silence, cut;
    bool follow = false;
};

std::ostream& operator<<(std::ostream& os, const SoundCase& c) { return os << c.what; }

const SoundCase kSoundCases[] = {
    {"on time", 48000, 48000, true, false, false, 0, 0},
    {"20 ms late: jitter", 48000, 48960, true, false, false, 0, 0},
    {"20 ms early: jitter", 48000, 47040, true, false, false, 0, 0},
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
    const SoundPlace place = PlaceSound(c.written, c.due, 48000, c.by_count, c.joined, c.reached);
    EXPECT_EQ(place.silence, c.silence);
    EXPECT_EQ(place.cut, c.cut);
    EXPECT_EQ(place.follow, c.follow);
}

INSTANTIATE_TEST_SUITE_P(Blocks, SoundPlaceTest, ::testing::ValuesIn(kSoundCases));

// Offsets near the ends of the 64-bit range hold there instead of wrapping
// round to the other end.
TEST(ClockFoldRuleTest, HostileTimestampsSaturate)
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

}  // namespace
