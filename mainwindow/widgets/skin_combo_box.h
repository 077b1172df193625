// An editable combo box with the behaviour the option pages rely on: every
// list item carries an attached value beside its text; selecting an item from
// code writes the item's text into the box and runs OnChange; clearing the
// selection from code leaves the text and runs nothing; filling the list never
// selects an item by itself; any change of the text (typed or set) runs
// OnChange. OnExit runs when focus leaves the box. A pick list
// (SetEditable(false)) takes no typed text and shows no text while nothing is
// selected. UI thread only.
#pragma once

#include <QComboBox>
#include <QVariant>
#include <functional>

class TbsSkinComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TbsSkinComboBox(QWidget* parent = nullptr);
    // Characters the box has room for whatever its items (the drop-down list
    // shows them whole).
    static constexpr int kMinimumContentsLength = 12;

    // Editable (the default): free text beside the list. Not editable: a pick
    // list.
    void SetEditable(bool editable);

    void AddItem(const QString& text, const QVariant& value = QVariant());
    // Removes every item; the text stays and no handler runs.
    void ClearItems();
    int ItemCount() const { return count(); }
    QString ItemText(int index) const { return itemText(index); }
    QVariant ItemValue(int index) const { return itemData(index); }

    // The selected item, -1 when none (also after text was typed that differs
    // from the selected item's text).
    int ItemIndex() const;
    void SetItemIndex(int index);

    QString Text() const { return currentText(); }
    void SetText(const QString& text);

    std::function<void()> OnChange;
    std::function<void()> OnExit;

private:
    void KeepTextWithoutSelection(const QString& text);
    void RunChange();
};
