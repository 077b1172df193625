// TThread: a worker thread with a synchronised call into the user-interface
// thread and a termination handler that runs there. The worker runs Execute;
// the UI thread constructs, starts and destroys the object and never blocks
// waiting for the worker while it still runs Execute (stop = a flag of the
// derived class, then wait for the termination handler).
//
// Synchronize is the only way the worker touches UI state: the callable runs
// on the UI thread while the worker waits. When the UI side goes away (the
// dispatcher drops queued calls, or the object is destroyed) pending and later
// synchronised calls are cancelled and the worker is released.
#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/ui_dispatcher.h"

class TThread {
public:
    // os_name: the thread's name as the system shows it (at most 15 chars).
    TThread(UiDispatcher* ui, std::string os_name);
    virtual ~TThread();

    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    // Starts the worker once. Call it after every field Execute reads is set
    // (a derived constructor calls it last).
    void Start();

    // Runs on the UI thread after Execute has returned (also when it threw).
    // Set it on the UI thread before that thread next serves its queue (the
    // handler is read there). The handler may destroy this object.
    void SetOnTerminate(std::function<void()> handler) { on_terminate_ = std::move(handler); }

    // Whether Execute has returned. Any thread.
    bool Finished() const { return finished_.load(std::memory_order_acquire); }

    // The exception that escaped Execute, if any; read it after Finished().
    std::exception_ptr FatalException() const { return fatal_exception_; }

    // UI thread: cancels every pending and later synchronised call, so a
    // worker waiting in Synchronize goes on. Destruction does this too.
    void CancelSynchronize();

    // Joins the worker. Only for a thread that does not serve the UI queue
    // (tests, shutdown after CancelSynchronize); the UI thread waits for the
    // termination handler instead.
    void WaitFor();

protected:
    virtual void Execute() = 0;

    // Worker thread only. Runs fn on the UI thread and waits until it has
    // run. Returns false, with fn not run, when the call was cancelled.
    bool Synchronize(std::function<void()> fn);

private:
    struct Gate;
    struct Call;

    void Run();

    UiDispatcher* ui_;
    std::string os_name_;
    std::shared_ptr<Gate> gate_;
    std::function<void()> on_terminate_;
    std::atomic<bool> finished_{false};
    std::exception_ptr fatal_exception_;  // written by the worker before finished_
    std::thread thread_;
};
