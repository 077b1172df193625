// The skinned edits of the option pages: a one-line edit whose "Exit" is its
// focus loss (FocusExitDispatcher), optionally with a button inside it; the
// output-file edit whose button runs a save-file dialog; and the time edit
// with its "hh:mm:ss" mask. UI thread only.
#pragma once

#include <QLineEdit>
#include <functional>

class QAction;
class QKeyEvent;

class TbsSkinEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TbsSkinEdit(QWidget* parent = nullptr);

    QString Text() const { return text(); }
    void SetText(const QString& text) { setText(text); }

    // A button at the edit's right end; OnButtonClick runs when it is pressed
    // (by the mouse, by Alt+Down in the edit, or by an assistive tool).
    void SetButtonVisible(bool visible);
    QAction* Button() const { return button_; }

    std::function<void()> OnExit;
    std::function<void()> OnButtonClick;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QAction* button_ = nullptr;
};

// The edit of an output file: its button opens a save-file dialog with the
// filter "All files|*.*"; the chosen name lands in the edit (stored when the
// edit is left). Tests replace the dialog with RunDialog.
class TbsSkinSaveFileEdit : public TbsSkinEdit {
    Q_OBJECT
public:
    explicit TbsSkinSaveFileEdit(QWidget* parent = nullptr);

    // Returns the chosen file name, or an empty text when cancelled.
    std::function<QString(const QString& current)> RunDialog;
};

// A time edit: two digits each of hours, minutes and seconds under the mask
// the pages were laid out with ("!90:00:00": the first hour digit may be
// blank, every other digit is required), initial text "00:00:00".
class TbsSkinTimeEdit : public TbsSkinEdit {
    Q_OBJECT
public:
    explicit TbsSkinTimeEdit(QWidget* parent = nullptr);

    // The text as shown, blanks of unfilled digits included ("1 :30:00").
    QString Text() const { return displayText(); }
    void SetText(const QString& text) { setText(text); }

    // Reads "hh:mm:ss" (a blank first hour digit allowed, minutes and seconds
    // below 60) into seconds; false when the text is not such a time.
    static bool ParseTime(const QString& text, long long* seconds);
    // "%02d:%02d:%02d" of whole seconds.
    static QString FormatTime(long long seconds);
};
