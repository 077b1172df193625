// The program's settings store: an INI file, by default
// $XDG_CONFIG_HOME/KIVOSOFT/KIVOiPodVideoConverter.conf, read and written
// through QSettings. UI thread only.
#pragma once

#include <QString>

#include "platform/settings_store.h"

class QtSettingsStore : public SettingsStore {
public:
    // path: the INI file; empty means the per-user default.
    explicit QtSettingsStore(QString path = QString());

    std::optional<std::string> ReadText(const char* name) override;
    bool WriteText(const char* name, const char* value) override;

    const QString& path() const { return path_; }
    static QString DefaultPath();

private:
    bool OpenKey() const;
    bool CreateKey() const;

    QString path_;
};
