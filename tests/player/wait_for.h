// Waiting for a condition in the player's tests: polls every 10 ms up to a
// generous limit, never a fixed sleep (the tests run on slow, busy machines).
#pragma once

#include <chrono>
#include <thread>

template <typename Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}
