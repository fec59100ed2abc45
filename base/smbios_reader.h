#ifndef BASE_SMBIOS_READER_H
#define BASE_SMBIOS_READER_H

#include "base/memory/byte_array.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace base {

// The raw SMBIOS dump: an 8-byte header (calling method, major and minor version, DMI revision,
// table length, little-endian) followed by the structure table. Read from the firmware tables in
// sysfs, which only root may read; empty when they cannot be read.
ByteArray readSmbiosDump(const std::filesystem::path& root = "/");

// A walk over the structures of a dump. A malformed structure (formatted area shorter than 4
// bytes or running past the table) and the end-of-table structure (type 127) end the walk; no read
// goes past the table.
class SmbiosTable
{
public:
    // The largest table accepted; larger dumps give an empty walk.
    static constexpr size_t kMaxTableSize = 16 * 1024 * 1024;
    static constexpr size_t kHeaderSize = 8;

    explicit SmbiosTable(const ByteArray& dump);

    bool isAtEnd() const { return current_ + 4 > end_ || !structureFits(); }
    void next();

    // The current structure and its fields.
    const uint8_t* structure() const { return buffer_.data() + current_; }
    uint8_t type() const { return buffer_[current_]; }
    uint8_t length() const { return buffer_[current_ + 1]; }
    uint8_t byteAt(size_t offset) const { return buffer_[current_ + offset]; }
    uint16_t wordAt(size_t offset) const;
    uint32_t dwordAt(size_t offset) const;

    // String |number| (1-based) of the current structure, trimmed; empty for 0 or past the set.
    std::string string(uint8_t number) const;

private:
    bool structureFits() const;

    ByteArray buffer_;
    size_t current_ = 0;
    size_t end_ = 0;
};

// The text of string |number| of the current structure (trimmed of ASCII white space).
std::string smbiosString(const SmbiosTable& table, uint8_t number);

// The size in bytes of the current type-17 memory device.
uint64_t smbiosMemorySize(const SmbiosTable& table);

} // namespace base

#endif // BASE_SMBIOS_READER_H
