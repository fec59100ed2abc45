/*
 * Turns the text of a Linux mounts table into a list of drives. Lines are split and unescaped
 * first, then filtered by file system type and mount folder, and what is left gets a kind, a
 * volume label and sizes. The text alone does not decide the result: the kind may depend on sysfs,
 * the label on /dev/disk/by-label and the sizes on statvfs, so the same table can give different
 * details on another machine. No state is kept between calls.
 */
#include "common/drive_enumerator.h"

#include "base/logging.h"

#include <algorithm>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/statvfs.h>

namespace common {

namespace {

struct Mount
{
    std::string source;
    std::string path;
    std::string type;
};

// Compared with the whole type, so each fuse variant needs an entry of its own. tmpfs is left out
// on purpose of the filter's result: one mounted outside the system folders is listed as a RAM
// drive.
constexpr std::string_view kPseudoTypes[] = {
    "autofs", "binfmt_misc", "bpf", "cgroup", "cgroup2", "configfs", "debugfs", "devpts",
    "devtmpfs", "efivarfs", "fuse.gvfsd-fuse", "fuse.lxcfs", "fuse.portal", "fusectl",
    "hugetlbfs", "mqueue", "nfsd", "nsfs", "overlay", "proc", "pstore", "ramfs", "rpc_pipefs",
    "securityfs", "selinuxfs", "squashfs", "sysfs", "tracefs", "aufs", "shm", "cgroupfs",
    "rootfs", "none", "zfs_snapshot"
};

// Each entry also covers everything below it. Write them without a trailing slash, as isUnder()
// expects the separator right after the folder's name.
constexpr std::string_view kSystemFolders[] = {
    "/proc", "/sys", "/dev", "/run", "/boot", "/snap", "/var", "/tmp", "/etc", "/usr", "/lib",
    "/bin", "/sbin"
};

constexpr std::string_view kRemoteTypes[] = {
    "nfs", "nfs4", "cifs", "smb3", "smbfs", "9p", "ceph", "glusterfs", "afs", "fuse.sshfs",
    "sshfs", "davfs"
};

template <size_t N>
bool contains(const std::string_view (&list)[N], std::string_view value)
{
    return std::find(std::begin(list), std::end(list), value) != std::end(list);
}

// True for the folder itself and for what lies below it. Looking at the character after the prefix
// keeps "/devices" from counting as part of "/dev".
bool isUnder(std::string_view path, std::string_view folder)
{
    return path.starts_with(folder) &&
           (path.size() == folder.size() || path[folder.size()] == '/');
}

bool isUserMount(const Mount& mount)
{
    // The root is dropped here because drivesFromMounts() adds it itself; otherwise it would
    // appear twice.
    if (mount.path.empty() || mount.path[0] != '/' || mount.path == "/")
        return false;

    if (contains(kPseudoTypes, mount.type))
        return false;

    // Has to come before the loop below, where "/run" would reject these mounts.
    if (isUnder(mount.path, "/run/media"))
        return true;

    for (std::string_view folder : kSystemFolders)
    {
        if (isUnder(mount.path, folder))
            return false;
    }

    return true;
}

// Undoes the octal escapes (\040 for a space) of the mounts table.
std::string unescapeMountField(std::string_view in)
{
    std::string out;
    out.reserve(in.size());

    for (size_t i = 0; i < in.size(); ++i)
    {
        // Needs all three digits to be present; anything else is copied unchanged, backslash
        // included. A first digit of at most 3 keeps the value within one byte (\377 is 255). For
        // \040 the sum is 0, 4 << 3 and 0, which makes 32, a space.
        if (in[i] == '\\' && i + 3 < in.size() &&
            in[i + 1] >= '0' && in[i + 1] <= '3' && in[i + 2] >= '0' && in[i + 2] <= '7' &&
            in[i + 3] >= '0' && in[i + 3] <= '7')
        {
            out.push_back(static_cast<char>(((in[i + 1] - '0') << 6) | ((in[i + 2] - '0') << 3) |
                                            (in[i + 3] - '0')));
            // Skips the three digits; the loop's own increment passes the backslash.
            i += 3;
            continue;
        }
        out.push_back(in[i]);
    }

    return out;
}

// Undoes the \xNN escapes of udev's /dev/disk/by-label names.
std::string unescapeLabel(std::string_view in)
{
    auto hex = [](char c) -> int
    {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };

    std::string out;
    for (size_t i = 0; i < in.size(); ++i)
    {
        // Two valid hex digits are required, otherwise the backslash stays as an ordinary
        // character. \x20 gives 2 << 4, which is 32, a space.
        if (in[i] == '\\' && i + 3 < in.size() && in[i + 1] == 'x' &&
            hex(in[i + 2]) >= 0 && hex(in[i + 3]) >= 0)
        {
            out.push_back(static_cast<char>((hex(in[i + 2]) << 4) | hex(in[i + 3])));
            i += 3;
            continue;
        }
        out.push_back(in[i]);
    }
    return out;
}

// Keeps one mount per folder, the last one in the table. This happens before any filtering, so a
// pseudo file system mounted over a user's disk takes that folder off the list altogether.
std::vector<Mount> parseMounts(std::string_view text)
{
    std::vector<Mount> mounts;
    std::istringstream stream{std::string(text)};
    std::string line;

    while (std::getline(stream, line))
    {
        std::istringstream fields(line);
        std::string source, path, type;
        // Splitting at white space must come before unescaping, or a path with \040 would break in
        // two. Lines with fewer than three fields are skipped, and fields after the type are
        // ignored.
        if (!(fields >> source >> path >> type))
            continue;

        Mount mount{unescapeMountField(source), unescapeMountField(path), type};

        // A later mount on the same folder hides the earlier one.
        std::erase_if(mounts, [&](const Mount& other) { return other.path == mount.path; });
        mounts.push_back(std::move(mount));
    }

    return mounts;
}

// Resolves links in the device name first, since sysfs knows only the kernel's name. For /dev/sdb1
// the sysfs entry resolves to a folder ending in sdb/sdb1, so the parent is the disk. The first
// "removable" file that can be read decides; any failure counts as not removable.
bool isRemovableDevice(const std::string& source)
{
    std::error_code error_code;
    std::filesystem::path device = std::filesystem::canonical(source, error_code);
    if (error_code)
        return false;

    std::filesystem::path block =
        std::filesystem::canonical(std::filesystem::path("/sys/class/block") / device.filename(),
                                   error_code);
    if (error_code)
        return false;

    // A partition has no flag of its own; its disk is the folder above it.
    for (const std::filesystem::path& folder : { block, block.parent_path() })
    {
        std::ifstream file(folder / "removable");
        int removable = 0;
        if (file >> removable)
            return removable == 1;
    }
    return false;
}

// The order of the checks matters: network shares and tmpfs have sources outside /dev and would
// end as unknown further down, and a disc mounted under /media is a CD-ROM rather than a removable
// drive.
proto::DriveList_Item::Type driveType(const Mount& mount)
{
    if (contains(kRemoteTypes, mount.type) || mount.type.starts_with("nfs"))
        return proto::DriveList_Item::TYPE_REMOTE;

    if (mount.type == "iso9660" || mount.type == "udf")
        return proto::DriveList_Item::TYPE_CDROM;

    if (mount.type == "tmpfs")
        return proto::DriveList_Item::TYPE_RAM;

    if (!mount.source.starts_with("/dev/"))
        return proto::DriveList_Item::TYPE_UNKNOWN;

    // The mount folder is tested first, so sysfs is consulted only for devices mounted elsewhere.
    if (isUnder(mount.path, "/media") || isUnder(mount.path, "/run/media") ||
        isRemovableDevice(mount.source))
    {
        return proto::DriveList_Item::TYPE_REMOVABLE;
    }

    return proto::DriveList_Item::TYPE_FIXED;
}

// Finds the link in by-label that resolves to the same device as |source|; the link's file name is
// the label. Empty for sources outside /dev, for unlabelled devices and when the folder cannot be
// read.
std::string volumeLabel(const std::string& source)
{
    if (!source.starts_with("/dev/"))
        return std::string();

    std::error_code error_code;
    std::filesystem::path device = std::filesystem::canonical(source, error_code);
    if (error_code)
        return std::string();

    std::filesystem::directory_iterator it("/dev/disk/by-label", error_code);
    if (error_code)
        return std::string();

    for (const std::filesystem::directory_entry& entry : it)
    {
        std::error_code target_error;
        if (std::filesystem::canonical(entry.path(), target_error) == device && !target_error)
            return unescapeLabel(entry.path().filename().native());
    }

    return std::string();
}

void readSizes(DriveEnumerator::Drive* drive)
{
    struct statvfs info;
    if (statvfs(drive->path.c_str(), &info) != 0)
        return;

    // Block counts are in units of f_frsize, not f_bsize: 1000 blocks of 4096 make 4096000 bytes.
    // Widening before the multiplication avoids overflow where the count type is 32 bits. If
    // statvfs fails, both sizes stay 0, meaning unknown.
    drive->total_size = static_cast<uint64_t>(info.f_blocks) * info.f_frsize;
    drive->free_size = static_cast<uint64_t>(info.f_bfree) * info.f_frsize;
}

} // namespace

// static
std::vector<DriveEnumerator::Drive> DriveEnumerator::drives()
{
    std::ifstream file("/proc/self/mounts");
    std::stringstream text;
    if (file)
        text << file.rdbuf();
    else
        LOG(WARNING) << "Unable to read /proc/self/mounts";

    // With an unreadable table the text is empty and the list holds just the root.
    std::vector<Drive> drives = drivesFromMounts(text.str());

    // Single files bound into a container (resolv.conf, hostname) are no drives.
    std::erase_if(drives, [](const Drive& drive)
    {
        std::error_code error_code;
        // A path that cannot be examined counts as no folder and is dropped too.
        return !std::filesystem::is_directory(drive.path, error_code);
    });
    return drives;
}

// static
std::vector<DriveEnumerator::Drive> DriveEnumerator::drivesFromMounts(std::string_view text)
{
    std::vector<Drive> drives;

    // Added whatever the table says, so the result is never empty and its first entry is the root.
    Drive root;
    root.path = "/";
    root.type = proto::DriveList_Item::TYPE_ROOT_DIRECTORY;
    readSizes(&root);
    drives.push_back(std::move(root));

    for (const Mount& mount : parseMounts(text))
    {
        if (!isUserMount(mount))
            continue;

        Drive drive;
        drive.path = mount.path;
        drive.type = driveType(mount);
        drive.name = volumeLabel(mount.source);
        readSizes(&drive);
        drives.push_back(std::move(drive));
    }

    return drives;
}

} // namespace common
