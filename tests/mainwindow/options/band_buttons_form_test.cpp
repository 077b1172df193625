// The pad and crop buttons of page "Video" in the real window: whatever
// presses a button (the mouse, Alt+Down in its edit, or an assistive tool's
// press action, which moves no focus), OK stores the dialog's bands into the
// row the dialog was opened for; the row shows them when selected again and
// the run converts with them.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <array>
#include <mutex>
#include <string>
#include <vector>

#include "../form_fixture.h"
#include "../scripted_run.h"
#include "engine/job/job.h"
#include "mainwindow/dialogs/rect_form.h"
#include "mainwindow/options/option_editor.h"
#include "mainwindow/options/video_page.h"
#include "mainwindow/widgets/skin_combo_box.h"
#include "mainwindow/widgets/skin_edit.h"
#include "mainwindow/widgets/skin_spin_edit.h"

namespace {

constexpr int kWaitMs = 20000;

enum class Press { kMouse, kKeyboard, kAccessible };

struct BandCase {
    const char* name;
    bool crop;  // else pad
    Press press;
};

void PrintTo(const BandCase& c, std::ostream* os) { *os << c.name; }

using Bands = std::array<int, 4>;  // left, top, right, bottom

Bands CropOf(const ConvertJob* job) { return {job->crop_left, job->crop_top, job->crop_right, job->crop_bottom}; }
Bands PadOf(const ConvertJob* job) { return {job->pad_left, job->pad_top, job->pad_right, job->pad_bottom}; }

// The tool button the edit's button action shows as.
QToolButton* ButtonWidget(TbsSkinEdit* edit)
{
    for (QToolButton* button : edit->findChildren<QToolButton*>())
        if (button->defaultAction() == edit->Button()) return button;
    return nullptr;
}

class BandButtonsFormTest : public ::testing::TestWithParam<BandCase> {
protected:
    void SetUp() override
    {
        form_.show();
        QApplication::setActiveWindow(&form_);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form_));
        page_ = form_.Options()->Page<VideoPage>();
        ASSERT_NE(page_, nullptr);
        ConversionSteps steps = run_.Steps();
        // What each run converts with, read from the job it was given.
        steps.open_output = [this](ConvertJob* job) {
            std::lock_guard lock(seen_lock_);
            seen_.push_back(GetParam().crop ? CropOf(job) : PadOf(job));
        };
        form_.SetConversionSteps(steps);
        for (int i = 0; i < 2; ++i) {
            form_.dialog_files = {Media("mpeg4_aac.mp4")};
            form_.NewBtnClick();
            ConvertJob* job = form_.JobOfRow(form_.JobRow(i));
            const QString out = dir_.filePath(QStringLiteral("out%1.mp4").arg(i));
            ASSERT_TRUE(JobCopyText(job->output_filename, QFile::encodeName(out).constData()));
            form_.UpdateJobRow(job);
        }
        ASSERT_EQ(form_.JobRowCount(), 2);
        // Only the first row converts.
        form_.JobRow(1)->setCheckState(0, Qt::Unchecked);
    }

    void TearDown() override
    {
        if (form_.ConverterThread()) {
            form_.ConvertStopBtnClick();
            EXPECT_TRUE(QTest::qWaitFor([&] { return form_.ConverterThread() == nullptr; }, kWaitMs));
        }
    }

    void Select(int row)
    {
        form_.VideoListView->clearSelection();
        form_.JobRow(row)->setSelected(true);
        QApplication::processEvents();
        ASSERT_EQ(form_.GetCurrentJob(), form_.JobOfRow(form_.JobRow(row)));
    }

    TbsSkinEdit* Edit() const { return GetParam().crop ? page_->CropEdit : page_->PadEdit; }
    Bands Stored(const ConvertJob* job) const { return GetParam().crop ? CropOf(job) : PadOf(job); }

    // Presses the edit's button the case's way; the dialog that opens gets
    // bands and OK (or Cancel). False when no dialog came and went.
    bool PressAndAnswer(const Bands& bands, bool ok)
    {
        bool answered = false;
        QTimer watch;
        watch.setInterval(5);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<TKIVORectForm*>(QApplication::activeModalWidget());
            if (!dialog || answered) return;
            answered = true;
            dialog->LeftSpinEdit->SetValue(bands[0]);
            dialog->TopSpinEdit->SetValue(bands[1]);
            dialog->RightSpinEdit->SetValue(bands[2]);
            dialog->BottomSpinEdit->SetValue(bands[3]);
            (ok ? dialog->OkButton : dialog->CancelButton)->click();
        });
        watch.start();

        TbsSkinEdit* edit = Edit();
        QToolButton* button = ButtonWidget(edit);
        EXPECT_NE(button, nullptr);
        if (!button) return false;
        switch (GetParam().press) {
        case Press::kMouse:
            QTest::mouseClick(button, Qt::LeftButton);
            break;
        case Press::kKeyboard:
            edit->setFocus(Qt::TabFocusReason);
            QTest::keyClick(edit, Qt::Key_Down, Qt::AltModifier);
            break;
        case Press::kAccessible: {
            // The focus stays where it is, away from the edit.
            page_->VideoCodecComboBox->setFocus(Qt::TabFocusReason);
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(button);
            EXPECT_TRUE(a && a->actionInterface());
            if (!a || !a->actionInterface()) return false;
            a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            break;
        }
        }
        return QTest::qWaitFor([&] { return answered && !QApplication::activeModalWidget(); }, kWaitMs);
    }

    QTemporaryDir dir_;
    TestVideoForm form_;
    ScriptedRun run_;
    VideoPage* page_ = nullptr;
    std::mutex seen_lock_;
    std::vector<Bands> seen_;
};

