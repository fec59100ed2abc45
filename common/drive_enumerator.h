#ifndef COMMON_DRIVE_ENUMERATOR_H
#define COMMON_DRIVE_ENUMERATOR_H

#include "proto/file_transfer.pb.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace common {

// The "drives" of this computer for a drive list: the root folder first, then the mounted file
// systems a user would look for (removable media, network shares, extra disks), without pseudo
// file systems and without the system's own mounts.
class DriveEnumerator
{
public:
    struct Drive
    {
        std::string path;
        proto::DriveList_Item::Type type = proto::DriveList_Item::TYPE_UNKNOWN;
        std::string name;        // Volume label; empty when there is none.
        uint64_t total_size = 0; // 0 when unknown.
        uint64_t free_size = 0;  // All free bytes, not only those the user may fill.
    };

    // From /proc/self/mounts.
    static std::vector<Drive> drives();

    // From the text of a mounts table (the format of /proc/self/mounts).
    static std::vector<Drive> drivesFromMounts(std::string_view mounts);

private:
    DriveEnumerator() = delete;
};

} // namespace common

#endif // COMMON_DRIVE_ENUMERATOR_H
