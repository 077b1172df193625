// Seeks while playing and while paused: the first picture shown after a seek
// is from the new place (none that was decoded before it), going back to the
// start shows the start at once and in step with its sound, the latest of two
// quick requests is the one carried out, and a film without sound stops its
// position at its end. Headless, timed by the player's trace; run with SDL's
// dummy sound driver and once more with a driver that does not exist, where
// the preview shows pictures only.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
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
using Picture = PlayerTraceRecorder::Picture;
using Sound = PlayerTraceRecorder::Sound;

// The window's step after a jump or a slider seek made while paused: it plays
// for about 100 ms at the new place and pauses again.
void PausedStep()
{
    player_toggle_pause();
    std::this_thread::sleep_for(100ms);
    player_toggle_pause();
}

class PlayerSeek : public TracedPlayerTest {
protected:
    bool HasSound() const
    {
        PlayerStats stats;
        return player_get_stats(&stats) && stats.has_audio;
    }

    // The pictures presented at or after since_us.
    std::vector<Picture> PicturesSince(int64_t since_us) const
    {
        std::vector<Picture> out;
        for (const Picture& p : trace_.Pictures())
            if (p.presented_us >= since_us) out.push_back(p);
        return out;
    }

    // The first picture presented at or after since_us whose time stamp lies
    // in [from, to).
    std::optional<Picture> FirstShown(int64_t since_us, double from, double to) const
    {
        for (const Picture& p : PicturesSince(since_us))
            if (p.pts >= from && p.pts < to) return p;
        return std::nullopt;
    }

    // Plays from second s on, until a picture half a second later is shown.
    void PlayFrom(int s)
    {
        const int64_t asked = av_gettime();
        player_seek_seconds(s);
        ASSERT_TRUE(WaitFor([&] { return FirstShown(asked, s + 0.5, s + 5).has_value(); }, 10s)) << "at " << s << " s";
    }

    Problems SeekBackWhilePlaying();

};

// Plays from 14 s, seeks 5 s back and watches a second of the new place.
// What went wrong, one line each; empty when all was right.
Problems PlayerSeek::SeekBackWhilePlaying()
{
    Problems problems;
    if (!player_open(MediaPath("testsrc_tone_32k.mkv").c_str(), 0, 0)) return {"could not be opened"};
    const int64_t opened = av_gettime();
    player_seek_seconds(14);
    if (!WaitFor([&] { return FirstShown(opened, 14.5, 19).has_value(); }, 10s)) return {"did not play from 14 s"};
    const bool sound = HasSound();
    const int64_t asked = av_gettime();
    player_seek_seconds(9);  // 5 s back

    // Wait until a second of the new place has been shown.
    std::optional<Picture> first;
    const bool played = WaitFor(
        [&] {
            first = FirstShown(asked, 0, 12);
            return first && FirstShown(first->presented_us, first->pts + 1.0, 12).has_value();
        },
        20s);
    player_stop();
    if (!played) return {"a second of the new place was not shown"};
    if (first->pts < 9.0 || first->pts >= 10.0) Note(problems, "the first picture shown is ", first->pts, " s, not 9 s");

    const std::vector<Picture> pictures = PicturesSince(first->presented_us);
    for (const Picture& p : pictures)
        if (p.pts >= 12.0) Note(problems, "a picture from before the seek (", p.pts, " s) after the new place");

    if (sound) {
        // Nothing from the old place is shown once the new place is heard,
        // and the new place's pictures come with their sound.
        const std::vector<Sound> sounds = trace_.Sounds();
        std::optional<Sound> heard;
        for (const Sound& s : sounds)
            if (s.heard_us >= asked && s.pts >= 0 && s.pts < 12) {
                heard = s;
                break;
            }
        if (!heard) return {"the new place was not heard"};
        for (const Picture& p : PicturesSince(heard->heard_us))
            if (p.pts >= 12.0) Note(problems, "picture ", p.pts, " s shown after the new place was heard");
        for (size_t i = 0; i < 10 && i < pictures.size(); ++i) {
            const Picture& p = pictures[i];
            // The sound may start after the first picture (at the packet
            // after the key picture): that picture comes with its start.
            const auto at = p.pts < heard->pts ? std::optional<int64_t>(heard->heard_us)
                                               : PlayerTraceRecorder::HeardAt(sounds, p.pts, p.presented_us);
            if (!at)
                Note(problems, "picture ", p.pts, " s has no sound");
            else if (std::llabs(p.presented_us - *at) > 40000)
                Note(problems, "picture ", p.pts, " s shown ", (p.presented_us - *at) / 1000, " ms from its sound");
        }
    } else {
        // Without sound the new place plays at the film's rate.
        if (pictures.size() < 25)
            Note(problems, pictures.size(), " pictures of the new place shown");
        else if (static_cast<double>(pictures[24].presented_us - pictures[0].presented_us) * 1e-6 < 0.7)
            Note(problems, "the new place plays faster than the film's rate");
    }
    return problems;
}

