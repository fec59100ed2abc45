/*
 * Lists mounted volumes by parsing the mount table of the process and keeping the file systems
 * that count as drives. The constructor splits each line, decodes the escapes, filters by type and
 * source, and keeps one entry per mount point. Sizes are not part of that snapshot: totalSize()
 * and freeSize() query the volume at each call and return 0 if that fails.
 */
#include "base/win/drive_enumerator.h"

#include "base/files/sysfs_util.h"
#include "base/strings/string_util.h"
#include "base/strings/unicode.h"

#include <algorithm>
#include <sstream>
#include <string_view>

#include <sys/statvfs.h>

namespace base::win {

namespace {

// These types count as drives whatever their source is, which admits network shares and others
// without a /dev/ path.
constexpr std::string_view kDriveFileSystems[] =
{
    "ext2", "ext3", "ext4", "xfs", "btrfs", "zfs", "f2fs", "jfs", "reiserfs", "vfat", "msdos",
    "exfat", "ntfs", "ntfs3", "hfs", "hfsplus", "iso9660", "udf", "nfs", "nfs4", "cifs", "smb3",
    "fuseblk", "9p", "virtiofs", "bcachefs", "nilfs2",
};

// Mount table fields escape blanks, tabs, newlines and backslashes as octal.
std::string unescapeMountField(std::string_view field)
{
    std::string out;
    for (size_t i = 0; i < field.size(); ++i)
    {
        // An escape needs three octal digits after the backslash; anything else is copied
        // unchanged. For example, "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a blank.
        if (field[i] == '\\' && i + 3 < field.size() &&
            field.substr(i + 1, 3).find_first_not_of("01234567") == std::string_view::npos)
        {
            const int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
            out.push_back(static_cast<char>(value));
            i += 3;
            continue;
        }
        out.push_back(field[i]);
    }
    return out;
}

} // namespace

uint64_t DriveEnumerator::DriveInfo::totalSize() const
{
    struct statvfs info;
    if (statvfs(root_path_.c_str(), &info) != 0)
        return 0;
    // Block counts are in units of f_frsize, and the cast makes the product 64 bits wide even
    // where the fields are narrower.
    return static_cast<uint64_t>(info.f_blocks) * info.f_frsize;
}

uint64_t DriveEnumerator::DriveInfo::freeSize() const
{
    // All free blocks of the volume, not only those open to unprivileged users.
    struct statvfs info;
    if (statvfs(root_path_.c_str(), &info) != 0)
        return 0;
    return static_cast<uint64_t>(info.f_bfree) * info.f_frsize;
}

DriveEnumerator::DriveEnumerator(const std::filesystem::path& root)
{
    std::optional<std::string> table = readFileToString(underRoot(root, "/proc/self/mounts"), 16 << 20);
    if (!table)
        return;

    std::istringstream stream(*table);
    std::string line;
    while (std::getline(stream, line))
    {
        std::istringstream fields(line);
        std::string source, mount_point, type;
        if (!(fields >> source >> mount_point >> type))
            continue;
        // Decoding has to follow the split, or a blank inside a mount point would end the field
        // early.
        source = unescapeMountField(source);
        mount_point = unescapeMountField(mount_point);
        if (!isDriveFileSystem(type, source))
            continue;

        DriveInfo drive;
        drive.path_ = toValidUtf8(mount_point);
        drive.file_system_ = toValidUtf8(type);
        // Uses the raw bytes of the mount point, since the UTF-8 conversion of path_ may replace
        // some and no longer name the directory.
        drive.root_path_ = underRoot(root, mount_point);

        // A later mount on the same point hides the earlier one.
        auto same = std::find_if(drives_.begin(), drives_.end(),
                                 [&](const DriveInfo& other) { return other.path_ == drive.path_; });
        // The replacement goes to the end, so the list follows the order of the mounts still
        // visible.
        if (same != drives_.end())
            drives_.erase(same);
        drives_.push_back(std::move(drive));
    }
}

DriveEnumerator::~DriveEnumerator() = default;

// static
bool DriveEnumerator::isDriveFileSystem(const std::string& type, const std::string& source)
{
    // A tmpfs with source "tmpfs" fails both tests, while an unlisted type on "/dev/sdb1" passes
    // the second. A squashfs image on "/dev/loop0" is turned down despite its device.
    if (std::find(std::begin(kDriveFileSystems), std::end(kDriveFileSystems), type) !=
        std::end(kDriveFileSystems))
    {
        return true;
    }
    // Other file systems on a block device (and FUSE file systems of one).
    return startsWith(source, "/dev/") && !startsWith(type, "devtmpfs") && type != "devpts" &&
           type != "squashfs";
}

} // namespace base::win
