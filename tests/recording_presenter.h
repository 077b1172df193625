// A MessagePresenter that records what would have been shown.
#pragma once

#include <string>
#include <vector>

#include "engine/message_presenter.h"

struct ShownMessage {
    std::string caption;
    std::string text;
};

class RecordingPresenter : public MessagePresenter {
public:
    void ShowMessage(const char* caption, const char* text) override { shown.push_back({caption, text}); }
    std::vector<ShownMessage> shown;
};
