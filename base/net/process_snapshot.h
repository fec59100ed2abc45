#ifndef BASE_NET_PROCESS_SNAPSHOT_H
#define BASE_NET_PROCESS_SNAPSHOT_H

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace base {

// The owners of the open sockets: socket inode -> process ID -> executable name, read once from
// /proc/<pid>/fd and shared by every table of one request. Processes of other users are seen only
// by root; their sockets then have no owner.
class ProcessSnapshot
{
public:
    explicit ProcessSnapshot(const std::filesystem::path& root = "/");

    // The process ID that holds socket |inode|, or 0.
    uint32_t processIdBySocket(uint64_t inode) const;
    // The executable name of |pid| (the file name of its program), or empty.
    std::string processName(uint32_t pid) const;

private:
    std::map<uint64_t, uint32_t> socket_owners_;
    std::map<uint32_t, std::string> names_;
};

// The executable name of |pid| in |snapshot|; empty when unknown.
std::string processNameById(const ProcessSnapshot& snapshot, uint32_t pid);

} // namespace base

#endif // BASE_NET_PROCESS_SNAPSHOT_H
