#include "mainwindow/widgets/focus_exit_dispatcher.h"

#include <QApplication>
#include <QFocusEvent>
#include <QMetaObject>
#include <QWidget>

#include "engine/message_presenter.h"

namespace {

constexpr char kErrorCaption[] = "ERROR";

bool IsExitReason(Qt::FocusReason reason)
{
    switch (reason) {
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::MouseFocusReason:
    case Qt::ShortcutFocusReason:
    case Qt::OtherFocusReason:
        return true;
    default:  // popup, window activation, menu bar
        return false;
    }
}

}  // namespace

FocusExitDispatcher& FocusExitDispatcher::Instance()
{
    static FocusExitDispatcher* dispatcher = new FocusExitDispatcher;
    return *dispatcher;
}

FocusExitDispatcher::FocusExitDispatcher()
{
    if (qApp) qApp->installEventFilter(this);
}

void FocusExitDispatcher::Register(QWidget* control, std::function<void()> handler)
{
    if (!control) return;
    const bool known = handlers_.count(control) > 0;
    handlers_[control] = std::move(handler);
    if (!known) connect(control, &QObject::destroyed, this, [this, control] { Unregister(control); });
}

void FocusExitDispatcher::Unregister(QWidget* control) { handlers_.erase(control); }

QWidget* FocusExitDispatcher::RegisteredControlOf(QObject* watched) const
{
    for (QObject* o = watched; o; o = o->parent()) {
        if (!o->isWidgetType()) return nullptr;
        auto* w = static_cast<QWidget*>(o);
        if (handlers_.count(w)) return w;
        if (w->isWindow()) return nullptr;
    }
    return nullptr;
}

bool FocusExitDispatcher::SwallowedWhilePending(QObject* watched, QEvent* event) const
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
        break;
    default:
        return false;
    }
    if (!watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    QWidget* control = pending_.data();
    // The message box is a window of its own and takes its input.
    return widget->window() == control->window() && widget != control && !control->isAncestorOf(widget);
}

bool FocusExitDispatcher::eventFilter(QObject* watched, QEvent* event)
{
    // Until the refused control has the focus back, the click or key that
    // left it does not reach another control of its window (a check box
    // clicked away to would otherwise store).
    if (RejectionPending() && SwallowedWhilePending(watched, event)) return true;
    if (event->type() != QEvent::FocusOut || handlers_.empty()) return false;
    QWidget* control = RegisteredControlOf(watched);
    if (!control) return false;
    if (!IsExitReason(static_cast<QFocusEvent*>(event)->reason())) return false;
    // Focus moving between the control and its own children is no exit.
    QWidget* next = QApplication::focusWidget();
    if (next && (next == control || control->isAncestorOf(next))) return false;
    if (suspended_ > 0 || RejectionPending()) return false;
    // Run a copy: the handler may re-register or destroy the control.
    const auto found = handlers_.find(control);
    if (found == handlers_.end() || !found->second) return false;
    std::function<void()> handler = found->second;
    handler();
    return false;
}

bool FocusExitDispatcher::ExitInPlace(QWidget* within)
{
    if (!within || suspended_ > 0 || RejectionPending()) return false;
    // The window's focus widget, not the application's: a field typed into
    // and then left for another program still holds its edit.
    QWidget* focus = within->window()->focusWidget();
    if (!focus || (focus != within && !within->isAncestorOf(focus))) return false;
    QWidget* control = RegisteredControlOf(focus);
    if (!control || !control->isEnabled() || (control != within && !within->isAncestorOf(control))) return false;
    const auto found = handlers_.find(control);
    if (found == handlers_.end() || !found->second) return false;
    std::function<void()> handler = found->second;
    handler();
    return true;
}

void FocusExitDispatcher::Reject(QWidget* control, MessagePresenter* presenter, const QString& text)
{
    if (!control || RejectionPending()) return;
    pending_ = control;
    const QByteArray message = text.toUtf8();
    QMetaObject::invokeMethod(
        this,
        [this, presenter, message] {
            // A control destroyed meanwhile took its window's message along.
            if (pending_ && presenter) presenter->ShowMessage(kErrorCaption, message.constData());
            FinishRejection();
        },
        Qt::QueuedConnection);
}

void FocusExitDispatcher::FinishRejection()
{
    QPointer<QWidget> control = pending_;
    // While the focus comes back, the control it leaves does not exit.
    if (control && control->isEnabled() && control->isVisible()) control->setFocus(Qt::OtherFocusReason);
    pending_.clear();
}
