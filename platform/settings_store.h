// The per-user settings store: one key holding named text values (the skin
// name, the default output folder). The program's own store is an INI file
// (platform/qt_settings_store.h); tests use a map. UI thread only.
#pragma once

#include <optional>
#include <string>

class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    // The value's text; nullopt when the key cannot be opened or holds no
    // value of that name.
    virtual std::optional<std::string> ReadText(const char* name) = 0;
    // Opens the key, or creates it when it cannot be opened, and writes the
    // value. False when the key can be neither opened nor created or the
    // write fails: nothing is stored then.
    virtual bool WriteText(const char* name, const char* value) = 0;
};

// Value names of the program's settings.
inline constexpr char kSkinNameValue[] = "SkinName";
inline constexpr char kOutputFolderValue[] = "outputing_path";
