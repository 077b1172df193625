// PspDialogs as modal QMessageBox windows owned by the PSP window.
#pragma once

#include "platform/qt_message_presenter.h"
#include "psp/psp_dialogs.h"

class QWidget;

class QtPspDialogs : public PspDialogs {
public:
    explicit QtPspDialogs(QWidget* owner) : owner_(owner), messages_(owner) {}
    void ShowMessage(const char* caption, const char* text) override { messages_.ShowMessage(caption, text); }
    bool AskOkCancel(const char* caption, const char* text) override;

private:
    QWidget* owner_;
    QtMessagePresenter messages_;
};
