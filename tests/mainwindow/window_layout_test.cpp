// The main window at its default size, in every skin: every control fits
// unclipped on every option page and in the about box, the job list shows at
// least five whole rows, and the window stays inside the screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include "engine/job.h"
#include "form_fixture.h"
#include "layout_checks.h"
#include "mainwindow/about_form.h"
#include "mainwindow/skins.h"
#include "platform/settings_store.h"

namespace {

const char* SkinName(int index)
{
    SkinTable table;
    BuildSkinTable(table);
    return table[index].Name;
}

// The skin the next window starts with; no skin name is left behind.
class StartSkin {
public:
    explicit StartSkin(const char* name)
    {
        TestVideoForm form;
        form.Settings()->WriteText(kSkinNameValue, name);
    }
    ~StartSkin()
    {
        TestVideoForm form;
        form.Settings()->WriteText(kSkinNameValue, "");
    }
};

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

    TAboutForm about(&form);
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    EXPECT_TRUE(OverlappingControls(&about).isEmpty()) << skin << ", about box:\n"
                                                       << OverlappingControls(&about).join('\n').toStdString();
    EXPECT_TRUE(CutTexts(&about).isEmpty()) << skin << ", about box:\n" << CutTexts(&about).join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(EverySkin, WindowLayoutTest, ::testing::Range(0, kSkinCount),
                         [](const ::testing::TestParamInfo<int>& param) {
                             std::string name;
                             for (const char* c = SkinName(param.param); *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             return name;
                         });

}  // namespace
