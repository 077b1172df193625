#include "mainwindow/widgets/skin_combo_box.h"

#include <QLineEdit>
#include <QSignalBlocker>

#include "mainwindow/widgets/exit_watcher.h"

TbsSkinComboBox::TbsSkinComboBox(QWidget* parent) : QComboBox(parent)
{
    setInsertPolicy(QComboBox::NoInsert);
    // Sized by the font, not by the items: a list filled later (or a long
    // item) must not change how wide the window opens.
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(kMinimumContentsLength);
    SetEditable(true);
    // A pick from the drop-down list: Qt has already written the item's text.
    connect(this, qOverload<int>(&QComboBox::activated), this, [this] { RunChange(); });
    new ExitWatcher(this, [this] {
        if (OnExit) OnExit();
    });
}

void TbsSkinComboBox::SetEditable(bool editable)
{
    if (editable == isEditable() && (lineEdit() || !editable)) return;
    const QString kept = currentText();
    const int selected = currentIndex();
    {
        QSignalBlocker block(this);
        setEditable(editable);
        if (editable) {
            // Typed text is the box's change, as is a pick from the list.
            connect(lineEdit(), &QLineEdit::textEdited, this, [this] { RunChange(); });
            if (selected < 0) KeepTextWithoutSelection(kept);
        }
    }
}

void TbsSkinComboBox::AddItem(const QString& text, const QVariant& value)
{
    const QString kept = currentText();
    const int selected = currentIndex();
    QSignalBlocker block(this);
    addItem(text, value);
    // QComboBox selects the first item added to an empty list; the box must not.
    if (selected < 0) KeepTextWithoutSelection(kept);
}

void TbsSkinComboBox::ClearItems()
{
    const QString kept = currentText();
    QSignalBlocker block(this);
    clear();
    KeepTextWithoutSelection(kept);
}

int TbsSkinComboBox::ItemIndex() const
{
    const int index = currentIndex();
    if (index < 0 || (isEditable() && itemText(index) != currentText())) return -1;
    return index;
}

void TbsSkinComboBox::SetItemIndex(int index)
{
    if (index < 0 || index >= count()) {
        QSignalBlocker block(this);
        KeepTextWithoutSelection(currentText());
        return;
    }
    {
        QSignalBlocker block(this);
        setCurrentIndex(index);
        setEditText(itemText(index));
    }
    RunChange();
}

void TbsSkinComboBox::SetText(const QString& text)
{
    if (text == currentText()) return;
    {
        QSignalBlocker block(this);
        setEditText(text);
    }
    RunChange();
}

void TbsSkinComboBox::KeepTextWithoutSelection(const QString& text)
{
    setCurrentIndex(-1);
    // A pick list shows no text without a selection.
    if (isEditable()) setEditText(text);
}

void TbsSkinComboBox::RunChange()
{
    if (OnChange) OnChange();
}
