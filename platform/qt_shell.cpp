/*
 * Opens folders, web addresses and files with the desktop's default handler, checking each first
 * so nothing of the wrong kind is handed over.
 */
#include "platform/qt_shell.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

void QtShell::OpenFolder(const std::string& folder)
{
    // Handing a file to the desktop would run or open it: a folder only.
    const QString path = QFile::decodeName(QByteArray::fromStdString(folder));
    // Paths that do not exist, or that are not folders, are ignored without a message.
    if (path.isEmpty() || !QFileInfo(path).isDir()) return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void QtShell::OpenAddress(const std::string& address)
{
    const QUrl url(QString::fromStdString(address), QUrl::TolerantMode);
    // Local file URLs are refused, so an address can never open a file.
    if (url.isValid() && !url.isLocalFile()) QDesktopServices::openUrl(url);
}

void QtShell::OpenDocument(const std::string& path)
{
    const QString name = QFile::decodeName(QByteArray::fromStdString(path));
    if (!QFileInfo(name).isFile()) return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(name));
}
