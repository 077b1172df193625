// The thumbnail maker: decodes the first key picture of a video file into a
// 24-bit picture of a given size, or saves it as a JPEG ("name.thm") beside
// the video. Opens the file by itself through the source layer and shares
// nothing with a job; runs on whichever thread calls it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A 24-bit picture: width x 3 bytes per row (blue, green, red per pixel),
// rows top first, no padding.
struct Bitmap24 {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bgr;

    const uint8_t* Pixel(int x, int y) const { return bgr.data() + (static_cast<size_t>(y) * width + x) * 3; }
};

constexpr int kThumbnailMaxPackets = 2000;     // packets read in all before giving up
constexpr int kThumbnailMaxVideoPackets = 600;  // video packets fed before giving up

// The first key picture of video_path scaled to exactly width x height
// (stretched, no crop, no bands), or none. duration_out (may be nullptr)
// receives the file's length in whole seconds (0 when unknown) once its
// streams are probed, picture or not; a file that cannot be opened or probed
// leaves it untouched.
std::optional<Bitmap24> DecodeFirstFrame(int width, int height, const char* video_path, int* duration_out);

// The thumbnail's name for a video: the name up to the last "." of its file
// name (never of a folder), plus ".thm". Empty when it would not fit in 1023
// characters.
std::string ThmThumbnailName(const char* video_path);

// Writes the first key picture of video_path as a JPEG (quality 90, baseline)
// of width x height to thumbnail_path, or, when that is nullptr, to
// ThmThumbnailName(video_path); an existing file is replaced once the new one
// is whole. Writes nothing when no picture can be decoded, or when the name
// would be the video itself. Returns whether the file was written; when
// writing it failed, reason (may be nullptr) receives the system's word.
bool MakeThmThumbnail(const char* video_path, const char* thumbnail_path, int width, int height, int* duration_out,
                      std::string* reason = nullptr);

// Saves a picture as a baseline JPEG of the given quality: written beside
// under a hidden name, flushed to the disk and only then renamed to path, so
// a failure (a full disk) leaves what path held and no partial file. On
// failure reason (may be nullptr) receives the system's word.
bool SaveJpeg(const Bitmap24& picture, const char* path, int quality, std::string* reason = nullptr);
