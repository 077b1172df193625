// Which Qt platform plugin the program asks for before its application
// object exists. The preview draws into a native X11 window, so in a Wayland
// session that left XWayland open the program runs on xcb. Start-up only.
#pragma once

struct QtPlatformEnvironment {
    const char* qt_qpa_platform;  // QT_QPA_PLATFORM, nullptr when unset
    const char* wayland_display;  // WAYLAND_DISPLAY
    const char* session_type;     // XDG_SESSION_TYPE
    const char* display;          // DISPLAY
    bool xcb_plugin_present;      // Qt's xcb platform plugin is installed
};

// "xcb" when the program should ask for it, else nullptr (leave Qt's choice).
const char* ChooseQtPlatform(const QtPlatformEnvironment& env);

// Reads the environment and sets QT_QPA_PLATFORM when ChooseQtPlatform says so.
void ApplyQtPlatformChoice();
