/*
 * Checks how a video's first picture becomes a thumbnail. DecodeFirstFrame must return a BGR
 * picture at exactly the requested size, plus the length in whole seconds through an out pointer.
 * ThmThumbnailName must derive the ".thm" name from the video name, and MakeThmThumbnail must
 * write that picture as a JPEG beside the video. Solid-colour samples let any pixel be compared
 * against one expected colour. A fixture gives each file test its own temporary folder, so what a
 * call leaves behind can be counted exactly.
 */
#include "engine/output/thumbnail.h"

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <set>
#include <string>

#include "engine/source/wmv_input.h"
#include "media.h"
#include "tests/engine/full_disk.h"

namespace fs = std::filesystem;

namespace {

// Channel values in the order the picture stores them: ExpectColour reads byte 0 as blue, 1 as
// green and 2 as red.
struct Bgr {
    int b, g, r;
};

struct ColourCase {
    const char* file;
    const char* what;
    Bgr colour;
    // Truncated, not rounded: the 0.92 s MPEG-2 sample expects 0.
    int duration;  // whole seconds
};

// Lets gtest print a readable case name in parameterised failure messages.
std::ostream& operator<<(std::ostream& os, const ColourCase& c) { return os << c.file << " (" << c.what << ")"; }

// Every sample is one solid colour, so each sampled pixel must match it whatever the decoder's
// scaling or colour path.
const ColourCase kColourCases[] = {
    {"red_640x360.mp4", "MPEG-4, key picture first, stretched to 4:3", {0, 0, 255}, 1},
    {"blue_bframes.mpg", "MPEG-2 with B-pictures holds its first picture back", {255, 0, 0}, 0},  // 0.92 s
    {"lime_bframes_h264.mp4", "H.264 with B-pictures holds its first picture back", {0, 255, 0}, 1},
    {"magenta_rgb.mkv", "decoder delivers RGB", {255, 0, 255}, 0},
    {"yellow_422.avi", "decoder delivers full-range 4:2:2", {0, 255, 255}, 0},
};

void ExpectColour(const uint8_t* pixel, Bgr want, const std::string& where)
{
    // Per channel, so a channel swap (255 against 0) always fails while coding noise passes.
    constexpr int kTolerance = 24;  // lossy coding and range conversion
    EXPECT_NEAR(pixel[0], want.b, kTolerance) << "blue at " << where;
    EXPECT_NEAR(pixel[1], want.g, kTolerance) << "green at " << where;
    EXPECT_NEAR(pixel[2], want.r, kTolerance) << "red at " << where;
}

class FirstFrameTest : public ::testing::TestWithParam<ColourCase> {};

// The corners catch bars or cropping: the 640x360 sample must fill all of 160x120, not be
// letterboxed, so (0,0) and (159,119) must be red too.
TEST_P(FirstFrameTest, GivesTheFirstPictureAtExactlyTheAskedSizeInBgrOrder)
{
    const ColourCase& c = GetParam();
    // Starts at -1 so a call that never writes the out value fails the duration check.
    int duration = -1;
    auto picture = DecodeFirstFrame(160, 120, MediaPath(c.file).c_str(), &duration);
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picture->width, 160);
    EXPECT_EQ(picture->height, 120);
    // 160 * 120 * 3 = 57600 bytes: three bytes per pixel and no row padding.
    ASSERT_EQ(picture->bgr.size(), 160u * 120u * 3u);
    ExpectColour(picture->Pixel(80, 60), c.colour, "centre");
    ExpectColour(picture->Pixel(0, 0), c.colour, "top left");
    ExpectColour(picture->Pixel(159, 119), c.colour, "bottom right");
    EXPECT_EQ(duration, c.duration);
}

INSTANTIATE_TEST_SUITE_P(Sources, FirstFrameTest, ::testing::ValuesIn(kColourCases));

