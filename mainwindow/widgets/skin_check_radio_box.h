// A check box that behaves like the skinned check boxes the option pages were
// designed around: setting its state from code runs its click handler, as a
// click does. As a radio box (SetRadio) the handler runs only when it becomes
// checked, and checking it unchecks the other radio boxes of its group (same
// parent, same group index). UI thread only.
#pragma once

#include <QCheckBox>
#include <functional>

class TbsSkinCheckRadioBox : public QCheckBox {
    Q_OBJECT
public:
    explicit TbsSkinCheckRadioBox(const QString& text = QString(), QWidget* parent = nullptr);

    bool Checked() const { return isChecked(); }
    // Check box: always runs OnClick. Radio: runs OnClick when it becomes checked.
    void SetChecked(bool checked);

    void SetRadio(bool radio, int group_index = 0);
    bool Radio() const { return radio_; }
    int GroupIndex() const { return group_index_; }

    std::function<void()> OnClick;

protected:
    void nextCheckState() override;

private:
    void UncheckGroup();
    void RunClick();

    bool radio_ = false;
    int group_index_ = 0;
    bool became_checked_ = false;  // set by a user click between toggle and clicked()
};
