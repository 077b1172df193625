// The player's pure arithmetic: fitting the picture into the display area,
// the refresh delay decision, position/seek/jump seconds, waveform columns and
// the stream choice.
#include <gtest/gtest.h>

#include <ostream>

#include "player/player_internal.h"

namespace {

struct FitCase {
    int area_w, area_h, pic_w, pic_h;
    AVRational sar;
    PictureRect want;
};
std::ostream& operator<<(std::ostream& os, const FitCase& c)
{
    return os << "area " << c.area_w << "x" << c.area_h << " picture " << c.pic_w << "x" << c.pic_h << " sar "
              << c.sar.num << "/" << c.sar.den;
}

const FitCase kFitCases[] = {
    {640, 480, 1280, 720, {0, 1}, {0, 60, 640, 360}},
    {400, 227, 320, 240, {0, 1}, {49, 0, 301, 227}},
    {300, 300, 640, 480, {0, 1}, {0, 37, 300, 225}},
    // Bit 1 is cleared, not rounded to even: 322 gives 320.
    {400, 240, 322, 240, {0, 1}, {40, 0, 320, 240}},
    // A sample aspect ratio widens the picture: 352x288 at 16/11 is 1.76:1.
    {640, 480, 352, 288, {16, 11}, {0, 60, 640, 360}},
    // A zero-sized area or picture draws nothing.
    {0, 0, 320, 240, {0, 1}, {0, 0, 0, 0}},
    {320, 240, 0, 0, {0, 1}, {0, 0, 0, 0}},
};

class FitPicture : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitPicture, KeepsTheShapeInsideTheArea)
{
    const FitCase& c = GetParam();
    const PictureRect r = player_fit_picture(c.area_w, c.area_h, c.pic_w, c.pic_h, c.sar);
    EXPECT_EQ(r.x, c.want.x);
    EXPECT_EQ(r.y, c.want.y);
    EXPECT_EQ(r.w, c.want.w);
    EXPECT_EQ(r.h, c.want.h);
}
INSTANTIATE_TEST_SUITE_P(Cases, FitPicture, ::testing::ValuesIn(kFitCases));

struct DelayCase {
    const char* what;
    double pts, last_pts, last_delay;
    bool has_audio;
    double master;
    double want_delay, want_last_delay;
};
std::ostream& operator<<(std::ostream& os, const DelayCase& c) { return os << c.what; }

const DelayCase kDelayCases[] = {
    {"first picture within a second takes its time stamp", 0.04, 0, 0.04, false, 0, 0.04, 0.04},
    {"first picture later than a second uses 0.04", 5.0, 0, 0.04, false, 0, 0.04, 0.04},
    {"backward jump keeps the previous delay", 1.0, 2.0, 0.04, false, 0, 0.04, 0.04},
    {"jump of a second keeps the previous delay", 3.0, 2.0, 0.033, false, 0, 0.033, 0.033},
    {"video only is never corrected", 2.0, 1.96, 0.04, false, 100.0, 0.04, 0.04},
    {"50 ms behind the sound is shown at once", 2.0, 1.96, 0.04, true, 2.05, 0.0, 0.04},
    {"50 ms ahead waits twice as long", 2.0, 1.96, 0.04, true, 1.95, 0.08, 0.04},
    {"within the threshold stays", 2.0, 1.96, 0.04, true, 2.01, 0.04, 0.04},
    {"12 s apart is not corrected", 2.0, 1.96, 0.04, true, 14.0, 0.04, 0.04},
    {"threshold is at least 10 ms", 2.0, 1.995, 0.04, true, 2.012, 0.0, 0.005},
    {"a hole before the picture, with sound: the next after the usual delay", 2.128, 2.0, 0.04, true, 2.128, 0.04,
     0.128},
    {"after the hole the usual delay again", 2.168, 2.128, 0.128, true, 2.168, 0.04, 0.04},
    {"a hole before the picture, without sound: kept", 2.128, 2.0, 0.04, false, 0, 0.128, 0.128},
};

class RefreshDelay : public ::testing::TestWithParam<DelayCase> {};

TEST_P(RefreshDelay, Decides)
{
    const DelayCase& c = GetParam();
    const RefreshTiming t = player_refresh_delay(c.pts, c.last_pts, c.last_delay, c.has_audio, c.master);
    EXPECT_NEAR(t.delay, c.want_delay, 1e-9);
    EXPECT_NEAR(t.last_delay, c.want_last_delay, 1e-9);
}
INSTANTIATE_TEST_SUITE_P(Cases, RefreshDelay, ::testing::ValuesIn(kDelayCases));

TEST(RefreshMs, NoRefreshLessThan10MsAheadAndRoundsToTheNearest)
{
    EXPECT_EQ(player_refresh_ms(100.0, 100.5), 10);   // overdue
    EXPECT_EQ(player_refresh_ms(100.0, 99.995), 10);  // 5 ms ahead
    EXPECT_EQ(player_refresh_ms(100.0404, 100.0), 40);
    EXPECT_EQ(player_refresh_ms(100.0406, 100.0), 41);
}

