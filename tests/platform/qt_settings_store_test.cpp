/*
 * Checks QtSettingsStore, a file-backed store of text values by key. Reading a missing file yields
 * nothing, and the first write creates the file along with its folder. Values survive into a fresh
 * store on the same path, a write fails when the folder cannot be made, and the default path
 * follows XDG_CONFIG_HOME.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

#include "platform/qt_settings_store.h"

namespace {

TEST(QtSettingsStoreTest, MissingFileReadsNothingAndTheFirstWriteCreatesIt)
{
    QTemporaryDir dir;
    // The KIVOSOFT subfolder does not exist yet, so the first successful write must create it.
    const QString path = dir.filePath(QStringLiteral("KIVOSOFT/KIVOiPodVideoConverter.conf"));
    QtSettingsStore store(path);
    EXPECT_EQ(store.ReadText("SkinName"), std::nullopt);

    // Values with spaces, '#', ';' and '=' must come back unchanged.
    ASSERT_TRUE(store.WriteText("SkinName", "Ampix #2"));
    ASSERT_TRUE(store.WriteText("outputing_path", "/home/u/My Videos;x=y"));
    EXPECT_TRUE(QFile::exists(path));

    // A second store on the same path can only see these values through the file.
    QtSettingsStore again(path);
    EXPECT_EQ(again.ReadText("SkinName"), "Ampix #2");
    EXPECT_EQ(again.ReadText("outputing_path"), "/home/u/My Videos;x=y");
    // Keys are matched case-sensitively: "skinname" does not find "SkinName".
    EXPECT_EQ(again.ReadText("skinname"), std::nullopt);
    EXPECT_EQ(again.ReadText("Other"), std::nullopt);
}

TEST(QtSettingsStoreTest, StoreThatCannotBeCreatedWritesNothing)
{
    QTemporaryDir dir;
    // A plain file takes the folder's name, so the folder for the settings file cannot be created.
    QFile blocker(dir.filePath(QStringLiteral("KIVOSOFT")));  // a file where the folder should be
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QtSettingsStore store(dir.filePath(QStringLiteral("KIVOSOFT/KIVOiPodVideoConverter.conf")));
    EXPECT_FALSE(store.WriteText("SkinName", "Sky"));
    // The failed write leaves nothing behind to read.
    EXPECT_EQ(store.ReadText("SkinName"), std::nullopt);
}

TEST(QtSettingsStoreTest, DefaultFileLiesUnderTheUserConfigFolder)
{
    QTemporaryDir dir;
    // The old value is saved so that later tests in this process see the environment as it was.
    const QByteArray old = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    // With XDG_CONFIG_HOME set to D, the default file is D/KIVOSOFT/KIVOiPodVideoConverter.conf.
    EXPECT_EQ(QtSettingsStore().path(), dir.path() + QStringLiteral("/KIVOSOFT/KIVOiPodVideoConverter.conf"));
    // An empty saved value is restored by unsetting, since qgetenv gives an empty array for an
    // unset variable.
    if (old.isEmpty())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", old);
}

}  // namespace
