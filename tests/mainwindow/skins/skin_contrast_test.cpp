// Every skin measured from its pixels: an unchecked check box's edge stands
// out from its row and from its option page (3:1), and the text of the status bar's gauge and of
// a converting row's gauge reads over the empty and over the filled part
// (4.5:1). Also the colour rules the drawing uses.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QHash>
#include <QHeaderView>
#include <QImage>
#include <QPalette>
#include <QStyle>
#include <QStyleOption>
#include <QStyleOptionViewItem>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include "../form_fixture.h"
#include "engine/job/job.h"
#include "mainwindow/job_row_texts.h"
#include "mainwindow/skins/readable_colors.h"
#include "mainwindow/skins/skins.h"
#include "mainwindow/widgets/skin_gauge.h"

namespace {

// The strongest contrast of a pixel of area against the most common colour
// of its own pixel line: the core of a glyph or an edge against what lies
// under it (a fill may shade from top to bottom, never across).
double StrongestContrast(const QImage& image, const QRect& area)
{
    double strongest = 1.0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        QHash<QRgb, int> counts;
        for (int x = area.left(); x <= area.right(); ++x) ++counts[image.pixel(x, y)];
        QRgb under = 0;
        int most = 0;
        for (auto it = counts.begin(); it != counts.end(); ++it)
            if (it.value() > most) {
                most = it.value();
                under = it.key();
            }
        for (int x = area.left(); x <= area.right(); ++x)
            strongest = std::max(strongest, ContrastRatio(QColor(image.pixel(x, y)), QColor(under)));
    }
    return strongest;
}

// The strongest contrast of a pixel on the rim of rect (one pixel either
// side of its edge) against colour.
double RimContrast(const QImage& image, const QRect& rect, const QColor& colour)
{
    double strongest = 1.0;
    const QRect outer = rect.adjusted(-1, -1, 1, 1) & image.rect();
    const QRect inner = rect.adjusted(2, 2, -2, -2);
    for (int y = outer.top(); y <= outer.bottom(); ++y)
        for (int x = outer.left(); x <= outer.right(); ++x)
            if (!inner.contains(x, y))
                strongest = std::max(strongest, ContrastRatio(QColor(image.pixel(x, y)), colour));
    return strongest;
}

// Where the list draws a row's check box.
QRect CheckBoxRect(QTreeWidget* list, QTreeWidgetItem* row)
{
    QStyleOptionViewItem option;
    option.initFrom(list->viewport());
    option.widget = list;
    option.rect = list->visualItemRect(row);
    option.rect.setWidth(list->columnWidth(kNameColumn));
    option.font = list->font();
    option.decorationSize = list->iconSize();
    option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDecoration |
                      QStyleOptionViewItem::HasDisplay;
    option.checkState = row->checkState(kNameColumn);
    option.icon = row->icon(kNameColumn);
    option.text = row->text(kNameColumn);
    option.index = list->indexFromItem(row, kNameColumn);
    return list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list);
}

class SkinContrastTest : public ::testing::TestWithParam<int> {};

