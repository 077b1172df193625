// main() of the window tests: one QApplication for the whole program, on the
// offscreen platform unless the caller chose one (the Xvfb run picks xcb).
#include <gtest/gtest.h>

#include <QApplication>
#include <clocale>

#include "engine/wmv_input.h"

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    RegisterWmvInputFormat();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
