// The rectangle dialog and the pad/crop buttons' use of it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <array>
#include <vector>
#include <functional>
#include <ostream>

#include "mainwindow/dialogs/rect_form.h"
#include "mainwindow/widgets/skin_spin_edit.h"

namespace {

using Bands = std::array<int, 4>;  // left, top, right, bottom

// Reads the four spin edits in the Bands order: left, top, right, bottom.
Bands Shown(const TKIVORectForm& form)
{
    return {static_cast<int>(form.LeftSpinEdit->Value()), static_cast<int>(form.TopSpinEdit->Value()),
            static_cast<int>(form.RightSpinEdit->Value()), static_cast<int>(form.BottomSpinEdit->Value())};
}

// The band fields the dialog keeps; the tests check them after OK or Cancel.
Bands Fields(const TKIVORectForm& form) { return {form.BandLeft, form.BandTop, form.BandRight, form.BandBottom}; }

// Runs the button's dialog on edit; while it is up, act sees it and closes it.
// Returns what the dialog showed when it opened.
Bands RunButton(QLineEdit& edit, const std::function<void(TKIVORectForm&)>& act)
{
    // -1 in every place shows that the dialog was never seen.
    Bands shown{-1, -1, -1, -1};
    bool seen = false;
    // The zero-delay timer fires inside the modal dialog's event loop, so it finds the dialog as
    // the active modal widget; EditBandsInRectForm returns only after act closes the dialog.
    QTimer::singleShot(0, [&] {
        auto* form = qobject_cast<TKIVORectForm*>(QApplication::activeModalWidget());
        // If no rect form is modal, act is skipped and seen stays false, which fails below.
        if (!form) return;
        seen = true;
        shown = Shown(*form);
        act(*form);
    });
    EditBandsInRectForm(nullptr, &edit);
    EXPECT_TRUE(seen) << "the dialog was not shown modally";
    return shown;
}

}  // namespace

TEST(RectFormTest, ShowsTheGivenValuesAndOkGivesThemBackInTheSameOrder)
{
    // The constructor takes the bands as left, top, right, bottom.
    TKIVORectForm form(nullptr, 1, 2, 3, 4);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Set Rectangle"));
    EXPECT_EQ(Shown(form), (Bands{1, 2, 3, 4}));
    form.OkButton->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    // After OK the fields hold the shown values, unchanged.
    EXPECT_EQ(Fields(form), (Bands{1, 2, 3, 4}));
}

TEST(RectFormTest, SpinEditsHaveNoLimitAndTabGoesTopLeftRightBottomOkCancel)
{
    // Negative and large values show exactly as given, so the spin edits impose no range.
    TKIVORectForm form(nullptr, -5, 100000, 0, 7);
    EXPECT_EQ(Shown(form), (Bands{-5, 100000, 0, 7}));
    const std::array<QWidget*, 6> order = {form.TopSpinEdit, form.LeftSpinEdit, form.RightSpinEdit,
                                           form.BottomSpinEdit, form.OkButton, form.CancelButton};
    // The focus chain from the top spin edit, keeping only these six.
    std::vector<QWidget*> chain;
    QWidget* w = form.TopSpinEdit;
    // Walks at most 100 steps of the focus chain and keeps only the first visit of each of the six
    // widgets.
    for (int step = 0; step < 100 && chain.size() < order.size(); ++step, w = w->nextInFocusChain())
        if (std::find(order.begin(), order.end(), w) != order.end() &&
            std::find(chain.begin(), chain.end(), w) == chain.end())
            chain.push_back(w);
    // Top comes before Left in the tab order, unlike the Bands order.
    EXPECT_TRUE(std::equal(chain.begin(), chain.end(), order.begin()));
}

TEST(RectFormTest, CancelKeepsTheGivenValues)
{
    TKIVORectForm form(nullptr, 1, 2, 3, 4);
    form.LeftSpinEdit->SetValue(40);
    form.CancelButton->click();
    EXPECT_EQ(form.result(), QDialog::Rejected);
    // Cancel keeps the given fields even though a spin edit was changed.
    EXPECT_EQ(Fields(form), (Bands{1, 2, 3, 4}));
}

struct ButtonCase {
    const char* text;
    Bands shown;  // what the dialog opens with
};

std::ostream& operator<<(std::ostream& os, const ButtonCase& c) { return os << '"' << c.text << '"'; }

class RectButtonTest : public ::testing::TestWithParam<ButtonCase> {};

TEST_P(RectButtonTest, DialogOpensWithTheEditsBandsAndOkWritesThemBackUnchanged)
{
    QLineEdit edit(QString::fromUtf8(GetParam().text));
    // OK without edits writes the bands back as four integers joined by semicolons.
    const Bands shown = RunButton(edit, [](TKIVORectForm& form) { form.OkButton->click(); });
    EXPECT_EQ(shown, GetParam().shown);
    const Bands& b = GetParam().shown;
    EXPECT_EQ(edit.text(), QString::asprintf("%d;%d;%d;%d", b[0], b[1], b[2], b[3]));
}

// Text that does not give four fields opens as zeros; a field that reads no number gives 0, and "
// 6px" reads as 6.
INSTANTIATE_TEST_SUITE_P(Texts, RectButtonTest,
                         ::testing::Values(ButtonCase{"1;2;3;4", {1, 2, 3, 4}},
                                           ButtonCase{"8;16;8;16", {8, 16, 8, 16}},
                                           ButtonCase{"x", {0, 0, 0, 0}},           // unreadable: zeros
                                           ButtonCase{"8;16;8", {0, 0, 0, 0}},      // three numbers: zeros
                                           ButtonCase{"a;b;c;d", {0, 0, 0, 0}},     // no numbers read as 0
                                           ButtonCase{" 6px;-2;3;4", {6, -2, 3, 4}},
                                           ButtonCase{"", {0, 0, 0, 0}}));

TEST(RectButtonTest, OkWritesTheEditedBandsAsLeftTopRightBottom)
{
    QLineEdit edit(QStringLiteral("1;2;3;4"));
    RunButton(edit, [](TKIVORectForm& form) {
        form.LeftSpinEdit->SetValue(10);
        form.TopSpinEdit->SetValue(20);
        form.RightSpinEdit->SetValue(30);
        form.BottomSpinEdit->SetValue(40);
        form.OkButton->click();
    });
    // The edited values are written back in left, top, right, bottom order.
    EXPECT_EQ(edit.text(), QStringLiteral("10;20;30;40"));
}

TEST(RectButtonTest, CancelOrClosingAfterEditingLeavesTheTextAlone)
{
    // Both Cancel and closing the window leave the edit's text untouched, even when that text was
    // unreadable.
    for (const bool close : {false, true}) {
        QLineEdit edit(QStringLiteral("x"));
        RunButton(edit, [close](TKIVORectForm& form) {
            form.TopSpinEdit->SetValue(9);
            if (close)
                form.close();
            else
                form.CancelButton->click();
        });
        EXPECT_EQ(edit.text(), QStringLiteral("x")) << (close ? "closed" : "cancelled");
    }
}
