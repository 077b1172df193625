// The fixture the player's playing tests share: one player for the suite on
// SDL's drivers, a timing trace per test, and the preview stopped after each.
// Runs on the test's thread; the trace records from the player's threads.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <list>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/player_trace.h"
#include "player/player.h"

class TracedPlayerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        player_set_window(0, 320, 240);
        ASSERT_EQ(player_init(), 1);
    }
    void SetUp() override { trace_.Start(); }
    void TearDown() override
    {
        player_stop();
        PlayerTraceRecorder::Stop();
        EXPECT_EQ(player_is_open(), 0);
    }

    // Waits until no new picture has been shown for two seconds (the end);
    // the pictures shown, or none when they still come after the limit.
    std::vector<PlayerTraceRecorder::Picture> WaitForLastPicture(std::chrono::milliseconds limit)
    {
        return WaitForLastPicture(trace_, limit);
    }
    static std::vector<PlayerTraceRecorder::Picture> WaitForLastPicture(const PlayerTraceRecorder& trace,
                                                                        std::chrono::milliseconds limit)
    {
        using namespace std::chrono_literals;
        size_t count = 0;
        auto still_since = std::chrono::steady_clock::now();
        const auto end = still_since + limit;
        while (std::chrono::steady_clock::now() < end) {
            const size_t now_count = trace.Pictures().size();
            if (now_count != count) {
                count = now_count;
                still_since = std::chrono::steady_clock::now();
            } else if (count > 0 && std::chrono::steady_clock::now() - still_since > 2s) {
                return trace.Pictures();
            }
            std::this_thread::sleep_for(20ms);
        }
        return {};
    }

    // A recorder of its own for one more play in a test; it lives until the
    // preview and the trace are stopped.
    PlayerTraceRecorder& NewTrace()
    {
        more_traces_.emplace_back();
        more_traces_.back().Start();
        return more_traces_.back();
    }

    PlayerTraceRecorder trace_;
    std::list<PlayerTraceRecorder> more_traces_;
};

// The clock a player with sound follows: the sound device's, the seconds of
// samples it has taken (silence too), each piece heard when the trace says.
// A busy machine slows the device, and rightly the pictures with it: judged
// on this clock a right player keeps its pace however busy the machine is,
// while pictures that fall behind their sound, or sound with gaps of
// silence, still miss. Pictures without sound (a film without it, or after
// its end) follow the wall clock and are judged on it.
class DeviceClock {
public:
    using Picture = PlayerTraceRecorder::Picture;
    using Sound = PlayerTraceRecorder::Sound;

    explicit DeviceClock(std::vector<Sound> sounds) : sounds_(std::move(sounds))
    {
        double taken = 0;
        for (const Sound& s : sounds_) {
            starts_.push_back(taken);
            taken += s.seconds;
        }
    }

    // Seconds the device had played by wall time at_us: the piece heard
    // last plays at its rate up to its end, where the clock waits for the
    // next piece (as the player's own sound clock does).
    double At(int64_t at_us) const
    {
        double at = 0;
        for (size_t i = 0; i < sounds_.size(); ++i)
            if (sounds_[i].heard_us <= at_us)
                at = starts_[i] + std::min(static_cast<double>(at_us - sounds_[i].heard_us) * 1e-6, sounds_[i].seconds);
        return at;
    }

    // Seconds the device took from the first piece of sound whose time
    // stamp lies in [from, to) to the end of the last: that sound's length
    // when it played once and without gaps.
    double SoundSpan(double from, double to) const
    {
        std::optional<size_t> first, last;
        for (size_t i = 0; i < sounds_.size(); ++i) {
            if (sounds_[i].pts < from || sounds_[i].pts >= to) continue;
            if (!first) first = i;
            last = i;
        }
        if (!first) return 0;
        return starts_[*last] + sounds_[*last].seconds - starts_[*first];
    }

