// The default output folder: found at start (the user's videos folder, or
// what the settings store holds), chosen by the user with a folder dialog and
// stored at once. The folder is a text of at most 1023 characters kept in the
// main window's 1024-byte buffer. UI thread only.
#pragma once

#include <QString>

#include <cstddef>
#include <functional>
#include <optional>

#include "engine/message_presenter.h"
#include "platform/settings_store.h"

class QWidget;

// The XDG videos folder ("" when the desktop names none).
QString UserVideosFolder();

// Finds the default folder into buffer (size bytes): videos_folder, created
// when missing and dropped ("") when something other than a folder has its
// name; then the stored "outputing_path" replaces it whatever it holds.
void LoadOutputFolder(SettingsStore& settings, char* buffer, size_t size,
                      const QString& videos_folder = UserVideosFolder());

// Stores the folder as "outputing_path"; false when nothing could be stored.
bool SaveOutputFolder(SettingsStore& settings, const char* folder);

// Asks for a folder: (parent, title, starting folder) -> the chosen folder,
// nullopt when the user cancels.
using FolderPicker = std::function<std::optional<QString>(QWidget*, const QString&, const QString&)>;
std::optional<QString> PickFolderWithDialog(QWidget* parent, const QString& title, const QString& start);

// "Choose default output directory": the dialog starts at the current folder;
// a confirmed folder replaces it and is stored (also when unchanged). A folder
// too long for the buffer is refused with a message and nothing changes.
void Chooseoutputfilename1Click(QWidget* parent, SettingsStore& settings, char* buffer, size_t size,
                                MessagePresenter* presenter, const FolderPicker& picker = PickFolderWithDialog);

inline constexpr char kFolderTooLongMessage[] = "The folder name is too long.";
