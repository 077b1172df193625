#include "platform/qt_ui_dispatcher.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <atomic>
#include <thread>

#include "platform/thread.h"

namespace {

class SyncThread : public TThread {
public:
    SyncThread(UiDispatcher* ui, std::thread::id ui_thread) : TThread(ui, "kivo-test"), ui_thread_(ui_thread) {}
    ~SyncThread() override
    {
        CancelSynchronize();
        WaitFor();
    }
    std::atomic<int> on_ui{0};
    std::atomic<int> refused{0};
    int calls = 3;

private:
    void Execute() override
    {
        for (int i = 0; i < calls; ++i) {
            if (!Synchronize([this] { on_ui += std::this_thread::get_id() == ui_thread_; })) ++refused;
        }
    }
    std::thread::id ui_thread_;
};

int argc = 1;
char arg0[] = "qt_ui_dispatcher_test";
char* argv[] = {arg0, nullptr};

TEST(QtUiDispatcherTest, CallsRunOnTheEventLoopThread)
{
    QCoreApplication app(argc, argv);
    QtUiDispatcher ui;
    SyncThread t(&ui, std::this_thread::get_id());
    QEventLoop loop;
    t.SetOnTerminate([&] { loop.quit(); });
    t.Start();
    loop.exec();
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
        ui.Shutdown();  // the window closing from its termination handler
        loop.quit();
    });
    t.Start();
    loop.exec();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(t.on_ui, 3);
    EXPECT_FALSE(ui.Post([] {}));
}

}  // namespace
