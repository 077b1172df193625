/*
 * Checks that GetTickCount advances at least one tick across a 2 ms sleep.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/monotonic_clock.h"

TEST(MonotonicClockTest, NeverGoesBack)
{
    const uint32_t a = GetTickCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const uint32_t b = GetTickCount();
    EXPECT_GE(static_cast<uint32_t>(b - a), 1u);
}
