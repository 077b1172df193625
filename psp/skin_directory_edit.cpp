/*
 * Shows a read-only line edit with a folder button beside it. The button calls ChooseFolder with
 * the current text. The edit's textChanged signal forwards every change, whether from the button
 * or from SetText, to OnChange.
 */
#include "psp/skin_directory_edit.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

TbsSkinDirectoryEdit::TbsSkinDirectoryEdit(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    edit_ = new QLineEdit(this);
    edit_->setReadOnly(true);
    edit_->setAccessibleName(QStringLiteral("Folder"));
    button_ = new QToolButton(this);
    button_->setText(QStringLiteral("..."));
    button_->setAccessibleName(QStringLiteral("Select folder"));
    button_->setToolTip(QStringLiteral("Select folder"));
    layout->addWidget(edit_, 1);
    layout->addWidget(button_);

    // The default dialog; tests can assign another ChooseFolder, and an empty one makes the button
    // do nothing.
    ChooseFolder = [this](const QString& start) {
        return QFileDialog::getExistingDirectory(this, QStringLiteral("Select folder"), start);
    };
    connect(button_, &QToolButton::clicked, this, [this] {
        if (!ChooseFolder) return;
        const QString folder = ChooseFolder(Text());
        // Only a null result, which stands for a cancelled dialog, leaves the text as it was.
        if (!folder.isNull()) SetText(folder);
    });
    connect(edit_, &QLineEdit::textChanged, this, [this] {
        if (OnChange) OnChange();
    });
}

QString TbsSkinDirectoryEdit::Text() const { return edit_->text(); }

void TbsSkinDirectoryEdit::SetText(const QString& text) { edit_->setText(text); }
