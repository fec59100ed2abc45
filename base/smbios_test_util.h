#ifndef BASE_SMBIOS_TEST_UTIL_H
#define BASE_SMBIOS_TEST_UTIL_H

#include "base/memory/byte_array.h"

#include <cstdint>
#include <string>
#include <vector>

namespace base {

// One SMBIOS structure: the 4-byte header, |formatted| (the bytes from offset 4 on) and the
// string set.
ByteArray smbiosStructure(uint8_t type, const std::vector<uint8_t>& formatted,
                          const std::vector<std::string>& strings);

// A raw dump as readSmbiosDump() returns it: the 8-byte header and the structures. The table
// length in the header is the true one plus |length_delta|, so a test can make it lie.
ByteArray smbiosDump(const std::vector<ByteArray>& structures, int64_t length_delta = 0);

} // namespace base

#endif // BASE_SMBIOS_TEST_UTIL_H
