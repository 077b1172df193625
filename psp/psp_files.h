// The files of the PSP window: which files of a folder are videos, the
// device's naming scheme, thumbnails beside videos, the texts a list row
// shows, and deleting. Plain file system calls, no Qt; UI thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

// Where the device keeps videos, below its mount point: copies go to the
// first, the device list shows both.
inline constexpr char kPspRootFolder[] = "MP_ROOT";
inline constexpr char kPspVideoFolder[] = "MP_ROOT/100MNV01";
inline constexpr char kPspSecondVideoFolder[] = "MP_ROOT/101MNV01";
inline constexpr int kPspMaxNameNumber = 99999;

// folder with a "/" appended when it does not end with one.
std::string FolderWithSlash(const std::string& folder);

// Full paths of the regular files (no links, folders or devices) directly in
// folder whose names end in extension (".mp4"), compared without regard to
// case, in the order the file system gives them. A folder that cannot be read
// gives none.
std::vector<std::string> FindFilesWithExtension(const std::string& folder, const char* extension);

// Whether a file of a folder is one the user has, by its name: not hidden
// (a leading "."), so not a working file a conversion is still writing.
bool IsUsersVideoName(const std::string& path);

// The videos of a folder that the user has: its ".mp4" files, then its
// ".psp" files, leaving out hidden files (IsUsersVideoName).
std::vector<std::string> ListVideoPaths(const std::string& folder);

// The first "<folder>/M4V%05d.MP4" for n = 1 to 99999 that nothing has (not a
// file, a folder or a link, dangling or not); none when all are taken.
std::optional<std::string> NextFreePspName(const std::string& folder);

// The thumbnail file of a video: its name cut at the last "." of the file
// name plus ".thm"; when no regular file has that name, a regular file in the
// same folder whose name equals it without regard to case. "" when none.
std::string ThumbnailBeside(const std::string& video_path);

// What a row shows of a path: the text after its last "/" (all of it without one).
std::string ShownVideoName(const std::string& path);
// The row's second line: "Length: 01:02:05", or "Length: N/A" for 0 seconds.
std::string LengthText(unsigned seconds);

// Makes sure path is a real folder (not a link), creating it when nothing has
// the name. False when something else has the name or it cannot be created.
bool EnsureFolder(const std::string& path);

// Deletes a video file, write-protected or not. False when it could not be
// deleted.
bool DeleteVideoFile(const std::string& path);