TEST_P(SkinContrastTest, CheckBoxEdgesAndGaugeTextsStandOut)
{
    SkinTable table;
    BuildSkinTable(table);
    const char* skin = table[GetParam()].Name;
    StartSkin start(skin);
    TestVideoForm form;
    form.dialog_files = {Media("mono_22050.wav"), Media("mpeg4_aac.mp4")};  // the second is 2 s long
    form.NewBtnClick();
    ASSERT_EQ(form.JobRowCount(), 2);
    form.JobRow(0)->setCheckState(kNameColumn, Qt::Unchecked);
    ConvertJob* converting = form.JobOfRow(form.JobRow(1));
    converting->state = kJobConverting;
    form.VideoListView->header()->moveSection(kStatusColumn, 3);  // as during a run
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    // The unchecked box against its row.
    QTreeWidget* list = form.VideoListView;
    const QImage rows = list->viewport()->grab().toImage();
    const QRect row0 = list->visualItemRect(form.JobRow(0));
    const QColor row_colour = rows.pixel(list->columnViewportPosition(kNameColumn + 2) + 2, row0.center().y());
    const QRect box = CheckBoxRect(list, form.JobRow(0));
    ASSERT_TRUE(row0.contains(box)) << skin;
    EXPECT_GE(RimContrast(rows, box, row_colour), kControlContrast) << skin << ": unchecked box at " << box.x()
                                                                    << "," << box.y() << " on "
                                                                    << row_colour.name().toStdString();

    // An unchecked box of an option page against the page.
    form.OutputPageControl->setCurrentIndex(1);
    QWidget* page = form.OutputPageControl->currentWidget();
    auto* page_box = page->findChild<QCheckBox*>(QStringLiteral("DVCheckBox"));
    ASSERT_NE(page_box, nullptr);
    ASSERT_FALSE(page_box->isChecked());
    QApplication::processEvents();
    QStyleOptionButton button;
    button.initFrom(page_box);
    button.state |= QStyle::State_Off;
    const QRect page_indicator = page_box->style()
                                     ->subElementRect(QStyle::SE_CheckBoxIndicator, &button, page_box)
                                     .translated(page_box->mapTo(page, QPoint(0, 0)));
    const QImage page_image = page->grab().toImage();
    const QColor page_colour = page_image.pixel(page_indicator.left() - 3, page_indicator.center().y());
    EXPECT_GE(RimContrast(page_image, page_indicator, page_colour), kControlContrast)
        << skin << ": unchecked \"Disable Video\" on " << page_colour.name().toStdString();

    // The gauges' texts over the empty part (0 %) and over the fill (100 %).
    for (const int seconds : {0, 2}) {
        converting->seconds_done = seconds;
        list->viewport()->repaint();
        const QImage image = list->viewport()->grab().toImage();
        const QModelIndex status = list->indexFromItem(form.JobRow(1), kStatusColumn);
        const QRect cell = list->visualRect(status).adjusted(3, 3, -4, -4);
        EXPECT_GE(StrongestContrast(image, cell), kTextContrast) << skin << ": row gauge at " << seconds << " s";
    }
    TbsSkinGauge* gauge = form.MainGauge;
    gauge->SetMaxValue(100);
    gauge->SetMinValue(0);
    gauge->SetShowProgressText(false);
    gauge->SetShowPercent(true);
    for (const int value : {0, 100}) {
        gauge->SetValue(value);
        const QImage image = gauge->grab().toImage();
        EXPECT_GE(StrongestContrast(image, gauge->rect().adjusted(3, 3, -3, -3)), kTextContrast)
            << skin << ": status bar gauge at " << value << " %";
    }
    converting->state = kJobWaiting;
}

INSTANTIATE_TEST_SUITE_P(EverySkin, SkinContrastTest, ::testing::Range(0, kSkinCount));

// --- the colour rules

TEST(ReadableColorsTest, ContrastRatiosFollowTheWcagFormula)
{
    EXPECT_NEAR(ContrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(ContrastRatio(Qt::white, Qt::white), 1.0, 1e-9);
    EXPECT_NEAR(ContrastRatio(QColor(0x77, 0x77, 0x77), Qt::white), 4.48, 0.01);
}

TEST(ReadableColorsTest, OutcomeColoursKeepTheirHueAndReachThreeToOne)
{
    struct Case {
        QColor color, background;
        bool unchanged;
    };
    const Case cases[] = {
        {Qt::blue, Qt::white, true},               // 8.6:1 as it is
        {Qt::red, Qt::white, true},                // 4:1 as it is
        {Qt::blue, QColor(0x1d, 0x20, 0x26), false},  // a dark row: lighter blue
        {Qt::red, QColor(0x2f, 0x8c, 0xff), false},   // a mid-blue selection
        {Qt::blue, QColor(0x3b, 0x78, 0xc4), false},
    };
    for (const Case& c : cases) {
        const QColor shade = ShadeReaching(c.color, c.background);
        EXPECT_GE(ContrastRatio(shade, c.background), kControlContrast) << c.color.name().toStdString() << " on "
                                                                        << c.background.name().toStdString();
        EXPECT_EQ(shade == c.color, c.unchanged) << shade.name().toStdString();
        EXPECT_NEAR(shade.hslHue(), c.color.hslHue(), 2) << shade.name().toStdString();
    }
}

TEST(ReadableColorsTest, TextTakesTheSkinColourWhereItReadsElseBlackOrWhite)
{
    EXPECT_EQ(ReadableOn({Qt::white}, {QColor(0x33, 0x33, 0x33)}), QColor(0x33, 0x33, 0x33));
    EXPECT_EQ(ReadableOn({QColor(0x12, 0x11, 0x10)}, {QColor(0x1f, 0x1d, 0x1a)}), QColor(Qt::white));
    EXPECT_EQ(ReadableOn({QColor(0xff, 0xd3, 0x6b), QColor(0xff, 0x95, 0x00)}, {Qt::white}), QColor(Qt::black));
}

}  // namespace
