/*
 * Checks the drive and share enumerators against small inputs that the tests write themselves,
 * plus one run on the machine's real mount table. The drive tests walk an enumerator with isAtEnd,
 * driveInfo and advance and compare what it yields. The share test hands configuration text to a
 * static parser, so its result does not depend on the machine's own Samba setup.
 */
#include "base/win/drive_enumerator.h"

#include "base/files/file_tree_test_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/win/net_share_enumerator.h"

#include <gtest/gtest.h>

namespace base::win {

TEST(DriveEnumeratorTest, MountTable)
{
    ScopedTempDir dir;
    // The table mixes mounts to keep with mounts to drop: proc, sysfs, tmpfs and the squashfs
    // image on a loop device must not come out. \040 is the table's octal escape for a space.
    // /data is mounted twice, and the later btrfs mount has to win because it covers the xfs one.
    test::writeFile(dir.path(), "proc/self/mounts",
                    "proc /proc proc rw 0 0\n"
                    "sysfs /sys sysfs rw 0 0\n"
                    "tmpfs /run tmpfs rw 0 0\n"
                    "/dev/sda1 / ext4 rw 0 0\n"
                    "/dev/sda2 /media/My\\040Disk vfat rw 0 0\n"
                    "server:/export /mnt/nfs nfs4 rw 0 0\n"
                    "/dev/loop0 /snap/core squashfs ro 0 0\n"
                    "/dev/sdb1 /data xfs rw 0 0\n"
                    "/dev/sdc1 /data btrfs rw 0 0\n"
                    "/dev/sr0 /media/cdrom iso9660 ro 0 0\n");
    std::filesystem::create_directories(dir.path() / "data");

    std::vector<std::tuple<std::string, std::string, bool>> drives;
    for (DriveEnumerator enumerator(dir.path()); !enumerator.isAtEnd(); enumerator.advance())
    {
        const DriveEnumerator::DriveInfo& info = enumerator.driveInfo();
        drives.emplace_back(info.path(), info.fileSystem(), info.totalSize() > 0);
    }

    // Sizes come from the folder the mount point names under the root; a missing one gives 0.
    const std::vector<std::tuple<std::string, std::string, bool>> expected = {
        { "/", "ext4", true }, { "/media/My Disk", "vfat", false }, { "/mnt/nfs", "nfs4", false },
        { "/data", "btrfs", true }, { "/media/cdrom", "iso9660", false },
    };
    EXPECT_EQ(drives, expected);

    ScopedTempDir empty;
    EXPECT_TRUE(DriveEnumerator(empty.path()).isAtEnd());
}

TEST(DriveEnumeratorTest, RealRootIsADrive)
{
    // Without this flag the test would pass when the loop yields no root at all, since the checks
    // inside it would not run.
    bool root_found = false;
    for (DriveEnumerator enumerator; !enumerator.isAtEnd(); enumerator.advance())
    {
        if (enumerator.driveInfo().path() != "/")
            continue;
        root_found = true;
        EXPECT_GT(enumerator.driveInfo().totalSize(), 0u);
        EXPECT_LE(enumerator.driveInfo().freeSize(), enumerator.driveInfo().totalSize());
    }
    EXPECT_TRUE(root_found);
}

TEST(NetShareEnumeratorTest, SambaConfiguration)
{
    // Six sections give four shares: [global] is dropped although it has a path, and [off] because
    // it is not available. [homes] stays, without a path and although it is not browseable.
    const std::vector<NetShareEnumerator::Share> shares = NetShareEnumerator::parse(
        "[global]\n   workgroup = WG\n   path = /not/a/share\n"
        "[homes]\n   comment = Home Directories\n   browseable = no\n"
        "[printers]\n   comment = All Printers\n   path = /var/spool/samba\n"
        "[data]\n   comment = Shared \\\n data\n   path = /srv/data\n   max connections = 5\n"
        "; [commented]\n"
        "[off]\n   path = /srv/off\n   available = no\n"
        "[pdf]\n   printable = yes\n   path = /tmp\n   max connections = 0\n");
    ASSERT_EQ(shares.size(), 4u);
    EXPECT_EQ(shares[0].name, "homes");
    EXPECT_EQ(shares[0].description, "Home Directories");
    EXPECT_EQ(shares[1].name, "printers");
    // The section has no "printable" line, so the type has to follow from its name; [pdf] below
    // gets the same type from "printable = yes".
    EXPECT_EQ(shares[1].type, NetShareEnumerator::kTypePrinter);
    EXPECT_EQ(shares[2].name, "data");
    // The backslash joins the two lines and the space on either side of it is kept, hence two
    // spaces.
    EXPECT_EQ(shares[2].description, "Shared  data");
    EXPECT_EQ(shares[2].local_path, "/srv/data");
    EXPECT_EQ(shares[2].max_uses, 5u);
    EXPECT_EQ(shares[3].name, "pdf");
    EXPECT_EQ(shares[3].type, NetShareEnumerator::kTypePrinter);
    EXPECT_EQ(shares[3].max_uses, NetShareEnumerator::kUnlimited);

    // The whole value is matched, not its low bits: 0x80000000 has a name, but combined with 3 it
    // has none.
    struct { uint32_t type; const char* text; } const types[] = {
        { 0, "Disk" }, { 1, "Printer" }, { 2, "Device" }, { 3, "IPC" }, { 0x40000000, "Temporary" },
        { 0x80000000, "Special" }, { 0x80000003, "" }, { 4, "" },
    };
    for (const auto& test : types)
        EXPECT_EQ(NetShareEnumerator::typeName(test.type), test.text) << test.type;

    ScopedTempDir empty;
    EXPECT_TRUE(NetShareEnumerator(empty.path()).isAtEnd());
}

} // namespace base::win
