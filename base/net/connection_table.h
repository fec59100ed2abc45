#ifndef BASE_NET_CONNECTION_TABLE_H
#define BASE_NET_CONNECTION_TABLE_H

#include "base/net/process_snapshot.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace base {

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
