// The fixture the player's playing tests share: one player for the suite on
// SDL's drivers, a timing trace per test, and the preview stopped after each.
// Runs on the test's thread; the trace records from the player's threads.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <list>
#include <sstream>
#include <string>
#include <thread>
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

// What went wrong in one play against the wall clock, one line each; empty
// when all was right.
using Problems = std::vector<std::string>;

// Adds a line made of parts: Note(problems, "picture ", pts, " s late").
template <typename... Parts>
void Note(Problems& problems, const Parts&... parts)
{
    std::ostringstream line;
    (line << ... << parts);
    problems.push_back(line.str());
}

// A busy machine may hold the player's threads back for longer than a goal
// measured against the wall clock allows: a play that misses is played once
// more and must then meet every goal. A fault misses both times.
template <typename Play>
void ExpectMetWithinTwoPlays(Play play)
{
    Problems problems = play();
    if (!problems.empty()) {
        for (const std::string& p : problems) std::fprintf(stderr, "first try: %s\n", p.c_str());
        problems = play();
    }
    for (const std::string& p : problems) ADD_FAILURE() << p;
}
