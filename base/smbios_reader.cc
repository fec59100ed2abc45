/*
 * Builds an SMBIOS dump from the firmware tables in sysfs and walks the structures inside it. The
 * reader puts an 8-byte header with version and length in front of the raw table, and the
 * SmbiosTable constructor takes that header apart again to find where the table ends. From there
 * current_ moves from structure to structure until it reaches end_ or a structure that ends the
 * walk. The string and memory-size functions read the structure at current_, so callers check
 * isAtEnd() first.
 */
#include "base/smbios_reader.h"

#include "base/files/sysfs_util.h"
#include "base/logging.h"
#include "base/strings/string_util.h"

#include <cerrno>
#include <cstring>

namespace base {

ByteArray readSmbiosDump(const std::filesystem::path& root)
{
    // The limit is one byte above the largest table, so a dump built from that many bytes fails
    // the size check in SmbiosTable instead of passing as a table of exactly the largest size.
    std::optional<std::string> table = readFileToString(
        underRoot(root, "/sys/firmware/dmi/tables/DMI"), SmbiosTable::kMaxTableSize + 1);
    if (!table || table->empty())
    {
        // Only root may read the tables; others get the summary from /sys/class/dmi/id instead.
        LOG(INFO) << "SMBIOS tables not readable: " << strerror(errno);
        return ByteArray();
    }

    uint8_t major = 0;
    uint8_t minor = 0;
    // The entry point supplies just the version. If it is missing or has neither anchor, the
    // version stays 0.0 and the table is still returned.
    std::optional<std::string> entry = readFileToString(
        underRoot(root, "/sys/firmware/dmi/tables/smbios_entry_point"), 4096);
    if (entry)
    {
        // The two anchors differ in their fourth character, so one entry cannot match both. The
        // version bytes sit at offsets 7 and 8 after "_SM3_" but at 6 and 7 after "_SM_", hence
        // the different minimum sizes.
        if (entry->size() >= 9 && entry->compare(0, 5, "_SM3_") == 0)
        {
            major = static_cast<uint8_t>((*entry)[7]);
            minor = static_cast<uint8_t>((*entry)[8]);
        }
        else if (entry->size() >= 8 && entry->compare(0, 4, "_SM_") == 0)
        {
            major = static_cast<uint8_t>((*entry)[6]);
            minor = static_cast<uint8_t>((*entry)[7]);
        }
    }

    const uint32_t length = static_cast<uint32_t>(table->size());
    ByteArray dump(SmbiosTable::kHeaderSize + table->size());
    dump[1] = major;
    dump[2] = minor;
    // Stored low byte first: a length of 0x1234 becomes 34 12 00 00.
    dump[4] = static_cast<uint8_t>(length);
    dump[5] = static_cast<uint8_t>(length >> 8);
    dump[6] = static_cast<uint8_t>(length >> 16);
    dump[7] = static_cast<uint8_t>(length >> 24);
    std::memcpy(dump.data() + SmbiosTable::kHeaderSize, table->data(), table->size());
    return dump;
}

// On an early return current_ and end_ both stay 0, so isAtEnd() is true at once.
SmbiosTable::SmbiosTable(const ByteArray& dump)
{
    if (dump.size() < kHeaderSize)
        return;

    const size_t length = static_cast<size_t>(dump[4]) | (static_cast<size_t>(dump[5]) << 8) |
                          (static_cast<size_t>(dump[6]) << 16) | (static_cast<size_t>(dump[7]) << 24);
    if (length > kMaxTableSize || dump.size() > kHeaderSize + kMaxTableSize)
        return;

    // A length beyond the dump is cut to the bytes that are there.
    buffer_.assign(dump.begin(), dump.end());
    current_ = kHeaderSize;
    end_ = kHeaderSize + std::min(length, dump.size() - kHeaderSize);
}

// Reads the length byte without a bounds check; isAtEnd() calls it only after finding at least 4
// bytes left.
bool SmbiosTable::structureFits() const
{
    const uint8_t formatted = buffer_[current_ + 1];
    return formatted >= 4 && current_ + formatted <= end_ && buffer_[current_] != 127;
}

void SmbiosTable::next()
{
    if (isAtEnd())
        return;

    // Strings start right after the formatted area. An empty set is two zero bytes there, so the
    // loop stops at once and the step of 2 lands on the next structure.
    size_t pos = current_ + length();
    // The string set ends with two zero bytes.
    while (pos + 1 < end_ && !(buffer_[pos] == 0 && buffer_[pos + 1] == 0))
        ++pos;
    current_ = pos + 2;
    // Without an end mark the scan stops near end_ and the step of 2 overshoots, so the position
    // is pulled back.
    if (current_ > end_)
        current_ = end_;
}

uint16_t SmbiosTable::wordAt(size_t offset) const
{
    return static_cast<uint16_t>(byteAt(offset) | (byteAt(offset + 1) << 8));
}

uint32_t SmbiosTable::dwordAt(size_t offset) const
{
    // The high word is widened before the shift, which would otherwise happen in a signed int.
    return static_cast<uint32_t>(wordAt(offset)) | (static_cast<uint32_t>(wordAt(offset + 2)) << 16);
}

std::string SmbiosTable::string(uint8_t number) const
{
    if (number == 0 || isAtEnd())
        return std::string();

    size_t pos = current_ + length();
    // The index meets every number from 1 to 255 before it could wrap.
    for (uint8_t index = 1; pos < end_; ++index)
    {
        size_t end = pos;
        while (end < end_ && buffer_[end] != 0)
            ++end;
        if (end == pos)
            return std::string(); // The empty string ends the set.
        if (index == number)
        {
            const std::string_view text(reinterpret_cast<const char*>(buffer_.data() + pos), end - pos);
            return std::string(trimStringView(text, " \t\n\v\f\r"));
        }
        pos = end + 1;
    }
    return std::string();
}

std::string smbiosString(const SmbiosTable& table, uint8_t number)
{
    return table.string(number);
}

uint64_t smbiosMemorySize(const SmbiosTable& table)
{
    const uint16_t size = table.wordAt(12);
    // The extended size takes 4 bytes from offset 28, so the structure must be at least 32 long.
    // Its low 31 bits count MiB.
    if (table.length() >= 32 && size == 0x7FFF)
        return static_cast<uint64_t>(table.dwordAt(28) & 0x7FFFFFFF) * 1048576;
    // Must come before the bit 15 test, since 0xFFFF has that bit set too.
    if (size == 0xFFFF)
        return 0;
    // Bit 15 selects KiB instead of MiB: 0x8200 is 512 KiB, or 524288 bytes.
    if (size & 0x8000)
        return static_cast<uint64_t>(size & 0x7FFF) * 1024;
    return static_cast<uint64_t>(size) * 1048576;
}

} // namespace base