TEST_P(BandButtonsFormTest, OkStoresTheBandsIntoTheRowTheDialogWasOpenedFor)
{
    ConvertJob* first = form_.JobOfRow(form_.JobRow(0));
    ConvertJob* second = form_.JobOfRow(form_.JobRow(1));
    const Bands untouched = Stored(second);
    Select(0);

    ASSERT_TRUE(PressAndAnswer({16, 16, 0, 0}, true));
    EXPECT_EQ(Edit()->Text(), QStringLiteral("16;16;0;0"));
    EXPECT_EQ(Stored(first), (Bands{16, 16, 0, 0}));
    EXPECT_EQ(Stored(second), untouched);

    // Shown again after another row: the row kept them.
    Select(1);
    EXPECT_EQ(Edit()->Text(), QString::asprintf("%d;%d;%d;%d", untouched[0], untouched[1], untouched[2], untouched[3]));
    Select(0);
    EXPECT_EQ(Edit()->Text(), QStringLiteral("16;16;0;0"));

    // Cancel changes neither the text nor the row.
    ASSERT_TRUE(PressAndAnswer({4, 4, 4, 4}, false));
    EXPECT_EQ(Edit()->Text(), QStringLiteral("16;16;0;0"));
    EXPECT_EQ(Stored(first), (Bands{16, 16, 0, 0}));

    // The run converts with them.
    form_.ConvertBtnClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return run_.Started() == 1; }, kWaitMs));
    run_.ReleaseOne();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form_.ConverterThread() == nullptr; }, kWaitMs));
    std::lock_guard lock(seen_lock_);
    ASSERT_EQ(seen_.size(), 1u);
    EXPECT_EQ(seen_[0], (Bands{16, 16, 0, 0}));
    EXPECT_TRUE(form_.presenter.shown.empty());
}

TEST_P(BandButtonsFormTest, NegativeBandsFromTheDialogAreRefusedWithTheMessage)
{
    ConvertJob* first = form_.JobOfRow(form_.JobRow(0));
    Select(0);
    const Bands before = Stored(first);
    ASSERT_TRUE(PressAndAnswer({-8, 0, 0, 0}, true));
    QApplication::processEvents();
    EXPECT_EQ(Stored(first), before);
    ASSERT_FALSE(form_.presenter.shown.empty());
    EXPECT_EQ(form_.presenter.shown.front().text,
              GetParam().crop ? "Invalidate Crop value!" : "Invalidate Pad value!");
}

INSTANTIATE_TEST_SUITE_P(Buttons, BandButtonsFormTest,
                         ::testing::Values(BandCase{"CropMouse", true, Press::kMouse},
                                           BandCase{"CropKeyboard", true, Press::kKeyboard},
                                           BandCase{"CropAccessible", true, Press::kAccessible},
                                           BandCase{"PadMouse", false, Press::kMouse},
                                           BandCase{"PadKeyboard", false, Press::kKeyboard},
                                           BandCase{"PadAccessible", false, Press::kAccessible}),
                         [](const ::testing::TestParamInfo<BandCase>& c) { return c.param.name; });

}  // namespace
