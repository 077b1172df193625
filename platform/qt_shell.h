// The program's shell over QDesktopServices (xdg-open on Linux). UI thread.
#pragma once

#include "platform/shell.h"

class QtShell : public Shell {
public:
    void OpenFolder(const std::string& folder) override;
    void OpenAddress(const std::string& address) override;
    void OpenDocument(const std::string& path) override;
};
