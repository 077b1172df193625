// The one place where a control's "Exit" (its focus loss) is decided, for
// every control of the program's windows. UI thread only.
//
// A registered control exits when keyboard focus moves from it (or from a
// child of it, such as a combo box's line edit) to a widget outside it, for
// one of the reasons Tab, Backtab, mouse, shortcut or other; opening a popup,
// the menu bar or switching windows is no exit. The exit handler runs at once
// (the store is synchronous). A handler that refuses the value calls Reject:
// the message box and the focus going back to the control are queued, and
// until the focus is back no other control exits, so two controls that both
// hold refused values never hand the focus back and forth; the mouse and key
// input that left the control does not reach another control of its window
// meanwhile (a check box clicked away to stays as it was). While a Suspend
// guard lives (a job being loaded, controls being enabled or disabled) no
// control exits. Where what a control holds is needed before the user leaves
// it (its job is about to be read, or another job is about to be shown in
// it), ExitInPlace runs its exit while the focus stays.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <unordered_map>

class MessagePresenter;
class QWidget;

class FocusExitDispatcher : public QObject {
    Q_OBJECT
public:
    // The process's dispatcher, installed on the application at first use.
    static FocusExitDispatcher& Instance();

    // Makes handler the exit of control (one per control; a second call
    // replaces it). Forgotten when the control is destroyed.
    void Register(QWidget* control, std::function<void()> handler);
    void Unregister(QWidget* control);

    // The control inside `within` that holds its window's keyboard focus
    // (also while another window is active) exits where it is: its handler
    // runs as on leaving it, checks and messages included, and the focus
    // stays. Nothing while suspended or while a rejection waits, nor for a
    // disabled control. False when no handler ran.
    bool ExitInPlace(QWidget* within);

    // Refuses what control holds: shows text in a box captioned "ERROR"
    // through presenter, then gives the focus back to control; both queued.
    void Reject(QWidget* control, MessagePresenter* presenter, const QString& text);

    // A rejection waits for its message and refocus.
    bool RejectionPending() const { return !pending_.isNull(); }
    QWidget* PendingControl() const { return pending_.data(); }

    // No control exits while at least one guard lives.
    class Suspend {
    public:
        Suspend() { ++Instance().suspended_; }
        ~Suspend() { --Instance().suspended_; }
        Suspend(const Suspend&) = delete;
        Suspend& operator=(const Suspend&) = delete;
    };
    bool Suspended() const { return suspended_ > 0; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    FocusExitDispatcher();
    // The registered control that is watched or one of its ancestors.
    QWidget* RegisteredControlOf(QObject* watched) const;
    void FinishRejection();
    bool SwallowedWhilePending(QObject* watched, QEvent* event) const;

    std::unordered_map<QWidget*, std::function<void()>> handlers_;
    QPointer<QWidget> pending_;
    int suspended_ = 0;
};
