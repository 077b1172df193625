/*
 * Shows one modal box with an OK button and waits until it is closed.
 */
#include "platform/qt_message_presenter.h"

#include <QMessageBox>
#include <cstring>

void QtMessagePresenter::ShowMessage(const char* caption, const char* text)
{
    QMessageBox::Icon icon = QMessageBox::Information;
    // Only the exact captions "ERROR" and "Warning" change the icon. Any other caption, or none,
    // shows Information.
    if (caption && std::strcmp(caption, "ERROR") == 0)
        icon = QMessageBox::Critical;
    else if (caption && std::strcmp(caption, "Warning") == 0)
        icon = QMessageBox::Warning;
    QMessageBox box(icon, QString::fromUtf8(caption ? caption : ""), QString::fromUtf8(text ? text : ""),
                    QMessageBox::Ok, owner_);
    box.exec();
}
