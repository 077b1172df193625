// File identity: names that reach one file through links, hard links or other
// spellings are one file, also before the file is written.
#include "engine/file_identity.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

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

}  // namespace
