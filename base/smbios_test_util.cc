#include "base/smbios_test_util.h"

namespace base {

namespace {

// Reserving before the first byte keeps GCC 12's -O2 bounds check from misreading the growth of a
// vector built from an initializer list (a false -Warray-bounds).
void append(ByteArray* bytes, const uint8_t* data, size_t size)
{
    bytes->reserve(bytes->size() + size);
    for (size_t i = 0; i < size; ++i)
        bytes->push_back(data[i]);
}

} // namespace

ByteArray smbiosStructure(uint8_t type, const std::vector<uint8_t>& formatted,
                          const std::vector<std::string>& strings)
{
    ByteArray bytes;
    const uint8_t header[] = { type, static_cast<uint8_t>(formatted.size() + 4), 0x00, 0x10 };
    append(&bytes, header, sizeof(header));
    append(&bytes, formatted.data(), formatted.size());
    for (const std::string& text : strings)
    {
        append(&bytes, reinterpret_cast<const uint8_t*>(text.data()), text.size());
        bytes.push_back(0);
    }
    // An empty string set is still ended by two zero bytes.
    if (strings.empty())
        bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

ByteArray smbiosDump(const std::vector<ByteArray>& structures, int64_t length_delta)
{
    ByteArray table;
    for (const ByteArray& structure : structures)
        append(&table, structure.data(), structure.size());
    const uint32_t length =
        static_cast<uint32_t>(static_cast<int64_t>(table.size()) + length_delta);
    // Calling method 0, SMBIOS 3.2, DMI revision 0.
    const uint8_t header[] = { 0, 3, 2, 0, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                               static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24) };
    ByteArray dump;
    append(&dump, header, sizeof(header));
    append(&dump, table.data(), table.size());
    return dump;
}

} // namespace base
