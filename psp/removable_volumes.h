// Which removable volumes are mounted, and which of them is a PSP. The
// PSP window asks a VolumeSource; the program's source reads the mount table
// and sysfs, tests hand in folders of their own with made-up identities.
// Blocking file reads; called on the UI thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct RemovableVolume {
    std::string mount_point;
    // Vendor (8 characters) and product (16) of the disk; empty when the
    // disk could not be asked.
    std::string identification;

    bool operator==(const RemovableVolume&) const = default;
};

class VolumeSource {
public:
    virtual ~VolumeSource() = default;
    // The mounted removable volumes, ordered by mount point.
    virtual std::vector<RemovableVolume> RemovableVolumes() = 0;
};

// Index of the first volume that answers as a PSP, or -1.
int FindPspDrive(const std::vector<RemovableVolume>& volumes);

// The mount table (mountinfo_path) and sysfs (sys_root) of this machine. A
// volume is a file system mounted whole (a bind mount of a sub-folder is not
// a volume of its own; the same device mounted twice counts once, at its
// first mount) on a disk whose sysfs "removable" reads 1. Its identity is the
// disk's sysfs vendor and model, or, without them, the answer to an INQUIRY
// on the disk's node under dev_root.
class SystemVolumeSource : public VolumeSource {
public:
    // Asks a disk node for its identification; false when it cannot be opened.
    using Inquiry = std::function<bool(const std::string& device_path, std::string* identification)>;

    SystemVolumeSource(std::string mountinfo_path = "/proc/self/mountinfo", std::string sys_root = "/sys",
                       std::string dev_root = "/dev", Inquiry inquiry = {});
    std::vector<RemovableVolume> RemovableVolumes() override;

private:
    // The sysfs folder of the whole disk holding the mounted device, or "".
    std::string WholeDiskFolder(const struct MountEntry& entry) const;
    std::string Identify(const std::string& disk_folder) const;

    std::string mountinfo_path_;
    std::string sys_root_;
    std::string dev_root_;
    Inquiry inquiry_;
};

// The whole text of a small file ("" when it cannot be read).
std::string ReadSmallFile(const std::string& path);
