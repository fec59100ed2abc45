#ifndef HOST_SYSTEM_INFO_SYSTEM_INFO_TEST_UTIL_H
#define HOST_SYSTEM_INFO_SYSTEM_INFO_TEST_UTIL_H

#include "base/files/file_tree_test_util.h"
#include "base/smbios_test_util.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace host::test {

// Fixture files under a test root, made as for the base readers' tests.
using base::test::makeLink;
using base::test::writeFile;
void writeBytes(const std::filesystem::path& root, std::string_view relative,
                const std::vector<uint8_t>& content);

// A 128-byte EDID with the header, the manufacturer "DEL", product 0xA0B1, changed by |edit| and
// then given a valid checksum.
std::vector<uint8_t> edidBlock(const std::function<void(std::vector<uint8_t>&)>& edit = {});

// The SMBIOS fixtures are shared with the reader's own tests.
using base::smbiosDump;
using base::smbiosStructure;

// A journal file made from entries in the journal's export format ("FIELD=value" lines, entries
// separated by empty lines), written into |dir|. False when the tool that writes journals fails.
bool writeJournal(const std::filesystem::path& dir, const std::string& export_text);

} // namespace host::test

#endif // HOST_SYSTEM_INFO_SYSTEM_INFO_TEST_UTIL_H
