#include <gtest/gtest.h>

#include "mainwindow/widgets/skin_color_combo_box.h"

TEST(SkinColorComboBoxTest, StartsOnBlackAndSelectsByColourRunningItsChangeHandler)
{
    TbsSkinColorComboBox box;
    EXPECT_EQ(box.currentText(), QStringLiteral("Black"));
    EXPECT_EQ(box.SelectedColor(), 0);
    int changes = 0;
    box.OnChange = [&] { ++changes; };

    box.SetSelectedColor(0x0000FF);  // red in the low byte
    EXPECT_EQ(box.currentText(), QStringLiteral("Red"));
    EXPECT_EQ(box.SelectedColor(), 0x0000FF);
    EXPECT_EQ(changes, 1);

    // A colour the list lacks stays what the box holds, on one reused item.
    const int items = box.count();
    box.SetSelectedColor(0x123456);
    EXPECT_EQ(box.currentText(), QStringLiteral("Custom"));
    EXPECT_EQ(box.SelectedColor(), 0x123456);
    box.SetSelectedColor(-16777201);  // a system colour
    EXPECT_EQ(box.SelectedColor(), -16777201);
    EXPECT_EQ(box.count(), items + 1);
    box.SetSelectedColor(0xFFFFFF);
    EXPECT_EQ(box.currentText(), QStringLiteral("White"));
    EXPECT_EQ(changes, 4);
}
