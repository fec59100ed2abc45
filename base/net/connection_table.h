#ifndef BASE_NET_CONNECTION_TABLE_H
#define BASE_NET_CONNECTION_TABLE_H

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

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

// A TCP connection state of the classic table (1 CLOSED ... 12 DELETE_TCB) as text; "UNKNOWN"
// for other values.
std::string tcpStateToString(uint32_t state);

// The TCP connections or UDP endpoints of the kernel's /proc/net tables (IPv4, then IPv6), walked
// by index.
class ConnectionTable
{
public:
    enum class Protocol { TCP, UDP };

    struct Row
    {
        std::string local_address;
        std::string remote_address;
        uint16_t local_port = 0;
        uint16_t remote_port = 0;
        uint32_t state = 0; // TCP only: the classic table's state number.
        uint64_t inode = 0;
        uint32_t pid = 0;
    };

    ConnectionTable(Protocol protocol, const ProcessSnapshot& processes,
                    const std::filesystem::path& root = "/");

    bool isAtEnd() const { return index_ >= rows_.size(); }
    void advance() { ++index_; }
    size_t count() const { return rows_.size(); }
    const Row& row() const { return rows_[index_]; }

    const std::string& localAddress() const { return row().local_address; }
    std::string processName() const;

    // The rows of one /proc/net table text; |ipv6| selects the address width.
    static std::vector<Row> parse(const std::string& text, bool ipv6, bool tcp);

private:
    const ProcessSnapshot& processes_;
    std::vector<Row> rows_;
    size_t index_ = 0;
};

} // namespace base

#endif // BASE_NET_CONNECTION_TABLE_H
