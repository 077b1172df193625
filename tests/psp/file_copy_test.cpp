/*
 * Tests CopyFileWithProgress against real files in a temporary tree: every byte and the start and
 * end progress reports, empty files, the rules each target mode keeps for existing files and
 * symbolic links, cancelling before and during a copy, and failures that leave nothing behind. The
 * helpers build contents that differ from chunk to chunk, record progress reports and count a
 * folder's entries. Each test makes its own TempTree, so no state is shared between tests.
 */
#include "psp/file_copy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "temp_tree.h"

namespace {

// Bytes that change with position and with each 4096-byte page, so a chunk written twice, skipped
// or out of place shows up. For example, i = 1 gives 131, and i = 4096 gives (536576 + 1) & 0xFF =
// 1 where i * 131 alone would give 0.
std::string Pattern(size_t bytes)
{
    std::string text(bytes, '\0');
    for (size_t i = 0; i < bytes; ++i) text[i] = static_cast<char>((i * 131 + i / 4096) & 0xFF);
    return text;
}

// Records each (total, copied) pair the copy reports, in order. The routine captures this object,
// so the Reports must outlive the copy that uses it.
struct Reports {
    std::vector<std::pair<uint64_t, uint64_t>> seen;
    CopyProgressRoutine Routine()
    {
        return [this](uint64_t total, uint64_t copied) { seen.emplace_back(total, copied); };
    }
};

// Counts the entries directly in the folder, files and folders alike, without going into
// subfolders.
size_t FilesIn(const std::string& folder)
{
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++n;
    return n;
}

TEST(FileCopyTest, CopiesEveryByteAndReportsStartAndEnd)
{
    TempTree tree;
    // Three whole chunks and 12345 bytes more, so the last read is a partial chunk.
    const std::string data = Pattern(3 * kCopyChunkBytes + 12345);
    const std::string source = tree.File("in/video.mp4", data);
    tree.Folder("out");
    // The same source goes once to a fresh name and once through replace; the two targets differ,
    // so both copies are left in "out".
    for (CopyTargetMode mode : {CopyTargetMode::kNewFile, CopyTargetMode::kReplace}) {
        const std::string target = tree.Path(mode == CopyTargetMode::kNewFile ? "out/new.MP4" : "out/replaced.mp4");
        std::atomic<uint8_t> cancel{0};
        Reports reports;
        std::string error;
        ASSERT_EQ(CopyFileWithProgress(source, target, mode, cancel, reports.Routine(), &error), CopyResult::kCopied)
            << error;
        EXPECT_EQ(FileText(target), data);
        ASSERT_GE(reports.seen.size(), 2u);
        // The first report comes before any byte is written, and the last reports the whole size.
        EXPECT_EQ(reports.seen.front(), std::make_pair(uint64_t{data.size()}, uint64_t{0}));
        EXPECT_EQ(reports.seen.back(), std::make_pair(uint64_t{data.size()}, uint64_t{data.size()}));
    }
    EXPECT_EQ(FilesIn(tree.Path("out")), 2u);  // no temporary file left behind
}

TEST(FileCopyTest, EmptyFileCopies)
{
    TempTree tree;
    const std::string source = tree.File("empty.mp4", "");
    // An empty progress routine ({}) has to be accepted, and a zero-byte source still makes the
    // target.
    std::atomic<uint8_t> cancel{0};
    EXPECT_EQ(CopyFileWithProgress(source, tree.Path("copy.mp4"), CopyTargetMode::kNewFile, cancel, {}),
              CopyResult::kCopied);
    EXPECT_TRUE(PathExists(tree.Path("copy.mp4")));
}

TEST(FileCopyTest, NewFileNeverReplacesNorFollowsWhatHasTheName)
{
    TempTree tree;
    const std::string source = tree.File("video.mp4", "new data");
    // The second name is a link that dangles: its target's folder is created only afterwards, so
    // following the link would create "victim" there.
    const std::string existing = tree.File("dev/M4V00001.MP4", "old");
    const std::string dangling = tree.Link(tree.Path("elsewhere/victim"), "dev/M4V00002.MP4");
    tree.Folder("elsewhere");
    std::atomic<uint8_t> cancel{0};
    EXPECT_EQ(CopyFileWithProgress(source, existing, CopyTargetMode::kNewFile, cancel, {}), CopyResult::kFailed);
    EXPECT_EQ(FileText(existing), "old");
    EXPECT_EQ(CopyFileWithProgress(source, dangling, CopyTargetMode::kNewFile, cancel, {}), CopyResult::kFailed);
    EXPECT_FALSE(PathExists(tree.Path("elsewhere/victim")));
    // The link itself has to stay as it was, not be replaced.
    EXPECT_TRUE(std::filesystem::is_symlink(dangling));
}

TEST(FileCopyTest, ReplaceSwapsALinkForTheFileInsteadOfWritingThroughIt)
{
    TempTree tree;
    const std::string source = tree.File("video.mp4", "new data");
    const std::string victim = tree.File("elsewhere/victim", "keep me");
    // With replace, the link is swapped for a regular file holding the new data, and the file it
    // pointed to keeps its text.
    const std::string link = tree.Link(victim, "folder/video.mp4");
    std::atomic<uint8_t> cancel{0};
    ASSERT_EQ(CopyFileWithProgress(source, link, CopyTargetMode::kReplace, cancel, {}), CopyResult::kCopied);
    EXPECT_FALSE(std::filesystem::is_symlink(link));
    EXPECT_EQ(FileText(link), "new data");
    EXPECT_EQ(FileText(victim), "keep me");
}

TEST(FileCopyTest, ReplaceOntoTheSourceItselfLeavesItAlone)
{
    TempTree tree;
    const std::string source = tree.File("folder/video.mp4", "the only copy");
    std::atomic<uint8_t> cancel{0};
    // Copying a file onto itself fails, and it must not truncate the source or leave a temporary
    // file beside it.
    EXPECT_EQ(CopyFileWithProgress(source, source, CopyTargetMode::kReplace, cancel, {}), CopyResult::kFailed);
    EXPECT_EQ(FileText(source), "the only copy");
    EXPECT_EQ(FilesIn(tree.Path("folder")), 1u);
}

TEST(FileCopyTest, CancelBeforeTheStartCreatesNothing)
{
    TempTree tree;
    const std::string source = tree.File("video.mp4", "data");
    // Cancel is already set before the call: no target is created and not even the start report is
    // made.
    std::atomic<uint8_t> cancel{1};
    Reports reports;
    EXPECT_EQ(CopyFileWithProgress(source, tree.Path("copy.mp4"), CopyTargetMode::kNewFile, cancel, reports.Routine()),
              CopyResult::kCancelled);
    EXPECT_FALSE(PathExists(tree.Path("copy.mp4")));
    EXPECT_TRUE(reports.seen.empty());
}

TEST(FileCopyTest, CancelDuringTheCopyRemovesThePartialFile)
{
    TempTree tree;
    // Four chunks, so chunks are still left to copy when the cancel comes from the first progress
    // report.
    const std::string source = tree.File("in/video.mp4", Pattern(4 * kCopyChunkBytes));
    const std::string old_target = tree.File("out/kept.mp4", "previous copy");
    for (CopyTargetMode mode : {CopyTargetMode::kNewFile, CopyTargetMode::kReplace}) {
        // For replace, the target is an existing file that has to survive the cancel unchanged.
        const std::string target = mode == CopyTargetMode::kNewFile ? tree.Path("out/M4V00001.MP4") : old_target;
        std::atomic<uint8_t> cancel{0};
        // Cancel as soon as the copy has begun.
        const CopyResult result = CopyFileWithProgress(
            source, target, mode, cancel, [&](uint64_t, uint64_t) { cancel = 1; });
        EXPECT_EQ(result, CopyResult::kCancelled);
    }
    EXPECT_FALSE(PathExists(tree.Path("out/M4V00001.MP4")));
    EXPECT_EQ(FileText(old_target), "previous copy");  // a cancelled replace keeps the old file
    // Only kept.mp4 is left: the cancelled new file and any temporary files are gone.
    EXPECT_EQ(FilesIn(tree.Path("out")), 1u);
}

TEST(FileCopyTest, FailuresLeaveNoFile)
{
    TempTree tree;
    tree.Folder("out");
    tree.Folder("a-folder.mp4");
    std::atomic<uint8_t> cancel{0};
    std::string error;
    // A missing source fails and fills the error text.
    EXPECT_EQ(CopyFileWithProgress(tree.Path("missing.mp4"), tree.Path("out/x.mp4"), CopyTargetMode::kNewFile, cancel,
                                   {}, &error),
              CopyResult::kFailed);
    EXPECT_FALSE(error.empty());
    // A folder as the source fails too, even though its name ends in ".mp4".
    EXPECT_EQ(CopyFileWithProgress(tree.Path("a-folder.mp4"), tree.Path("out/y.mp4"), CopyTargetMode::kNewFile,
                                   cancel, {}),
              CopyResult::kFailed);
    // A folder that does not exist.
    const std::string source = tree.File("video.mp4", "data");
    // Replace into a folder that does not exist cannot create the file.
    EXPECT_EQ(CopyFileWithProgress(source, tree.Path("nowhere/z.mp4"), CopyTargetMode::kReplace, cancel, {}),
              CopyResult::kFailed);
    EXPECT_EQ(FilesIn(tree.Path("out")), 0u);
}

TEST(FileCopyTest, ReadOnlySourceCopiesToAWritableFile)
{
    TempTree tree;
    const std::string source = tree.File("video.mp4", "data");
    // Source made read-only (0444); the copy must still give its owner write permission.
    chmod(source.c_str(), 0444);
    std::atomic<uint8_t> cancel{0};
    ASSERT_EQ(CopyFileWithProgress(source, tree.Path("copy.mp4"), CopyTargetMode::kNewFile, cancel, {}),
              CopyResult::kCopied);
    struct stat info;
    ASSERT_EQ(stat(tree.Path("copy.mp4").c_str(), &info), 0);
    EXPECT_TRUE(info.st_mode & S_IWUSR);
}

}  // namespace
