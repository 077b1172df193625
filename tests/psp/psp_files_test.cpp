/*
 * Checks the helpers for a PSP video folder: listing the video files, picking the next free
 * M4V#####.MP4 name, finding a .thm thumbnail beside a video, formatting lengths, making folders
 * and deleting files. Each test builds its files in a TempTree. Expected results are compared by
 * shown name, so they do not depend on where that tree lives.
 */
#include "psp/psp_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "temp_tree.h"

namespace {

// Maps full paths to their shown names, the last path component, so expectations need no temporary
// prefix.
std::vector<std::string> Names(const std::vector<std::string>& paths)
{
    std::vector<std::string> names;
    for (const std::string& path : paths) names.push_back(ShownVideoName(path));
    return names;
}

TEST(PspFilesTest, ListsRegularVideoFilesMp4FirstWithoutRegardToCase)
{
    TempTree tree;
    tree.File("v/b.psp");
    tree.File("v/A.MP4");
    tree.File("v/c.Mp4");
    tree.File("v/d.PSP");
    tree.File("v/notes.txt");
    tree.File("v/clip.mp4.bak");
    tree.File("v/.mp4");  // only an extension: no name
    tree.Folder("v/folder.mp4");
    tree.Link(tree.Path("v/A.MP4"), "v/link.mp4");
    ASSERT_EQ(mkfifo(tree.Path("v/pipe.mp4").c_str(), 0644), 0);

    // Only four count: regular files with a non-empty stem ending in .mp4 or .psp in any case. The
    // .txt and .bak files, the bare ".mp4", the folder, the symbolic link and the FIFO are all
    // left out.
    std::vector<std::string> names = Names(ListVideoPaths(tree.Path("v")));
    ASSERT_EQ(names.size(), 4u);
    // File system order within each kind; every ".mp4" before any ".psp".
    std::sort(names.begin(), names.begin() + 2);
    std::sort(names.begin() + 2, names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"A.MP4", "c.Mp4", "b.psp", "d.PSP"}));

    // With or without the closing "/", the same files.
    EXPECT_EQ(ListVideoPaths(tree.Path("v/")).size(), 4u);
    // A trailing "/" is not doubled when file names are joined to the folder.
    EXPECT_EQ(ListVideoPaths(tree.Path("v/")).front().find("//"), std::string::npos);
    EXPECT_TRUE(ListVideoPaths(tree.Path("missing")).empty());
    EXPECT_TRUE(ListVideoPaths("").empty());
}

TEST(PspFilesTest, HiddenFilesAndWorkingFilesAreNotListed)
{
    TempTree tree;
    tree.File("v/film.mp4");
    // Every name starting with a dot is hidden, including the conversion's working files.
    tree.File("v/.film.kivo-1a2b3c.mp4");  // a conversion writing film.mp4
    tree.File("v/..kivo-0f0f0f.MP4");     // the same with its stem shortened to nothing
    tree.File("v/._film.mp4");            // another system's companion file
    tree.File("v/.hidden.psp");
    tree.File("v/film.kivo-1a2b3c.mp4");  // not hidden: the user's, whatever its name
    std::vector<std::string> names = Names(ListVideoPaths(tree.Path("v")));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"film.kivo-1a2b3c.mp4", "film.mp4"}));
}

TEST(PspFilesTest, NextFreeNameTakesTheFirstGap)
{
    TempTree tree;
    const std::string folder = tree.Folder("MP_ROOT/100MNV01");
    // Numbering starts at 1 and uses five digits.
    EXPECT_EQ(NextFreePspName(folder), folder + "/M4V00001.MP4");
    tree.File("MP_ROOT/100MNV01/M4V00002.MP4");
    // The first gap wins: 00001 is free although 00002 is taken.
    EXPECT_EQ(NextFreePspName(folder + "/"), folder + "/M4V00001.MP4");
    tree.File("MP_ROOT/100MNV01/M4V00001.MP4");
    EXPECT_EQ(NextFreePspName(folder), folder + "/M4V00003.MP4");
    // Anything with the name takes it: a folder, a dangling link.
    tree.Folder("MP_ROOT/100MNV01/M4V00003.MP4");
    tree.Link(tree.Path("nowhere"), "MP_ROOT/100MNV01/M4V00004.MP4");
    // Any entry with the name makes it taken, even a folder or a link to nothing.
    EXPECT_EQ(NextFreePspName(folder), folder + "/M4V00005.MP4");
}

