// What a user types for a row whose run has not started yet reaches that run:
// a field not yet left when the row's run starts (the user leaves it later,
// or pressed Convert from it) gives the run its value, and a row changed
// while the focus stays in the field (as a screen reader selects rows) takes
// the typed value along into the row it was typed for. Through the real
// window, for a text, a size box and a spin edit.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "../form_fixture.h"
#include "../scripted_run.h"
#include "engine/job/job.h"
#include "mainwindow/choice_list_fillers.h"
#include "mainwindow/options/audio_page.h"
#include "mainwindow/options/generial_page.h"
#include "mainwindow/options/option_editor.h"
#include "mainwindow/options/video_page.h"
#include "mainwindow/widgets/skin_combo_box.h"
#include "mainwindow/widgets/skin_edit.h"
#include "mainwindow/widgets/skin_spin_edit.h"

namespace {

constexpr int kRunWaitMs = 120000;

// One field of the pages: where it is, what is typed into it, and the job's
// value it stores, as text.
struct TypedField {
    const char* name;
    std::function<QWidget*(OptionEditor*)> control;
    const char* typed;
    const char* also_typed;  // a second value, for a second row
    std::string (*value)(const ConvertJob*);
};

std::string Title(const ConvertJob* job) { return job->title ? job->title : "(none)"; }
std::string FrameSize(const ConvertJob* job)
{
    return std::to_string(job->frame_width) + "x" + std::to_string(job->frame_height);
}
std::string Volume(const ConvertJob* job) { return std::to_string(job->audio_volume); }

void PrintTo(const TypedField& field, std::ostream* os) { *os << field.name; }

const TypedField kFields[] = {
    {"Title", [](OptionEditor* e) -> QWidget* { return e->Page<GenerialPage>()->TitileEdit; }, "Typed title",
     "Another title", Title},
    {"FrameSize", [](OptionEditor* e) -> QWidget* { return e->Page<VideoPage>()->FrameSizeComboBox; }, "200x150",
     "240x136", FrameSize},
    {"Volume", [](OptionEditor* e) -> QWidget* { return e->Page<AudioPage>()->VolumeSpinEdit; }, "512", "128",
     Volume},
};

QString Shown(const QWidget* control)
{
    if (auto* edit = qobject_cast<const TbsSkinEdit*>(control)) return edit->Text();
    if (auto* combo = qobject_cast<const TbsSkinComboBox*>(control)) return combo->Text();
    if (auto* spin = qobject_cast<const TbsSkinSpinEdit*>(control)) return spin->text();
    return {};
}

class TypedFieldFixture : public ::testing::Test {
protected:
    void SetUpFor(const TypedField& field)
    {
        field_ = &field;
        form_.show();
        QApplication::setActiveWindow(&form_);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form_));
        control_ = field.control(form_.Options());
        ASSERT_NE(control_, nullptr);
        ConversionSteps steps = run_.Steps();
        // What each run was given, read from the job it converts.
        steps.open_output = [this](ConvertJob* job) {
            std::lock_guard lock(seen_lock_);
            seen_.push_back(field_->value(job));
        };
        form_.SetConversionSteps(steps);
    }

    void TearDown() override
    {
        if (form_.ConverterThread()) {
            form_.ConvertStopBtnClick();
            EXPECT_TRUE(QTest::qWaitFor([&] { return form_.ConverterThread() == nullptr; }, kRunWaitMs));
        }
    }

    // count rows of one source under a profile with sound and pictures, each
    // writing its own file; none selected.
    std::vector<ConvertJob*> AddRows(int count)
    {
        for (int i = 0; i < form_.OutputProfileComboBox->ItemCount(); ++i)
            if (std::strcmp(ItemProfile(form_.OutputProfileComboBox, i)->name, "MPEG-1 Video Format") == 0)
                form_.OutputProfileComboBox->SetItemIndex(i);
        std::vector<ConvertJob*> jobs;
        for (int i = 0; i < count; ++i) {
            form_.dialog_files = {Media("mpeg4_aac.mp4")};
            form_.NewBtnClick();
            ConvertJob* job = form_.JobOfRow(form_.JobRow(i));
            const QString out = dir_.filePath(QStringLiteral("out%1.mpg").arg(i));
            EXPECT_TRUE(JobCopyText(job->output_filename, QFile::encodeName(out).constData()));
            form_.UpdateJobRow(job);
            jobs.push_back(job);
        }
        EXPECT_EQ(form_.JobRowCount(), count);
        return jobs;
    }

    void Show(int row)
    {
        form_.VideoListView->clearSelection();
        form_.JobRow(row)->setSelected(true);
        form_.OutputPageControl->setCurrentWidget(control_->parentWidget());
    }

    // Clicks into the field and types over what it shows, without leaving it.
    void TypeOver(const char* text)
    {
        control_->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(control_->hasFocus());
        auto* line = qobject_cast<QLineEdit*>(control_);
        if (!line) line = control_->findChild<QLineEdit*>();
        ASSERT_NE(line, nullptr);
        line->selectAll();
        QTest::keyClicks(QApplication::focusWidget(), QString::fromUtf8(text));
        ASSERT_EQ(Shown(control_).toStdString(), text);
    }

    void ClickConvert()
    {
        QTest::mouseClick(form_.ConvertBtn, Qt::LeftButton);
        ASSERT_NE(form_.ConverterThread(), nullptr);
    }

    void WaitForRunEnd() { ASSERT_TRUE(QTest::qWaitFor([&] { return form_.ConverterThread() == nullptr; }, kRunWaitMs)); }

    std::vector<std::string> Seen()
    {
        std::lock_guard lock(seen_lock_);
        return seen_;
    }

    std::string Value(const ConvertJob* job) const { return field_->value(job); }

    const TypedField* field_ = nullptr;
    QTemporaryDir dir_;
    TestVideoForm form_;
    QWidget* control_ = nullptr;
    ScriptedRun run_;
    std::mutex seen_lock_;
    std::vector<std::string> seen_;
};

