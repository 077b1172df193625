// TAboutForm: the about box, a small modal dialog with the program's icon and
// title and a "Close" button. Made, shown and deleted by About1Click. UI thread.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

class TAboutForm : public QDialog {
    Q_OBJECT
public:
    explicit TAboutForm(QWidget* owner = nullptr);
    ~TAboutForm() override;

    QLabel* ProgramIcon = nullptr;
    QLabel* TitleLabel = nullptr;
    QPushButton* CloseBtn = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
};
