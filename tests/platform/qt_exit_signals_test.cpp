#include "platform/qt_exit_signals.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <csignal>
#include <thread>
#include <vector>

namespace {

int argc = 1;
char arg0[] = "qt_exit_signals_test";
char* argv[] = {arg0, nullptr};

// Runs the event loop until pred holds, at most 5 s.
template <typename Pred>
bool SpinUntil(Pred pred)
{
    QElapsedTimer clock;
    clock.start();
    while (!pred() && clock.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return pred();
}

TEST(QtExitSignalsTest, EachExitSignalReachesTheEventLoopAndThePreviousHandlerComesBack)
{
    QCoreApplication app(argc, argv);
    for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(signal);
        struct sigaction before = {};
        ASSERT_EQ(sigaction(signal, nullptr, &before), 0);
        {
            std::vector<int> seen;
            QtExitSignals watcher([&](int s) { seen.push_back(s); });
            ASSERT_TRUE(watcher.Watches(signal));
#if defined(__SANITIZE_THREAD__)
            // ThreadSanitizer defers handlers to its own points and at times
            // never runs one for a signal sent to the whole process from
            // another thread (about half the runs here, the handler never ran):
            // here the signal is raised on the loop's thread instead.
            raise(signal);
#else
            // From another thread, as a signal may land on any thread.
            std::thread([signal] { kill(getpid(), signal); }).join();
#endif
            ASSERT_TRUE(SpinUntil([&] { return !seen.empty(); }));
            EXPECT_EQ(seen, std::vector<int>{signal});
            // Two more before the loop runs: each is reported.
            raise(signal);
            raise(signal);
            ASSERT_TRUE(SpinUntil([&] { return seen.size() == 3; }));
        }
        struct sigaction after = {};
        ASSERT_EQ(sigaction(signal, nullptr, &after), 0);
        EXPECT_EQ(after.sa_handler, before.sa_handler);
    }
}

TEST(QtExitSignalsTest, ASignalIgnoredAtStartStaysIgnored)
{
    QCoreApplication app(argc, argv);
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction before = {};
    ASSERT_EQ(sigaction(SIGHUP, &ignore, &before), 0);
    {
        int seen = 0;
        QtExitSignals watcher([&](int) { ++seen; });
        EXPECT_FALSE(watcher.Watches(SIGHUP));
        EXPECT_TRUE(watcher.Watches(SIGTERM));
        raise(SIGHUP);  // ignored: the test goes on
        QCoreApplication::processEvents();
        EXPECT_EQ(seen, 0);
        struct sigaction now = {};
        sigaction(SIGHUP, nullptr, &now);
        EXPECT_EQ(now.sa_handler, SIG_IGN);
    }
    sigaction(SIGHUP, &before, nullptr);
}

TEST(QtExitSignalsTest, AProgramOnItsWayOutIgnoresTheSignalsForGood)
{
    QCoreApplication app(argc, argv);
    constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};
    struct sigaction before[3] = {};
    for (int i = 0; i < 3; ++i) ASSERT_EQ(sigaction(kSignals[i], nullptr, &before[i]), 0);
    int seen = 0;
    {
        QtExitSignals watcher([&](int) { ++seen; });
        raise(SIGTERM);
        ASSERT_TRUE(SpinUntil([&] { return seen == 1; }));
        watcher.IgnoreForGood();
        raise(SIGTERM);  // the test goes on
    }
    // Gone, and still ignored: repeats neither end the process nor arrive.
    for (int signal : kSignals) {
        SCOPED_TRACE(signal);
        struct sigaction now = {};
        ASSERT_EQ(sigaction(signal, nullptr, &now), 0);
        EXPECT_EQ(now.sa_handler, SIG_IGN);
        raise(signal);
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(seen, 1);
    for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &before[i], nullptr);
}

}  // namespace