TEST_F(PlayerSeek, ASeekBackWhilePlayingShowsTheNewPlaceAtOnce)
{
    // A busy machine may hold one picture back by more than a frame period.
    // Showing the old place, or the new one late, misses every time.
    ExpectMetInAPlay([this] { return SeekBackWhilePlaying(); });
}

// Going back to the start while playing: a source starting at 0 with a white
// picture and a beep at the start of every second (H.264 and AAC in MP4, the
// same at a variable picture rate, MPEG-4 and MP2 in AVI).
struct BackToTheStart {
    const char* source;
    int after;      // seconds played before going back
    bool backward;  // "Backward" (within the first 15 s: to 0) or a seek to 0
    // How far a flash may be from its beep: one picture period, or at a
    // variable rate the longest gap between pictures (such a source plays
    // its flashes about 41 ms after their beeps from the start, seek or not).
    int64_t flash_tolerance_us = 40000;
};

class PlayerSeekToTheStart : public PlayerSeek {
protected:
    // Plays the source, goes back to its start and watches three seconds of
    // it. What went wrong, one line each; empty when all was right.
    Problems Run(const BackToTheStart& c)
    {
        Problems problems;
        const int64_t opened = av_gettime();
        if (!player_open(MediaPath(c.source).c_str(), 0, 0)) return {"could not be opened"};
        // Past the flash, so that the start's own flash follows a picture
        // that is not white. Generous waits: the machine may be slow.
        if (!WaitFor([&] { return FirstShown(opened, c.after + 0.2, c.after + 5).has_value(); }, 30s))
            return {"did not play"};
        const bool sound = HasSound();
        const int64_t asked = av_gettime();
        if (c.backward)
            player_backward();
        else
            player_seek_seconds(0);

        // Three seconds of the start are shown.
        std::optional<Picture> first;
        const bool played = WaitFor(
            [&] {
                first = FirstShown(asked, 0, 1);
                return first && FirstShown(first->presented_us, 3.0, 4.0).has_value();
            },
            20s);
        player_stop();
        if (!played) return {"three seconds of the start were not shown"};
        // The start's first picture is decoded with time stamp 0, and white.
        if (first->pts >= 0.02 || !first->white) Note(problems, "the first picture shown is ", first->pts, " s, not the start's");
        if (first->presented_us - asked > 150000)
            Note(problems, "the start shown ", (first->presented_us - asked) / 1000, " ms after the request");
        // The old place lay at c.after s or later; the start has not reached 2.5 s within 2 s.
        for (const Picture& p : PicturesSince(first->presented_us))
            if (p.presented_us < first->presented_us + 2000000 && p.pts >= 2.5) {
                Note(problems, "a picture of the old place (", p.pts, " s) after the start");
                break;
            }

        std::vector<PlayerTraceRecorder::Onset> flashes;
        for (const PlayerTraceRecorder::Onset& f : trace_.Flashes())
            if (f.at_us >= first->presented_us && f.pts < 3.5) flashes.push_back(f);
        if (flashes.size() != 4) Note(problems, flashes.size(), " flashes seen, not the 4 at 0, 1, 2 and 3 s");
        // Every flash comes with its beep heard since the request, or without
        // sound at the film's rate from the start.
        const std::vector<PlayerTraceRecorder::Onset> beeps = trace_.Beeps();
        for (const PlayerTraceRecorder::Onset& f : flashes) {
            std::optional<int64_t> due;
            if (!sound) {
                due = first->presented_us + static_cast<int64_t>((f.pts - first->pts) * 1e6);
            } else {
                for (const PlayerTraceRecorder::Onset& b : beeps)
                    if (b.at_us >= asked && std::fabs(b.pts - f.pts) < 0.5) due = b.at_us;
            }
            if (!due)
                Note(problems, "no beep heard for the flash at ", f.pts, " s");
            else if (std::llabs(f.at_us - *due) > c.flash_tolerance_us)
                Note(problems, "the flash at ", f.pts, " s ", (f.at_us - *due) / 1000, " ms from its ",
                        sound ? "beep" : "time");
        }
        return problems;
    }
};

TEST_F(PlayerSeekToTheStart, WhilePlayingShowsTheStartAtOnceInStepWithItsSound)
{
    const BackToTheStart cases[] = {
        {"flash_beep_20s.mp4", 3, false}, {"flash_beep_20s.mp4", 3, true},
        {"flash_beep_20s.mp4", 8, false}, {"flash_beep_20s.mp4", 8, true},
        {"flash_beep_20s_vfr.mp4", 8, false, 80000}, {"flash_beep_20s.avi", 8, true},
    };
    for (const BackToTheStart& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.source << ", " << (c.backward ? "Backward" : "seek to 0") << " after "
                                          << c.after << " s");
        // A busy machine may hold one picture back by more than a frame
        // period. Missing the start keeps it away for seconds every time.
        ExpectMetInAPlay([&] { return Run(c); });
    }
}