class TypedForQueuedRowTest : public TypedFieldFixture, public ::testing::WithParamInterface<TypedField> {
protected:
    void SetUp() override { SetUpFor(GetParam()); }
};

class RefusedFieldTest : public TypedFieldFixture {
protected:
    void SetUp() override { SetUpFor(kFields[1]); }  // the frame size, which its setter checks
};

// Typed while the first row converts, left only once the typed row's own run
// has started: that run has the value, and so has the row afterwards.
TEST_P(TypedForQueuedRowTest, LeftAfterTheRowsRunStartedTheRunHasIt)
{
    const std::vector<ConvertJob*> jobs = AddRows(2);
    const std::string before = Value(jobs[1]);
    ASSERT_NE(before, GetParam().typed);
    Show(1);
    ClickConvert();
    ASSERT_TRUE(QTest::qWaitFor([&] { return run_.Started() == 1; }, kRunWaitMs));
    TypeOver(GetParam().typed);

    run_.ReleaseOne();
    ASSERT_TRUE(QTest::qWaitFor([&] { return run_.Started() == 2; }, kRunWaitMs));
    // The user is still in the field, and now leaves it.
    EXPECT_TRUE(control_->hasFocus());
    EXPECT_EQ(Shown(control_).toStdString(), GetParam().typed);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_FALSE(control_->hasFocus());

    run_.ReleaseOne();
    WaitForRunEnd();
    ASSERT_EQ(Seen().size(), 2u);
    EXPECT_EQ(Seen()[0], Value(jobs[0]));
    EXPECT_EQ(Seen()[1], GetParam().typed);
    EXPECT_EQ(Value(jobs[1]), GetParam().typed);
    EXPECT_EQ(jobs[1]->result_code, 0);
    // The page shows what the output got.
    Show(0);
    Show(1);
    EXPECT_EQ(Shown(control_).toStdString(), GetParam().typed);
    EXPECT_TRUE(form_.presenter.shown.empty());
}

