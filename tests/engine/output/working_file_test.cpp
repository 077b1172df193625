// Working files: every hidden name CreateWorkingFile makes is known as a
// working file, and no final name is (unless spelled like one).
#include "engine/output/working_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Final names over stems and extensions: plain, dotted, hidden, empty stem,
// others' working-looking parts, non-ASCII, and stems long enough to be
// shortened in the working name.
std::vector<std::string> FinalNames()
{
    const std::vector<std::string> stems = {"a",          "Room 101 (1984)", "film.part1",      ".profile",
                                            "-dash",      "映画 🎬",          "x.kivo-abcdef",   "kivo-123456",
                                            std::string(200, 's'), std::string(255 - 4, 'l')};
    const std::vector<std::string> extensions = {"", ".mp4", ".MP4", ".thm", ".kivo-123456"};
    std::vector<std::string> names;
    for (const std::string& stem : stems)
        for (const std::string& extension : extensions)
            if (stem.size() + extension.size() <= 255) names.push_back(stem + extension);
    return names;
}

TEST(WorkingFileTest, EveryWorkingNameIsKnownAndNoPlainFinalNameIs)
{
    char pattern[] = "/tmp/kivo-working-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    for (const std::string& base : FinalNames()) {
        const std::string final_name = folder + "/" + base;
        std::string working;
        int error = 0;
        const int fd = CreateWorkingFile(final_name, &working, &error);
        ASSERT_GE(fd, 0) << base << ": " << error;
        close(fd);
        unlink(working.c_str());
        EXPECT_TRUE(IsWorkingFileName(working)) << working;
        // The bare name says the same as the path.
        EXPECT_TRUE(IsWorkingFileName(working.substr(working.rfind('/') + 1))) << working;
        // A final name is a working file's only when it starts with "." and
        // carries the tag itself.
        if (base[0] != '.') {
            EXPECT_FALSE(IsWorkingFileName(final_name)) << base;
        }
    }
    std::filesystem::remove_all(folder);
}

TEST(WorkingFileTest, NearMissesAreNotWorkingFiles)
{
    for (const char* name : {
             ".film.kivo-1a2b3.mp4",     // five digits
             ".film.kivo-1a2b3c4.mp4",   // seven
             ".film.kivo-1A2B3C.mp4",    // the tag's digits are lower case
             ".film.kivo-1a2b3g.mp4",    // not hex
             "film.kivo-1a2b3c.mp4",     // not hidden
             ".film.kivo-1a2b3c.mp4.x",  // two parts after the tag
             ".film.kivo_1a2b3c.mp4",    // another tag
             ".film.mp4",                // hidden, no tag
             "._film.mp4",               // another system's hidden companion
             ".kivo-1a2b3c",             // no room for the leading dot before the tag
             "",
             "/",
             "folder/.kivo-1a2b3c.mp4/film.mp4",  // the tag in a folder, not the name
         })
        EXPECT_FALSE(IsWorkingFileName(name)) << name;
    for (const char* name : {".film.kivo-1a2b3c.mp4", "..kivo-1a2b3c.mp4", "..kivo-1a2b3c", "dir/.a b.kivo-000000.MP4",
                             ".x.kivo-abcdef.kivo-123456"})
        EXPECT_TRUE(IsWorkingFileName(name)) << name;
}

}  // namespace
