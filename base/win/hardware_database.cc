/*
 * Looks up names in large id files by scanning them once for the ids the caller wants. load maps
 * the first candidate that opens and hands the text to parse, which copies matching names into the
 * maps that the lookup methods read. Load has to run before the lookups, which return an empty
 * string for ids that were not found or not asked for.
 */
#include "base/win/hardware_database.h"

#include "base/strings/string_number_conversions.h"
#include "base/strings/unicode.h"

#include <optional>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string_view>

namespace base::win {

namespace {

// A line "<hex digits>  <name>" with exactly |digits| hex digits; none otherwise.
std::optional<std::pair<int, std::string_view>> idLine(std::string_view line, size_t digits)
{
    // With four digits, "8086  Intel Corporation" gives 0x8086 and "Intel Corporation". The
    // returned name is a view into the line, so it must be copied before the text goes away.
    if (line.size() < digits + 2 || line[digits] != ' ')
        return std::nullopt;
    int value = 0;
    for (size_t i = 0; i < digits; ++i)
    {
        const int digit = hexDigitValue(line[i]);
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + digit;
    }
    std::string_view name = line.substr(digits);
    while (!name.empty() && name.front() == ' ')
        name.remove_prefix(1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\r'))
        name.remove_suffix(1);
    return std::make_pair(value, name);
}

} // namespace

bool HardwareDatabase::load(std::initializer_list<std::filesystem::path> candidates,
                            const Wanted& wanted)
{
    // The databases are megabytes large: mapped, they are parsed straight from the page cache.
    int fd = -1;
    for (const std::filesystem::path& path : candidates)
    {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0)
            break;
    }
    if (fd < 0)
        return false;

    struct stat info;
    // Opening a directory for reading succeeds, so the type is checked here. The first candidate
    // that opens decides the result: when it fails this check, later ones are not tried.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    {
        ::close(fd);
        return false;
    }
    const size_t size = static_cast<size_t>(info.st_size);
    // mmap rejects a length of 0, so an empty file gets a null mapping and loads as a database
    // without names. A mapping stays valid after its descriptor is closed.
    void* mapping = size == 0 ? nullptr : mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    ::close(fd);
    if (mapping == MAP_FAILED)
        return false;

    // Must finish before munmap, because parse works on views into the mapping; the maps hold
    // strings of their own.
    parse(std::string_view(static_cast<const char*>(mapping), size), wanted);
    if (mapping)
        munmap(mapping, size);
    return true;
}

// Indented lines get their meaning from the last unindented one, so the scan carries the current
// section, vendor and class from line to line.
void HardwareDatabase::parse(std::string_view content, const Wanted& wanted)
{
    enum class Section { DEVICES, CLASSES, OTHER } section = Section::DEVICES;
    int vendor = -1;
    bool vendor_wanted = false;
    int class_code = -1;

    size_t pos = 0;
    while (pos < content.size())
    {
        size_t end = content.find('\n', pos);
        if (end == std::string_view::npos)
            end = content.size();
        std::string_view line = content.substr(pos, end - pos);
        pos = end + 1;

        if (line.empty() || line.front() == '#')
            continue;

        if (line.front() != '\t')
        {
            // Cleared at every unindented line, so that entries under an unrecognized header are
            // not filed under the previous vendor or class.
            vendor = -1;
            vendor_wanted = false;
            class_code = -1;

            if (line.size() > 2 && line[0] == 'C' && line[1] == ' ')
            {
                section = Section::CLASSES;
                if (auto id = idLine(line.substr(2), 2))
                {
                    class_code = id->first;
                    // Classes are stored whether or not they are wanted; the subclass -1 marks the
                    // name of the class itself.
                    classes_[{ static_cast<uint8_t>(class_code), -1 }] = toValidUtf8(id->second);
                }
                continue;
            }

            auto id = idLine(line, 4);
            if (!id)
            {
                // Other sections (languages, HID usages, ...) follow the vendor list.
                section = Section::OTHER;
                continue;
            }
            section = Section::DEVICES;
            vendor = id->first;
            // -1 sorts before every device id, so this finds the vendor's first request, be it for
            // the name alone or for a device. If the vendor has none, the result is a higher
            // vendor or the end.
            auto it = wanted.lower_bound({ static_cast<uint16_t>(vendor), -1 });
            vendor_wanted = it != wanted.end() && it->first == vendor;
            if (vendor_wanted)
                vendors_[static_cast<uint16_t>(vendor)] = toValidUtf8(id->second);
            continue;
        }

        // Only one tab: a device of the vendor or a subclass of the class.
        if (line.size() < 2 || line[1] == '\t')
            continue;
        line.remove_prefix(1);

        if (section == Section::DEVICES && vendor_wanted)
        {
            auto id = idLine(line, 4);
            if (id && wanted.count({ static_cast<uint16_t>(vendor), id->first }))
            {
                devices_[{ static_cast<uint16_t>(vendor), static_cast<uint16_t>(id->first) }] =
                    toValidUtf8(id->second);
            }
        }
        else if (section == Section::CLASSES && class_code >= 0)
        {
            // After "C 03  Display controller", the indented line "00  VGA compatible controller"
            // is stored under { 3, 0 }.
            if (auto id = idLine(line, 2))
                classes_[{ static_cast<uint8_t>(class_code), id->first }] = toValidUtf8(id->second);
        }
    }
}

std::string HardwareDatabase::vendorName(uint16_t vendor) const
{
    auto it = vendors_.find(vendor);
    return it == vendors_.end() ? std::string() : it->second;
}

std::string HardwareDatabase::deviceName(uint16_t vendor, uint16_t device) const
{
    auto it = devices_.find({ vendor, device });
    return it == devices_.end() ? std::string() : it->second;
}

std::string HardwareDatabase::className(uint8_t class_code, int subclass) const
{
    auto it = classes_.find({ class_code, subclass });
    return it == classes_.end() ? std::string() : it->second;
}

} // namespace base::win
