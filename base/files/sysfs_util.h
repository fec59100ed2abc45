#ifndef BASE_FILES_SYSFS_UTIL_H
#define BASE_FILES_SYSFS_UTIL_H

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace base {

// Small readers for the kernel's text files (/proc, /sys) and the system's configuration files.
// Every reader caps what it reads, so a huge or endless file (a character device) never stalls it.

// The whole file, at most |max_size| bytes; none when it cannot be opened or read.
std::optional<std::string> readFileToString(const std::filesystem::path& path,
                                            size_t max_size = 16 * 1024 * 1024);

// The first line of a sysfs attribute with the ASCII white space around it trimmed; empty when
// the attribute is missing or unreadable.
std::string readSysfsString(const std::filesystem::path& path);

// A decimal (or "0x" hexadecimal) number of a sysfs attribute; none when missing or not a number.
// Leading zeros do not make it octal.
std::optional<int64_t> readSysfsNumber(const std::filesystem::path& path);

// The names of the entries of |dir|, sorted; empty when it cannot be read.
std::vector<std::string> listDirectory(const std::filesystem::path& dir);

// |absolute| ("/proc/net/tcp") under |root|; "/" as root gives the path itself.
std::filesystem::path underRoot(const std::filesystem::path& root, std::string_view absolute);

// The value of KEY= in an os-release or similar shell-style assignment list, with the quotes and
// backslash escapes removed; empty when the key is missing.
std::string shellAssignmentValue(std::string_view text, std::string_view key);

} // namespace base

#endif // BASE_FILES_SYSFS_UTIL_H
