// The PSP window's message boxes: an OK box (MessagePresenter) and the
// OK/Cancel question asked before deleting. Message boxes in the program,
// recorders in tests. UI thread only.
#pragma once

#include "engine/message_presenter.h"

class PspDialogs : public MessagePresenter {
public:
    // True for OK, false for Cancel.
    virtual bool AskOkCancel(const char* caption, const char* text) = 0;
};