TEST(PspFilesTest, NoNameLeftWhenAllAreTaken)
{
    TempTree tree;
    const std::string folder = tree.Folder("full");
    // Every number from 1 to kPspMaxNameNumber is taken, so no name is left and the result is
    // nullopt.
    for (int n = 1; n <= kPspMaxNameNumber; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "/M4V%05d.MP4", n);
        FILE* file = std::fopen((folder + name).c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fclose(file);
    }
    EXPECT_EQ(NextFreePspName(folder), std::nullopt);
}

TEST(PspFilesTest, ThumbnailBesideAVideo)
{
    TempTree tree;
    tree.File("a/x.mp4");
    EXPECT_EQ(ThumbnailBeside(tree.Path("a/x.mp4")), "");
    tree.File("a/x.THM");
    EXPECT_EQ(ThumbnailBeside(tree.Path("a/x.mp4")), tree.Path("a/x.THM"));
    tree.File("a/x.thm");
    // When both x.THM and x.thm exist, the lower-case one is expected.
    EXPECT_EQ(ThumbnailBeside(tree.Path("a/x.mp4")), tree.Path("a/x.thm"));
    // A dot in a folder name is not the video's extension.
    tree.File("my.videos/clip");
    tree.File("my.videos/clip.thm");
    EXPECT_EQ(ThumbnailBeside(tree.Path("my.videos/clip")), tree.Path("my.videos/clip.thm"));
    // A folder of that name is no thumbnail.
    tree.File("b/y.mp4");
    tree.Folder("b/y.thm");
    EXPECT_EQ(ThumbnailBeside(tree.Path("b/y.mp4")), "");
}

TEST(PspFilesTest, RowTexts)
{
    const struct {
        unsigned seconds;
        const char* text;
    } lengths[] = {{3725, "Length: 01:02:05"}, {0, "Length: N/A"}, {59, "Length: 00:00:59"}, {360000, "Length: 100:00:00"}};
    for (const auto& c : lengths) EXPECT_EQ(LengthText(c.seconds), c.text) << c.seconds;
    EXPECT_EQ(ShownVideoName("/media/PSP/MP_ROOT/100MNV01/M4V00001.MP4"), "M4V00001.MP4");
    EXPECT_EQ(ShownVideoName("plain.mp4"), "plain.mp4");
    EXPECT_EQ(ShownVideoName("back\\slash.mp4"), "back\\slash.mp4");  // an ordinary character here
}

TEST(PspFilesTest, EnsureFolder)
{
    TempTree tree;
    EXPECT_TRUE(EnsureFolder(tree.Path("MP_ROOT")));
    EXPECT_TRUE(EnsureFolder(tree.Path("MP_ROOT")));
    tree.File("file/MP_ROOT");
    // A file in the folder's place makes it fail, and so does a missing parent, which is not
    // created.
    EXPECT_FALSE(EnsureFolder(tree.Path("file/MP_ROOT")));
    tree.Link(tree.Path("MP_ROOT"), "link/MP_ROOT");
    EXPECT_FALSE(EnsureFolder(tree.Path("link/MP_ROOT")));  // a link is not the device's folder
    EXPECT_FALSE(EnsureFolder(tree.Path("missing/parent/MP_ROOT")));
}

TEST(PspFilesTest, DeletesReadOnlyFiles)
{
    TempTree tree;
    const std::string video = tree.File("v/a.mp4");
    // Read-only mode does not stop the deletion. Deleting the file again, once it is gone, returns
    // false.
    chmod(video.c_str(), 0444);
    EXPECT_TRUE(DeleteVideoFile(video));
    EXPECT_FALSE(PathExists(video));
    EXPECT_FALSE(DeleteVideoFile(video));
}

}  // namespace
