// A control's "Exit": its handler runs when keyboard focus moves from the
// control (or a child of it, such as a combo box's line edit) to another
// control of the same window. Opening a popup or switching windows is not an
// exit. The decision is FocusExitDispatcher's (focus_exit_dispatcher.h); this
// object only registers the control there for as long as it lives. UI thread.
#pragma once

#include <QObject>
#include <functional>

class QWidget;

class ExitWatcher : public QObject {
    Q_OBJECT
public:
    // Registers control's exit; handler runs once per exit.
    ExitWatcher(QWidget* control, std::function<void()> handler);
    ~ExitWatcher() override;

private:
    QWidget* control_;
};
