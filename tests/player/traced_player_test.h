// The fixture the player's playing tests share: one player for the suite on
// SDL's drivers, a timing trace per test, and the preview stopped after each.
// Runs on the test's thread; the trace records from the player's threads.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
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
        using namespace std::chrono_literals;
        size_t count = 0;
        auto still_since = std::chrono::steady_clock::now();
        const auto end = still_since + limit;
        while (std::chrono::steady_clock::now() < end) {
            const size_t now_count = trace_.Pictures().size();
            if (now_count != count) {
                count = now_count;
                still_since = std::chrono::steady_clock::now();
            } else if (count > 0 && std::chrono::steady_clock::now() - still_since > 2s) {
                return trace_.Pictures();
            }
            std::this_thread::sleep_for(20ms);
        }
        return {};
    }

    PlayerTraceRecorder trace_;
};
