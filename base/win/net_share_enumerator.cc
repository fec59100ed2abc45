/*
 * Reads the Samba configuration at construction and turns its sections into the list that the
 * enumerator steps through. parse() collects one share at a time: a section header closes the
 * share before it and opens the next, key lines fill the open one, and the end of the text closes
 * the last. If the file can't be read the list stays empty, and the enumerator starts at its end.
 */
#include "base/win/net_share_enumerator.h"

#include "base/files/sysfs_util.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_util.h"
#include "base/strings/unicode.h"

#include <sstream>

namespace base::win {

namespace {

// Case is ignored, so "Yes" is true; text outside the three words is false.
bool isTrue(std::string_view value)
{
    const std::string lower = toLowerASCII(value);
    return lower == "yes" || lower == "true" || lower == "1";
}

} // namespace

NetShareEnumerator::NetShareEnumerator(const std::filesystem::path& root)
{
    std::optional<std::string> text = readFileToString(underRoot(root, "/etc/samba/smb.conf"), 4 << 20);
    if (text)
        shares_ = parse(*text);
}

// static
std::string NetShareEnumerator::typeName(uint32_t type)
{
    switch (type)
    {
        case 0: return "Disk";
        case 1: return "Printer";
        case 2: return "Device";
        case 3: return "IPC";
        case 0x40000000: return "Temporary";
        case 0x80000000: return "Special";
        default: return std::string();
    }
}

// static
std::vector<NetShareEnumerator::Share> NetShareEnumerator::parse(const std::string& text)
{
    std::vector<Share> shares;
    bool in_share = false;
    bool available = true;
    Share current;

    // Clearing |in_share| keeps a share from being added twice and leaves the keys of a skipped
    // section without effect.
    auto finish = [&]()
    {
        if (in_share && available)
            shares.push_back(current);
        in_share = false;
    };

    std::istringstream stream(text);
    std::string raw;
    std::string line;
    while (std::getline(stream, raw))
    {
        // Continuation lines end with a backslash.
        if (!raw.empty() && raw.back() == '\\')
        {
            // "path = /srv\" followed by "/data" is handled as the single entry "path =
            // /srv/data".
            line += raw.substr(0, raw.size() - 1);
            continue;
        }
        line += raw;
        const std::string_view trimmed = trimWhitespaceASCII(line);
        // Copied because |trimmed| points into |line|, which is cleared next.
        const std::string entry(trimmed);
        line.clear();

        if (entry.empty() || entry.front() == '#' || entry.front() == ';')
            continue;

        if (entry.front() == '[')
        {
            finish();
            const size_t close = entry.find(']');
            // In "[data]" the bracket is at 5, so 4 characters are taken; without a closing
            // bracket the rest of the entry is the name.
            const std::string name = entry.substr(1, close == std::string::npos ? std::string::npos : close - 1);
            const std::string lower = toLowerASCII(name);
            if (lower == "global" || name.empty())
                continue;
            in_share = true;
            // Kept outside Share, so it has to be reset by hand for each section.
            available = true;
            current = Share();
            current.name = toValidUtf8(name);
            if (lower == "printers")
                current.type = kTypePrinter;
            continue;
        }

        const size_t equals = entry.find('=');
        if (!in_share || equals == std::string::npos)
            continue;
        // Split at the first equals sign: "comment = a=b" has the value "a=b".
        const std::string key = toLowerASCII(trimWhitespaceASCII(std::string_view(entry).substr(0, equals)));
        const std::string value(trimWhitespaceASCII(std::string_view(entry).substr(equals + 1)));

        if (key == "comment")
        {
            current.description = toValidUtf8(value);
        }
        else if (key == "path" || key == "directory")
        {
            current.local_path = toValidUtf8(value);
        }
        else if (key == "printable" || key == "print ok")
        {
            current.type = isTrue(value) ? kTypePrinter : kTypeDisk;
        }
        else if (key == "available")
        {
            available = isTrue(value);
        }
        else if (key == "max connections")
        {
            uint32_t count = 0;
            // 0 stands for no limit here; a value that is not a number leaves the limit unchanged.
            if (stringToUint(value, &count))
                current.max_uses = count == 0 ? kUnlimited : count;
        }
    }
    finish();
    return shares;
}

} // namespace base::win
