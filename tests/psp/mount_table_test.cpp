/*
 * Checks the parsing of a mountinfo-style text into MountEntry records, the undoing of the
 * kernel's backslash-octal escapes in its fields, and the mapping of a partition name to its
 * whole-disk name. Each entry line gives mount id, parent id, major:minor, root and mount point,
 * then options and any number of optional fields, a "-", the file system type and the source. The
 * cases are table-driven, and each failure message shows the input that failed.
 */
#include "psp/mount_table.h"

#include <gtest/gtest.h>

namespace {

struct UnescapeCase {
    const char* field;
    const char* expected;
};
// Only a backslash followed by exactly three octal digits becomes one byte: \040 is a space, \011
// a tab, \134 a backslash; "\08" and a final "\04" are kept as written.
const UnescapeCase kUnescapeCases[] = {
    {"/media/user/PSP\\040DRIVE", "/media/user/PSP DRIVE"},
    {"/a\\011tab\\012nl", "/a\ttab\nnl"},
    {"/back\\134slash", "/back\\slash"},
    {"/not\\08escape", "/not\\08escape"},  // 8 is no octal digit
    {"/short\\04", "/short\\04"},          // too few digits at the end
    {"/plain", "/plain"},
};

TEST(MountTableTest, UnescapesTheKernelsOctalEscapes)
{
    for (const UnescapeCase& c : kUnescapeCases) EXPECT_EQ(UnescapeMountField(c.field), c.expected) << c.field;
}

// A mountinfo text with optional fields, an escaped name, a bind mount of a
// sub-folder, nvme and mmcblk partitions, and a line too short to use.
constexpr char kMountInfo[] =
    "27 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
    "40 27 8:17 / /media/user/PSP\\040DRIVE rw,nosuid shared:20 master:3 - vfat /dev/sdb1 rw,fmask=0022\n"
    "41 27 8:17 /MP_ROOT /mnt/bind rw - vfat /dev/sdb1 rw\n"
    "42 27 259:1 / /media/nvme rw - ext4 /dev/nvme0n1p1 rw\n"
    "43 27 179:1 / /media/card rw - exfat /dev/mmcblk0p1 rw\n"
    "44 27 0:25 / /tmp rw - tmpfs tmpfs rw\n"
    "broken line\n";

TEST(MountTableTest, ParsesEntriesWithOptionalFieldsAndEscapes)
{
    const std::vector<MountEntry> entries = ParseMountInfo(kMountInfo);
    // The text has seven lines, but "broken line" lacks the fields and is dropped, so the six
    // entries keep the text's order.
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_EQ(entries[1].mount_id, 40);
    EXPECT_EQ(entries[1].parent_id, 27);
    // "8:17" is split at the colon into major 8 and minor 17.
    EXPECT_EQ(entries[1].major, 8u);
    EXPECT_EQ(entries[1].minor, 17u);
    EXPECT_EQ(entries[1].root, "/");
    EXPECT_EQ(entries[1].mount_point, "/media/user/PSP DRIVE");
    // Type and source are taken after the "-", so the optional fields "shared:20 master:3" do not
    // move them.
    EXPECT_EQ(entries[1].fs_type, "vfat");
    EXPECT_EQ(entries[1].source, "/dev/sdb1");
    // The bind mount shows the sub-folder it mounts as its root.
    EXPECT_EQ(entries[2].root, "/MP_ROOT");
    EXPECT_EQ(entries[2].mount_point, "/mnt/bind");
    EXPECT_EQ(entries[3].source, "/dev/nvme0n1p1");
    EXPECT_EQ(entries[4].major, 179u);
    EXPECT_EQ(entries[5].major, 0u);
    EXPECT_EQ(entries[5].fs_type, "tmpfs");
}

TEST(MountTableTest, EmptyOrTruncatedTextGivesNothing)
{
    EXPECT_TRUE(ParseMountInfo("").empty());
    // Without a "-" there is no type or source, so the line gives no entry.
    EXPECT_TRUE(ParseMountInfo("40 27 8:17 / /media rw shared:20").empty());  // no "-" part
    // A mount id that is not a number drops the whole line.
    EXPECT_TRUE(ParseMountInfo("x 27 8:17 / /media rw - vfat /dev/sdb1 rw").empty());
}

struct DiskCase {
    const char* name;
    const char* disk;
};
// Trailing digits are cut from "sd" names (sdab12 to sdab), but a name that itself ends in a digit
// loses only a "p" plus digits: mmcblk10p3 becomes mmcblk10, and nvme0n1 stays whole.
const DiskCase kDiskCases[] = {
    {"sdb1", "sdb"},           {"sdb", "sdb"},         {"sdab12", "sdab"},
    {"nvme0n1p2", "nvme0n1"},  {"nvme0n1", "nvme0n1"}, {"mmcblk0p1", "mmcblk0"},
    {"mmcblk0", "mmcblk0"},    {"mmcblk10p3", "mmcblk10"}, {"vda", "vda"},
    {"loop0p1", "loop0"},
};

TEST(MountTableTest, WholeDiskByName)
{
    for (const DiskCase& c : kDiskCases) EXPECT_EQ(WholeDiskName(c.name), c.disk) << c.name;
}

}  // namespace
