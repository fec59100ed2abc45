/*
 * Loads the kernel's socket tables and links their rows to processes. The constructor reads the
 * IPv4 file and then the IPv6 one, has parse() turn the text into rows, and looks up the owner of
 * each row by its socket inode. The object is then a fixed list with a cursor, and row() and what
 * builds on it need isAtEnd() to be false. The process snapshot is held by reference, so it has to
 * outlive the table.
 */
#include "base/net/connection_table.h"

#include "base/files/sysfs_util.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_util.h"
#include "base/strings/unicode.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include <arpa/inet.h>

namespace base {

namespace {

// strtoull() would also take signs and leading spaces, which this check keeps out.
bool isNumber(std::string_view text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// "0100007F:1F90": the address as the kernel keeps it in memory (32-bit words in host order),
// then the port in hexadecimal.
bool parseEndpoint(std::string_view text, bool ipv6, std::string* address, uint16_t* port)
{
    const size_t colon = text.find(':');
    const size_t digits = ipv6 ? 32 : 8;
    // The address has a fixed width and the port one to four digits, so the port value cannot
    // exceed 0xFFFF and the cast below loses nothing.
    if (colon != digits || text.size() <= colon + 1 || text.size() > colon + 5)
        return false;

    uint8_t bytes[16] = {};
    for (size_t word = 0; word < digits / 8; ++word)
    {
        uint32_t value = 0;
        for (size_t i = 0; i < 8; ++i)
        {
            const int digit = hexDigitValue(text[word * 8 + i]);
            if (digit < 0)
                return false;
            value = (value << 4) | static_cast<uint32_t>(digit);
        }
        // Copying the word in host order undoes the way the kernel printed it. On a little-endian
        // machine "0100007F" is the value 0x0100007F, stored as the bytes 7F 00 00 01, which is
        // 127.0.0.1.
        std::memcpy(bytes + word * 4, &value, 4);
    }

    // The port is printed as a plain number, so no byte swap follows: "1F90" is 8080.
    uint32_t port_value = 0;
    for (char c : text.substr(colon + 1))
    {
        const int digit = hexDigitValue(c);
        if (digit < 0)
            return false;
        port_value = (port_value << 4) | static_cast<uint32_t>(digit);
    }

    // Sized for IPv6, which is enough for IPv4 too. The outputs are set after the last check, so a
    // refused text leaves them unchanged.
    char buffer[INET6_ADDRSTRLEN] = {};
    if (!inet_ntop(ipv6 ? AF_INET6 : AF_INET, bytes, buffer, sizeof(buffer)))
        return false;
    *address = buffer;
    *port = static_cast<uint16_t>(port_value);
    return true;
}

// The kernel's TCP state numbers to those of the classic table.
uint32_t classicTcpState(uint32_t linux_state)
{
    // The two numberings differ in order as well as in offset, hence a case per state. No kernel
    // state maps to 12, and an unlisted one becomes 0, which prints as "UNKNOWN".
    switch (linux_state)
    {
        case 0x01: return 5;  // ESTABLISHED
        case 0x02: return 3;  // SYN_SENT
        case 0x03: return 4;  // SYN_RCVD
        case 0x04: return 6;  // FIN_WAIT1
        case 0x05: return 7;  // FIN_WAIT2
        case 0x06: return 11; // TIME_WAIT
        case 0x07: return 1;  // CLOSED
        case 0x08: return 8;  // CLOSE_WAIT
        case 0x09: return 10; // LAST_ACK
        case 0x0A: return 2;  // LISTENING
        case 0x0B: return 9;  // CLOSING
        default: return 0;
    }
}

} // namespace

std::string tcpStateToString(uint32_t state)
{
    static constexpr const char* kNames[] =
    {
        "CLOSED", "LISTENING", "SYN_SENT", "SYN_RCVD", "ESTABLISHED", "FIN_WAIT1", "FIN_WAIT2",
        "CLOSE_WAIT", "CLOSING", "LAST_ACK", "TIME_WAIT", "DELETE_TCB",
    };
    // States count from 1 and the array from 0; the range check keeps the index inside the 12
    // names.
    if (state >= 1 && state <= 12)
        return kNames[state - 1];
    return "UNKNOWN";
}

ConnectionTable::ConnectionTable(Protocol protocol, const ProcessSnapshot& processes,
                                 const std::filesystem::path& root)
    : processes_(processes)
{
    const bool tcp = protocol == Protocol::TCP;
    const char* files[2] = { tcp ? "/proc/net/tcp" : "/proc/net/udp",
                             tcp ? "/proc/net/tcp6" : "/proc/net/udp6" };
    for (int i = 0; i < 2; ++i)
    {
        std::optional<std::string> text = readFileToString(underRoot(root, files[i]), 256 << 20);
        // A table that cannot be read, such as the IPv6 one on a system without IPv6, adds no rows
        // and does not stop the other.
        if (!text)
            continue;
        std::vector<Row> rows = parse(*text, i == 1, tcp);
        for (Row& row : rows)
            row.pid = processes_.processIdBySocket(row.inode);
        rows_.insert(rows_.end(), rows.begin(), rows.end());
    }
}

std::string ConnectionTable::processName() const
{
    return processes_.processName(row().pid);
}

// static
std::vector<ConnectionTable::Row> ConnectionTable::parse(const std::string& text, bool ipv6, bool tcp)
{
    std::vector<Row> rows;
    size_t pos = text.find('\n'); // The first line names the columns.
    // pos stands on the newline before the next line. A last line without a newline is still read,
    // since its end is then taken from the text size. A trailing newline leads to one empty line,
    // which the column check drops.
    while (pos != std::string::npos && pos < text.size())
    {
        const size_t begin = pos + 1;
        pos = text.find('\n', begin);
        const std::string_view line(text.data() + begin,
                                    (pos == std::string::npos ? text.size() : pos) - begin);
        // The two queue sizes are joined by a colon, as are the timer fields, so they take one
        // column each and the inode is at index 9 even though the heading has more words.
        const std::vector<std::string_view> columns = splitAtSpacesAndTabs(line);
        // sl local remote st queues timer retransmits uid timeout inode ...
        if (columns.size() < 10)
            continue;

        Row row;
        if (!parseEndpoint(columns[1], ipv6, &row.local_address, &row.local_port) ||
            !parseEndpoint(columns[2], ipv6, &row.remote_address, &row.remote_port))
        {
            continue;
        }

        if (tcp)
        {
            // A state that is not two characters long becomes '?', which is no hex digit, so the
            // row is kept with state 0. "0A" gives 0 * 16 + 10 = 10, which maps to 2, LISTENING.
            const int high = hexDigitValue(columns[3].size() == 2 ? columns[3][0] : '?');
            const int low = hexDigitValue(columns[3].size() == 2 ? columns[3][1] : '?');
            row.state = (high < 0 || low < 0) ? 0 : classicTcpState(static_cast<uint32_t>(high * 16 + low));
        }
        else
        {
            // The remote columns must still parse for UDP, but their values are dropped and the
            // state stays 0.
            row.remote_address.clear();
            row.remote_port = 0;
        }

        // A malformed inode keeps the row and leaves the inode at 0.
        if (isNumber(columns[9]))
            row.inode = std::strtoull(std::string(columns[9]).c_str(), nullptr, 10);
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace base
