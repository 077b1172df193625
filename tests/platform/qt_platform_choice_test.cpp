/*
 * Table-driven checks of ChooseQtPlatform, each case giving the user's own platform choice, the
 * Wayland display, the session type, the X display and whether the xcb plugin is present, along
 * with the expected result. In this table, "xcb" is expected just where there is no user choice
 * (an empty one counts as none), some Wayland sign, a non-empty X display and the xcb plugin.
 * Every other case expects null.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>

#include "platform/qt_platform_choice.h"

namespace {

struct Case {
    const char* name;
    QtPlatformEnvironment env;
    const char* expected;  // nullptr: leave Qt's own choice
};

// Lets gtest name each parameterised run by its case name instead of dumping the struct's bytes.
std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

// Fields in order: user choice, Wayland display, session type, X display, xcb plugin present.
const Case kCases[] = {
    {"X11 session", {nullptr, nullptr, "x11", ":0", true}, nullptr},
    {"Wayland with XWayland", {nullptr, "wayland-0", "wayland", ":0", true}, "xcb"},
    {"Wayland display only", {nullptr, "wayland-0", nullptr, ":1", true}, "xcb"},
    {"Wayland session type only", {nullptr, nullptr, "wayland", ":0", true}, "xcb"},
    {"Wayland without X server", {nullptr, "wayland-0", "wayland", nullptr, true}, nullptr},
    {"Wayland with empty DISPLAY", {nullptr, "wayland-0", "wayland", "", true}, nullptr},
    {"Wayland without the xcb plugin", {nullptr, "wayland-0", "wayland", ":0", false}, nullptr},
    {"user chose a platform", {"wayland", "wayland-0", "wayland", ":0", true}, nullptr},
    {"user chose offscreen", {"offscreen", nullptr, nullptr, nullptr, true}, nullptr},
    {"empty choice counts as unset", {"", "wayland-0", "wayland", ":0", true}, "xcb"},
};

class QtPlatformChoiceTest : public ::testing::TestWithParam<Case> {};

TEST_P(QtPlatformChoiceTest, PicksXcbOnlyUnderWaylandWithAnXServer)
{
    const char* got = ChooseQtPlatform(GetParam().env);
    // A null expectation is checked by pointer, so any returned string, even an empty one, fails
    // it.
    if (GetParam().expected == nullptr)
        EXPECT_EQ(got, nullptr);
    else
        EXPECT_STREQ(got, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, QtPlatformChoiceTest, ::testing::ValuesIn(kCases));

}  // namespace
