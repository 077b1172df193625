// File identity: names that reach one file through links, hard links, other
// spellings or other letter case where the folder folds it are one file,
// also before the file is written; a file held open stays itself when renamed.
#include "engine/source/file_identity.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include "fat_volume.h"

namespace fs = std::filesystem;

namespace {

class FileIdentityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char dir_template[] = "/tmp/kivo-identity-XXXXXX";
        ASSERT_NE(mkdtemp(dir_template), nullptr);
        dir_ = dir_template;
        // out/ with a film, a hard link to it, a link to the folder, a link
        // to the film, a link nowhere; deep/sub/ with a link back to deep/.
        fs::create_directories(dir_ / "out");
        fs::create_directories(dir_ / "deep/sub");
        std::ofstream(dir_ / "out/alpha.mp4") << "film";
        std::ofstream(dir_ / "out/other.mp4") << "film";
        fs::create_hard_link(dir_ / "out/alpha.mp4", dir_ / "out/hard.mp4");
        fs::create_directory_symlink(dir_ / "out", dir_ / "link");
        fs::create_symlink(dir_ / "out/alpha.mp4", dir_ / "out/soft.mp4");
        fs::create_symlink(dir_ / "nowhere.mp4", dir_ / "out/dangling.mp4");
        fs::create_directory_symlink(dir_ / "out", dir_ / "deep/sub/up");
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string P(const char* name) const { return (dir_ / name).string(); }

    fs::path dir_;
};

struct SameCase {
    const char* a;
    const char* b;
    bool same;
};

std::ostream& operator<<(std::ostream& os, const SameCase& c) { return os << c.a << " vs " << c.b; }

TEST_F(FileIdentityTest, NamesThatReachOneFileAreOneFileWrittenOrNot)
{
    const SameCase cases[] = {
        // Written files: by the file itself.
        {"out/alpha.mp4", "out/alpha.mp4", true},
        {"out/alpha.mp4", "link/alpha.mp4", true},
        {"out/alpha.mp4", "out/hard.mp4", true},
        {"out/alpha.mp4", "out/soft.mp4", true},
        {"out/alpha.mp4", "out/./x/../alpha.mp4", true},  // x is not there: the run would make it
        {"out/alpha.mp4", "deep/sub/up/alpha.mp4", true},
        {"out/alpha.mp4", "out/other.mp4", false},
        // Names not written yet: by their folder and last part.
        {"out/beta.mp4", "link/beta.mp4", true},
        {"out/beta.mp4", "out//beta.mp4", true},
        {"out/beta.mp4", "deep/sub/../sub/up/./beta.mp4", true},
        {"out/beta.mp4", "out/Beta.mp4", false},
        {"out/beta.mp4", "out/beta.mp4.mp4", false},
        {"out/beta.mp4", "out/alpha.mp4", false},
        // A link in front of "..": the link's folder, not the one it sits in.
        {"out/beta.mp4", "deep/sub/up/../beta.mp4", false},
        {"beta.mp4", "deep/sub/up/../beta.mp4", true},
        // A link nowhere is replaced as the link.
        {"out/dangling.mp4", "link/dangling.mp4", true},
        {"out/dangling.mp4", "nowhere.mp4", false},
        // Below folders that are not there: by the folders' names.
        {"new/x/beta.mp4", "link/../new/x/beta.mp4", true},
        {"new/x/beta.mp4", "new/y/beta.mp4", false},
    };
    for (const SameCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c));
        EXPECT_EQ(SameFile(P(c.a), P(c.b)), c.same);
        EXPECT_EQ(SameFile(P(c.b), P(c.a)), c.same);
    }
    // A relative name is the one in the working folder.
    const fs::path here = fs::current_path();
    fs::current_path(dir_);
    EXPECT_TRUE(SameFile("link/alpha.mp4", P("out/hard.mp4")));
    EXPECT_TRUE(SameFile("./out/beta.mp4", P("link/beta.mp4")));
    fs::current_path(here);
    // No name leads nowhere, not even to itself.
    EXPECT_FALSE(SameFile("", ""));
    EXPECT_FALSE(SameFile("", P("out/alpha.mp4")));
}

TEST_F(FileIdentityTest, AFileSetHoldsWhatItsNamesReach)
{
    FileSet set;
    set.Add(P("out/alpha.mp4"));
    set.Add(P("link/beta.mp4"));
    set.Add("");
    EXPECT_TRUE(set.Holds(P("out/hard.mp4")));
    EXPECT_TRUE(set.Holds(P("out/./beta.mp4")));
    EXPECT_FALSE(set.Holds(P("out/gamma.mp4")));
    EXPECT_FALSE(set.Holds(""));
}

