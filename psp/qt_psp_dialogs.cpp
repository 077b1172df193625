/*
 * Asks the OK/Cancel question in a modal box over owner_, with Cancel as the default so a bare
 * Enter declines.
 */
#include "psp/qt_psp_dialogs.h"

#include <QMessageBox>

bool QtPspDialogs::AskOkCancel(const char* caption, const char* text)
{
    QMessageBox box(QMessageBox::Question, QString::fromUtf8(caption), QString::fromUtf8(text),
                    QMessageBox::Ok | QMessageBox::Cancel, owner_);
    box.setDefaultButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Ok;
}
