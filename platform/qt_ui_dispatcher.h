// QtUiDispatcher: runs posted callables on the Qt event loop of the thread
// that created it (the user-interface thread), as queued calls. Create and
// destroy it on that thread; Post may be called from any thread. Destroying
// it drops the calls still queued (they are destroyed unrun), which releases
// a worker waiting in TThread::Synchronize. It must outlive every thread
// object given it; Shutdown releases waiting workers while it still exists.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "platform/ui_dispatcher.h"

class QObject;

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
    std::mutex lock_;
    QObject* receiver_;  // guarded by lock_; nullptr after Shutdown
};
