/*
 * Fills the list with the named standard colours, each item holding its window colour as data and
 * a swatch icon, and maps colours to items. A colour the list lacks goes to a single "Custom"
 * item, added once and rewritten afterwards.
 */
#include "mainwindow/widgets/skin_color_combo_box.h"

#include <QPixmap>
#include <QSignalBlocker>

#include "mainwindow/skins/window_colors.h"

namespace {

struct NamedColor {
    const char* name;
    int color;  // 0x00BBGGRR
};

constexpr NamedColor kStandardColors[] = {
    {"Black", 0x000000},  {"Maroon", 0x000080}, {"Green", 0x008000}, {"Olive", 0x008080},
    {"Navy", 0x800000},   {"Purple", 0x800080}, {"Teal", 0x808000},  {"Gray", 0x808080},
    {"Silver", 0xC0C0C0}, {"Red", 0x0000FF},    {"Lime", 0x00FF00},  {"Yellow", 0x00FFFF},
    {"Blue", 0xFF0000},   {"Fuchsia", 0xFF00FF}, {"Aqua", 0xFFFF00}, {"White", 0xFFFFFF},
};

const QString kCustom = QStringLiteral("Custom");

QIcon Swatch(int color, const QPalette& palette)
{
    // A 16 by 12 swatch filled with the colour as WindowColorToRGB resolves it against the given
    // palette.
    QPixmap pixmap(16, 12);
    pixmap.fill(QColorFromRGB(WindowColorToRGB(color, palette)));
    return QIcon(pixmap);
}

}  // namespace

TbsSkinColorComboBox::TbsSkinColorComboBox(QWidget* parent) : QComboBox(parent)
{
    setEditable(false);
    for (const NamedColor& c : kStandardColors)
        addItem(Swatch(c.color, palette()), QLatin1String(c.name), c.color);
    setCurrentIndex(0);
    // Only a user pick runs OnChange here; SetSelectedColor blocks signals and runs OnChange
    // itself, so a pick from code reports once.
    connect(this, qOverload<int>(&QComboBox::activated), this, [this] {
        if (OnChange) OnChange();
    });
}

int TbsSkinColorComboBox::SelectedColor() const
{
    const int index = currentIndex();
    return index < 0 ? 0 : itemData(index).toInt();
}

int TbsSkinColorComboBox::ItemOf(int color) const
{
    for (int i = 0; i < count(); ++i)
        if (itemText(i) != kCustom && itemData(i).toInt() == color) return i;
    return -1;
}

void TbsSkinColorComboBox::SetSelectedColor(int color)
{
    int index = ItemOf(color);
    {
        QSignalBlocker block(this);
        if (index < 0) {
            index = findText(kCustom);
            if (index < 0) {
                addItem(kCustom);
                index = count() - 1;
            }
            setItemData(index, color);
            setItemIcon(index, Swatch(color, palette()));
        }
        setCurrentIndex(index);
    }
    if (OnChange) OnChange();
}
