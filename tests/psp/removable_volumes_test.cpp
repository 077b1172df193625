#include "psp/removable_volumes.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "psp/scsi_inquiry.h"
#include "temp_tree.h"

namespace {

// A made-up machine: sysfs folders for a few disks and a mount table.
class FakeMachineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A PSP on USB: whole disk sdb, partition sdb1 (8:17); the vendor in
        // mixed case and both fields blank-padded as sysfs gives them.
        Disk("devices/usb/target/sdb", "1", "Sony    \n", "PSP             \n");
        Partition("devices/usb/target/sdb", "sdb1", "8:17");
        // A fixed NVMe disk (not removable).
        Disk("devices/pci/nvme0n1", "0", "", "Fast SSD\n");
        Partition("devices/pci/nvme0n1", "nvme0n1p1", "259:1");
        // A card reader without vendor and model: asked by INQUIRY.
        Disk("devices/mmc/mmcblk0", "1", "", "");
        Partition("devices/mmc/mmcblk0", "mmcblk0p1", "179:1");
        // A camera mounted as a whole disk without partitions.
        Disk("devices/usb/target/sdc", "1", "SONY\n", "DSC-W1\n");
        tree.Link(tree.Path("sys/devices/usb/target/sdc"), "sys/dev/block/8:32");
        // A stick whose device-number link is missing: found by its name.
        Disk("block/sdd", "1", "Generic\n", "Flash Disk\n");

        tree.File("mountinfo",
                  "27 1 254:0 / / rw - ext4 /dev/vda rw\n"
                  "40 27 8:17 / /media/user/PSP\\040DRIVE rw shared:20 - vfat /dev/sdb1 rw\n"
                  "41 27 8:17 /MP_ROOT /mnt/bind rw - vfat /dev/sdb1 rw\n"
                  "42 27 8:17 / /media/aaa-again rw - vfat /dev/sdb1 rw\n"
                  "43 27 259:1 / /media/nvme rw - ext4 /dev/nvme0n1p1 rw\n"
                  "44 27 179:1 / /media/card rw - exfat /dev/mmcblk0p1 rw\n"
                  "45 27 8:32 / /media/cam rw - vfat /dev/sdc rw\n"
                  "46 27 8:49 / /media/stick rw - vfat /dev/sdd1 rw\n"
                  "47 27 0:25 / /media/ram rw - tmpfs tmpfs rw\n");
    }

    void Disk(const std::string& folder, const char* removable, const char* vendor, const char* model)
    {
        tree.File("sys/" + folder + "/removable", std::string(removable) + "\n");
        if (*vendor) tree.File("sys/" + folder + "/device/vendor", vendor);
        if (*model) tree.File("sys/" + folder + "/device/model", model);
    }
    void Partition(const std::string& disk, const std::string& name, const std::string& numbers)
    {
        tree.File("sys/" + disk + "/" + name + "/partition", "1\n");
        tree.Folder("sys/dev/block");
        tree.Link(tree.Path("sys/" + disk + "/" + name), "sys/dev/block/" + numbers);
    }

    SystemVolumeSource Source()
    {
        return SystemVolumeSource(tree.Path("mountinfo"), tree.Path("sys"), "/fakedev",
                                  [this](const std::string& device, std::string* identification) {
                                      asked.push_back(device);
                                      if (device != "/fakedev/mmcblk0") return false;
                                      *identification = "SONY    PSP-1000        ";
                                      return true;
                                  });
    }

    TempTree tree;
    std::vector<std::string> asked;
};

TEST_F(FakeMachineTest, ListsMountedRemovableVolumesOncePerDevice)
{
    SystemVolumeSource source = Source();
    const std::vector<RemovableVolume> volumes = source.RemovableVolumes();
    ASSERT_EQ(volumes.size(), 4u);
    EXPECT_EQ(volumes[0].mount_point, "/media/cam");
    EXPECT_EQ(volumes[0].identification, "SONY    DSC-W1          ");
    EXPECT_EQ(volumes[1].mount_point, "/media/card");
    EXPECT_EQ(volumes[1].identification, "SONY    PSP-1000        ");
    EXPECT_EQ(volumes[2].mount_point, "/media/stick");
    EXPECT_EQ(volumes[2].identification, "Generic Flash Disk      ");
    // Its first mount; neither the bind of MP_ROOT nor the second mount.
    EXPECT_EQ(volumes[3].mount_point, "/media/user/PSP DRIVE");
    EXPECT_EQ(volumes[3].identification, "Sony    PSP             ");
    // Only the disk without sysfs identity was asked, on its whole-disk node.
    EXPECT_EQ(asked, std::vector<std::string>{"/fakedev/mmcblk0"});
}

TEST_F(FakeMachineTest, FirstPspIsChosen)
{
    SystemVolumeSource source = Source();
    EXPECT_EQ(FindPspDrive(source.RemovableVolumes()), 1);
}

TEST_F(FakeMachineTest, UnreadableMountTableGivesNoVolumes)
{
    SystemVolumeSource source(tree.Path("missing"), tree.Path("sys"), "/fakedev");
    EXPECT_TRUE(source.RemovableVolumes().empty());
}

TEST(ScsiInquiryTest, PspIdentification)
{
    struct Case {
        const char* identification;
        bool psp;
    };
    const Case cases[] = {
        {"SONY    PSP             ", true},
        {"sOnY    pspX-2000       ", true},
        {"Sony    PS Vita         ", false},
        {"SONY    DSC-W1          ", false},
        {"SONYX   PSP             ", true},  // only the first four characters count
        {"SON", false},
        {"", false},
        {"Unknown CD-ROM Driver", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsPspIdentification(c.identification), c.psp) << c.identification;
}

TEST(ScsiInquiryTest, IdentificationFromSysfsTexts)
{
    EXPECT_EQ(IdentificationFromVendorModel("SONY\n", "PSP\n"), "SONY    PSP             ");
    EXPECT_EQ(IdentificationFromVendorModel("VeryLongVendor", "A model name longer than sixteen"),
              "VeryLongA model name lon");
}

TEST(ScsiInquiryTest, DeviceThatCannotBeOpenedIsSkipped)
{
    std::string identification = "untouched";
    EXPECT_FALSE(ScsiInquiry("/nonexistent/sdz", &identification));
    EXPECT_EQ(identification, "untouched");
}

TEST(ScsiInquiryTest, NodeThatRefusesTheCommandIsAnUnknownDrive)
{
    // /dev/null opens but knows no SG_IO.
    std::string identification;
    ASSERT_TRUE(ScsiInquiry("/dev/null", &identification));
    EXPECT_EQ(identification, "Unknown CD-ROM Driver");
    EXPECT_FALSE(IsPspIdentification(identification));
}

}  // namespace