TEST_F(FileIdentityTest, APlainSpellingIsShownOnlyWhereItReachesTheSameFile)
{
    struct Case {
        const char* name;
        const char* plain;
    } cases[] = {
        {"out/./x/../same (2).mp4", "out/same (2).mp4"},
        {"out//beta.mp4", "out/beta.mp4"},
        {"link/beta.mp4", "link/beta.mp4"},  // a link stays as written
        {"out/beta.mp4", "out/beta.mp4"},
        // "up" is a link to out/: dropping "up/.." would name deep/sub/beta.mp4.
        {"deep/sub/up/../beta.mp4", "deep/sub/up/../beta.mp4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PlainFileName(P(c.name)), P(c.plain));
    }
    EXPECT_EQ(PlainFileName("./clip.mp4"), "clip.mp4");
    EXPECT_EQ(PlainFileName(""), "");
}

TEST_F(FileIdentityTest, ALinkToAFolderNotMadeYetIsAnotherNameOfTheFolderARunMakes)
{
    // later -> made (absolute), soon -> later (a chain), rel -> made/deeper (relative).
    fs::create_directory_symlink(dir_ / "made", dir_ / "later");
    fs::create_directory_symlink(dir_ / "later", dir_ / "soon");
    fs::create_directory_symlink("made/deeper", dir_ / "rel");
    const SameCase cases[] = {
        {"later/clip.mp4", "made/clip.mp4", true},
        {"soon/clip.mp4", "made/clip.mp4", true},
        {"rel/clip.mp4", "made/deeper/clip.mp4", true},
        {"later/deeper/clip.mp4", "rel/clip.mp4", true},
        {"later/x/../clip.mp4", "made/clip.mp4", true},
        {"later/clip.mp4", "made/other.mp4", false},
        {"later/clip.mp4", "later2/clip.mp4", false},
        {"later/clip.mp4", "clip.mp4", false},
    };
    for (const SameCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c));
        EXPECT_EQ(SameFile(P(c.a), P(c.b)), c.same);
        EXPECT_EQ(SameFile(P(c.b), P(c.a)), c.same);
    }
    // Once the run has made the folder the names still agree.
    fs::create_directories(dir_ / "made/deeper");
    EXPECT_TRUE(SameFile(P("later/clip.mp4"), P("made/clip.mp4")));
    EXPECT_TRUE(SameFile(P("rel/clip.mp4"), P("soon/deeper/clip.mp4")));
    // A loop of links leads nowhere but to its own text.
    fs::create_directory_symlink(dir_ / "loop2", dir_ / "loop1");
    fs::create_directory_symlink(dir_ / "loop1", dir_ / "loop2");
    EXPECT_TRUE(SameFile(P("loop1/clip.mp4"), P("loop1/clip.mp4")));
    EXPECT_FALSE(SameFile(P("loop1/clip.mp4"), P("loop2/clip.mp4")));
}

// Folders below fold/ fold case, whatever the file system under the test says.
class CaseFoldingTest : public FileIdentityTest {
protected:
    void SetUp() override
    {
        FileIdentityTest::SetUp();
        fs::create_directories(dir_ / "fold/Films");
        std::ofstream(dir_ / "fold/Clip.mp4") << "film";
        std::ofstream(dir_ / "fold/Films/\xc3\x89t\xc3\xa9.mp4") << "film";  // "Été.mp4"
        std::ofstream(dir_ / "out/Clip.mp4") << "film";
        fs::create_directory_symlink(dir_ / "fold", dir_ / "to_fold");
        const std::string folding = (dir_ / "fold").string();
        SetCaseFoldingRule([folding](const std::string& folder) { return folder.rfind(folding, 0) == 0; });
    }
    void TearDown() override
    {
        SetCaseFoldingRule(nullptr);
        FileIdentityTest::TearDown();
    }
};

TEST_F(CaseFoldingTest, NamesThatDifferInCaseAreOneFileWhereTheFolderFoldsCase)
{
    const SameCase cases[] = {
        // Written files.
        {"fold/Clip.mp4", "fold/clip.mp4", true},
        {"fold/Clip.mp4", "fold/CLIP.MP4", true},
        {"fold/Clip.mp4", "to_fold/cLIP.mp4", true},
        {"fold/Films/\xc3\x89t\xc3\xa9.mp4", "fold/films/\xc3\xa9T\xc3\x89.MP4", true},
        {"fold/Clip.mp4", "fold/Clip.mp4.mp4", false},
        // Names not written yet, in folders that are there or not.
        {"fold/New.mp4", "fold/new.mp4", true},
        {"fold/Later/New.mp4", "fold/later/NEW.mp4", true},
        {"fold/Later/New.mp4", "to_fold/LATER/new.mp4", true},
        {"fold/\xc3\x89t\xc3\xa9 (2).mp4", "fold/\xc3\xa9t\xc3\xa9 (2).mp4", true},
        {"fold/New.mp4", "fold/New (2).mp4", false},
        // A folder that does not fold keeps case apart.
        {"out/Clip.mp4", "out/clip.mp4", false},
        {"out/New.mp4", "out/new.mp4", false},
    };
    for (const SameCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c));
        EXPECT_EQ(SameFile(P(c.a), P(c.b)), c.same);
        EXPECT_EQ(SameFile(P(c.b), P(c.a)), c.same);
    }
}

