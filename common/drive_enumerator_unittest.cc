/*
 * Tests the drive list from two sides. A made-up table goes through drivesFromMounts() and must
 * give exact paths and kinds; the machine's real table goes through drives(), where only facts
 * that hold on any machine are checked. The made-up table cannot go through drives(), which reads
 * the live table and drops paths that are no folders here.
 */
#include "common/drive_enumerator.h"

#include <gtest/gtest.h>

namespace common {

// Covers the filter by type, the filter by folder and each kind of drive. Similar lines differ in
// one respect: tmpfs is dropped under /run but kept at /mnt/ram, and /run/media passes although
// /run does not.
TEST(DriveEnumeratorTest, KeepsMountsUsersLookFor)
{
    // Device names that exist nowhere, so that no real device decides the kind.
    const char kMounts[] =
        "/dev/orvel-test-a1 / ext4 rw,relatime 0 0\n"
        "proc /proc proc rw,nosuid 0 0\n"
        "sysfs /sys sysfs rw 0 0\n"
        "tmpfs /run tmpfs rw 0 0\n"
        "tmpfs /run/user/1000 tmpfs rw 0 0\n"
        "devpts /dev/pts devpts rw 0 0\n"
        "cgroup2 /sys/fs/cgroup cgroup2 rw 0 0\n"
        "/dev/orvel-test-a2 /home ext4 rw 0 0\n"
        "/dev/orvel-test-a3 /boot/efi vfat rw 0 0\n"
        "/dev/orvel-test-a4 /etc/hosts ext4 rw 0 0\n"
        "/dev/orvel-test-b1 /media/user/STICK vfat rw 0 0\n"
        "/dev/orvel-test-c1 /run/media/user/CARD exfat rw 0 0\n"
        "server:/export /mnt/nfs nfs4 rw 0 0\n"
        "//server/share /mnt/smb cifs rw 0 0\n"
        "/dev/orvel-test-sr0 /mnt/cd iso9660 ro 0 0\n"
        "tmpfs /mnt/ram tmpfs rw 0 0\n"
        "/dev/orvel-test-d1 /mnt/my\\040disk ext4 rw 0 0\n"
        "/dev/orvel-test-e1 /mnt/twice ext4 rw 0 0\n"
        "/dev/orvel-test-e2 /mnt/twice xfs rw 0 0\n"
        "/snap/core.snap /snap/core/1 squashfs ro 0 0\n"
        "overlay /var/lib/docker/overlay2/x/merged overlay rw 0 0\n"
        "gvfsd-fuse /home/user/.gvfs fuse.gvfsd-fuse rw 0 0\n"
        "malformed-line\n";

    std::vector<DriveEnumerator::Drive> drives = DriveEnumerator::drivesFromMounts(kMounts);

    // Only path and kind are compared, since labels and sizes depend on the machine.
    std::vector<std::pair<std::string, proto::DriveList_Item::Type>> found;
    for (const DriveEnumerator::Drive& drive : drives)
        found.emplace_back(drive.path, drive.type);

    // Order counts: the root, then the table's order. The two mounts on /mnt/twice leave one
    // entry, \040 arrives as a space, and the line with a single field yields nothing.
    const std::vector<std::pair<std::string, proto::DriveList_Item::Type>> expected = {
        { "/", proto::DriveList_Item::TYPE_ROOT_DIRECTORY },
        { "/home", proto::DriveList_Item::TYPE_FIXED },
        { "/media/user/STICK", proto::DriveList_Item::TYPE_REMOVABLE },
        { "/run/media/user/CARD", proto::DriveList_Item::TYPE_REMOVABLE },
        { "/mnt/nfs", proto::DriveList_Item::TYPE_REMOTE },
        { "/mnt/smb", proto::DriveList_Item::TYPE_REMOTE },
        { "/mnt/cd", proto::DriveList_Item::TYPE_CDROM },
        { "/mnt/ram", proto::DriveList_Item::TYPE_RAM },
        { "/mnt/my disk", proto::DriveList_Item::TYPE_FIXED },
        { "/mnt/twice", proto::DriveList_Item::TYPE_FIXED },
    };
    EXPECT_EQ(found, expected);

    // The root's sizes come from the real file system.
    EXPECT_GT(drives[0].total_size, 0u);
    EXPECT_LE(drives[0].free_size, drives[0].total_size);
}

TEST(DriveEnumeratorTest, RealTableStartsWithRoot)
{
    std::vector<DriveEnumerator::Drive> drives = DriveEnumerator::drives();
    // Must be fatal, because the next lines index the first element.
    ASSERT_FALSE(drives.empty());
    EXPECT_EQ(drives[0].path, "/");
    EXPECT_EQ(drives[0].type, proto::DriveList_Item::TYPE_ROOT_DIRECTORY);

    // The root passes these checks as well, so a machine with no other drives still succeeds.
    for (const DriveEnumerator::Drive& drive : drives)
    {
        EXPECT_FALSE(drive.path.starts_with("/proc")) << drive.path;
        EXPECT_FALSE(drive.path.starts_with("/sys")) << drive.path;
        EXPECT_FALSE(drive.path.starts_with("/dev")) << drive.path;
    }
}

} // namespace common
