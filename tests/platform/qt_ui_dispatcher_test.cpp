/*
 * Tests QtUiDispatcher, which runs calls posted from other threads on the thread running the Qt
 * event loop. Workers reach it either through TThread::Synchronize, which blocks until its call
 * has run or been refused, or directly through Post. Shutdown drops whatever is still queued,
 * releases blocked workers and makes later Posts fail. Each test builds its own QCoreApplication
 * and dispatcher, and a test's QEventLoop only returns once its last expected call has run.
 */
#include "platform/qt_ui_dispatcher.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/thread.h"

namespace {

// A worker that makes `calls` synchronised calls, counting those that ran on the given UI thread
// and those that were refused.
class SyncThread : public TThread {
public:
    SyncThread(UiDispatcher* ui, std::thread::id ui_thread) : TThread(ui, "kivo-test"), ui_thread_(ui_thread) {}
    ~SyncThread() override
    {
        // Releasing a worker blocked in Synchronize before waiting: if the event loop no longer
        // runs, WaitFor alone could wait forever.
        CancelSynchronize();
        WaitFor();
    }
    std::atomic<int> on_ui{0};
    std::atomic<int> refused{0};
    // Read by Execute, so it must be set before Start.
    int calls = 3;

private:
    void Execute() override
    {
        for (int i = 0; i < calls; ++i) {
            // Synchronize returns false when its call is refused; the call itself adds 1 only when
            // it runs on the UI thread.
            if (!Synchronize([this] { on_ui += std::this_thread::get_id() == ui_thread_; })) ++refused;
        }
    }
    std::thread::id ui_thread_;
};

// Kept at namespace scope because QCoreApplication requires argc and argv to stay valid for its
// whole lifetime.
int argc = 1;
char arg0[] = "qt_ui_dispatcher_test";
char* argv[] = {arg0, nullptr};

TEST(QtUiDispatcherTest, CallsRunOnTheEventLoopThread)
{
    QCoreApplication app(argc, argv);
    QtUiDispatcher ui;
    SyncThread t(&ui, std::this_thread::get_id());
    QEventLoop loop;
    // The termination handler goes through the dispatcher, so quitting here ends loop.exec only
    // after the worker's body is done.
    t.SetOnTerminate([&] { loop.quit(); });
    t.Start();
    loop.exec();
    // All three calls ran, each one on the test's own thread.
    EXPECT_EQ(t.on_ui, 3);
    EXPECT_EQ(t.refused, 0);
}

TEST(QtUiDispatcherTest, ShutdownDropsQueuedCallsAndReleasesTheWorker)
{
    QCoreApplication app(argc, argv);
    QtUiDispatcher ui;
    SyncThread t(&ui, std::this_thread::get_id());
    t.calls = 1;
    t.Start();
    // The event loop never runs: the worker's call stays queued until the
    // dispatcher shuts down and drops it.
    ui.Shutdown();
    // This returns only because Shutdown refused the pending call and released the worker.
    t.WaitFor();
    EXPECT_EQ(t.on_ui, 0);
    EXPECT_EQ(t.refused, 1);
}

TEST(QtUiDispatcherTest, ACallMayShutTheDispatcherDown)
{
    QCoreApplication app(argc, argv);
    QtUiDispatcher ui;
    SyncThread t(&ui, std::this_thread::get_id());
    QEventLoop loop;
    t.SetOnTerminate([&] {
        // Shutdown is called from inside a call the dispatcher is itself running.
        ui.Shutdown();  // the window closing from its termination handler
        loop.quit();
    });
    t.Start();
    loop.exec();
    // Runs any deleteLater destructions left pending by the shutdown before the application object
    // goes away.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(t.on_ui, 3);
    // After Shutdown, Post refuses every new call.
    EXPECT_FALSE(ui.Post([] {}));
}

TEST(QtUiDispatcherTest, CallsFromManyThreadsRunOnceEachInTheirOrder)
{
    QCoreApplication app(argc, argv);
    QtUiDispatcher ui;
    constexpr int kThreads = 4;
    constexpr int kCalls = 200;
    // next[w] is the index the next call from worker w should carry; with calls running in order
    // it advances 0, 1, 2, …
    std::vector<int> next(kThreads, 0);  // UI thread only
    int out_of_order = 0;
    int ran = 0;
    QEventLoop loop;
    std::vector<std::thread> workers;
    for (int w = 0; w < kThreads; ++w)
        workers.emplace_back([&, w] {
            for (int i = 0; i < kCalls; ++i)
                ASSERT_TRUE(ui.Post([&, w, i] {
                    // Counts any call whose index is not the one expected next for its worker.
                    out_of_order += next[w] != i;
                    next[w] = i + 1;
                    // The 800th call (4 workers × 200) ends the loop.
                    if (++ran == kThreads * kCalls) loop.quit();
                }));
        });
    loop.exec();
    // Every worker has finished posting by now, since all 800 of its calls ran.
    for (std::thread& worker : workers) worker.join();
    EXPECT_EQ(ran, kThreads * kCalls);
    EXPECT_EQ(out_of_order, 0);
}

TEST(QtUiDispatcherTest, ACallThatWaitsInAnEventLoopSeesLaterCalls)
{
    // As a message box shown from a call does: its own event loop runs the
    // calls that come meanwhile.
    QCoreApplication app(argc, argv);
    QtUiDispatcher ui;
    bool inner_ran = false;
    QEventLoop outer;
    std::thread worker([&] {
        ui.Post([&] {
            QEventLoop inner;
            std::thread late([&] {
                ui.Post([&] {
                    inner_ran = true;
                    inner.quit();
                });
            });
            // The inner loop runs the late thread's Post while the outer call is still running;
            // without that, it would never quit.
            inner.exec();
            late.join();
            outer.quit();
        });
    });
    outer.exec();
    worker.join();
    EXPECT_TRUE(inner_ran);
}

}  // namespace
