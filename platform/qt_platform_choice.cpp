/*
 * Decides from environment variables, and from whether Qt's xcb plugin file exists, whether to set
 * QT_QPA_PLATFORM to xcb before Qt starts.
 */
#include "platform/qt_platform_choice.h"

#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <cstdlib>
#include <cstring>

namespace {

bool IsSet(const char* value) { return value && *value; }

bool XcbPluginPresent()
{
    const QString dir = QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms");
    // Any file matching libqxcb*.so* in Qt's plugins/platforms folder counts as the plugin being
    // installed.
    return !QDir(dir).entryList({QStringLiteral("libqxcb*.so*")}, QDir::Files).isEmpty();
}

}  // namespace

const char* ChooseQtPlatform(const QtPlatformEnvironment& env)
{
    if (IsSet(env.qt_qpa_platform)) return nullptr;  // the user's choice stands
    // Either a non-empty WAYLAND_DISPLAY or XDG_SESSION_TYPE exactly "wayland" marks a Wayland
    // session.
    const bool wayland =
        IsSet(env.wayland_display) || (env.session_type && std::strcmp(env.session_type, "wayland") == 0);
    if (!wayland) return nullptr;
    // xcb needs an X server (XWayland) and the plugin.
    if (!IsSet(env.display) || !env.xcb_plugin_present) return nullptr;
    return "xcb";
}

void ApplyQtPlatformChoice()
{
    const QtPlatformEnvironment env{std::getenv("QT_QPA_PLATFORM"), std::getenv("WAYLAND_DISPLAY"),
                                    std::getenv("XDG_SESSION_TYPE"), std::getenv("DISPLAY"), XcbPluginPresent()};
    // This overwrites only when ChooseQtPlatform returns xcb, which it never does while
    // QT_QPA_PLATFORM is non-empty.
    if (const char* choice = ChooseQtPlatform(env)) setenv("QT_QPA_PLATFORM", choice, 1);
}
