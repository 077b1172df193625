#include "platform/thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "fake_ui_loop.h"

namespace {

// A worker whose body is given by the test.
class ScriptedThread : public TThread {
public:
    ScriptedThread(UiDispatcher* ui, std::function<void(ScriptedThread&)> body)
        : TThread(ui, "kivo-convert"), body_(std::move(body))
    {
    }
    ~ScriptedThread() override
    {
        CancelSynchronize();
        WaitFor();
    }
    using TThread::Synchronize;

private:
    void Execute() override { body_(*this); }
    std::function<void(ScriptedThread&)> body_;
};

std::string CurrentThreadName()
{
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    return name;
}

TEST(ThreadTest, SynchronisedCallsRunOnTheUiThreadWhileTheWorkerWaits)
{
    FakeUiLoop ui;
    std::vector<int> ui_values;  // touched only on the UI thread
    std::vector<int> seen_by_worker;
    std::string worker_name;
    bool terminated = false;
    std::atomic<bool> handler_after_body{false};

    ScriptedThread t(&ui, [&](ScriptedThread& self) {
        worker_name = CurrentThreadName();
        for (int i = 1; i <= 3; ++i) {
            ASSERT_TRUE(self.Synchronize([&, i] {
                EXPECT_EQ(std::this_thread::get_id(), ui.ui_thread);
                ui_values.push_back(i);
            }));
            // The call has completed before Synchronize returns.
            seen_by_worker.push_back(static_cast<int>(ui_values.size()));
        }
    });
    t.SetOnTerminate([&] {
        EXPECT_EQ(std::this_thread::get_id(), ui.ui_thread);
        handler_after_body = t.Finished();
        terminated = true;
    });
    t.Start();
    ui.PumpUntil([&] { return terminated; });
    t.WaitFor();

    EXPECT_EQ(ui_values, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(seen_by_worker, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(handler_after_body);
    EXPECT_EQ(worker_name, "kivo-convert");
    EXPECT_FALSE(t.FatalException());
}

// The ways a pending synchronised call can lose its UI side: the object
// cancels it (the window is closing), or the UI loop drops its queue.
enum class Loss { kCancelSynchronize, kLoopShutdown };
std::ostream& operator<<(std::ostream& os, Loss loss)
{
    return os << (loss == Loss::kCancelSynchronize ? "object cancels" : "UI loop shuts down");
}

class PendingCallTest : public ::testing::TestWithParam<Loss> {};

TEST_P(PendingCallTest, ReleasesTheWorkerWithoutRunningTheCall)
{
    FakeUiLoop ui;
    std::atomic<bool> ran{false};
    std::atomic<int> results{-1};
    std::atomic<bool> later_call_refused{false};

    ScriptedThread t(&ui, [&](ScriptedThread& self) {
        results = self.Synchronize([&] { ran = true; }) ? 1 : 0;
        later_call_refused = !self.Synchronize([&] { ran = true; });
    });
    t.Start();
    ui.WaitForPosted(1);  // the worker now waits for its call
    if (GetParam() == Loss::kCancelSynchronize)
        t.CancelSynchronize();
    else
        ui.Shutdown();
    t.WaitFor();  // no deadlock: the worker was released

    EXPECT_EQ(results, 0);
    EXPECT_TRUE(later_call_refused);
    // A call still queued after cancelling never runs.
    ui.RunQueued();
    EXPECT_FALSE(ran);
}

INSTANTIATE_TEST_SUITE_P(Losses, PendingCallTest,
                         ::testing::Values(Loss::kCancelSynchronize, Loss::kLoopShutdown));

TEST(ThreadTest, DestroyingTheObjectReleasesAWorkerWaitingInSynchronize)
{
    FakeUiLoop ui;
    std::atomic<int> refused{0};
    {
        ScriptedThread t(&ui, [&](ScriptedThread& self) {
            while (self.Synchronize([] {})) {}
            ++refused;
        });
        t.Start();
        ui.WaitForPosted(1);
    }  // never pumped: destruction must not wait for the UI
    EXPECT_EQ(refused, 1);
    ui.Shutdown();  // the queued termination handler and call are dropped unrun
}

TEST(ThreadTest, TerminationHandlerRunsAfterAnEscapedExceptionAndMayDeleteTheObject)
{
    FakeUiLoop ui;
    bool terminated = false;
    bool had_exception = false;
    auto* t = new ScriptedThread(&ui, [](ScriptedThread&) { throw std::runtime_error("body failed"); });
    t->SetOnTerminate([&] {
        had_exception = static_cast<bool>(t->FatalException());
        delete t;  // the window releases the thread object from its handler
        terminated = true;
    });
    t->Start();
    ui.PumpUntil([&] { return terminated; });
    EXPECT_TRUE(had_exception);
}

TEST(ThreadTest, NoTerminationHandlerRunsForAnObjectDestroyedFirst)
{
    FakeUiLoop ui;
    bool terminated = false;
    {
        ScriptedThread t(&ui, [](ScriptedThread&) {});
        t.SetOnTerminate([&] { terminated = true; });
        t.Start();
        ui.WaitForPosted(1);  // the body has ended and posted its handler
    }
    ui.RunQueued();
    EXPECT_FALSE(terminated);
}

}  // namespace
