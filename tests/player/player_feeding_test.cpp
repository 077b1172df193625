// Feeding both decoding sides from what sources really store: phone clips
// whose sound packets are tiny and read to the end of the file at once,
// pictures that hardly change (tiny packets too), and the Windows Media
// input's raw pictures with their sound stored behind them. Headless (SDL's
// dummy video driver; sound through the dummy or the disk driver), judged by
// the player's trace of what was seen and heard.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "bench/player_trace.h"
#include "media.h"
#include "player/player.h"
#include "player/traced_player_test.h"
#include "player/wait_for.h"

namespace {

using namespace std::chrono_literals;

// A piece of sound counts as heard sound (not silence, nor a codec's hiss)
// above this peak; every source here is louder throughout.
constexpr int kAudiblePeak = 500;

using PlayerFeeding = TracedPlayerTest;

// The end (in the source's time) of the sound heard so far.
double SoundHeardTo(const PlayerTraceRecorder& trace)
{
    double to = -1;
    for (const PlayerTraceRecorder::Sound& s : trace.Sounds())
        if (s.pts >= 0 && s.peak > kAudiblePeak) to = std::max(to, s.pts + s.seconds);
    return to;
}

// Seconds of sound heard of the pieces whose time stamps lie in [from, to).
double SoundSecondsBetween(const std::vector<PlayerTraceRecorder::Sound>& sounds, double from, double to)
{
    double seconds = 0;
    for (const PlayerTraceRecorder::Sound& s : sounds)
        if (s.pts >= from && s.pts < to) seconds += s.seconds;
    return seconds;
}

TEST_F(PlayerFeeding, APhoneClipsSoundIsHeardToTheEnd)
{
    // 5.5 s of H.263 pictures and AMR sound (32-byte packets), small enough
    // to be read to its end before the first picture is shown.
    ExpectMetInAPlay([this]() -> Problems {
        const PlayerTraceRecorder& trace = NewTrace();
        if (!player_open(MediaPath("phone_h263_amr.3gp").c_str(), 0, 0)) return {"could not be opened"};
        EXPECT_EQ(player_is_open(), 1);
        EXPECT_TRUE(WaitFor([&] { return SoundHeardTo(trace) >= 5.4; }, 30s))
            << "sound heard to " << SoundHeardTo(trace) << " s";

        // The tone was heard all through, once, and without gaps: it took
        // the device as long as it lasts.
        Problems problems;
        EXPECT_NEAR(SoundSecondsBetween(trace.Sounds(), 0.0, 5.4), 5.4, 0.1);
        const double took = DeviceClock(trace.Sounds()).SoundSpan(0.0, 5.4);
        if (std::fabs(took - 5.4) > 0.5) Note(problems, "5.4 s of sound took the device ", took, " s");
        for (const PlayerTraceRecorder::Sound& s : trace.Sounds()) {
            if (s.pts >= 0.2 && s.pts < 5.3) {
                EXPECT_GT(s.peak, kAudiblePeak) << "at " << s.pts << " s";
            }
        }

        // And every picture was shown.
        const std::vector<PlayerTraceRecorder::Picture> pictures = WaitForLastPicture(trace, 20s);
        player_stop();
        if (pictures.empty()) return {"the pictures did not come to an end"};
        EXPECT_GE(pictures.size(), 80u);
        EXPECT_GT(pictures.back().pts, 5.4);
        return problems;
    });
}

TEST_F(PlayerFeeding, PicturesThatHardlyChangeAreAllShown)
{
    // 40 pictures at 10 fps without sound: one key picture, then 19-byte
    // pictures to the end.
    ExpectMetInAPlay([this]() -> Problems {
        const PlayerTraceRecorder& trace = NewTrace();
        if (!player_open(MediaPath("still_h263.3gp").c_str(), 0, 0)) return {"could not be opened"};
        const std::vector<PlayerTraceRecorder::Picture> pictures = WaitForLastPicture(trace, 30s);
        player_stop();
        if (pictures.empty()) return {"the pictures did not come to an end"};
        EXPECT_EQ(pictures.size(), 40u);
        EXPECT_NEAR(pictures.back().pts, 3.9, 0.01);
        Problems problems;
        const double took = static_cast<double>(pictures.back().presented_us - pictures.front().presented_us) * 1e-6;
        if (std::fabs(took - 3.9) > 0.5) Note(problems, "3.9 s of pictures shown in ", took, " s");
        return problems;
    });
}

TEST_F(PlayerFeeding, RawPicturesWithTheirSoundStoredBehindPlayAtTheirRate)
{
    // Raw pictures whose sound lies in the file well behind them: more
    // bytes of pictures must be queued than a byte limit made for coded
    // pictures holds before the sound is reached.
    struct Case {
        const char* name;
        std::string path;
        double sound_end;    // seconds of sound in the source
        double pictures_to;  // how far the pictures are followed
    };
    const Case cases[] = {
        // 320x180 BGR pictures (172,800 bytes) with their sound 0.6 s behind.
        {"raw AVI", MediaPath("raw_sound_behind.avi"), 6.0, 5.9},
        // Through the "wmv" input: 208x160 BGR pictures (99,840 bytes) and
        // 0.37 s blocks of PCM sound; 30 s of pictures, 19.7 s of sound whose
        // last 50 ms the input gives only at the end of the file.
        {"Windows Media", SharedMediaPath(kWmv3Sample), 19.69, 29.9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectMetInAPlay([&]() -> Problems {
            const PlayerTraceRecorder& trace = NewTrace();
            if (!player_open(c.path.c_str(), 0, 0)) return {"could not be opened"};
            EXPECT_EQ(player_is_open(), 1);
            const double heard_to = c.sound_end - 0.2;
            EXPECT_TRUE(WaitFor([&] { return SoundHeardTo(trace) >= heard_to; }, 60s))
                << "sound heard to " << SoundHeardTo(trace) << " s";
            const bool followed = WaitFor(
                [&] {
                    const std::vector<PlayerTraceRecorder::Picture> p = trace.Pictures();
                    return !p.empty() && p.back().pts >= c.pictures_to;
                },
                60s);
            player_stop();
            if (!followed) return {"the pictures did not reach their end"};

            // The sound played once, without gaps of silence: it took the
            // device as long as it lasts.
            Problems problems;
            const std::vector<PlayerTraceRecorder::Sound> sounds = trace.Sounds();
            EXPECT_NEAR(SoundSecondsBetween(sounds, 0.0, heard_to), heard_to, 0.2);
            const DeviceClock device(sounds);
            const double took = device.SoundSpan(0.0, heard_to);
            if (std::fabs(took - heard_to) > 0.05 * heard_to + 0.1)
                Note(problems, heard_to, " s of sound took the device ", took, " s");

            // The pictures kept the film's rate on the clock they follow (the
            // device's while their sound plays, the wall clock after it): the
            // film's time went on as that clock did, never standing while
            // late sound played.
            std::vector<PlayerTraceRecorder::Picture> played;
            for (const PlayerTraceRecorder::Picture& p : trace.Pictures())
                if (p.pts >= 0.5 && p.pts <= c.pictures_to) played.push_back(p);
            if (played.size() <= 50) return {std::to_string(played.size()) + " pictures shown"};
            const double film = played.back().pts - played.front().pts;
            double on_clock = 0;
            double longest_stand = 0;
            for (size_t i = 1; i < played.size(); ++i) {
                const double shown = device.Between(played[i - 1], played[i]);
                on_clock += shown;
                longest_stand = std::max(longest_stand, shown - (played[i].pts - played[i - 1].pts));
            }
            if (std::fabs(on_clock / film - 1.0) > 0.05)
                Note(problems, film, " s of film in ", on_clock, " s of the clock it follows");
            // Nor did any picture stand a second longer than its film time.
            if (longest_stand >= 1.0) Note(problems, "a picture stood ", longest_stand, " s too long");
            return problems;
        });
    }
}

}  // namespace
