/*
 * Pins down the number parsers, the formatters and the hex digit lookup at the edges of their
 * ranges. Parser checks look at both the result and the output, because a failed parse still
 * leaves a defined value. The formatter checks cover the extreme values of several types.
 */
#include "base/strings/string_number_conversions.h"

#include <cctype>
#include <limits>

#include <gtest/gtest.h>

namespace base {
namespace {

// The value column holds for failing rows too: overflow expects the nearest limit, and "12a"
// expects the digits before the letter. "0x10" stops at the "x" and leaves 0.
TEST(StringNumberConversionsTest, StringToInt) {
  struct Case {
    std::string_view in;
    int value;
    bool ok;
  } const cases[] = {
      {"0", 0, true},
      {"42", 42, true},
      {"+5", 5, true},
      {"-17", -17, true},
      {"2147483647", 2147483647, true},
      {"2147483648", 2147483647, false},
      {"-2147483648", std::numeric_limits<int>::min(), true},
      {"-2147483649", std::numeric_limits<int>::min(), false},
      {"99999999999", 2147483647, false},
      {" 5", 5, false},
      {"\t\n-5", -5, false},
      {"12a", 12, false},
      {"12 ", 12, false},
      {"", 0, false},
      {"   ", 0, false},
      {"-", 0, false},
      {"+", 0, false},
      {"--1", 0, false},
      {"0x10", 0, false},
  };
  for (const Case& c : cases) {
    // Starts from a value that no row expects, so the rows with 0 prove that the parser resets the
    // output even for empty input.
    int value = 1234;
    EXPECT_EQ(stringToInt(c.in, &value), c.ok) << "input: \"" << c.in << "\"";
    EXPECT_EQ(value, c.value) << "input: \"" << c.in << "\"";
  }

  // The parser stops at the given length.
  int value = 0;
  // The view covers "123" of a longer literal; reading on would give 123456.
  EXPECT_TRUE(stringToInt(std::string_view("123456", 3), &value));
  EXPECT_EQ(value, 123);
}

TEST(StringNumberConversionsTest, OtherParsers) {
  uint32_t u = 7;
  // The output held 7 before, so the 0 checked next shows that a refused sign still resets it.
  EXPECT_FALSE(stringToUint("-1", &u));
  EXPECT_EQ(u, 0u);
  EXPECT_TRUE(stringToUint("4294967295", &u));
  EXPECT_EQ(u, 4294967295u);
  EXPECT_FALSE(stringToUint("4294967296", &u));
  EXPECT_EQ(u, 4294967295u);

  uint16_t s = 7;
  EXPECT_TRUE(stringToUShort(u"65535", &s));
  EXPECT_EQ(s, 65535);
  EXPECT_FALSE(stringToUShort(u"65536", &s));
  EXPECT_EQ(s, 65535);
  // Zero would fit, but the unsigned parsers reject the minus sign itself.
  EXPECT_FALSE(stringToUShort(u"-0", &s));
  EXPECT_EQ(s, 0);

  int64_t l = 0;
  EXPECT_TRUE(stringToInt64("9223372036854775807", &l));
  EXPECT_EQ(l, std::numeric_limits<int64_t>::max());
  EXPECT_FALSE(stringToInt64("9223372036854775808", &l));
  EXPECT_EQ(l, std::numeric_limits<int64_t>::max());
  // The lowest value must parse as valid although its magnitude is one more than int64_t can hold.
  // One step further down fails and clamps.
  EXPECT_TRUE(stringToInt64("-9223372036854775808", &l));
  EXPECT_EQ(l, std::numeric_limits<int64_t>::min());
  EXPECT_FALSE(stringToInt64("-9223372036854775809", &l));
  EXPECT_EQ(l, std::numeric_limits<int64_t>::min());
}

TEST(StringNumberConversionsTest, HexDigitValue) {
  const std::string_view digits = "0123456789abcdef";
  for (size_t i = 0; i < digits.size(); ++i) {
    EXPECT_EQ(hexDigitValue(digits[i]), static_cast<int>(i)) << digits[i];
    // Upper-casing leaves "0" to "9" as they are, so this adds new cases from index 10 on.
    EXPECT_EQ(hexDigitValue(static_cast<char>(std::toupper(digits[i]))), static_cast<int>(i));
  }
  // Most of these characters sit just outside a valid range, such as "/" and ":" around the digits
  // or "@" and "G" around "A" to "F". The explicit length of 10 keeps the zero byte and 0xFF in
  // the list.
  for (char c : std::string_view("gG/:@`x \0\xFF", 10))
    EXPECT_EQ(hexDigitValue(c), -1) << static_cast<int>(c);
}

TEST(StringNumberConversionsTest, NumberToString) {
  EXPECT_EQ(numberToString(0), "0");
  EXPECT_EQ(numberToString(-12), "-12");
  EXPECT_EQ(numberToString(std::numeric_limits<int>::min()), "-2147483648");
  EXPECT_EQ(numberToString(4294967295u), "4294967295");
  EXPECT_EQ(numberToString(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(numberToString(std::numeric_limits<uint64_t>::max()), "18446744073709551615");
  EXPECT_EQ(numberToWString(-5), u"-5");
  // The braces pick the uint16_t overload; a bare 65535 is an int and would test a different one.
  EXPECT_EQ(numberToWString(uint16_t{65535}), u"65535");
  EXPECT_EQ(numberToWString(uint64_t{0}), u"0");
}

}  // namespace
}  // namespace base
