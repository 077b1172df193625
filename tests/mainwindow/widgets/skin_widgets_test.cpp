/*
 * Tests the skinned widgets by the handlers they run and the values they keep: check and radio
 * boxes, combo boxes, spin edits, the time and save-file edits, and gauges. Each test builds a
 * widget, hooks counting lambdas to OnClick, OnChange or OnExit, drives it from code, by keys or
 * by moving focus, and compares values and handler counts. Table-driven suites feed rows through
 * GoogleTest's TestWithParam, and each row type's operator<< names the row in failure output.
 * Tests about leaving a control show a real window and wait until it is active, because their exit
 * handlers run only when focus moves elsewhere.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QTest>
#include <QWidget>
#include <ostream>

#include "mainwindow/widgets/skin_check_radio_box.h"
#include "mainwindow/widgets/skin_combo_box.h"
#include "mainwindow/widgets/skin_edit.h"
#include "mainwindow/widgets/skin_gauge.h"
#include "mainwindow/widgets/skin_spin_edit.h"

namespace {

// --- check box and radio box

TEST(SkinCheckRadioBoxTest, CheckBoxSetFromCodeRunsClickEveryTime)
{
    TbsSkinCheckRadioBox box;
    int clicks = 0;
    box.OnClick = [&] { ++clicks; };
    box.SetChecked(true);
    box.SetChecked(true);  // unchanged state still runs it: loaders rely on it
    box.SetChecked(false);
    // Three SetChecked calls give three clicks, and the box ends in the state of the last call.
    EXPECT_EQ(clicks, 3);
    EXPECT_FALSE(box.Checked());
    box.click();  // a user click toggles and runs it once
    EXPECT_EQ(clicks, 4);
    EXPECT_TRUE(box.Checked());
}

TEST(SkinCheckRadioBoxTest, RadioRunsClickOnlyWhenItBecomesCheckedAndUnchecksItsGroup)
{
    QWidget page;
    TbsSkinCheckRadioBox duration(QStringLiteral("Duration: "), &page);
    TbsSkinCheckRadioBox full(QStringLiteral("Full Time"), &page);
    TbsSkinCheckRadioBox other_group(QStringLiteral("x"), &page);
    // The number given to SetRadio is the group. Both group 1 boxes share a page with the group 2
    // box, so the later checks show that unchecking stays inside one group.
    duration.SetRadio(true, 1);
    full.SetRadio(true, 1);
    other_group.SetRadio(true, 2);
    // other_group is checked before any handler is hooked, so this call adds to no counter.
    other_group.SetChecked(true);
    int duration_clicks = 0, full_clicks = 0;
    duration.OnClick = [&] { ++duration_clicks; };
    full.OnClick = [&] { ++full_clicks; };

    duration.SetChecked(true);
    duration.SetChecked(true);  // already checked: nothing
    EXPECT_EQ(duration_clicks, 1);
    // Checking full unchecks duration. duration's counter stays at 1 until the user click below,
    // so being unchecked by another radio runs its handler nothing.
    full.SetChecked(true);
    EXPECT_EQ(full_clicks, 1);
    EXPECT_FALSE(duration.Checked());
    EXPECT_TRUE(other_group.Checked());
    full.SetChecked(false);  // becoming unchecked runs nothing
    EXPECT_EQ(full_clicks, 1);

    duration.click();  // user click checks it and unchecks the group
    EXPECT_TRUE(duration.Checked());
    EXPECT_EQ(duration_clicks, 2);
    duration.click();  // a click on a checked radio keeps it checked, no handler
    EXPECT_TRUE(duration.Checked());
    EXPECT_EQ(duration_clicks, 2);
}

// --- combo box

TEST(SkinComboBoxTest, FillingNeverSelectsAndKeepsTheText)
{
    TbsSkinComboBox box;
    int changes = 0;
    box.OnChange = [&] { ++changes; };
    // SetText runs OnChange once. The AddItem and ClearItems calls that follow leave both the
    // count and the typed text as they were.
    box.SetText(QStringLiteral("128"));
    EXPECT_EQ(changes, 1);
    box.AddItem(QStringLiteral("64 kbit/s"), 64);
    box.AddItem(QStringLiteral("96 kbit/s"), 96);
    EXPECT_EQ(box.ItemIndex(), -1);
    EXPECT_EQ(box.Text(), QStringLiteral("128"));
    box.ClearItems();
    EXPECT_EQ(box.Text(), QStringLiteral("128"));
    EXPECT_EQ(changes, 1);
}

TEST(SkinComboBoxTest, SelectingFromCodeWritesTextAndRunsChangeClearingRunsNothing)
{
    TbsSkinComboBox box;
    box.AddItem(QStringLiteral("mp4"), QStringLiteral("mp4-format"));
    box.AddItem(QStringLiteral("avi"), QStringLiteral("avi-format"));
    int changes = 0;
    box.OnChange = [&] { ++changes; };

    // SetItemIndex copies the item's text into the edit and runs OnChange. ItemValue gives back
    // the data passed as AddItem's second argument.
    box.SetItemIndex(1);
    EXPECT_EQ(box.ItemIndex(), 1);
    EXPECT_EQ(box.Text(), QStringLiteral("avi"));
    EXPECT_EQ(box.ItemValue(box.ItemIndex()).toString(), QStringLiteral("avi-format"));
    EXPECT_EQ(changes, 1);

    // In an editable box, clearing the selection keeps the text and runs nothing. The pick list
    // below empties its text instead.
    box.SetItemIndex(-1);
    EXPECT_EQ(box.ItemIndex(), -1);
    EXPECT_EQ(box.Text(), QStringLiteral("avi"));
    EXPECT_EQ(changes, 1);

    box.SetText(QStringLiteral("avi"));  // same text: no change
    EXPECT_EQ(changes, 1);
}

TEST(SkinComboBoxTest, TextThatDiffersFromTheSelectedItemMeansNoSelection)
{
    TbsSkinComboBox box;
    box.AddItem(QStringLiteral("25 - PAL"));
    box.SetItemIndex(0);
    // The text no longer matches item 0's "25 - PAL", so the box reports no selection rather than
    // keeping a stale index.
    box.SetText(QStringLiteral("24"));
    EXPECT_EQ(box.ItemIndex(), -1);
}

// --- spin edit

struct SpinCase {
    // set goes through SetValue after SetValueType and SetRange, and expected is what Value
    // returns afterwards.
    const char* name;
    SpinValueType type;
    double min, max;
    double set;
    double expected;
};

// Lets GoogleTest print a row by its name instead of its raw bytes.
std::ostream& operator<<(std::ostream& os, const SpinCase& c) { return os << c.name; }

// The integer rows truncate 7.9 to 7 rather than rounding it to 8. Equal limits, whether 0 and 0
// or 5 and 5, turn clamping off, so -5000 and 99 pass through unchanged.
const SpinCase kSpinCases[] = {
    {"int inside", SpinValueType::kInteger, 1, 277, 31, 31},
    {"int below min", SpinValueType::kInteger, 1, 277, 0, 1},
    {"int above max", SpinValueType::kInteger, 0, 8, 9, 8},
    {"int drops fraction", SpinValueType::kInteger, 0, 100, 7.9, 7},
    {"equal limits: no limit", SpinValueType::kInteger, 0, 0, -5000, -5000},
    {"equal nonzero limits: no limit", SpinValueType::kInteger, 5, 5, 99, 99},
    {"float inside", SpinValueType::kFloat, 0, 1, 0.5, 0.5},
    {"float above max", SpinValueType::kFloat, 0.0, 1.0, 1.75, 1.0},
    {"float no limit", SpinValueType::kFloat, 0, 0, 12345.25, 12345.25},
};

class SpinEditClampTest : public ::testing::TestWithParam<SpinCase> {};

TEST_P(SpinEditClampTest, ClampsValuesSetFromCode)
{
    const SpinCase& c = GetParam();
    TbsSkinSpinEdit spin;
    spin.SetValueType(c.type);
    spin.SetRange(c.min, c.max);
    spin.SetValue(c.set);
    EXPECT_DOUBLE_EQ(spin.Value(), c.expected);
}

// Runs ClampsValuesSetFromCode once for each row of kSpinCases.
INSTANTIATE_TEST_SUITE_P(Cases, SpinEditClampTest, ::testing::ValuesIn(kSpinCases));

struct DecimalCase {
    // set is the double handed to SetValue, and shown is the exact text the spin edit must display
    // for it.
    double set;
    const char* shown;
};

std::ostream& operator<<(std::ostream& os, const DecimalCase& c) { return os << c.shown; }

// A decimal spin edit shows every digit its value needs and gives back the
// very double it was given, however often it is read and shown again.
const DecimalCase kDecimalCases[] = {
    {-0.125, "-0.125"}, {2.125, "2.125"}, {0.125, "0.125"}, {0.3, "0.3"},      {0.00001, "0.00001"},
    {12345.25, "12345.25"}, {0.0, "0"},   {5.0, "5"},       {-99999.0, "-99999"}, {0.1 + 0.2, "0.30000000000000004"},
};

class SpinEditDecimalTest : public ::testing::TestWithParam<DecimalCase> {};

TEST_P(SpinEditDecimalTest, ShowsTheDigitsTheValueNeedsAndKeepsIt)
{
    const DecimalCase& c = GetParam();
    TbsSkinSpinEdit spin;
    spin.SetValueType(SpinValueType::kFloat);
    spin.SetValue(c.set);
    EXPECT_EQ(spin.text().toStdString(), c.shown);
    // Value must equal the given double exactly, and stay equal after being written back. The step
    // up and down is compared only within 1e-9, since adding and subtracting one step can round.
    EXPECT_EQ(spin.Value(), c.set);
    spin.SetValue(spin.Value());
    EXPECT_EQ(spin.Value(), c.set);
    spin.stepBy(1);
    spin.stepBy(-1);
    EXPECT_NEAR(spin.Value(), c.set, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Values, SpinEditDecimalTest, ::testing::ValuesIn(kDecimalCases));

TEST(SpinEditTest, DecimalIsTheLeastNumberOfDigitsShown)
{
    TbsSkinSpinEdit spin;
    spin.SetValueType(SpinValueType::kFloat);
    // SetDecimal sets the least number of digits shown, not the most. 0.5 is padded to "0.50" and
    // 3 to "3.00", while -0.125 keeps its third digit and its exact value.
    spin.SetDecimal(2);
    spin.SetValue(0.5);
    EXPECT_EQ(spin.text(), QStringLiteral("0.50"));
    spin.SetValue(3);
    EXPECT_EQ(spin.text(), QStringLiteral("3.00"));
    spin.SetValue(-0.125);
    EXPECT_EQ(spin.text(), QStringLiteral("-0.125"));
    EXPECT_EQ(spin.Value(), -0.125);
}

TEST(SpinEditTest, TypedValueReachesTheExitHandlerUnclampedAndArrowsClamp)
{
    QWidget window;
    // spin and next are created with window as their Qt parent, which deletes them when it is
    // destroyed.
    auto* spin = new TbsSkinSpinEdit(&window);
    auto* next = new QLineEdit(&window);
    next->move(0, 40);
    spin->SetRange(1, 277);
    spin->SetValue(5);
    int exits = 0;
    double seen = 0;
    spin->OnExit = [&] {
        ++exits;
        seen = spin->Value();
    };
    window.show();
    window.activateWindow();
    // Focus changes, and with them OnExit, work only once the window is really active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    spin->setFocus(Qt::OtherFocusReason);
    QString typed = QStringLiteral("500");
    int pos = 0;
    // 500 lies outside the range 1..277, yet validate accepts it, so typed text is not clamped on
    // entry.
    EXPECT_EQ(spin->validate(typed, pos), QValidator::Acceptable);
    // Setting the inner line edit's text stands in for typing without sending key events.
    spin->findChild<QLineEdit*>()->setText(typed);  // what the user typed
    next->setFocus(Qt::TabFocusReason);             // leaving the edit is its exit
    EXPECT_EQ(exits, 1);
    EXPECT_DOUBLE_EQ(seen, 500);

    // An arrow step from 500 clamps to the maximum, 277, unlike the typed value.
    spin->stepBy(1);
    EXPECT_DOUBLE_EQ(spin->Value(), 277);
    QString letters = QStringLiteral("1a");
    EXPECT_EQ(spin->validate(letters, pos), QValidator::Invalid);
}

TEST(SkinComboBoxTest, LeavingTheBoxRunsExitOnceMovingInsideItDoesNot)
{
    QWidget window;
    auto* box = new TbsSkinComboBox(&window);
    auto* next = new QLineEdit(&window);
    next->move(0, 40);
    int exits = 0;
    box->OnExit = [&] { ++exits; };
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    box->setFocus(Qt::OtherFocusReason);
    // Moving focus from the box to its own line edit stays inside the box, so it must not count as
    // leaving.
    box->lineEdit()->setFocus(Qt::OtherFocusReason);
    EXPECT_EQ(exits, 0);
    next->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(exits, 1);
}

TEST(SkinComboBoxTest, PickListTakesNoTextAndShowsNothingWithoutSelection)
{
    TbsSkinComboBox box;
    // Without editing the box has no line edit at all, as the next check shows.
    box.SetEditable(false);
    EXPECT_EQ(box.lineEdit(), nullptr);
    int changes = 0;
    box.OnChange = [&] { ++changes; };
    box.AddItem(QStringLiteral("mp4 - MP4"), 1);
    box.AddItem(QStringLiteral("avi - AVI"), 2);
    EXPECT_EQ(box.ItemIndex(), -1) << "filling selects nothing";
    EXPECT_EQ(changes, 0);
    box.SetItemIndex(1);
    EXPECT_EQ(box.Text(), QStringLiteral("avi - AVI"));
    EXPECT_EQ(changes, 1);
    box.SetItemIndex(-1);
    // Unlike the editable box, a pick list without a selection shows empty text.
    EXPECT_EQ(box.Text(), QString());
    EXPECT_EQ(changes, 1) << "clearing the selection runs nothing";
    box.SetItemIndex(0);
    // ClearItems while item 0 is selected runs OnChange, raising the count from 1 to 2, and leaves
    // nothing selected.
    box.ClearItems();
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(box.ItemIndex(), -1);
    box.SetEditable(true);  // and back: typed text is a change again
    box.lineEdit()->setText(QStringLiteral("x"));
    // textEdited is emitted by hand, because setText alone does not emit it. This one user edit is
    // counted as the third change.
    emit box.lineEdit()->textEdited(QStringLiteral("x"));
    EXPECT_EQ(changes, 3);
}

// --- edits

TEST(SkinTimeEditTest, MaskTakesTwoDigitsEachAndTheFirstHourDigitMayBeBlank)
{
    QWidget window;
    auto* edit = new TbsSkinTimeEdit(&window);
    window.show();
    EXPECT_EQ(edit->Text(), QStringLiteral("00:00:00"));
    EXPECT_EQ(edit->maxLength(), 8);
    edit->setFocus();
    edit->selectAll();
    // The mask refuses the letters and fills its eight places with the six digits, so "1a2b3456"
    // becomes 12:34:56.
    QTest::keyClicks(edit, QStringLiteral("1a2b3456"));  // letters are refused
    EXPECT_EQ(edit->Text(), QStringLiteral("12:34:56"));
    long long seconds = 0;
    EXPECT_TRUE(TbsSkinTimeEdit::ParseTime(edit->Text(), &seconds));
    // 12·3600 + 34·60 + 56 gives 45296 seconds.
    EXPECT_EQ(seconds, 12 * 3600 + 34 * 60 + 56);

    // A blank first hour digit is the mask's optional digit; a blank in any
    // other place leaves the time incomplete.
    edit->SetText(QStringLiteral(" 5:00:00"));
    EXPECT_TRUE(TbsSkinTimeEdit::ParseTime(edit->Text(), &seconds));
    EXPECT_EQ(seconds, 5 * 3600);
    EXPECT_TRUE(edit->hasAcceptableInput());
    edit->SetText(QStringLiteral("05:0 :00"));
    EXPECT_FALSE(TbsSkinTimeEdit::ParseTime(edit->Text(), &seconds));
    EXPECT_FALSE(edit->hasAcceptableInput());
    // 90061 seconds is 90000 (25 hours) plus 61 (1 minute, 1 second). Hours are not wrapped at 24.
    EXPECT_EQ(TbsSkinTimeEdit::FormatTime(90061), QStringLiteral("25:01:01"));
}

TEST(SkinSaveFileEditTest, ButtonPutsTheChosenNameIntoTheEditOnly)
{
    TbsSkinSaveFileEdit edit;
    QString offered;
    int exits = 0;
    edit.OnExit = [&] { ++exits; };
    edit.SetText(QStringLiteral("/a/old.mp4"));
    // The button calls RunDialog with the current text and puts a non-empty result into the edit.
    // The empty result below, a cancelled dialog, leaves the text as it was.
    edit.RunDialog = [&](const QString& current) {
        offered = current;
        return QStringLiteral("/b/new.mp4");
    };
    ASSERT_NE(edit.Button(), nullptr);
    edit.Button()->trigger();
    EXPECT_EQ(offered, QStringLiteral("/a/old.mp4"));
    EXPECT_EQ(edit.Text(), QStringLiteral("/b/new.mp4"));
    edit.RunDialog = [](const QString&) { return QString(); };  // cancelled
    edit.Button()->trigger();
    EXPECT_EQ(edit.Text(), QStringLiteral("/b/new.mp4"));
    EXPECT_EQ(exits, 0) << "the name is stored when the edit is left";
}

// --- gauge

struct GaugeCase {
    const char* name;
    // The gauge's setters run in the order max, min, value. In the inverted row, max 0 then min 10
    // makes SetValue(5) come back as 10.
    int max, min, value;  // set in this order, as the window does
    int expected_value;
    // Value over the range: 40 of 0..100 gives 0.4. A below-minimum value pinned to the minimum
    // gives 0. An empty or inverted range also gives 0, so the bar is drawn empty.
    double expected_fraction;
};

std::ostream& operator<<(std::ostream& os, const GaugeCase& c) { return os << c.name; }

const GaugeCase kGaugeCases[] = {
    {"inside", 100, 0, 40, 40, 0.4},
    {"above max", 10, 0, 65, 10, 1.0},
    {"below min", 100, 10, 3, 10, 0.0},
    {"empty range max == min", 0, 0, 5, 0, 0.0},
    {"inverted range", 0, 10, 5, 10, 0.0},
};

class GaugeClampTest : public ::testing::TestWithParam<GaugeCase> {};

TEST_P(GaugeClampTest, KeepsValueInRangeAndEmptyBarWithoutRange)
{
    const GaugeCase& c = GetParam();
    TbsSkinGauge gauge;
    gauge.SetMaxValue(c.max);
    gauge.SetMinValue(c.min);
    gauge.SetValue(c.value);
    EXPECT_EQ(gauge.Value(), c.expected_value);
    EXPECT_DOUBLE_EQ(gauge.Fraction(), c.expected_fraction);
}

INSTANTIATE_TEST_SUITE_P(Cases, GaugeClampTest, ::testing::ValuesIn(kGaugeCases));

TEST(GaugeTest, TextIsProgressTextOrPercent)
{
    TbsSkinGauge gauge;
    gauge.SetMaxValue(200);
    gauge.SetValue(50);
    gauge.SetShowPercent(true);
    // 50 of 0..200 is shown as "25%". With both the percent and progress-text flags off,
    // DisplayText is empty.
    EXPECT_EQ(gauge.DisplayText(), QStringLiteral("25%"));
    gauge.SetShowPercent(false);
    gauge.SetShowProgressText(true);
    gauge.SetProgressText(QStringLiteral("00:01:05"));
    EXPECT_EQ(gauge.DisplayText(), QStringLiteral("00:01:05"));
    gauge.SetShowProgressText(false);
    EXPECT_EQ(gauge.DisplayText(), QString());
}

}  // namespace
