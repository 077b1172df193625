// A settings store in memory whose key can be made impossible to open or to
// create, as a locked-down user profile would be.
#pragma once

#include <map>
#include <string>

#include "platform/settings_store.h"

class FakeSettingsStore : public SettingsStore {
public:
    std::optional<std::string> ReadText(const char* name) override
    {
        if (!key_exists) return std::nullopt;
        const auto it = values.find(name);
        if (it == values.end()) return std::nullopt;
        return it->second;
    }

    bool WriteText(const char* name, const char* value) override
    {
        if (!key_exists) {
            if (!can_create) return false;
            key_exists = true;
        }
        values[name] = value;
        ++writes;
        return true;
    }

    bool key_exists = true;
    bool can_create = true;
    int writes = 0;
    std::map<std::string, std::string> values;
};
