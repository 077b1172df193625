// QtExitSignals: SIGTERM, SIGHUP and SIGINT (a desktop logging out, a closed
// terminal, Ctrl+C) become a call on the Qt event loop of the thread that
// made the object, the user-interface thread, where the program can end as
// its own "Exit" does. The handler only writes the signal's number to a pipe
// (async-signal-safe); a socket notifier reads it on that thread. A signal
// the process was started with ignored (nohup) stays ignored. One object at
// a time; the handlers before it come back when it goes, unless the program
// has said it is on its way out (IgnoreForGood).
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

    // For a program whose event loop is over and which only tears down and
    // returns: the routed signals are ignored from now on, and stay ignored
    // when this object goes, so that a repeated signal cannot end the
    // process halfway through its exit.
    void IgnoreForGood();

private:
    void ReadSignals();

    std::function<void(int)> on_signal_;
    QSocketNotifier* notifier_ = nullptr;
    struct Previous;
    Previous* previous_ = nullptr;
    bool ignored_for_good_ = false;
};
