// main() of the window tests: one QApplication for the whole program, on the
// offscreen platform unless the caller chose one (the Xvfb run picks xcb).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <clocale>

#include "engine/wmv_input.h"

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The windows read and write the per-user settings and make the videos
    // folder: give the tests a user folder of their own, not the real one.
    QTemporaryDir user;
    const QString config = user.filePath(QStringLiteral("config"));
    QDir().mkpath(config);
    QFile dirs(config + QStringLiteral("/user-dirs.dirs"));
    if (dirs.open(QIODevice::WriteOnly))
        dirs.write("XDG_VIDEOS_DIR=\"" + user.filePath(QStringLiteral("Videos")).toUtf8() + "\"\n");
    dirs.close();
    qputenv("XDG_CONFIG_HOME", config.toUtf8());
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    RegisterWmvInputFormat();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
