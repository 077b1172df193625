/*
 * Lists the mounted file systems whose disk sysfs marks as removable, each with an identification
 * text. RemovableVolumes parses the table at mountinfo_path_ and keeps one entry per device
 * number. It locates the whole disk's sysfs folder with WholeDiskFolder, checks that folder's
 * "removable" file and names the disk with Identify. The list is then sorted by mount point.
 * FindPspDrive returns the index of the first volume that IsPspIdentification accepts, or -1 when
 * none does.
 */
#include "psp/removable_volumes.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <utility>

#include "psp/mount_table.h"
#include "psp/scsi_inquiry.h"

namespace {

bool Exists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

std::string Trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\r')) text.pop_back();
    return text;
}

std::string BaseName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Canonical(const std::string& path)
{
    // realpath follows the /sys/dev/block link to the device's real folder and returns a malloc'd
    // buffer, which is freed here; a failure gives "".
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved) return {};
    std::string result(resolved);
    free(resolved);
    return result;
}

}  // namespace

std::string ReadSmallFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) return {};
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

int FindPspDrive(const std::vector<RemovableVolume>& volumes)
{
    for (size_t i = 0; i < volumes.size(); ++i)
        if (IsPspIdentification(volumes[i].identification)) return static_cast<int>(i);
    return -1;
}

SystemVolumeSource::SystemVolumeSource(std::string mountinfo_path, std::string sys_root, std::string dev_root,
                                       Inquiry inquiry)
    : mountinfo_path_(std::move(mountinfo_path)), sys_root_(std::move(sys_root)), dev_root_(std::move(dev_root)),
      inquiry_(std::move(inquiry))
{
    // An empty inquiry is replaced with one that calls ScsiInquiry on the device node.
    if (!inquiry_)
        inquiry_ = [](const std::string& device, std::string* identification) {
            return ScsiInquiry(device.c_str(), identification);
        };
}

std::string SystemVolumeSource::WholeDiskFolder(const MountEntry& entry) const
{
    // /sys/dev/block/M:m links to the device's folder; a partition's folder
    // sits inside its disk's and holds a "partition" file.
    const std::string device =
        Canonical(sys_root_ + "/dev/block/" + std::to_string(entry.major) + ":" + std::to_string(entry.minor));
    if (!device.empty()) {
        // For 8:17 the link might resolve to ".../block/sdb/sdb1". That folder holds "partition",
        // so its parent ".../block/sdb" is the disk.
        if (!Exists(device + "/partition")) return device;
        const size_t slash = device.rfind('/');
        return slash == std::string::npos ? std::string() : device.substr(0, slash);
    }
    // Without that link, go by the mounted node's name.
    if (entry.source.rfind("/dev/", 0) != 0) return {};
    // For example, "/dev/sdb1" gives sys_root_ + "/block/sdb".
    const std::string disk = sys_root_ + "/block/" + WholeDiskName(BaseName(entry.source));
    return Exists(disk) ? disk : std::string();
}

std::string SystemVolumeSource::Identify(const std::string& disk_folder) const
{
    const std::string vendor = ReadSmallFile(disk_folder + "/device/vendor");
    const std::string model = ReadSmallFile(disk_folder + "/device/model");
    // The sysfs vendor and model files take precedence. The inquiry on the node, such as dev_root_
    // + "/sdb", runs only when both read empty.
    if (!vendor.empty() || !model.empty()) return IdentificationFromVendorModel(vendor, model);
    std::string identification;
    if (inquiry_(dev_root_ + "/" + BaseName(disk_folder), &identification)) return identification;
    return {};
}

std::vector<RemovableVolume> SystemVolumeSource::RemovableVolumes()
{
    std::vector<RemovableVolume> volumes;
    std::set<std::pair<unsigned, unsigned>> seen;
    for (const MountEntry& entry : ParseMountInfo(ReadSmallFile(mountinfo_path_))) {
        if (entry.major == 0 || entry.root != "/") continue;  // no disk behind it, or a bind of a sub-folder
        // A device mounted several times is listed once, at its first mount point in table order.
        if (!seen.insert({entry.major, entry.minor}).second) continue;
        const std::string disk = WholeDiskFolder(entry);
        if (disk.empty() || Trimmed(ReadSmallFile(disk + "/removable")) != "1") continue;
        volumes.push_back({entry.mount_point, Identify(disk)});
    }
    // Volumes with equal mount points keep their table order.
    std::stable_sort(volumes.begin(), volumes.end(),
                     [](const RemovableVolume& a, const RemovableVolume& b) { return a.mount_point < b.mount_point; });
    return volumes;
}
