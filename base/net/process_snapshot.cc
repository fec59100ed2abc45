/*
 * Walks /proc once and fills two maps, from socket inode to process ID and from process ID to
 * name. The lookups then only search these maps, so a caller goes from inode to process to name
 * without touching the file system. Names are stored just for processes with at least one readable
 * socket link; for others processName() returns an empty string.
 */
#include "base/net/process_snapshot.h"

#include "base/files/sysfs_util.h"
#include "base/strings/string_util.h"
#include "base/strings/unicode.h"

#include <cstdlib>
#include <string_view>

namespace base {

namespace {

bool isNumber(std::string_view text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

} // namespace

ProcessSnapshot::ProcessSnapshot(const std::filesystem::path& root)
{
    const std::filesystem::path proc = underRoot(root, "/proc");
    for (const std::string& pid_text : listDirectory(proc))
    {
        if (!isNumber(pid_text))
            continue;
        const uint32_t pid = static_cast<uint32_t>(std::strtoul(pid_text.c_str(), nullptr, 10));
        const std::filesystem::path process = proc / pid_text;

        bool has_socket = false;
        for (const std::string& fd : listDirectory(process / "fd"))
        {
            std::error_code error;
            const std::string target = std::filesystem::read_symlink(process / "fd" / fd, error).string();
            if (error || !startsWith(target, "socket:[") || target.back() != ']')
                continue;
            // Cuts off the 8 characters of "socket:[" and the closing bracket: "socket:[12345]"
            // has 14 characters, so 14 - 9 = 5 are kept, "12345".
            const std::string inode_text = target.substr(8, target.size() - 9);
            if (!isNumber(inode_text))
                continue;
            // A socket can be open in several processes, for example after a fork; emplace keeps
            // the first one met in the listing.
            socket_owners_.emplace(std::strtoull(inode_text.c_str(), nullptr, 10), pid);
            has_socket = true;
        }
        if (!has_socket)
            continue;

        std::error_code error;
        // The exe link is preferred because the kernel cuts comm to 15 characters. comm serves
        // when the link cannot be read.
        std::string name = std::filesystem::read_symlink(process / "exe", error).filename().string();
        if (error || name.empty())
            name = readSysfsString(process / "comm");
        // A replaced program shows as "name (deleted)".
        const std::string_view deleted = " (deleted)";
        // "nginx (deleted)" has 15 characters and the suffix 10, so 5 remain. The strict
        // comparison keeps a name made of nothing but the suffix from becoming empty.
        if (name.size() > deleted.size() &&
            name.compare(name.size() - deleted.size(), deleted.size(), deleted) == 0)
        {
            name.resize(name.size() - deleted.size());
        }
        names_.emplace(pid, toValidUtf8(name));
    }
}

uint32_t ProcessSnapshot::processIdBySocket(uint64_t inode) const
{
    auto it = socket_owners_.find(inode);
    return it == socket_owners_.end() ? 0 : it->second;
}

std::string ProcessSnapshot::processName(uint32_t pid) const
{
    auto it = names_.find(pid);
    return it == names_.end() ? std::string() : it->second;
}

std::string processNameById(const ProcessSnapshot& snapshot, uint32_t pid)
{
    return snapshot.processName(pid);
}

} // namespace base
