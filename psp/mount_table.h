// The kernel's mount table as /proc/self/mountinfo gives it: one entry per
// line, the text fields unescaped (the kernel writes a space in a path as
// "\040"). Plain text parsing, no system calls; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct MountEntry {
    int mount_id = 0;
    int parent_id = 0;
    unsigned major = 0;       // device numbers of the mounted file system
    unsigned minor = 0;
    std::string root;         // the folder of the file system mounted here ("/" unless a bind mount of a sub-folder)
    std::string mount_point;  // where it is mounted
    std::string fs_type;
    std::string source;       // "/dev/sdb1", "tmpfs", ...
};

// Undoes the kernel's octal escapes ("\040" space, "\011" tab, "\012" new
// line, "\134" backslash); anything else is kept as it stands.
std::string UnescapeMountField(std::string_view field);

// The entries of a mountinfo text in their order; lines that do not parse are
// skipped.
std::vector<MountEntry> ParseMountInfo(std::string_view text);

// The whole disk a block device name belongs to, by the kernel's naming:
// "sdb1" -> "sdb", "nvme0n1p2" -> "nvme0n1", "mmcblk0p1" -> "mmcblk0";
// a whole-disk name is returned as it is. Used when sysfs cannot tell.
std::string WholeDiskName(std::string_view name);
