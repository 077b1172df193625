/*
 * The base edit reports focus loss through OnExit and creates its trailing button on the first
 * SetButtonVisible. The save-file edit routes that button through the replaceable RunDialog, and
 * the time edit sets its mask and converts between "hh:mm:ss" text and seconds.
 */
#include "mainwindow/widgets/skin_edit.h"

#include <QAction>
#include <QFileDialog>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QStyle>

#include "mainwindow/widgets/exit_watcher.h"

TbsSkinEdit::TbsSkinEdit(QWidget* parent) : QLineEdit(parent)
{
    new ExitWatcher(this, [this] {
        if (OnExit) OnExit();
    });
}

void TbsSkinEdit::SetButtonVisible(bool visible)
{
    // The action is created once and only hidden afterwards, so Button() stays valid and the
    // triggered connection is made once.
    if (!button_) {
        button_ = addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView), QLineEdit::TrailingPosition);
        button_->setObjectName(objectName() + QStringLiteral("Button"));
        button_->setText(QStringLiteral("..."));
        connect(button_, &QAction::triggered, this, [this] {
            if (OnButtonClick) OnButtonClick();
        });
    }
    button_->setVisible(visible);
}

void TbsSkinEdit::keyPressEvent(QKeyEvent* event)
{
    // The button takes no focus: from the keyboard, Alt+Down in the edit
    // presses it, as it opens a combo box's list.
    if (button_ && button_->isVisible() && isEnabled() && event->key() == Qt::Key_Down &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::AltModifier) {
        // Accepting and returning keeps QLineEdit from handling Alt+Down as well.
        event->accept();
        button_->trigger();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

TbsSkinSaveFileEdit::TbsSkinSaveFileEdit(QWidget* parent) : TbsSkinEdit(parent)
{
    RunDialog = [this](const QString& current) {
        return QFileDialog::getSaveFileName(window(), QString(), current, QStringLiteral("All files (*)"));
    };
    OnButtonClick = [this] {
        const QString chosen = RunDialog ? RunDialog(text()) : QString();
        // A cancelled dialog gives empty text, which leaves the edit unchanged.
        if (!chosen.isEmpty()) setText(chosen);
    };
    SetButtonVisible(true);
}

TbsSkinTimeEdit::TbsSkinTimeEdit(QWidget* parent) : TbsSkinEdit(parent)
{
    // Qt's mask letters are the other way round: 0 is an optional digit,
    // 9 a required one.
    setInputMask(QStringLiteral("09:99:99; "));
    setMaxLength(8);
    setText(QStringLiteral("00:00:00"));
}

bool TbsSkinTimeEdit::ParseTime(const QString& text, long long* seconds)
{
    // The optional leading space matches the blank left by an unfilled first hour digit, e.g. "
    // 1:30:00" gives 5400 seconds.
    static const QRegularExpression time(QStringLiteral("^ ?([0-9]{1,2}):([0-9]{2}):([0-9]{2})$"));
    const QRegularExpressionMatch m = time.match(text);
    if (!m.hasMatch()) return false;
    const int hours = m.captured(1).toInt();
    const int minutes = m.captured(2).toInt();
    const int secs = m.captured(3).toInt();
    // Hours are bounded only by their two digits; minutes or seconds above 59 reject the text.
    if (minutes > 59 || secs > 59) return false;
    *seconds = hours * 3600LL + minutes * 60LL + secs;
    return true;
}

QString TbsSkinTimeEdit::FormatTime(long long seconds)
{
    // Hours are not wrapped at a day, e.g. 90061 seconds gives "25:01:01".
    return QString::asprintf("%02lld:%02lld:%02lld", seconds / 3600, (seconds / 60) % 60, seconds % 60);
}