// Windows Media video opens through our own "wmv" input, as a job's source does.
TEST(FirstFrameWmvTest, WindowsMediaSamplesGiveAPictureAndTheirLength)
{
    // Registered before decoding, since these samples are opened through that input format.
    RegisterWmvInputFormat();
    const struct {
        const char* file;
        int duration;
    } cases[] = {{kWmv3Sample, 30}, {kVc1Sample, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        int duration = -1;
        // These samples come from the shared media folder, not the test's own.
        auto picture = DecodeFirstFrame(64, 36, SharedMediaPath(c.file).c_str(), &duration);
        ASSERT_TRUE(picture.has_value());
        EXPECT_EQ(picture->width, 64);
        EXPECT_EQ(picture->height, 36);
        EXPECT_EQ(duration, c.duration);
    }
}

struct NameCase {
    const char* video;
    const char* thumbnail;
};

std::ostream& operator<<(std::ostream& os, const NameCase& c) { return os << c.video; }

// Only the last part's final ".something" is replaced. "clip.part.mp4" keeps ".part", and a name
// with no extension gets ".thm" appended.
const NameCase kNameCases[] = {
    {"/out/clip.mp4", "/out/clip.thm"},
    {"/out/clip", "/out/clip.thm"},
    {"/my.videos/clip", "/my.videos/clip.thm"},  // a folder's "." is not the extension's
    {"/out/clip.part.mp4", "/out/clip.part.thm"},
    {"clip.mp4", "clip.thm"},
    {"clip", "clip.thm"},
};

class ThumbnailNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(ThumbnailNameTest, ReplacesTheFileNamesExtension)
{
    EXPECT_EQ(ThmThumbnailName(GetParam().video), GetParam().thumbnail);
}

INSTANTIATE_TEST_SUITE_P(Names, ThumbnailNameTest, ::testing::ValuesIn(kNameCases));

TEST(ThumbnailNameTest, ANameTooLongForItsBufferIsRefusedNotCut)
{
    // "/" + 1018 letters + ".thm" is 1 + 1018 + 4 = 1023 characters, which still fits. One more
    // letter makes 1024, and the result must be an empty string rather than a shortened name.
    const std::string fits = "/" + std::string(1018, 'a');  // + ".thm" = 1023 characters
    EXPECT_EQ(ThmThumbnailName(fits.c_str()).size(), 1023u);
    EXPECT_EQ(ThmThumbnailName((fits + "a").c_str()), "");
}

class ThumbnailFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the XXXXXX in place, so the array holds the created folder's path
        // afterwards.
        char dir_template[] = "/tmp/kivo-thumb-XXXXXX";
        ASSERT_NE(mkdtemp(dir_template), nullptr);
        dir_ = dir_template;
    }
    // Removes the video copies and any thumbnails a test wrote.
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
};

// progressive starts true so a file that is never read cannot pass the baseline check. centre
// holds R, G, B because libjpeg decodes three-component files to RGB by default.
struct JpegInfo {
    int width = 0, height = 0, components = 0;
    bool progressive = true;
    uint8_t centre[3] = {};  // R, G, B
};

// Returns false only when the file cannot be opened. With the standard error manager, a corrupt
// JPEG makes libjpeg exit the process instead of returning.
bool ReadJpeg(const fs::path& path, JpegInfo* info)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, file);
    jpeg_read_header(&cinfo, TRUE);
    info->progressive = jpeg_has_multiple_scans(&cinfo);
    jpeg_start_decompress(&cinfo);
    info->width = static_cast<int>(cinfo.output_width);
    info->height = static_cast<int>(cinfo.output_height);
    info->components = cinfo.output_components;
    std::vector<uint8_t> row(cinfo.output_width * cinfo.output_components);
    while (cinfo.output_scanline < cinfo.output_height) {
        // Taken before reading, because jpeg_read_scanlines advances output_scanline past the row
        // just read.
        const unsigned line = cinfo.output_scanline;
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&cinfo, rows, 1);
        // For 160x120 this is row 60, and the copy starts at byte 80 * 3 = 240 of that row.
        if (line == cinfo.output_height / 2)
            std::copy_n(row.data() + (cinfo.output_width / 2) * 3, 3, info->centre);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(file);
    return true;
}

TEST_F(ThumbnailFileTest, WritesABaselineColourJpegBesideTheVideoNamedAfterTheFileOnly)
{
    // A dotted folder around an extensionless video checks that the thumbnail becomes "clip.thm"
    // beside it, not "my.thm" one folder up.
    fs::create_directory(dir_ / "my.videos");
    const fs::path video = dir_ / "my.videos" / "clip";
    fs::copy_file(MediaPath("red_640x360.mp4"), video);
    // An older thumbnail of that name is replaced.
    std::ofstream(dir_ / "my.videos" / "clip.thm") << "stale";

    int duration = -1;
    // A null thumbnail path means the name derived from the video is used.
    EXPECT_TRUE(MakeThmThumbnail(video.c_str(), nullptr, 160, 120, &duration));
    EXPECT_EQ(duration, 1);
    EXPECT_FALSE(fs::exists(dir_ / "my.thm"));

    JpegInfo info;
    ASSERT_TRUE(ReadJpeg(dir_ / "my.videos" / "clip.thm", &info));
    EXPECT_EQ(info.width, 160);
    EXPECT_EQ(info.height, 120);
    EXPECT_EQ(info.components, 3);
    // Baseline means one scan; jpeg_has_multiple_scans is true only for progressive files.
    EXPECT_FALSE(info.progressive);
    EXPECT_NEAR(info.centre[0], 255, 24);  // red stays red: channel order kept
    EXPECT_NEAR(info.centre[1], 0, 24);
    EXPECT_NEAR(info.centre[2], 0, 24);
}