TEST(PlayerSeconds, DurationPositionAndSeekTargets)
{
    EXPECT_EQ(player_duration_from_us(7322'500'000), 7322);
    EXPECT_EQ(player_duration_from_us(AV_NOPTS_VALUE), 0);  // unknown: 0, never a huge negative number
    EXPECT_EQ(player_duration_from_us(999'999), 0);

    EXPECT_EQ(player_position_from_clock(3725.9, AV_NOPTS_VALUE, true), 3725);
    EXPECT_EQ(player_position_from_clock(3.9, 5'000'000, true), 0);  // start 5 s, clock 3.9 s
    EXPECT_EQ(player_position_from_clock(7.2, 5'000'000, true), 2);
    EXPECT_EQ(player_position_from_clock(7.2, 5'000'000, false), 7);

    int64_t target = -1;
    EXPECT_TRUE(player_seek_target(5, 10'000'000, AV_NOPTS_VALUE, &target));
    EXPECT_EQ(target, 5'000'000);
    EXPECT_TRUE(player_seek_target(5, 10'000'000, 1'400'000, &target));
    EXPECT_EQ(target, 6'400'000);
    EXPECT_FALSE(player_seek_target(10, 10'000'000, 0, &target));  // at the end
    EXPECT_TRUE(player_seek_target(10, 10'500'000, 0, &target));   // before the end of 10.5 s
    EXPECT_FALSE(player_seek_target(11, 10'500'000, 0, &target));
    EXPECT_FALSE(player_seek_target(0, AV_NOPTS_VALUE, 0, &target));  // unknown duration: no seek
    EXPECT_FALSE(player_seek_target(-1, 10'000'000, 0, &target));     // taken as unsigned

    EXPECT_EQ(player_forward_target(20), 35);
    EXPECT_EQ(player_backward_target(20), 5);
    EXPECT_EQ(player_backward_target(15), 0);
    EXPECT_EQ(player_backward_target(14), 0);
}

TEST(Waveform, ColumnsAroundEachChannelsCentreLine)
{
    // Channel height 100: h2 = 45, centre of channel 1 at row 150.
    EXPECT_EQ(player_wave_column(0, 100, 0).h, 0);
    WaveColumn up = player_wave_column(32767, 100, 1);
    EXPECT_EQ(up.y, 150);
    EXPECT_EQ(up.h, 44);
    WaveColumn down = player_wave_column(-32768, 100, 1);
    EXPECT_EQ(down.y, 150 - 45);
    EXPECT_EQ(down.h, 45);
    WaveColumn small = player_wave_column(-1, 100, 0);  // arithmetic shift: -1 stays -1
    EXPECT_EQ(small.y, 49);
    EXPECT_EQ(small.h, 1);
}

TEST(Waveform, StartLiesInTheRing)
{
    // Nothing buffered, width 200: at least one width back, per channel.
    EXPECT_EQ(player_waveform_start(1000, 0, 2, 0, 44100, 200), 600);
    EXPECT_EQ(player_waveform_start(100, 0, 2, 0, 44100, 200), kSampleRingSize - 300);
    // 8000 buffered bytes of stereo are 2000 samples; less half the width.
    EXPECT_EQ(player_waveform_start(10000, 8000, 2, 0, 44100, 200), 10000 - (2000 - 100) * 2);
    // 10 ms since the callback at 44100 Hz: 441 samples more.
    EXPECT_EQ(player_waveform_start(10000, 8000, 2, 10000, 44100, 200), 10000 - (2000 + 441 - 100) * 2);
}

TEST(StreamChoice, FirstOfEachKindUnlessTheWantedOneFits)
{
    const AVMediaType kinds[] = {AVMEDIA_TYPE_SUBTITLE, AVMEDIA_TYPE_AUDIO, AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO,
                                 AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_DATA};
    struct Case {
        int wanted_video, wanted_audio, video, audio;
    } cases[] = {
        {0, 0, 2, 1},   // automatic
        {5, 4, 4, 3},   // 1-based wanted streams of the right kind
        {4, 3, 2, 1},   // wanted streams of the other kind are ignored
        {7, 99, 2, 1},  // beyond the streams
        {-1, -5, 2, 1}, // negative (taken as unsigned)
        {1, 6, 2, 1},   // subtitle and data streams are never chosen
    };
    for (const Case& c : cases) {
        const StreamChoice s = player_choose_streams(kinds, 6, c.wanted_video, c.wanted_audio);
        EXPECT_EQ(s.video, c.video) << c.wanted_video;
        EXPECT_EQ(s.audio, c.audio) << c.wanted_audio;
    }
    const AVMediaType subtitles[] = {AVMEDIA_TYPE_SUBTITLE};
    const StreamChoice none = player_choose_streams(subtitles, 1, 1, 1);
    EXPECT_EQ(none.video, -1);
    EXPECT_EQ(none.audio, -1);
}

TEST(FramePeriod, DecoderTimeBaseElseTheStreams)
{
    EXPECT_DOUBLE_EQ(player_frame_period({1, 25}, 1, {30, 1}, {1, 1000}), 0.04);
    // H.264 and MPEG-2 decoders at 25 pictures a second report 1/50, two
    // ticks to a picture: a picture lasts 40 ms, not 20.
    EXPECT_DOUBLE_EQ(player_frame_period({1, 50}, 2, {25, 1}, {1, 90000}), 0.04);
    EXPECT_DOUBLE_EQ(player_frame_period({1, 25}, 0, {30, 1}, {1, 1000}), 0.04);
    // A decoder reporting 0/1 or 0/0: the stream's picture rate.
    EXPECT_DOUBLE_EQ(player_frame_period({0, 1}, 2, {25, 1}, {1, 1000}), 0.04);
    EXPECT_DOUBLE_EQ(player_frame_period({0, 0}, 1, {0, 1}, {1, 50}), 0.02);
    EXPECT_DOUBLE_EQ(player_frame_period({0, 0}, 1, {0, 0}, {0, 0}), 0.04);
}

}  // namespace
