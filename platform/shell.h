// The desktop shell as the program uses it: opening a folder in the file
// manager, a web or mail address in the user's programs, and a document (the
// help file) with its default application. The program's own shell sits on
// QDesktopServices (platform/qt_shell.h); tests record the calls. Results are
// not checked by the callers. UI thread only.
#pragma once

#include <string>

class Shell {
public:
    virtual ~Shell() = default;
    // Opens folder (a path) with the shell's "open" verb. The program's shell
    // opens only a path that is an existing directory, never a file.
    virtual void OpenFolder(const std::string& folder) = 0;
    // Opens an address ("https://...", "mailto:...") with the "open" verb.
    virtual void OpenAddress(const std::string& address) = 0;
    // Opens a local file with its default application.
    virtual void OpenDocument(const std::string& path) = 0;
};
