/*
 * Tests the skin table, the skin chosen and applied at start-up, and the skin chooser dialog.
 * BuildSkinTable fills a SkinTable that ends in a row with a null Name. UnpackStoredSkin turns a
 * StoredSkin into a SkinLook holding a style sheet and a palette. LoadSkin and the chooser both
 * take a SkinContext that points at the current-skin holder, a settings store and the name of the
 * status gauge element. Each of them applies the chosen skin to the whole application, stores its
 * name and sets the gauge element.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QWidget>

#include <optional>
#include <ostream>
#include <string>

#include "../fake_settings_store.h"
#include "mainwindow/dialogs/sel_skin_form.h"
#include "mainwindow/skins/skins.h"

namespace {

// The table's order is not the order of the numbered StoredSkin objects, so each row is checked
// against both its display name and the exact object it points to.
TEST(SkinTableTest, NamesTheThirteenSkinsInOrder)
{
    SkinTable table;
    BuildSkinTable(table);
    const char* const kNames[kSkinCount] = {"Morden", "Green Morph", "WinAqua", "Blue Morph", "X Factor",
                                            "Progressive Blue", "Sky", "Ampix", "Ampix #2", "Chrome",
                                            "Sport", "Cloud", "Exclusive"};
    const StoredSkin* const kSkins[kSkinCount] = {
        &bsCompressedStoredSkin10, &bsCompressedStoredSkin7, &bsCompressedStoredSkin11, &bsCompressedStoredSkin1,
        &bsCompressedStoredSkin13, &bsCompressedStoredSkin2, &bsCompressedStoredSkin3,  &bsCompressedStoredSkin4,
        &bsCompressedStoredSkin5,  &bsCompressedStoredSkin9, &bsCompressedStoredSkin12, &bsCompressedStoredSkin6,
        &bsCompressedStoredSkin8};
    for (int i = 0; i < kSkinCount; ++i) {
        EXPECT_STREQ(table[i].Name, kNames[i]);
        EXPECT_EQ(table[i].Skin, kSkins[i]) << kNames[i];
    }
    // The table holds kSkinCount + 1 rows, and the last row has a null Name as its end marker; the
    // loop in the next test stops on it.
    EXPECT_EQ(table[kSkinCount].Name, nullptr);
}

TEST(SkinTableTest, EverySkinUnpacksToItsOwnCompleteLook)
{
    SkinTable table;
    BuildSkinTable(table);
    QSet<QString> sheets;
    QSet<QRgb> windows;
    // Walks the rows up to the null-Name end marker rather than counting to kSkinCount, so a
    // missing end marker would show up here as a read past the skins.
    for (const SkinTableEntry* row = table; row->Name; ++row) {
        SkinLook look;
        ASSERT_TRUE(UnpackStoredSkin(row->Skin, &look)) << row->Name;
        // An '@' left in the sheet marks a value that unpacking did not fill in.
        EXPECT_FALSE(look.style_sheet.contains(QLatin1Char('@'))) << row->Name << ": a value left unfilled";
        EXPECT_TRUE(look.style_sheet.contains(QLatin1String("[skinElement=\"statusgauge\"]"))) << row->Name;
        sheets.insert(look.style_sheet);
        windows.insert(look.palette.color(QPalette::Window).rgb());
    }
    // Each of the thirteen skins has to give its own sheet and its own window colour; two skins
    // with the same look would shrink the set below kSkinCount.
    EXPECT_EQ(sheets.size(), kSkinCount);
    EXPECT_EQ(windows.size(), kSkinCount);
    SkinLook none;
    // A StoredSkin whose name matches no stored data makes unpacking fail with false rather than
    // give an empty look.
    const StoredSkin missing{"no-such-skin"};
    EXPECT_FALSE(UnpackStoredSkin(&missing, &none));
}

// --- start-up choice

constexpr uint32_t kManyTicks = 4000000000u;  // near the 32-bit wrap: 4e9 % 3 == 1

// One start-up case: the skin name already in the settings (nullopt leaves the value out
// entirely), the tick count handed to LoadSkin, and the name, skin object and gauge element that
// must come out.
struct StartCase {
    const char* label;
    std::optional<std::string> stored;
    uint32_t ticks;
    const char* chosen;
    const StoredSkin* skin;
    const char* gauge;
};

// Lets gtest print a case by its label when a check fails.
std::ostream& operator<<(std::ostream& os, const StartCase& c)
{
    return os << c.label;
}

// Names are matched regardless of case but otherwise exactly, so "Sky " with its trailing space,
// "Aqua", an empty string and a 1024-character value all count as unknown. A known stored name
// wins over the tick. For a missing or unknown name, ticks 0 and 2 give Morden, while 1 and
// 4000000000 (remainder 1 when divided by 3) give Green Morph. Morden and Progressive Blue set the
// gauge element to "statusgauge"; the other skins set it to "gauge".
const StartCase kStartCases[] = {
    {"stored in lower case", "progressive blue", 1, "Progressive Blue", &bsCompressedStoredSkin2, "statusgauge"},
    {"stored in upper case", "SKY", 0, "Sky", &bsCompressedStoredSkin3, "gauge"},
    {"stored as spelled", "Ampix #2", 0, "Ampix #2", &bsCompressedStoredSkin5, "gauge"},
    {"stored Morden, tick says Green Morph", "mOrDeN", 1, "Morden", &bsCompressedStoredSkin10, "statusgauge"},
    {"missing, tick 0", std::nullopt, 0, "Morden", &bsCompressedStoredSkin10, "statusgauge"},
    {"missing, tick 1", std::nullopt, 1, "Green Morph", &bsCompressedStoredSkin7, "gauge"},
    {"missing, tick 2", std::nullopt, 2, "Morden", &bsCompressedStoredSkin10, "statusgauge"},
    {"missing, tick count near its wrap", std::nullopt, kManyTicks, "Green Morph", &bsCompressedStoredSkin7, "gauge"},
    {"unknown, tick 0", "Aqua", 0, "Morden", &bsCompressedStoredSkin10, "statusgauge"},
    {"unknown, tick 1", "Sky ", 1, "Green Morph", &bsCompressedStoredSkin7, "gauge"},
    {"unknown, tick 2", "", 2, "Morden", &bsCompressedStoredSkin10, "statusgauge"},
    {"over-long value", std::string(1024, 'x'), 1, "Green Morph", &bsCompressedStoredSkin7, "gauge"},
};

class StartupSkinTest : public testing::TestWithParam<StartCase> {};

TEST_P(StartupSkinTest, ChoosesLoadsAndStoresTheSkin)
{
    const StartCase& c = GetParam();
    FakeSettingsStore settings;
    if (c.stored) settings.values[kSkinNameValue] = *c.stored;
    SkinData skin_data;
    QString gauge = QStringLiteral("gauge");
    // The context only holds pointers, so the holder, the store and the gauge string have to
    // outlive every use of it.
    const SkinContext context{&skin_data, &settings, &gauge};

    // The tick source is passed in as a callable, which lets each case fix the value that drives
    // the fallback choice.
    EXPECT_STREQ(LoadSkin(context, [&] { return c.ticks; }), c.chosen);
    EXPECT_EQ(skin_data.current(), c.skin);
    EXPECT_EQ(settings.values[kSkinNameValue], c.chosen);  // written back as the table spells it
    EXPECT_EQ(gauge, QLatin1String(c.gauge));
    SkinLook look;
    ASSERT_TRUE(UnpackStoredSkin(c.skin, &look));
    // The skin's style sheet is set on the whole application, not on a single window.
    EXPECT_EQ(qApp->styleSheet(), look.style_sheet);
}

INSTANTIATE_TEST_SUITE_P(Cases, StartupSkinTest, testing::ValuesIn(kStartCases));

// When the settings key can neither be opened nor created, the skin is still applied, nothing is
// written, and the gauge element keeps its old value.
TEST(StartupSkinTest, KeyThatCanNeitherOpenNorBeCreatedStillShowsTheSkin)
{
    FakeSettingsStore settings;
    settings.key_exists = false;
    settings.can_create = false;
    SkinData skin_data;
    QString gauge = QStringLiteral("gauge");
    EXPECT_STREQ(LoadSkin({&skin_data, &settings, &gauge}, [] { return 0u; }), "Morden");
    EXPECT_EQ(skin_data.current(), &bsCompressedStoredSkin10);
    EXPECT_EQ(settings.writes, 0);
    EXPECT_EQ(gauge, QLatin1String("gauge"));  // not stored, so the gauge element stays as it was
}

// A missing key that can be created is created by writing the chosen name.
TEST(StartupSkinTest, MissingKeyIsCreatedByTheWrite)
{
    FakeSettingsStore settings;
    settings.key_exists = false;
    SkinData skin_data;
    QString gauge = QStringLiteral("gauge");
    LoadSkin({&skin_data, &settings, &gauge}, [] { return 1u; });
    EXPECT_TRUE(settings.key_exists);
    EXPECT_EQ(settings.values[kSkinNameValue], "Green Morph");
}

// --- the chooser

void ClickItem(QListWidget* list, const QString& name)
{
    // Exactly one item with the exact name must exist. Because ASSERT is inside a helper, a
    // failure here returns only from the helper, and the test then goes on.
    const QList<QListWidgetItem*> found = list->findItems(name, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << name.toStdString();
    // Scrolling first brings the item into view, so that its visual rectangle lies inside the
    // viewport that receives the click.
    list->scrollToItem(found.first());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(found.first()).center());
}

TEST(SkinChooserTest, ListsTheSkinsUnmarkedAndEveryClickAppliesAndStores)
{
    FakeSettingsStore settings;
    SkinData skin_data;
    QString gauge = QStringLiteral("statusgauge");
    const SkinContext context{&skin_data, &settings, &gauge};
    // A second shown window proves that the palette reaches every open window, not only the
    // chooser.
    QWidget other_window;  // every open window takes the new look at once
    other_window.show();

    SkinTable table;
    BuildSkinTable(table);
    TKIVOSelSkinForm form(nullptr, table, context);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Select Skin ..."));
    EXPECT_EQ(form.size(), QSize(187, 359));
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    ASSERT_EQ(form.SkinListBox->count(), kSkinCount);
    for (int i = 0; i < kSkinCount; ++i) EXPECT_EQ(form.SkinListBox->item(i)->text(), QString::fromUtf8(table[i].Name));
    // The list opens with no item selected, and opening it writes nothing to the settings.
    EXPECT_TRUE(form.SkinListBox->selectedItems().isEmpty());
    EXPECT_EQ(settings.writes, 0);

    ClickItem(form.SkinListBox, QStringLiteral("Sky"));
    EXPECT_EQ(skin_data.current(), &bsCompressedStoredSkin3);
    EXPECT_EQ(settings.values[kSkinNameValue], "Sky");
    EXPECT_EQ(gauge, QLatin1String("gauge"));
    SkinLook sky;
    ASSERT_TRUE(UnpackStoredSkin(&bsCompressedStoredSkin3, &sky));
    EXPECT_EQ(other_window.palette().color(QPalette::Window), sky.palette.color(QPalette::Window));
    EXPECT_EQ(qApp->styleSheet(), sky.style_sheet);  // the chooser's own look included

    ClickItem(form.SkinListBox, QStringLiteral("Progressive Blue"));
    EXPECT_EQ(skin_data.current(), &bsCompressedStoredSkin2);
    EXPECT_EQ(settings.values[kSkinNameValue], "Progressive Blue");
    EXPECT_EQ(gauge, QLatin1String("statusgauge"));

    // Clicking the same skin again stores it again: no confirmation, no check.
    ClickItem(form.SkinListBox, QStringLiteral("Progressive Blue"));
    // Three writes: Sky, then Progressive Blue twice.
    EXPECT_EQ(settings.writes, 3);

    // The Close button hides the chooser.
    QTest::mouseClick(form.CloseButton, Qt::LeftButton);
    EXPECT_FALSE(form.isVisible());
}

}  // namespace
