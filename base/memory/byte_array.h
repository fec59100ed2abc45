#ifndef BASE_MEMORY_BYTE_ARRAY_H
#define BASE_MEMORY_BYTE_ARRAY_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace base {

using ByteArray = std::vector<uint8_t>;

// Room a message's buffer keeps beyond its bytes for the network channel's size prefix and
// seal, so that a large message is sealed where it lies instead of into a copy of its size.
constexpr size_t kSealRoom = 32;

// |size| zero bytes, with kSealRoom to spare.
ByteArray messageBuffer(size_t size);

// A copy of |size| bytes at |data|; empty when |data| is null or |size| is 0.
ByteArray fromData(const void* data, size_t size);

// The same bytes as a string, without any conversion.
std::string toStdString(const ByteArray& in);

// Decodes hexadecimal text from its end: characters that are not hex digits
// are skipped, and an odd digit count leaves the leftmost digit alone in the
// first byte.
ByteArray fromHex(std::string_view in);

// Two upper-case hex digits per byte, no separators.
std::string toHex(const ByteArray& in);

}  // namespace base

#endif  // BASE_MEMORY_BYTE_ARRAY_H
