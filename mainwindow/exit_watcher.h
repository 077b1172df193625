// A control's "Exit": it runs when keyboard focus moves from the control (or
// a child of it, such as a combo box's line edit) to another control of the
// same window. Opening a popup or switching windows is not an exit. UI thread.
#pragma once

#include <QObject>
#include <functional>

class QWidget;

class ExitWatcher : public QObject {
    Q_OBJECT
public:
    // Watches control and its current children; handler runs once per exit.
    ExitWatcher(QWidget* control, std::function<void()> handler);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* control_;
    std::function<void()> handler_;
};
