// QtUiDispatcher: runs posted callables on the Qt event loop of the thread
// that created it (the user-interface thread), in the order they were
// posted. Create, shut down and destroy it on that thread; Post may be called
// from any thread. The callables wait in a queue of ours under a std::mutex,
// and a worker wakes the UI thread through an eventfd that a socket notifier
// of that thread watches: a worker never makes or touches a Qt object, not
// even an event, so the whole hand-over is visible to race checkers (Qt's
// own locks are not). Shutting down drops the calls still queued (they are
// destroyed unrun), which releases a worker waiting in
// TThread::Synchronize. It must outlive every thread object given it; a call
// it runs may shut it down or destroy it.
#pragma once

#include <functional>
#include <memory>

#include "platform/ui_dispatcher.h"

class QtUiDispatcher : public UiDispatcher {
public:
    QtUiDispatcher();
    ~QtUiDispatcher() override;

    QtUiDispatcher(const QtUiDispatcher&) = delete;
    QtUiDispatcher& operator=(const QtUiDispatcher&) = delete;

    bool Post(std::function<void()> fn) override;

    // Refuses every later Post and drops the queued calls. UI thread.
    void Shutdown();

private:
    struct Shared;
    class Receiver;

    std::shared_ptr<Shared> shared_;  // also held by the receiver, which may outlive this
    Receiver* receiver_ = nullptr;    // UI thread; nullptr after Shutdown
};