TEST(FoldedCase, FoldsLettersOfEveryScriptAndKeepsWhatIsNotUtf8)
{
    EXPECT_EQ(FoldedCase("Clip (2).MP4"), "clip (2).mp4");
    EXPECT_EQ(FoldedCase("\xc3\x89T\xc3\x89"), "\xc3\xa9t\xc3\xa9");                  // ÉTÉ
    EXPECT_EQ(FoldedCase("\xce\xa3\xce\x9f"), FoldedCase("\xcf\x83\xce\xbf"));          // ΣΟ, σο
    EXPECT_EQ(FoldedCase("\xe6\x98\xa0\xe7\x94\xbb"), "\xe6\x98\xa0\xe7\x94\xbb");  // 映画
    EXPECT_EQ(FoldedCase("A\xff\xc3Z"), "a\xff\xc3z");
    EXPECT_EQ(FoldedCase(""), "");
}

TEST_F(FileIdentityTest, AFileHeldOpenIsItselfUnderItsNewNameAndNotUnderItsOldOne)
{
    const int fd = open(P("out/alpha.mp4").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const FileKey key = FileKeyOfOpen(fd, P("out/alpha.mp4"));
    ASSERT_TRUE(key.valid);
    FileSet held;
    held.Add(key);
    EXPECT_TRUE(held.Holds(P("link/alpha.mp4")));
    EXPECT_TRUE(held.Holds(P("out/hard.mp4")));
    // Renamed, and its old name given to another file.
    fs::rename(dir_ / "out/alpha.mp4", dir_ / "out/renamed.mp4");
    std::ofstream(dir_ / "out/alpha.mp4") << "another";
    EXPECT_TRUE(held.Holds(P("out/renamed.mp4")));
    EXPECT_TRUE(held.Holds(P("link/renamed.mp4")));
    EXPECT_FALSE(held.Holds(P("out/alpha.mp4")));
    // A name that now leads to another file than the one held has no key.
    EXPECT_FALSE(FileKeyOfOpen(fd, P("out/alpha.mp4")).valid);
    EXPECT_FALSE(FileKeyOfOpen(fd, "").valid);
    close(fd);
}

class FatVolumeTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        if (!volume_.Mount(GetParam())) GTEST_SKIP() << "cannot make and mount a " << GetParam() << " volume here";
        mount_ = volume_.Path();
    }
    std::string M(const char* name) const { return mount_ + "/" + name; }

    FatVolume volume_;
    std::string mount_;
};

TEST_P(FatVolumeTest, NamesThatDifferInCaseAreOneFileOnIt)
{
    ASSERT_TRUE(FoldsCase(mount_));
    EXPECT_FALSE(FoldsCase(volume_.Outside()));
    fs::create_directories(M("Films"));
    std::ofstream(M("Films/Clip.mp4")) << "film";
    const SameCase cases[] = {
        {"Films/Clip.mp4", "films/clip.mp4", true},
        {"Films/Clip.mp4", "FILMS/CLIP.MP4", true},
        {"Films/New.mp4", "films/new.mp4", true},
        {"Later/New.mp4", "later/nEW.mp4", true},
        {"Films/Clip.mp4", "Films/Clip (2).mp4", false},
    };
    for (const SameCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c));
        EXPECT_EQ(SameFile(M(c.a), M(c.b)), c.same);
        EXPECT_EQ(SameFile(M(c.b), M(c.a)), c.same);
    }
    // A file held open is itself under another case of its name, and after
    // a case-only rename.
    const int fd = open(M("Films/Clip.mp4").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    FileSet held;
    held.Add(FileKeyOfOpen(fd, M("Films/Clip.mp4")));
    EXPECT_TRUE(held.Holds(M("films/CLIP.mp4")));
    fs::rename(M("Films/Clip.mp4"), M("Films/clip.mp4"));
    EXPECT_TRUE(held.Holds(M("Films/clip.mp4")));
    EXPECT_TRUE(held.Holds(M("Films/CLIP.MP4")));
    close(fd);
}

INSTANTIATE_TEST_SUITE_P(FatAndExfat, FatVolumeTest, ::testing::Values("vfat", "exfat"));

}  // namespace
