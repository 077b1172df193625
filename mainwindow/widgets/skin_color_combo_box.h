// A colour pick list with the colours' names shown, as the pad colour box of
// page "Video" uses it: colours are window colours (0x00BBGGRR, red in the
// low byte, or a negative system colour). Selecting a colour from code runs
// OnChange as a pick from the list does. UI thread only.
#pragma once

#include <QComboBox>
#include <functional>

class TbsSkinColorComboBox : public QComboBox {
    Q_OBJECT
public:
    // The sixteen standard colours, black first and selected.
    explicit TbsSkinColorComboBox(QWidget* parent = nullptr);

    // The selected colour; black when nothing is selected.
    int SelectedColor() const;
    // Selects the item of that colour; a colour that the list lacks is shown
    // by a "Custom" item at the end (one, reused), so that it stays what the
    // box holds. Runs OnChange.
    void SetSelectedColor(int color);

    std::function<void()> OnChange;

private:
    int ItemOf(int color) const;
};