// Convert pressed while the field is still being typed into: the run starts
// with what the field holds; the field keeps the focus.
TEST_P(TypedForQueuedRowTest, ConvertPressedFromTheFieldRunsWithIt)
{
    const std::vector<ConvertJob*> jobs = AddRows(2);
    Show(0);
    TypeOver(GetParam().typed);
    ClickConvert();
    ASSERT_TRUE(QTest::qWaitFor([&] { return run_.Started() == 1; }, kRunWaitMs));
    EXPECT_TRUE(control_->hasFocus());
    EXPECT_EQ(Shown(control_).toStdString(), GetParam().typed);
    ASSERT_EQ(Seen().size(), 1u);
    EXPECT_EQ(Seen()[0], GetParam().typed);
    EXPECT_EQ(Value(jobs[0]), GetParam().typed);

    // Typed on during the run: stored into the row for its next run when left,
    // not into the one going on.
    TypeOver(GetParam().also_typed);
    run_.ReleaseOne();
    ASSERT_TRUE(QTest::qWaitFor([&] { return run_.Started() == 2; }, kRunWaitMs));
    run_.ReleaseOne();
    WaitForRunEnd();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(Value(jobs[0]), GetParam().also_typed);
    ASSERT_EQ(Seen().size(), 2u);
    EXPECT_EQ(Seen()[0], GetParam().typed);
    EXPECT_EQ(Seen()[1], Value(jobs[1]));
    EXPECT_TRUE(form_.presenter.shown.empty());
}

// The shown row changed while the focus stays in the field: by the list's
// accessibility interface (one row unselected, another selected) and by
// making another row current. The value goes into the row it was typed for;
// the field then shows the other row.
TEST_P(TypedForQueuedRowTest, RowChangedWithoutLeavingTheFieldKeepsTheValueWithItsRow)
{
    const std::vector<ConvertJob*> jobs = AddRows(2);
    const std::string before = Value(jobs[1]);
    Show(1);
    const QString shown_second = Shown(control_);
    Show(0);
    TypeOver(GetParam().typed);

    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(form_.VideoListView);
    ASSERT_NE(list, nullptr);
    QAccessibleTableInterface* table = list->tableInterface();
    ASSERT_NE(table, nullptr);
    ASSERT_TRUE(table->unselectRow(0));
    ASSERT_TRUE(table->selectRow(1));
    ASSERT_EQ(form_.GetCurrentJob(), jobs[1]);
    // (With no row selected in between, the pages were disabled and the
    // focus has moved on, storing nothing more.)
    EXPECT_EQ(Value(jobs[0]), GetParam().typed);
    EXPECT_EQ(Value(jobs[1]), before);
    EXPECT_EQ(Shown(control_), shown_second);

    // Typed for the second row, then the first made current.
    TypeOver(GetParam().also_typed);
    form_.VideoListView->setCurrentItem(form_.JobRow(0));
    ASSERT_EQ(form_.GetCurrentJob(), jobs[0]);
    EXPECT_TRUE(control_->hasFocus());
    EXPECT_EQ(Value(jobs[1]), GetParam().also_typed);
    EXPECT_EQ(Value(jobs[0]), GetParam().typed);
    EXPECT_EQ(Shown(control_).toStdString(), GetParam().typed);

    // Both rows' runs get their own values.
    ClickConvert();
    for (int i = 1; i <= 2; ++i) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return run_.Started() == i; }, kRunWaitMs));
        run_.ReleaseOne();
    }
    WaitForRunEnd();
    EXPECT_EQ(Seen(), (std::vector<std::string>{GetParam().typed, GetParam().also_typed}));
    EXPECT_TRUE(form_.presenter.shown.empty());
}

// A value its field refuses is refused as leaving the field refuses it: the
// message, the focus kept, and the run has the value the row had.
TEST_F(RefusedFieldTest, ConvertPressedFromAFieldHoldingARefusedValue)
{
    const std::vector<ConvertJob*> jobs = AddRows(1);
    const std::string before = Value(jobs[0]);
    Show(0);
    TypeOver("12x");
    ClickConvert();
    ASSERT_TRUE(QTest::qWaitFor([&] { return run_.Started() == 1; }, kRunWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form_.presenter.shown.empty(); }, kRunWaitMs));
    EXPECT_EQ(form_.presenter.shown.front().text, "Incorrect frame size(12x).\n");
    EXPECT_EQ(Seen(), std::vector<std::string>{before});
    EXPECT_EQ(Value(jobs[0]), before);
    EXPECT_TRUE(control_->hasFocus());
    run_.ReleaseOne();
    WaitForRunEnd();
}

INSTANTIATE_TEST_SUITE_P(Fields, TypedForQueuedRowTest, ::testing::ValuesIn(kFields),
                         [](const ::testing::TestParamInfo<TypedField>& field) { return std::string(field.param.name); });

}  // namespace