TEST_F(ThumbnailFileTest, NoPictureWritesNothing)
{
    struct Case {
        std::string video;
        int duration;  // what the duration out holds afterwards
    };
    // The out duration shows how far each failure got: only the audio file was probed.
    const Case cases[] = {
        {MediaPath("mono_22050.wav"), 1},               // audio only: probed, so the length is given
        {(dir_ / "missing.mp4").string(), -1},          // cannot be opened: left untouched
        {MediaPath("not_media.xyz"), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.video);
        const fs::path thumbnail = dir_ / "out.thm";
        int duration = -1;
        // Both functions must fail on every case, and no thumbnail may be created.
        EXPECT_FALSE(DecodeFirstFrame(160, 120, c.video.c_str(), &duration).has_value());
        EXPECT_FALSE(MakeThmThumbnail(c.video.c_str(), thumbnail.c_str(), 160, 120, &duration));
        EXPECT_EQ(duration, c.duration);
        EXPECT_FALSE(fs::exists(thumbnail));
    }
}

// Reads the whole file as raw bytes for an exact comparison.
std::string FileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Lists every name in the folder, so any leftover temporary file makes the set comparison fail.
std::set<std::string> FolderNames(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// A disk with room for the video but not for its new thumbnail: the earlier
// thumbnail stays byte for byte, no partial file is left beside it, and the
// reason is the system's. With room again the new one replaces it.
TEST_F(ThumbnailFileTest, AFullDiskKeepsTheEarlierThumbnailAndSaysWhy)
{
    const fs::path video = dir_ / "clip.mp4";
    const fs::path thumbnail = dir_ / "clip.thm";
    fs::copy_file(MediaPath("red_640x360.mp4"), video);
    const std::string earlier(4096, 'e');
    std::ofstream(thumbnail, std::ios::binary) << earlier;

    std::string reason;
    {
        // The limit lasts only to the end of this block, so the second attempt below runs with
        // room again.
        FullDisk full(100);  // less than a JPEG's headers
        // The duration out may be null; the failure text arrives through the last argument.
        EXPECT_FALSE(MakeThmThumbnail(video.c_str(), nullptr, 160, 120, nullptr, &reason));
    }
    // This is the C library's message for EFBIG, passed through unchanged.
    EXPECT_EQ(reason, "File too large");
    EXPECT_TRUE(FileBytes(thumbnail) == earlier) << "the earlier thumbnail changed";
    EXPECT_EQ(FolderNames(dir_), (std::set<std::string>{"clip.mp4", "clip.thm"}));

    reason.clear();
    // The reason is cleared first so the check shows that success leaves it empty.
    EXPECT_TRUE(MakeThmThumbnail(video.c_str(), nullptr, 160, 120, nullptr, &reason));
    EXPECT_EQ(reason, "");
    JpegInfo info;
    ASSERT_TRUE(ReadJpeg(thumbnail, &info));
    EXPECT_EQ(info.width, 160);
    EXPECT_EQ(FolderNames(dir_), (std::set<std::string>{"clip.mp4", "clip.thm"}));
}

// The derived name "clip.thm" is the video's own path, so writing would destroy the source; the
// call must fail and leave the file size unchanged.
TEST_F(ThumbnailFileTest, AVideoNamedLikeItsThumbnailIsNotOverwritten)
{
    const fs::path video = dir_ / "clip.thm";
    fs::copy_file(MediaPath("red_640x360.mp4"), video);
    const auto size = fs::file_size(video);
    EXPECT_FALSE(MakeThmThumbnail(video.c_str(), nullptr, 160, 120, nullptr));
    EXPECT_EQ(fs::file_size(video), size);
}

}  // namespace
