// Playing through what real sources do: the sound changing form, a pause, a
// sound track that ends before the pictures, and the decoder's last pictures.
// Headless (SDL's dummy video driver; sound through the dummy or the disk
// driver), timed by the player's trace of what was seen and heard.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/player_trace.h"
#include "media.h"
#include "player/player.h"
#include "player/traced_player_test.h"
#include "player/wait_for.h"

extern "C" {
#include <libavutil/time.h>
}

namespace {

using namespace std::chrono_literals;

using PlayerPlayback = TracedPlayerTest;

TEST_F(PlayerPlayback, SoundThatSwitchesFrom51ToMonoPlaysThrough)
{
    // 3 s of 5.1 at 440 Hz, then 3 s of mono at 880 Hz.
    ASSERT_NE(player_open(MediaPath("switch_51_mono.ts").c_str(), 0, 0), nullptr);
    ASSERT_EQ(player_is_open(), 1);
    const auto first_sound = [this]() -> double {
        for (const PlayerTraceRecorder::Sound& s : trace_.Sounds())
            if (s.pts >= 0) return s.pts;
        return -1;
    };
    ASSERT_TRUE(WaitFor([&] { return first_sound() >= 0; }, 5s));
    const double start = first_sound();
    const auto played_to = [this](double pts) {
        for (const PlayerTraceRecorder::Sound& s : trace_.Sounds())
            if (s.pts >= pts) return true;
        return false;
    };
    ASSERT_TRUE(WaitFor([&] { return played_to(start + 5.0); }, 20s));
    EXPECT_EQ(player_is_open(), 1);

    // Every piece around and after the switch was sound, not silence.
    int pieces = 0;
    for (const PlayerTraceRecorder::Sound& s : trace_.Sounds()) {
        if (s.pts < start + 2.5 || s.pts > start + 5.0) continue;
        ++pieces;
        EXPECT_GT(s.peak, 1000) << "at " << s.pts - start << " s";
    }
    EXPECT_GT(pieces, 50);

    // With SDL's disk driver the device really wrote what it was handed: the
    // last 48000 bytes written (a quarter of a second or more of 48 kHz
    // 16-bit sound) hold the mono tone, not silence.
    const char* driver = SDL_GetCurrentAudioDriver();
    const char* file = std::getenv("SDL_DISKAUDIOFILE");
    if (driver && std::string(driver) == "disk" && file) {
        std::ifstream raw(file, std::ios::binary | std::ios::ate);
        const std::streamoff size = raw.tellg();
        const std::streamoff tail = 48000;
        ASSERT_GT(size, 8 * tail);
        std::vector<int16_t> samples(static_cast<size_t>(tail / 2));
        raw.seekg(size - tail);
        raw.read(reinterpret_cast<char*>(samples.data()), tail);
        int peak = 0;
        for (int16_t v : samples) peak = std::max(peak, std::abs(static_cast<int>(v)));
        EXPECT_GT(peak, 1000);
    }
}

TEST_F(PlayerPlayback, AfterAPauseThePicturesMeetTheirSoundAtOnce)
{
    // A plain pause, and a pause during which the window jumps (it plays
    // 100 ms at the new place and pauses again).
    for (const bool jump : {false, true}) {
        SCOPED_TRACE(jump ? "jump while paused" : "pause");
        ExpectMetInAPlay([&]() -> Problems {
            if (!player_open(MediaPath("testsrc_tone_32k.mkv").c_str(), 0, 0)) return {"could not be opened"};
            if (!WaitFor([] { return player_position_seconds() >= 2; }, 10s)) return {"did not play 2 s"};
            player_toggle_pause();
            std::this_thread::sleep_for(1000ms);
            if (jump) {
                player_seek_seconds(20);
                player_toggle_pause();
                std::this_thread::sleep_for(100ms);
                player_toggle_pause();
            }
            std::this_thread::sleep_for(jump ? 1900ms : 1000ms);
            const int64_t resumed = av_gettime();
            player_toggle_pause();
            // The first 10 pictures after Play, once their sound has been heard.
            std::vector<PlayerTraceRecorder::Picture> after;
            const bool shown = WaitFor(
                [&] {
                    after.clear();
                    for (const PlayerTraceRecorder::Picture& p : trace_.Pictures())
                        if (p.presented_us >= resumed && after.size() < 10) after.push_back(p);
                    return after.size() == 10 && av_gettime() > after.back().presented_us + 300000;
                },
                10s);
            player_stop();
            if (!shown) return {"10 pictures were not shown after Play"};
            if (jump) {
                EXPECT_GE(after.front().pts, 19.0);
            }
            Problems problems;
            const std::vector<PlayerTraceRecorder::Sound> sounds = trace_.Sounds();
            for (const PlayerTraceRecorder::Picture& p : after) {
                const auto heard = PlayerTraceRecorder::HeardAt(sounds, p.pts, p.presented_us);
                if (!heard)
                    Note(problems, "picture ", p.pts, " s has no sound");
                else if (std::llabs(p.presented_us - *heard) > 40000)
                    Note(problems, "picture ", p.pts, " s shown ", (p.presented_us - *heard) / 1000,
                         " ms after its sound");
            }
            return problems;
        });
    }
}

TEST_F(PlayerPlayback, PicturesKeepTheirRateAfterTheSoundEnds)
{
    // 12 s of pictures, 4 s of sound.
    ExpectMetInAPlay([this]() -> Problems {
        const PlayerTraceRecorder& trace = NewTrace();
        if (!player_open(MediaPath("short_sound.mkv").c_str(), 0, 0)) return {"could not be opened"};
        EXPECT_TRUE(WaitFor([] { return player_position_seconds() >= 11; }, 20s)) << player_position_seconds();
        const std::vector<PlayerTraceRecorder::Picture> pictures = WaitForLastPicture(trace, 10s);
        player_stop();
        if (pictures.empty()) return {"the pictures did not come to an end"};
        EXPECT_GT(pictures.back().pts, 11.9);
        // Timed by the clock they follow: the sound device's for the first
        // 4 s, the wall clock's after; the last picture lasts 40 ms.
        Problems problems;
        const DeviceClock device(trace.Sounds());
        double took = 0.04;
        for (size_t i = 1; i < pictures.size(); ++i) took += device.Between(pictures[i - 1], pictures[i]);
        if (std::fabs(took - 12.0) > 0.5) Note(problems, "12 s of pictures shown in ", took, " s");
        return problems;
    });
}

TEST_F(PlayerPlayback, AJumpPastTheEndOfTheSoundStaysThere)
{
    ASSERT_NE(player_open(MediaPath("short_sound.mkv").c_str(), 0, 0), nullptr);
    ASSERT_TRUE(WaitFor([] { return player_position_seconds() >= 1; }, 10s));
    player_seek_seconds(8);
    ASSERT_TRUE(WaitFor([] { return player_position_seconds() >= 8; }, 5s)) << player_position_seconds();
    // It goes on from there, never back to where the sound stopped.
    const auto end = std::chrono::steady_clock::now() + 1500ms;
    while (std::chrono::steady_clock::now() < end) {
        ASSERT_GE(player_position_seconds(), 8);
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(WaitFor([] { return player_position_seconds() >= 10; }, 5s)) << player_position_seconds();
}

TEST_F(PlayerPlayback, TheLastPictureShownIsTheSourcesLast)
{
    // 300 H.264 pictures with B-pictures; the ffmpeg tool's decoded times.
    std::vector<double> decoded;
    std::ifstream list(MediaPath("h264_300.frames.txt"));
    for (std::string line; std::getline(list, line);)
        if (!line.empty() && line != ",") decoded.push_back(std::stod(line));
    ASSERT_EQ(decoded.size(), 300u);

    ASSERT_NE(player_open(MediaPath("h264_300.mp4").c_str(), 0, 0), nullptr);
    ASSERT_EQ(WaitForLastPicture(20s).size(), 300u);
    const std::vector<PlayerTraceRecorder::Picture> pictures = trace_.Pictures();
    EXPECT_NEAR(pictures.front().pts, decoded.front(), 0.0005);
    EXPECT_NEAR(pictures.back().pts, decoded.back(), 0.0005);
}

}  // namespace
