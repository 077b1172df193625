// A stand-in for the user-interface event loop: calls posted from any thread
// queue up and run on the thread that pumps (the test's own thread, which
// plays the UI thread).
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/ui_dispatcher.h"

class FakeUiLoop : public UiDispatcher {
public:
    ~FakeUiLoop() override { Shutdown(); }

    bool Post(std::function<void()> fn) override
    {
        std::lock_guard lock(lock_);
        if (closed_) return false;
        queue_.push_back(std::move(fn));
        ++posted_;
        changed_.notify_all();
        return true;
    }

    // Runs queued calls until done() holds (checked after each call and at
    // every Wake()).
    template <typename Pred>
    void PumpUntil(Pred done)
    {
        while (!done()) {
            std::function<void()> fn;
            {
                std::unique_lock lock(lock_);
                changed_.wait(lock, [&] { return !queue_.empty() || done(); });
                if (queue_.empty()) return;
                fn = std::move(queue_.front());
                queue_.pop_front();
            }
            fn();
        }
    }

    // Runs every call queued now (and those they queue), without waiting.
    void RunQueued()
    {
        for (;;) {
            std::function<void()> fn;
            {
                std::lock_guard lock(lock_);
                if (queue_.empty()) return;
                fn = std::move(queue_.front());
                queue_.pop_front();
            }
            fn();
        }
    }

    // Another thread changed what a PumpUntil waits for.
    void Wake()
    {
        std::lock_guard lock(lock_);
        changed_.notify_all();
    }

    // Waits until n calls have been posted in all, without running any.
    void WaitForPosted(int n)
    {
        std::unique_lock lock(lock_);
        changed_.wait(lock, [&] { return posted_ >= n; });
    }

    // The UI side goes away: later posts are refused, queued calls dropped.
    void Shutdown()
    {
        std::deque<std::function<void()>> dropped;
        {
            std::lock_guard lock(lock_);
            closed_ = true;
            dropped.swap(queue_);
        }
        dropped.clear();  // outside the lock: dropping a call wakes its waiter
    }

    std::thread::id ui_thread = std::this_thread::get_id();

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> queue_;
    int posted_ = 0;
    bool closed_ = false;
};
