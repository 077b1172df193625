/*
 * Checks how the output folder is loaded at start and how the folder picker changes it.
 * LoadOutputFolder fills a fixed char buffer from a stored setting or, failing that, from the
 * videos folder, which it may create. A table of cases drives one parameterized test through each
 * combination. Chooseoutputfilename1Click is driven with a scripted picker lambda and a fake
 * settings store. Each test then reads back the buffer, the stored values, the write count and any
 * message shown to the presenter.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstring>
#include <optional>
#include <ostream>
#include <string>

#include "fake_settings_store.h"
#include "mainwindow/output_folder.h"
#include "recording_presenter.h"

namespace {

// How the videos path is set up before the load: absent, a real folder, a plain file in its place,
// or no location passed at all, which is an empty QString.
enum class Videos { kMissing, kFolder, kFile, kNoLocation };

struct FolderCase {
    const char* label;
    Videos videos;
    std::optional<std::string> stored;
    const char* expected;  // "@" stands for the videos folder
    bool folder_exists_after;
};

std::ostream& operator<<(std::ostream& os, const FolderCase& c)
{
    return os << c.label;
}

// A null expected means the stored text itself. 1024 characters plus the terminator need 1025
// bytes, one more than the 1024-byte buffer, so that stored value is passed over. 1 + 1022 = 1023
// characters plus the terminator fill the buffer exactly.
const FolderCase kFolderCases[] = {
    {"missing videos folder is created", Videos::kMissing, std::nullopt, "@", true},
    {"existing videos folder", Videos::kFolder, std::nullopt, "@", true},
    {"a file in its place gives no folder", Videos::kFile, std::nullopt, "", false},
    {"no videos location", Videos::kNoLocation, std::nullopt, "", false},
    {"stored folder wins, unchecked", Videos::kFolder, "/nowhere/at/all", "/nowhere/at/all", true},
    {"stored empty text wins", Videos::kFolder, "", "", true},
    {"stored folder over a file", Videos::kFile, "/media/out", "/media/out", false},
    {"over-long stored value is ignored", Videos::kFolder, std::string(1024, 'd'), "@", true},
    {"longest stored value that fits", Videos::kFolder, "/" + std::string(1022, 'd'), nullptr, true},
};

class LoadOutputFolderTest : public testing::TestWithParam<FolderCase> {};

TEST_P(LoadOutputFolderTest, FindsTheDefaultFolder)
{
    const FolderCase& c = GetParam();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString videos = home.filePath(QStringLiteral("Videos"));
    if (c.videos == Videos::kFolder) {
        ASSERT_TRUE(QDir().mkdir(videos));
    }
    if (c.videos == Videos::kFile) {
        QFile file(videos);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    FakeSettingsStore settings;
    if (c.stored) settings.values[kOutputFolderValue] = *c.stored;

    char buffer[1024];
    // Filling the buffer first means leftover bytes cannot pass for a value that was written.
    std::memset(buffer, 'z', sizeof(buffer));
    LoadOutputFolder(settings, buffer, sizeof(buffer), c.videos == Videos::kNoLocation ? QString() : videos);

    // Only cases that set a stored value use a null expected, so dereferencing it here is sound;
    // "@" maps to this run's temporary videos path.
    const std::string expected = !c.expected ? *c.stored
                                 : std::string(c.expected) == "@" ? videos.toStdString()
                                                                  : std::string(c.expected);
    EXPECT_EQ(std::string(buffer), expected);
    EXPECT_EQ(QFileInfo(videos).isDir(), c.folder_exists_after);
    // Loading only reads the store, so no case may write to it.
    EXPECT_EQ(settings.writes, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, LoadOutputFolderTest, testing::ValuesIn(kFolderCases));

// --- choosing the folder

struct ChooseFixture : testing::Test {
    FakeSettingsStore settings;
    RecordingPresenter presenter;
    char folder[1024] = "/home/u/Videos";
    QString offered_start;
    QString offered_title;

    // The user confirms answer, or cancels when cancel is set.
    FolderPicker Answer(const QString& answer, bool cancel = false)
    {
        // The picker records what it was offered, so tests can check the title and the starting
        // folder, which is the buffer's current text.
        return [this, answer, cancel](QWidget*, const QString& title, const QString& start) -> std::optional<QString> {
            offered_title = title;
            offered_start = start;
            if (cancel) return std::nullopt;
            return answer;
        };
    }
};

TEST_F(ChooseFixture, CancelChangesNothing)
{
    Chooseoutputfilename1Click(nullptr, settings, folder, sizeof(folder), &presenter, Answer(QString(), true));
    EXPECT_EQ(offered_title, QStringLiteral("Select folder"));
    EXPECT_EQ(offered_start, QStringLiteral("/home/u/Videos"));
    EXPECT_STREQ(folder, "/home/u/Videos");
    EXPECT_EQ(settings.writes, 0);
}

TEST_F(ChooseFixture, ConfirmedFolderIsKeptAndStoredEvenWhenUnchanged)
{
    Chooseoutputfilename1Click(nullptr, settings, folder, sizeof(folder), &presenter,
                               Answer(QStringLiteral("/home/u/Videos")));
    EXPECT_EQ(settings.writes, 1);
    EXPECT_EQ(settings.values[kOutputFolderValue], "/home/u/Videos");

    Chooseoutputfilename1Click(nullptr, settings, folder, sizeof(folder), &presenter,
                               Answer(QStringLiteral("/media/stick/out")));
    EXPECT_STREQ(folder, "/media/stick/out");
    EXPECT_EQ(settings.values[kOutputFolderValue], "/media/stick/out");

    Chooseoutputfilename1Click(nullptr, settings, folder, sizeof(folder), &presenter, Answer(QString()));
    EXPECT_STREQ(folder, "");
    EXPECT_EQ(settings.values[kOutputFolderValue], "");
    EXPECT_TRUE(presenter.shown.empty());
}

TEST_F(ChooseFixture, FolderTooLongForTheBufferIsRefusedNotCut)
{
    Chooseoutputfilename1Click(nullptr, settings, folder, sizeof(folder), &presenter,
                               Answer(QString(1024, QLatin1Char('d'))));
    EXPECT_STREQ(folder, "/home/u/Videos");
    EXPECT_EQ(settings.writes, 0);
    ASSERT_EQ(presenter.shown.size(), 1u);
    EXPECT_EQ(presenter.shown[0].caption, "ERROR");
}

TEST_F(ChooseFixture, KeyThatCannotBeCreatedKeepsTheFolderForThisRun)
{
    settings.key_exists = false;
    settings.can_create = false;
    Chooseoutputfilename1Click(nullptr, settings, folder, sizeof(folder), &presenter, Answer(QStringLiteral("/out")));
    EXPECT_STREQ(folder, "/out");
    EXPECT_TRUE(settings.values.empty());
}

}  // namespace
