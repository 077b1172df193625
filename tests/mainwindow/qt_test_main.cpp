// main() of the window tests: one QApplication for the whole program, on the
// offscreen platform unless the caller chose one (the Xvfb run picks xcb).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <clocale>

#include "engine/source/wmv_input.h"

int main(int argc, char** argv)
{
    // The offscreen screen is 1024 x 768, the smallest common desktop, as on
    // the Xvfb runs (Qt's own default would be 800 x 600).
    QTemporaryDir screen;
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.isEmpty() || platform == "offscreen") {
        QFile config(screen.filePath(QStringLiteral("screen.json")));
        if (config.open(QIODevice::WriteOnly))
            config.write(R"({"screens": [{"name": "screen", "x": 0, "y": 0, "width": 1024, "height": 768,)"
                         R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
        config.close();
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config.fileName()));
    }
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
