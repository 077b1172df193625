#include "mainwindow/exit_watcher.h"

#include <QApplication>
#include <QFocusEvent>
#include <QWidget>

ExitWatcher::ExitWatcher(QWidget* control, std::function<void()> handler)
    : QObject(control), control_(control), handler_(std::move(handler))
{
    control_->installEventFilter(this);
    for (QWidget* child : control_->findChildren<QWidget*>()) child->installEventFilter(this);
}

bool ExitWatcher::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusOut) {
        const auto* focus = static_cast<QFocusEvent*>(event);
        const Qt::FocusReason reason = focus->reason();
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason) {
            // Focus moving between the control and its own children (a combo
            // box and its line edit) is not leaving the control.
            QWidget* next = QApplication::focusWidget();
            const bool inside = next && (next == control_ || control_->isAncestorOf(next));
            if (!inside && handler_) handler_();
        }
    }
    return QObject::eventFilter(watched, event);
}
