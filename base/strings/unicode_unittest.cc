#include "base/strings/unicode.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(UnicodeTest, Utf8ToUtf16) {
  struct Case {
    std::string_view in;
    std::u16string_view out;
  } const cases[] = {
      {"", u""},
      {"abc", u"abc"},
      {"\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},
      {"\xE2\x82\xAC", u"\u20AC"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"\xC3\x28", u"\uFFFD("},                 // Bad continuation byte.
      {"\xC3", u"\uFFFD"},                      // Truncated at the end.
      {"\xE2\x82", u"\uFFFD"},                  // Truncated three-byte form: one U+FFFD.
      {"\xC0\xAF", u"\uFFFD\uFFFD"},            // Overlong.
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // Encoded surrogate.
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // Beyond U+10FFFF.
      {"\xFF" "a", u"\uFFFDa"},
      {std::string_view("a\0b", 3), std::u16string_view(u"a\0b", 3)},
  };
  for (const Case& c : cases) {
    std::u16string out = u"stale";
    EXPECT_TRUE(utf16FromUtf8(c.in, &out));
    EXPECT_EQ(out, c.out) << "input: " << c.in;
    EXPECT_EQ(utf16FromUtf8(c.in), c.out);
  }
}

TEST(UnicodeTest, Utf16ToUtf8) {
  struct Case {
    std::u16string_view in;
    std::string_view out;
  } const cases[] = {
      {u"", ""},
      {u"abc", "abc"},
      {u"\u00E9", "\xC3\xA9"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {std::u16string_view(u"\xD83D", 1), "\xEF\xBF\xBD"},      // Lone high surrogate.
      {std::u16string_view(u"\xDE00x", 2), "\xEF\xBF\xBDx"},    // Lone low surrogate.
      {std::u16string_view(u"\xD83D\xD83D\xDE00", 3), "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) {
    std::string out = "stale";
    EXPECT_TRUE(utf8FromUtf16(c.in, &out));
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(utf8FromUtf16(c.in), c.out);
  }
}

TEST(UnicodeTest, ToValidUtf8) {
  EXPECT_EQ(toValidUtf8("plain \xC3\xA9 \xEF\xBF\xBD"), "plain \xC3\xA9 \xEF\xBF\xBD");
  EXPECT_EQ(toValidUtf8("a\xC3(b"), "a\xEF\xBF\xBD(b");
  EXPECT_EQ(toValidUtf8("\xF0\x9F\x98"), "\xEF\xBF\xBD");  // Truncated at the end.
  EXPECT_EQ(toValidUtf8("\xF0\x9F\x98x"), "\xEF\xBF\xBDx");
  EXPECT_EQ(toValidUtf8("\x80\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(UnicodeTest, AsciiAndLocal) {
  EXPECT_EQ(asciiToUtf16("channel_1"), u"channel_1");
  EXPECT_EQ(utf16FromLocal("\xC3\xA9"), u"\u00E9");
  std::string local;
  EXPECT_TRUE(localFromUtf16(u"\u00E9", &local));
  EXPECT_EQ(local, "\xC3\xA9");
}

}  // namespace
}  // namespace base
