/*
 * Reads text files and folders into strings, numbers and sorted name lists, and picks values out
 * of shell-style assignments. The number reader builds on the first-line reader, which builds on
 * the capped whole-file read. Only the whole-file read tells a failure from an empty file; the
 * first-line reader gives an empty string for both.
 */
#include "base/files/sysfs_util.h"

#include "base/strings/string_util.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace base {

std::optional<std::string> readFileToString(const std::filesystem::path& path, size_t max_size)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;

    // Regular files are read straight into a buffer of their size: growing a string chunk by
    // chunk costs a page fault storm on large files. Kernel files report no size and grow.
    struct stat info;
    size_t expected = 0;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
        expected = std::min(static_cast<size_t>(info.st_size), max_size);

    std::string content;
    // The extra byte leaves room for the final read that returns 0: a 10000-byte file gets 10001
    // bytes and is not doubled just to find its end.
    content.resize(std::max<size_t>(expected + 1, 4096));
    size_t used = 0;
    bool failed = false;
    while (used < max_size)
    {
        // As used is below max_size here, the buffer does grow; a read of zero bytes would look
        // like the end of the file.
        if (used == content.size())
            content.resize(std::min(content.size() * 2, max_size));
        const size_t wanted = std::min(content.size(), max_size) - used;
        const ssize_t count = ::read(fd, content.data() + used, wanted);
        if (count < 0)
        {
            if (errno == EINTR)
                continue;
            failed = true;
            break;
        }
        if (count == 0)
            break;
        used += static_cast<size_t>(count);
    }
    content.resize(used);
    ::close(fd);

    if (failed)
        return std::nullopt;
    return content;
}

std::string readSysfsString(const std::filesystem::path& path)
{
    std::optional<std::string> content = readFileToString(path, 64 * 1024);
    if (!content)
        return std::string();
    std::string_view text(*content);
    const size_t end_of_line = text.find('\n');
    if (end_of_line != std::string_view::npos)
        text = text.substr(0, end_of_line);
    return std::string(trimWhitespaceASCII(text));
}

std::optional<int64_t> readSysfsNumber(const std::filesystem::path& path)
{
    const std::string text = readSysfsString(path);
    if (text.empty())
        return std::nullopt;
    // Decimal unless written with "0x": a leading zero is no octal mark in sysfs.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, hex ? 16 : 10);
    // An overflow shows only in errno, hence the clearing before the call. Text left after the
    // digits, as in "12 kB", rejects the whole value.
    if (errno != 0 || end == text.c_str() || *end != '\0')
        return std::nullopt;
    return static_cast<int64_t>(value);
}

std::vector<std::string> listDirectory(const std::filesystem::path& dir)
{
    std::vector<std::string> names;
    std::error_code error;
    std::filesystem::directory_iterator it(dir, error);
    if (error)
        return names;
    // A listing that fails midway still returns the names gathered so far.
    for (; it != std::filesystem::directory_iterator(); it.increment(error))
    {
        if (error)
            break;
        names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::filesystem::path underRoot(const std::filesystem::path& root, std::string_view absolute)
{
    std::string_view relative = absolute;
    // Joining an absolute path would discard root, so the leading slashes go first: "/tmp/x" and
    // "/proc/stat" give "/tmp/x/proc/stat".
    while (!relative.empty() && relative.front() == '/')
        relative.remove_prefix(1);
    return root / std::filesystem::path(relative);
}

std::string shellAssignmentValue(std::string_view text, std::string_view key)
{
    size_t pos = 0;
    while (pos < text.size())
    {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = trimWhitespaceASCII(text.substr(pos, end - pos));
        pos = end + 1;

        // The '=' must follow the key directly, so ID does not match "ID_LIKE=debian". The first
        // matching line wins.
        if (line.size() <= key.size() || line.substr(0, key.size()) != key ||
            line[key.size()] != '=')
        {
            continue;
        }

        std::string_view raw = line.substr(key.size() + 1);
        std::string value;
        char quote = 0;
        for (size_t i = 0; i < raw.size(); ++i)
        {
            const char c = raw[i];
            // Quotes may open and close anywhere in the value: a"b c"d gives ab cd.
            if (quote == 0 && (c == '"' || c == '\''))
            {
                quote = c;
                continue;
            }
            if (quote != 0 && c == quote)
            {
                quote = 0;
                continue;
            }
            // Within single quotes a backslash is an ordinary character. Elsewhere the next
            // character is taken as it is, so an escaped quote does not end the value; a lone
            // backslash at the end is kept.
            if (c == '\\' && quote != '\'' && i + 1 < raw.size())
            {
                value.push_back(raw[++i]);
                continue;
            }
            value.push_back(c);
        }
        return value;
    }
    return std::string();
}

} // namespace base