    // Seconds from picture a to the later picture b on the clock the player
    // follows between them: the device's while the sound of both is heard,
    // else the wall clock.
    double Between(const Picture& a, const Picture& b) const
    {
        if (HasSound(a) && HasSound(b)) return At(b.presented_us) - At(a.presented_us);
        return static_cast<double>(b.presented_us - a.presented_us) * 1e-6;
    }

private:
    bool HasSound(const Picture& p) const
    {
        return PlayerTraceRecorder::HeardAt(sounds_, p.pts, p.presented_us).has_value();
    }

    std::vector<Sound> sounds_;
    std::vector<double> starts_;  // seconds taken before each piece
};

// What went wrong in one play, one line each; empty when all was right.
using Problems = std::vector<std::string>;

// Adds a line made of parts: Note(problems, "picture ", pts, " s late").
template <typename... Parts>
void Note(Problems& problems, const Parts&... parts)
{
    std::ostringstream line;
    (line << ... << parts);
    problems.push_back(line.str());
}

// How late the machine wakes a sleeping thread while it is watched: the
// player's threads wait and wake the same way, so on a machine that holds
// this one back they are held back as long.
class StallWatch {
public:
    StallWatch() : thread_([this] { Run(); }) {}
    ~StallWatch()
    {
        stop_ = true;
        thread_.join();
    }
    StallWatch(const StallWatch&) = delete;
    StallWatch& operator=(const StallWatch&) = delete;

    // The longest a wake-up came late, in seconds.
    double Worst() const { return static_cast<double>(worst_us_.load()) * 1e-6; }

private:
    void Run()
    {
        using namespace std::chrono;
        constexpr auto kNap = milliseconds(5);
        while (!stop_) {
            const auto before = steady_clock::now();
            std::this_thread::sleep_for(kNap);
            const int64_t late = duration_cast<microseconds>(steady_clock::now() - before - kNap).count();
            if (late > worst_us_.load()) worst_us_ = late;
        }
    }

    std::atomic<bool> stop_{false};
    std::atomic<int64_t> worst_us_{0};
    std::thread thread_;  // last: starts once the fields above are set
};

// The longest a play saw the player's own threads held back (us): a picture
// presented that long after the preview had it due, its due time right by
// its sound. The stall watch's thread may be let run meanwhile.
inline std::atomic<int64_t> g_player_held_back_us{0};
inline void NotePlayerHeldBack(int64_t us)
{
    int64_t worst = g_player_held_back_us.load();
    while (us > worst && !g_player_held_back_us.compare_exchange_weak(worst, us)) {
    }
}

// A busy machine may hold the player's threads back for longer than a goal
// allows (a picture shown late, a seek carried out late). A play that misses
// is played again: up to kPlays in all (two unless told), and more (up to
// five) while the machine was seen holding threads back during the play that
// missed. Only a play that meets every goal passes, so a fault, which misses
// on a quiet machine too, still fails; with kPlays 1 a play that misses while
// no thread was held back fails at once (a fault that misses only at times).
template <int kPlays = 2, typename Play>
void ExpectMetInAPlay(Play play)
{
    constexpr int kMostPlays = 5;
    // Held back this long, a thread misses a goal of a picture period.
    constexpr double kStall = 0.025;
    Problems problems;
    for (int n = 1;; ++n) {
        double stalled = 0;
        {
            StallWatch watch;
            g_player_held_back_us = 0;
            problems = play();
            stalled = std::max(watch.Worst(), static_cast<double>(g_player_held_back_us.load()) * 1e-6);
        }
        if (problems.empty()) return;
        const bool again = n < kPlays || (stalled >= kStall && n < kMostPlays);
        if (!again) break;
        for (const std::string& p : problems)
            std::fprintf(stderr, "play %d (threads held back up to %.0f ms): %s\n", n, stalled * 1000, p.c_str());
    }
    for (const std::string& p : problems) ADD_FAILURE() << p;
}
