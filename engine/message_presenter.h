// How the engine shows a message box without knowing the window: the main
// window implements it with a modal box, tests and the bench driver record or
// print. Called on the UI thread only.
#pragma once

class MessagePresenter {
public:
    virtual ~MessagePresenter() = default;
    // A modal message with an OK button, captioned as given ("ERROR", ...).
    virtual void ShowMessage(const char* caption, const char* text) = 0;
};
