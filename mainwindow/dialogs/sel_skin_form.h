// The skin chooser "Select Skin ...": lists the skins of the table it is
// given; every click loads the clicked skin into the main window's skin data
// store (re-skinning every window, this one included) and stores its name.
// Created on demand, shown modally, deleted afterwards. UI thread only.
#pragma once

#include <QDialog>

#include "mainwindow/skins/skins.h"

class QListWidget;
class QPushButton;

class TKIVOSelSkinForm : public QDialog {
    Q_OBJECT

public:
    // skins: a table ended by a null name; it must outlive the dialog.
    TKIVOSelSkinForm(QWidget* owner, const SkinTableEntry* skins, const SkinContext& context);
    ~TKIVOSelSkinForm() override;

    QListWidget* SkinListBox;
    QPushButton* CloseButton;

private:
    void FormCreate();
    void SkinListBoxListBoxClick();

    const SkinTableEntry* Skins;
    SkinContext context_;
};

// "Change Skin ...": builds the table and shows the chooser modally.
void Skin1Click(QWidget* owner, const SkinContext& context);
