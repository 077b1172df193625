/*
 * Holds the default output folder in a caller-owned char buffer. LoadOutputFolder fills it at
 * start from the videos folder, then from the stored setting. Chooseoutputfilename1Click replaces
 * it from a folder picker and writes it back to the settings store. Every folder text reaches the
 * buffer through CopyFolder. The picker is a function parameter, so something other than the
 * dialog can supply the folder.
 */
#include "mainwindow/output_folder.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstring>

#include "mainwindow/skins/skins.h"

namespace {

// Copies text into the buffer when it fits; never cuts it.
bool CopyFolder(char* buffer, size_t size, const std::string& text)
{
    // The terminating zero needs room too, so a 1024-byte buffer takes at most 1023 characters; a
    // longer text leaves the buffer as it was.
    if (text.size() >= size) return false;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}

}  // namespace

QString UserVideosFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
}

void LoadOutputFolder(SettingsStore& settings, char* buffer, size_t size, const QString& videos_folder)
{
    if (!buffer || size == 0) return;
    // The buffer starts empty, so with no usable videos folder and no stored setting the result is
    // an empty text.
    buffer[0] = '\0';

    if (!videos_folder.isEmpty()) {
        const QFileInfo info(videos_folder);
        bool usable = true;
        if (!info.exists() && !info.isSymLink())
            QDir().mkpath(videos_folder);  // as before: a failed creation still names the folder
        else if (!info.isDir())
            usable = false;
        if (usable) CopyFolder(buffer, size, videos_folder.toStdString());
    }

    // This runs after the videos folder, so a stored value wins; a stored folder too long for the
    // buffer is dropped and the videos folder stays.
    if (const std::optional<std::string> stored = ReadSetting(settings, kOutputFolderValue))
        CopyFolder(buffer, size, *stored);
}

bool SaveOutputFolder(SettingsStore& settings, const char* folder)
{
    return settings.WriteText(kOutputFolderValue, folder);
}

std::optional<QString> PickFolderWithDialog(QWidget* parent, const QString& title, const QString& start)
{
    QFileDialog dialog(parent, title, start);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    return chosen.isEmpty() ? QString() : chosen.first();
}

void Chooseoutputfilename1Click(QWidget* parent, SettingsStore& settings, char* buffer, size_t size,
                                MessagePresenter* presenter, const FolderPicker& picker)
{
    const std::optional<QString> chosen = picker(parent, QStringLiteral("Select folder"), QString::fromUtf8(buffer));
    if (!chosen) return;
    if (!CopyFolder(buffer, size, chosen->toStdString())) {
        if (presenter) presenter->ShowMessage("ERROR", kFolderTooLongMessage);
        return;
    }
    SaveOutputFolder(settings, buffer);
}
