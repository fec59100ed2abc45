/*
 * Checks hex decoding against a table, encoding, a round trip over all 256 byte values, and copies
 * between raw memory, byte arrays and strings.
 */
#include "base/memory/byte_array.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(ByteArrayTest, Hex) {
  // In "0x1F" the x is skipped but the 0 counts as a third digit, which gives the leading zero
  // byte.
  struct Case {
    std::string_view text;
    ByteArray bytes;
  } const cases[] = {
      {"", {}},
      {"00ab0f", {0x00, 0xAB, 0x0F}},
      {"00AB0F", {0x00, 0xAB, 0x0F}},
      {"ABC", {0x0A, 0xBC}},
      {"0x1F", {0x00, 0x1F}},
      {"12 34", {0x12, 0x34}},
      {"xyz!", {}},
      {"f", {0x0F}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fromHex(c.text), c.bytes) << "text: \"" << c.text << "\"";

  EXPECT_EQ(toHex({0x00, 0xAB, 0x0F}), "00AB0F");
  EXPECT_EQ(toHex({}), "");
  ByteArray all(256);
  for (int i = 0; i < 256; ++i)
    all[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  EXPECT_EQ(fromHex(toHex(all)), all);
}

TEST(ByteArrayTest, DataAndStrings) {
  // The zero in the middle shows that the length, not a terminator, ends a copy.
  const char data[] = "a\0b";
  EXPECT_EQ(fromData(data, 3), (ByteArray{'a', 0, 'b'}));
  EXPECT_TRUE(fromData(nullptr, 10).empty());
  EXPECT_TRUE(fromData(data, 0).empty());
  EXPECT_EQ(toStdString(ByteArray{'a', 0, 'b'}), std::string("a\0b", 3));
  EXPECT_EQ(toStdString({}), "");
}

}  // namespace
}  // namespace base
