/*
 * Keeps named string settings in an INI file through QSettings and checks the file before each
 * read and write. Reading never creates the file; writing first creates the folder and an empty
 * file.
 */
#include "platform/qt_settings_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

// An empty path is replaced by DefaultPath once, when the store is made.
QtSettingsStore::QtSettingsStore(QString path) : path_(path.isEmpty() ? DefaultPath() : std::move(path)) {}

QString QtSettingsStore::DefaultPath()
{
    // GenericConfigLocation is $XDG_CONFIG_HOME, else ~/.config.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/KIVOSOFT/KIVOiPodVideoConverter.conf");
}

bool QtSettingsStore::OpenKey() const
{
    const QFileInfo info(path_);
    return info.isFile() && info.isReadable();
}

bool QtSettingsStore::CreateKey() const
{
    if (!QDir().mkpath(QFileInfo(path_).absolutePath())) return false;
    QFile file(path_);
    // Append mode creates a missing file without truncating an existing one.
    return file.open(QIODevice::WriteOnly | QIODevice::Append);
}

std::optional<std::string> QtSettingsStore::ReadText(const char* name)
{
    if (!OpenKey()) return std::nullopt;
    QSettings settings(path_, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError) return std::nullopt;
    const QVariant value = settings.value(QString::fromUtf8(name));
    // A key that is absent yields nullopt rather than an empty string.
    if (!value.isValid()) return std::nullopt;
    return value.toString().toStdString();
}

bool QtSettingsStore::WriteText(const char* name, const char* value)
{
    if (!OpenKey() && !CreateKey()) return false;
    if (!QFileInfo(path_).isWritable()) return false;
    QSettings settings(path_, QSettings::IniFormat);
    settings.setValue(QString::fromUtf8(name), QString::fromUtf8(value));
    settings.sync();
    // Because sync writes the file now, the status shows whether this write reached disk.
    return settings.status() == QSettings::NoError;
}
