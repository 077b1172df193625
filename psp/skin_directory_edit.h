// A read-only folder field with a button that opens a folder dialog. Every
// change of the text, from the dialog or from code, runs OnChange. UI thread.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>

class QLineEdit;
class QToolButton;

class TbsSkinDirectoryEdit : public QWidget {
    Q_OBJECT
public:
    explicit TbsSkinDirectoryEdit(QWidget* parent = nullptr);

    QString Text() const;
    void SetText(const QString& text);

    std::function<void()> OnChange;
    // The folder dialog: given the current folder, the chosen one or a null
    // text when cancelled. Tests replace it.
    std::function<QString(const QString& start)> ChooseFolder;

    QLineEdit* Edit() const { return edit_; }
    QToolButton* Button() const { return button_; }

private:
    QLineEdit* edit_;
    QToolButton* button_;
};
