/*
 * Builds byte vectors from a size, raw memory or hexadecimal text, and turns them back into plain
 * strings or hex digits, without keeping any state between calls.
 */
#include "base/memory/byte_array.h"

#include "base/strings/string_number_conversions.h"

namespace base {

ByteArray messageBuffer(size_t size) {
  ByteArray buffer;
  // Reserving first lets one allocation hold both the bytes and the spare room; resizing first
  // would mean moving the bytes afterwards.
  buffer.reserve(size + kSealRoom);
  buffer.resize(size);
  return buffer;
}

ByteArray fromData(const void* data, size_t size) {
  if (!data || !size)
    return ByteArray();
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  return ByteArray(bytes, bytes + size);
}

std::string toStdString(const ByteArray& in) {
  return std::string(in.begin(), in.end());
}

ByteArray fromHex(std::string_view in) {
  if (in.empty())
    return ByteArray();

  // Bytes are produced from the last one towards the first.
  ByteArray reversed;
  reversed.reserve((in.size() + 1) / 2);
  bool low_nibble = true;
  for (auto it = in.rbegin(); it != in.rend(); ++it) {
    const int value = hexDigitValue(*it);
    if (value < 0)
      continue;
    // "ABC" is read as C, B, A: C starts 0x0C, B makes it 0xBC, A starts 0x0A. Turned round, the
    // result is 0A BC.
    if (low_nibble)
      reversed.push_back(static_cast<uint8_t>(value));
    else
      reversed.back() = static_cast<uint8_t>(reversed.back() | (value << 4));
    low_nibble = !low_nibble;
  }
  return ByteArray(reversed.rbegin(), reversed.rend());
}

std::string toHex(const ByteArray& in) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(in.size() * 2);
  for (uint8_t byte : in) {
    out.push_back(kDigits[byte >> 4]);
    out.push_back(kDigits[byte & 0x0F]);
  }
  return out;
}

}  // namespace base
