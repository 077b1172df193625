// A FAT or exFAT volume for tests: an image made with mkfs.vfat or
// mkfs.exfat and mounted through FUSE (fusefat, exfat-fuse), as players and
// memory cards are met on machines without the kernel's own drivers. Mount()
// says false where the tools or the rights to mount are missing; the
// destructor unmounts and removes everything.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

class FatVolume {
public:
    FatVolume() = default;
    FatVolume(const FatVolume&) = delete;
    FatVolume& operator=(const FatVolume&) = delete;
    ~FatVolume()
    {
        if (mounted_) Run("umount " + mount_ + " || fusermount -u " + mount_);
        if (!dir_.empty() && std::filesystem::exists(dir_ + "/loop")) Run("losetup -d $(cat " + dir_ + "/loop)");
        std::error_code ignored;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
    }

    // kind: "vfat" or "exfat".
    bool Mount(const std::string& kind)
    {
        if (geteuid() != 0 || access("/dev/fuse", R_OK | W_OK) != 0) return false;
        char dir_template[] = "/tmp/kivo-fat-XXXXXX";
        if (!mkdtemp(dir_template)) return false;
        dir_ = dir_template;
        mount_ = dir_ + "/mnt";
        std::filesystem::create_directories(mount_);
        const std::string image = dir_ + "/volume.img";
        std::string make;
        std::string mount;
        if (kind == "vfat") {
            make = "mkfs.vfat -C " + image + " 8192";
            mount = "fusefat -o rw+ " + image + " " + mount_;
        } else {
            make = "truncate -s 8M " + image + " && mkfs.exfat " + image;
            // exFAT through FUSE wants a block device.
            mount = "loop=$(losetup -f --show " + image + ") && echo $loop > " + dir_ + "/loop && mount.exfat-fuse $loop " +
                    mount_;
        }
        mounted_ = Run(make) && Run(mount);
        return mounted_;
    }

    const std::string& Path() const { return mount_; }
    // The folder the image lies in (not on the volume).
    const std::string& Outside() const { return dir_; }

private:
    static bool Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

    std::string dir_;
    std::string mount_;
    bool mounted_ = false;
};
