// QtExitSignals: SIGTERM, SIGHUP and SIGINT (a desktop logging out, a closed
// terminal, Ctrl+C) become a call on the Qt event loop of the thread that
// made the object, the user-interface thread, where the program can end as
// its own "Exit" does. The handler only writes the signal's number to a pipe
// (async-signal-safe); a socket notifier reads it on that thread. A signal
// the process was started with ignored (nohup) stays ignored. One object at
// a time; the handlers before it come back when it goes.
#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

class QtExitSignals : public QObject {
public:
    explicit QtExitSignals(std::function<void(int signal)> on_signal, QObject* parent = nullptr);
    ~QtExitSignals() override;

    QtExitSignals(const QtExitSignals&) = delete;
    QtExitSignals& operator=(const QtExitSignals&) = delete;

    // Whether signal is routed here (false when it was ignored at start or
    // the pipe could not be made).
    bool Watches(int signal) const;

private:
    void ReadSignals();

    std::function<void(int)> on_signal_;
    QSocketNotifier* notifier_ = nullptr;
    struct Previous;
    Previous* previous_ = nullptr;
};
