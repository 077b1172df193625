/*
 * Runs OnClick both for state set from code and for user clicks. For a radio box, nextCheckState
 * marks a click that checked it, so the clicked() handler runs OnClick only then, and UncheckGroup
 * clears the sibling radio boxes with the same group index.
 */
#include "mainwindow/widgets/skin_check_radio_box.h"

TbsSkinCheckRadioBox::TbsSkinCheckRadioBox(const QString& text, QWidget* parent) : QCheckBox(text, parent)
{
    // A user click toggles through nextCheckState(); clicked() then reports it.
    connect(this, &QCheckBox::clicked, this, [this] {
        // A click on an already checked radio box leaves became_checked_ false, so OnClick is
        // skipped; the flag is reset for the next click.
        if (!radio_ || became_checked_) RunClick();
        became_checked_ = false;
    });
}

void TbsSkinCheckRadioBox::SetChecked(bool checked)
{
    if (radio_) {
        // Taken before setChecked, so re-checking a checked radio box neither clears its group nor
        // runs OnClick.
        const bool becomes_checked = checked && !isChecked();
        setChecked(checked);
        if (becomes_checked) {
            UncheckGroup();
            RunClick();
        }
        return;
    }
    setChecked(checked);
    RunClick();
}

void TbsSkinCheckRadioBox::SetRadio(bool radio, int group_index)
{
    radio_ = radio;
    group_index_ = group_index;
}

void TbsSkinCheckRadioBox::nextCheckState()
{
    if (!radio_) {
        QCheckBox::nextCheckState();
        return;
    }
    // A radio box cannot be unchecked by clicking it.
    if (!isChecked()) {
        became_checked_ = true;
        setChecked(true);
        UncheckGroup();
    }
}

void TbsSkinCheckRadioBox::UncheckGroup()
{
    if (!parentWidget()) return;
    for (auto* other : parentWidget()->findChildren<TbsSkinCheckRadioBox*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (other != this && other->radio_ && other->group_index_ == group_index_) other->setChecked(false);
    }
}

void TbsSkinCheckRadioBox::RunClick()
{
    if (OnClick) OnClick();
}
