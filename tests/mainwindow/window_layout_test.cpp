// The main window at its default size, in every skin: every control fits
// unclipped on every option page and in the small dialogs, the job list shows
// at least five whole rows and takes a taller window's extra height, the
// window stays inside the screen, and a skin looks the same set at start as
// chosen while the program runs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QMap>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <cstring>
#include <functional>

#include "engine/job/job.h"
#include "form_fixture.h"
#include "layout_checks.h"
#include "mainwindow/dialogs/about_form.h"
#include "mainwindow/dialogs/rect_form.h"
#include "mainwindow/dialogs/sel_skin_form.h"
#include "mainwindow/skins/skins.h"

namespace {

const char* SkinName(int index)
{
    SkinTable table;
    BuildSkinTable(table);
    return table[index].Name;
}

QStringList FiveSources()
{
    return {Media("mpeg4_aac.mp4"), Media("mono_22050.wav"), Media("audio_first.mkv"), Media("mpeg4_aac.mp4"),
            Media("mono_22050.wav")};
}

class WindowLayoutTest : public ::testing::TestWithParam<int> {};

TEST_P(WindowLayoutTest, EveryPageAndTheAboutBoxFitAtTheDefaultSize)
{
    const char* skin = SkinName(GetParam());
    StartSkin start(skin);
    TestVideoForm form;
    form.dialog_files = FiveSources();
    form.NewBtnClick();
    ASSERT_EQ(form.JobRowCount(), 5);
    form.JobRow(0)->setSelected(true);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    const QRect screen = form.screen()->availableGeometry();
    EXPECT_LE(form.frameGeometry().width(), screen.width()) << skin;
    EXPECT_LE(form.frameGeometry().height(), screen.height()) << skin;

    const int row_height = form.VideoListView->visualItemRect(form.JobRow(0)).height();
    ASSERT_GT(row_height, 0);
    EXPECT_GE(form.VideoListView->viewport()->height(), 5 * row_height)
        << skin << ": the list shows " << form.VideoListView->viewport()->height() / row_height << " rows at "
        << form.width() << "x" << form.height();

    for (int page = 0; page < form.OutputPageControl->count(); ++page) {
        form.OutputPageControl->setCurrentIndex(page);
        QApplication::processEvents();
        const QString where =
            QStringLiteral("%1, page \"%2\"").arg(QLatin1String(skin), form.OutputPageControl->tabText(page));
        EXPECT_TRUE(OverlappingControls(&form).isEmpty()) << where.toStdString() << ":\n"
                                                          << OverlappingControls(&form).join('\n').toStdString();
        EXPECT_TRUE(CutTexts(&form).isEmpty()) << where.toStdString() << ":\n"
                                               << CutTexts(&form).join('\n').toStdString();
    }

    // The window's small dialogs, the about box first.
    SkinTable table;
    BuildSkinTable(table);
    TAboutForm about(&form);
    TKIVOSelSkinForm chooser(&form, table, {});
    TKIVORectForm rect(&form, 1, 2, 3, 4);
    for (QDialog* dialog : {static_cast<QDialog*>(&about), static_cast<QDialog*>(&chooser),
                            static_cast<QDialog*>(&rect)}) {
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
        const std::string where = std::string(skin) + ", " + dialog->objectName().toStdString();
        EXPECT_TRUE(OverlappingControls(dialog).isEmpty())
            << where << ":\n" << OverlappingControls(dialog).join('\n').toStdString();
        EXPECT_TRUE(CutTexts(dialog).isEmpty()) << where << ":\n" << CutTexts(dialog).join('\n').toStdString();
        dialog->hide();
    }

    // A taller window gives the list all the extra height.
    const int list_before = form.VideoListView->height();
    const int bottom_before = form.OutputPageControl->height();
    form.resize(form.width(), form.height() + 100);
    QApplication::processEvents();
    EXPECT_EQ(form.VideoListView->height(), list_before + 100) << skin;
    EXPECT_EQ(form.OutputPageControl->height(), bottom_before) << skin;
}

// Every visible control of the window by its path: its place, size and font,
// and the height of the list's rows.
QMap<QString, QString> WindowLook(TestVideoForm& form)
{
    QMap<QString, QString> look;
    look.insert(QStringLiteral("window"), QStringLiteral("%1x%2").arg(form.width()).arg(form.height()));
    look.insert(QStringLiteral("row height"),
                QString::number(form.VideoListView->visualItemRect(form.JobRow(0)).height()));
    for (int page = 0; page < form.OutputPageControl->count(); ++page) {
        form.OutputPageControl->setCurrentIndex(page);
        QApplication::processEvents();
        // The whole window once, then each page's own controls.
        QWidget* top = page == 0 ? static_cast<QWidget*>(&form) : form.OutputPageControl->widget(page);
        for (QWidget* w : top->findChildren<QWidget*>()) {
            if (!w->isVisible() || w->window() != &form) continue;
            QString path = ControlPath(w);
            while (look.contains(path)) path += QLatin1Char('+');
            look.insert(path, QStringLiteral("%1,%2 %3x%4 %5")
                                  .arg(w->x())
                                  .arg(w->y())
                                  .arg(w->width())
                                  .arg(w->height())
                                  .arg(w->font().toString()));
        }
    }
    form.OutputPageControl->setCurrentIndex(0);
    return look;
}

// Starts a window in the stored skin, shows it with five rows, and returns
// what it looks like after then() has run.
QMap<QString, QString> Started(const char* skin, const std::function<void(TestVideoForm&)>& then = {})
{
    StartSkin start(skin);
    TestVideoForm form;
    form.dialog_files = FiveSources();
    form.NewBtnClick();
    form.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
    if (then) then(form);
    QApplication::processEvents();
    return WindowLook(form);
}

// "Change Skin ...": click the skin in the chooser, then close it.
void ChooseSkin(TestVideoForm& form, const char* skin)
{
    QTimer::singleShot(0, [skin] {
        auto* chooser = qobject_cast<TKIVOSelSkinForm*>(QApplication::activeModalWidget());
        ASSERT_NE(chooser, nullptr);
        const QList<QListWidgetItem*> items =
            chooser->SkinListBox->findItems(QString::fromUtf8(skin), Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1);
        items[0]->setSelected(true);
        emit chooser->SkinListBox->itemClicked(items[0]);
        chooser->CloseButton->click();
    });
    form.Skin1Click();
}

TEST_P(WindowLayoutTest, ASkinLooksTheSameChosenWhileRunningAsSetAtStart)
{
    const char* skin = SkinName(GetParam());
    // From a light and from a dark skin, whichever differs from this one.
    for (const char* from : {"Sky", "Morden"}) {
        if (std::strcmp(from, skin) == 0) continue;
        const QMap<QString, QString> at_start = Started(skin);
        const QMap<QString, QString> switched =
            Started(from, [skin](TestVideoForm& form) { ChooseSkin(form, skin); });
        QStringList differences;
        for (auto it = at_start.begin(); it != at_start.end(); ++it)
            if (switched.value(it.key()) != it.value())
                differences << it.key() + QLatin1String(": ") + it.value() + QLatin1String(" at start, ") +
                                   switched.value(it.key(), QStringLiteral("missing")) + QLatin1String(" switched");
        for (auto it = switched.begin(); it != switched.end(); ++it)
            if (!at_start.contains(it.key())) differences << it.key() + QLatin1String(": only when switched");
        EXPECT_TRUE(differences.isEmpty()) << skin << " from " << from << ", " << differences.size()
                                           << " differences:\n"
                                           << differences.mid(0, 12).join('\n').toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(EverySkin, WindowLayoutTest, ::testing::Range(0, kSkinCount),
                         [](const ::testing::TestParamInfo<int>& param) {
                             std::string name;
                             for (const char* c = SkinName(param.param); *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             return name;
                         });

}  // namespace
