#ifndef HOST_SYSTEM_INFO_SYSTEM_INFO_TEST_UTIL_H
#define HOST_SYSTEM_INFO_SYSTEM_INFO_TEST_UTIL_H

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace host::test {

// Writes |content| to |root|/|relative|, creating the folders.
void writeFile(const std::filesystem::path& root, std::string_view relative, std::string_view content);
void writeBytes(const std::filesystem::path& root, std::string_view relative,
                const std::vector<uint8_t>& content);
void makeLink(const std::filesystem::path& root, std::string_view relative, std::string_view target);

// A 128-byte EDID with the header, the manufacturer "DEL", product 0xA0B1, changed by |edit| and
// then given a valid checksum.
std::vector<uint8_t> edidBlock(const std::function<void(std::vector<uint8_t>&)>& edit = {});

// One SMBIOS structure: the 4-byte header, |formatted| (the bytes from offset 4 on) and the
// string set.
std::vector<uint8_t> smbiosStructure(uint8_t type, const std::vector<uint8_t>& formatted,
                                     const std::vector<std::string>& strings);
// A raw dump: the 8-byte header and the structures.
std::vector<uint8_t> smbiosDump(const std::vector<std::vector<uint8_t>>& structures);

// A journal file made from entries in the journal's export format ("FIELD=value" lines, entries
// separated by empty lines), written into |dir|. False when the tool that writes journals fails.
bool writeJournal(const std::filesystem::path& dir, const std::string& export_text);

} // namespace host::test

#endif // HOST_SYSTEM_INFO_SYSTEM_INFO_TEST_UTIL_H
