// UiDispatcher: how code off the user-interface thread gets a callable run on
// it. The program's implementation sits on Qt's event loop
// (qt_ui_dispatcher.h); tests pump a queue of their own. Post may be called
// from any thread; the callable runs later on the UI thread.
#pragma once

#include <functional>

class UiDispatcher {
public:
    virtual ~UiDispatcher() = default;

    // Queues fn to run on the UI thread and returns at once. Returns false,
    // dropping fn unrun, when the UI side no longer takes calls. A queued fn
    // that is discarded unrun (the UI side shut down first) is destroyed
    // without being called; callers rely on that destruction to learn of it.
    virtual bool Post(std::function<void()> fn) = 0;
};
