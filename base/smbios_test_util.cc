#include "base/smbios_test_util.h"

namespace base {

ByteArray smbiosStructure(uint8_t type, const std::vector<uint8_t>& formatted,
                          const std::vector<std::string>& strings)
{
    ByteArray bytes = { type, static_cast<uint8_t>(formatted.size() + 4), 0x00, 0x10 };
    bytes.insert(bytes.end(), formatted.begin(), formatted.end());
    for (const std::string& text : strings)
    {
        bytes.insert(bytes.end(), text.begin(), text.end());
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
        table.insert(table.end(), structure.begin(), structure.end());
    const uint32_t length =
        static_cast<uint32_t>(static_cast<int64_t>(table.size()) + length_delta);
    // Calling method 0, SMBIOS 3.2, DMI revision 0.
    ByteArray dump = { 0, 3, 2, 0, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                       static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24) };
    dump.insert(dump.end(), table.begin(), table.end());
    return dump;
}

} // namespace base
