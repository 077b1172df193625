// Choosing the skin: the table of the 13 named skins, the start-up choice and
// storing the chosen name in the settings store. UI thread only.
#pragma once

#include <QString>

#include "mainwindow/skins/skin_data.h"
#include "platform/monotonic_clock.h"
#include "platform/settings_store.h"

struct SkinTableEntry {
    const char* Name;
    const StoredSkin* Skin;
};
inline constexpr int kSkinCount = 13;
// Rows of a skin table: the 13 skins and the closing row with a null name.
using SkinTable = SkinTableEntry[kSkinCount + 1];

// Fills table with the skins in their fixed order, ended by a null name.
void BuildSkinTable(SkinTable& table);

// Settings texts are read into a 1024-byte buffer: a longer value counts as
// missing.
inline constexpr size_t kSettingBufferSize = 1024;
std::optional<std::string> ReadSetting(SettingsStore& settings, const char* name);

// What choosing a skin touches: the main window's skin data store, the
// settings store and the main window's GaugeSkinName.
struct SkinContext {
    SkinData* skin_data;
    SettingsStore* settings;
    QString* gauge_skin_name;
};

// Stores the name; when it could be stored, *gauge_skin_name becomes
// "statusgauge" for "Morden" and "Progressive Blue" (any case), else "gauge".
void SaveSkinName(const SkinContext& context, const char* name);

// The start-up skin: the stored name when it names a skin of the table (any
// case), else by the tick count modulo 3 ("Morden", "Green Morph", "Morden").
// Loads it, stores its name as the table spells it and returns that name.
const char* LoadSkin(const SkinContext& context, const TickSource& ticks = GetTickCount);
