/*
 * Registers the control's exit handler with the shared dispatcher on construction and removes it
 * on destruction; the watcher is the control's child.
 */
#include "mainwindow/widgets/exit_watcher.h"

#include <QWidget>

#include "mainwindow/widgets/focus_exit_dispatcher.h"

ExitWatcher::ExitWatcher(QWidget* control, std::function<void()> handler) : QObject(control), control_(control)
{
    FocusExitDispatcher::Instance().Register(control_, std::move(handler));
}

ExitWatcher::~ExitWatcher() { FocusExitDispatcher::Instance().Unregister(control_); }
