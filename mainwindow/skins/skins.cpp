/*
 * Builds the table of named skins and picks the start-up skin. LoadSkin takes a default from the
 * tick count, lets a stored name that matches a row replace it, applies that row's stored skin and
 * then stores its name. Storing the name also sets the gauge property value.
 */
#include "mainwindow/skins/skins.h"

#include <strings.h>

namespace {

struct SkinName {
    const char* name;
    const StoredSkin* skin;
};

// LoadSkin relies on these positions: row 0 and row 1 are its tick-based defaults.
const SkinName kSkinNames[kSkinCount] = {
    {"Morden", &bsCompressedStoredSkin10},
    {"Green Morph", &bsCompressedStoredSkin7},
    {"WinAqua", &bsCompressedStoredSkin11},
    {"Blue Morph", &bsCompressedStoredSkin1},
    {"X Factor", &bsCompressedStoredSkin13},
    {"Progressive Blue", &bsCompressedStoredSkin2},
    {"Sky", &bsCompressedStoredSkin3},
    {"Ampix", &bsCompressedStoredSkin4},
    {"Ampix #2", &bsCompressedStoredSkin5},
    {"Chrome", &bsCompressedStoredSkin9},
    {"Sport", &bsCompressedStoredSkin12},
    {"Cloud", &bsCompressedStoredSkin6},
    {"Exclusive", &bsCompressedStoredSkin8},
};

}  // namespace

void BuildSkinTable(SkinTable& table)
{
    for (int i = 0; i < kSkinCount; ++i) table[i] = {kSkinNames[i].name, kSkinNames[i].skin};
    // The null-name closing row is what stops the lookup loop in LoadSkin.
    table[kSkinCount] = {nullptr, nullptr};
}

std::optional<std::string> ReadSetting(SettingsStore& settings, const char* name)
{
    std::optional<std::string> value = settings.ReadText(name);
    // The size leaves out the terminator, so 1023 characters are kept and 1024 already count as
    // missing.
    if (value && value->size() >= kSettingBufferSize) return std::nullopt;
    return value;
}

void SaveSkinName(const SkinContext& context, const char* name)
{
    // Nothing else changes when there is no store or the write fails, so the gauge name changes
    // only once a name has been stored.
    if (!context.settings || !context.settings->WriteText(kSkinNameValue, name)) return;
    if (context.gauge_skin_name) {
        const bool status = strcasecmp(name, "Morden") == 0 || strcasecmp(name, "Progressive Blue") == 0;
        *context.gauge_skin_name = QLatin1String(status ? "statusgauge" : "gauge");
    }
}

const char* LoadSkin(const SkinContext& context, const TickSource& ticks)
{
    SkinTable table;
    BuildSkinTable(table);

    // "Morden" two starts in three, "Green Morph" the third.
    const uint32_t pick = ticks() % 3;
    // Example: a tick count of 10 gives 1, which picks "Green Morph"; 9 or 11 give "Morden".
    const SkinTableEntry* chosen = pick == 1 ? &table[1] : &table[0];

    if (context.settings) {
        if (const std::optional<std::string> stored = ReadSetting(*context.settings, kSkinNameValue)) {
            for (const SkinTableEntry* row = table; row->Name; ++row) {
                if (strcasecmp(row->Name, stored->c_str()) == 0) {
                    chosen = row;
                    break;
                }
            }
        }
    }

    if (context.skin_data) context.skin_data->LoadCompressedStoredSkin(chosen->Skin);
    SaveSkinName(context, chosen->Name);
    return chosen->Name;
}
