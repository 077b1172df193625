// The program's message boxes: a modal QMessageBox owned by a window, with
// the caption and text it is given and one OK button. UI thread only.
#pragma once

#include "engine/message_presenter.h"

class QWidget;

class QtMessagePresenter : public MessagePresenter {
public:
    explicit QtMessagePresenter(QWidget* owner) : owner_(owner) {}
    void ShowMessage(const char* caption, const char* text) override;

private:
    QWidget* owner_;
};