TEST_F(PlayerSeek, AJumpWhilePausedShowsTheNewPlaceAndStaysPaused)
{
    struct Case {
        const char* name;
        int from;
        int by;  // seconds the jump goes
    };
    const Case cases[] = {
        {"back jump before 10 s", 8, -15},
        {"forward jump", 2, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(player_open(MediaPath("testsrc_tone_32k.mkv").c_str(), 0, 0), nullptr);
        PlayFrom(c.from);
        player_toggle_pause();
        // The pictures still due when the pause came have been shown.
        ASSERT_TRUE(WaitFor(
            [&] {
                const std::vector<Picture> p = trace_.Pictures();
                return !p.empty() && av_gettime() - p.back().presented_us > 300000;
            },
            5s));
        const int at = player_position_seconds();
        const double to = std::max(at + c.by, 0);
        const int64_t asked = av_gettime();
        if (c.by < 0)
            player_backward();
        else
            player_forward();
        PausedStep();
        EXPECT_EQ(player_is_paused(), 1);

        // Paused, the picture and the position are at the new place.
        ASSERT_TRUE(WaitFor([&] { return FirstShown(asked, to, to + 1).has_value(); }, 10s))
            << "no picture of " << to << " s shown";
        EXPECT_TRUE(WaitFor([&] { return player_position_seconds() == static_cast<int>(to); }, 5s))
            << player_position_seconds();
        const std::vector<Picture> since = PicturesSince(asked);
        ASSERT_FALSE(since.empty());
        EXPECT_GE(since.back().pts, to);
        EXPECT_LT(since.back().pts, to + 1);
        EXPECT_EQ(player_is_paused(), 1);

        // Play goes on from there; nothing of the old place comes back.
        const int64_t resumed = av_gettime();
        player_toggle_pause();
        ASSERT_TRUE(WaitFor([&] { return FirstShown(resumed, to + 1, to + 5).has_value(); }, 10s));
        for (const Picture& p : PicturesSince(FirstShown(asked, to, to + 1)->presented_us)) {
            EXPECT_GE(p.pts, to) << "a picture from before the jump";
            EXPECT_LT(p.pts, to + 5) << "a picture from before the jump";
        }
        player_stop();
    }
}

TEST_F(PlayerSeek, OfTwoQuickRequestsTheLatestIsCarriedOut)
{
    ASSERT_NE(player_open(MediaPath("testsrc_tone_32k.mkv").c_str(), 0, 0), nullptr);
    ASSERT_TRUE(WaitFor([&] { return !trace_.Pictures().empty(); }, 10s));
    player_toggle_pause();
    const struct {
        int first, second;
    } cases[] = {{20, 25}, {25, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.first << " s, then " << c.second << " s");
        const int64_t asked = av_gettime();
        player_seek_seconds(c.first);
        player_seek_seconds(c.second);
        EXPECT_TRUE(WaitFor(
            [&] {
                return player_position_seconds() == c.second && FirstShown(asked, c.second, c.second + 1).has_value();
            },
            10s))
            << "position " << player_position_seconds();
    }
}

TEST_F(PlayerSeek, AFilmWithoutSoundStopsItsPositionAtItsEnd)
{
    // 4 s of pictures at 25 a second, no sound.
    ExpectMetInAPlay([this]() -> Problems {
        const int64_t opened = av_gettime();
        if (!player_open(MediaPath("testsrc_4s_silent.mkv").c_str(), 0, 0)) return {"could not be opened"};
        const int duration = player_duration_seconds();
        EXPECT_EQ(duration, 4);
        if (!WaitFor([&] { return FirstShown(opened, 3.9, 4.0).has_value(); }, 20s)) return {"the end was not shown"};

        // The position stays at the end.
        const auto end = std::chrono::steady_clock::now() + 2s;
        while (std::chrono::steady_clock::now() < end) {
            const int p = player_position_seconds();
            EXPECT_LE(p, duration);
            EXPECT_GE(p, duration - 1);
            if (p > duration || p < duration - 1) break;
            std::this_thread::sleep_for(50ms);
        }

        // A back jump from there plays the film again, at its rate.
        const int64_t asked = av_gettime();
        player_backward();
        if (!WaitFor([&] { return FirstShown(asked, 0, 1).has_value(); }, 10s))
            return {"the start was not shown again; position " + std::to_string(player_position_seconds())};
        std::vector<Picture> again;
        const bool played = WaitFor(
            [&] {
                again = PicturesSince(FirstShown(asked, 0, 1)->presented_us);
                return again.size() >= 25;
            },
            10s);
        player_stop();
        if (!played) return {std::to_string(again.size()) + " pictures shown after the back jump"};
        EXPECT_LT(again[24].pts, 2.0);
        Problems problems;
        const double took = static_cast<double>(again[24].presented_us - again[0].presented_us) * 1e-6;
        if (took < 0.7) Note(problems, "25 pictures shown in ", took, " s, faster than the film's rate");
        return problems;
    });
}

}  // namespace
