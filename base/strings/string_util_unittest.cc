#include "base/strings/string_util.h"

#include <gtest/gtest.h>

#include "base/strings/string_printf.h"

namespace base {
namespace {

TEST(StringUtilTest, CollapseWhitespace) {
  struct Case {
    std::string_view in;
    std::string_view out;
  } const cases[] = {
      {"", ""},
      {"   ", ""},
      {"  Intel  Core\r\n i7  ", "Intel Corei7"},
      {"a b", "a b"},
      {"a \t\v\f b", "a b"},
      {"a \r\n b", "ab"},
      {"\r\nleading", "leading"},
      {"trailing\n", "trailing"},
      {"\xC2\xA0x", "\xC2\xA0x"},  // 0xA0 is no white space in narrow text.
  };
  for (const Case& c : cases)
    EXPECT_EQ(collapseWhitespaceASCII(c.in), c.out) << "input: \"" << c.in << "\"";

  EXPECT_EQ(collapseWhitespace(u"\u00A0x\u3000"), u"x");
  EXPECT_EQ(collapseWhitespace(u"a\u2028\u2029b c"), u"a b c");  // Only CR and LF join.
  EXPECT_EQ(collapseWhitespace(u"The system cannot find the file specified.\r\n"),
            u"The system cannot find the file specified.");
}

TEST(StringUtilTest, Trim) {
  struct Case {
    std::string_view in;
    std::string_view out;
    TrimPositions positions;
  } const cases[] = {
      {"", "", TRIM_NONE},
      {"  ", "", TRIM_ALL},
      {" a", "a", TRIM_LEADING},
      {"a ", "a", TRIM_TRAILING},
      {" a b ", "a b", TRIM_ALL},
      {"ab", "ab", TRIM_NONE},
  };
  for (const Case& c : cases) {
    std::string out = "stale";
    EXPECT_EQ(trimString(c.in, " ", &out), c.positions) << "input: \"" << c.in << "\"";
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(trimStringView(c.in, " "), c.out);
  }

  // An empty result is a view at the end of the input.
  const std::string_view all_blank = "   ";
  EXPECT_EQ(trimStringView(all_blank, " ").data(), all_blank.data() + all_blank.size());

  std::u16string wide;
  EXPECT_EQ(trimWhitespace(u"\u3000 x\u00A0", &wide), TRIM_ALL);
  EXPECT_EQ(wide, u"x");
  EXPECT_EQ(trimStringView(std::u16string_view(u"--x-"), u"-"), u"x");
  EXPECT_EQ(trimWhitespaceASCII("\t value \r\n"), "value");
}

TEST(StringUtilTest, SplitAtSpacesAndTabs) {
  using Pieces = std::vector<std::string_view>;
  struct Case {
    std::string_view in;
    Pieces out;
  } const cases[] = {
      {"", {}},
      {" \t ", {}},
      {"one", {"one"}},
      {"  0: 0100007F:1F90 \t00000000:0000 0A  ", {"0:", "0100007F:1F90", "00000000:0000", "0A"}},
      {"nameserver\t127.0.0.53", {"nameserver", "127.0.0.53"}},
      {"a\nb c", {"a\nb", "c"}},  // Only spaces and tabs separate.
  };
  for (const Case& c : cases)
    EXPECT_EQ(splitAtSpacesAndTabs(c.in), c.out) << "input: \"" << c.in << "\"";
}

TEST(StringUtilTest, Editing) {
  std::string text = "Intel(R) Core(TM)";
  eraseAll(&text, "(TM)");
  eraseAll(&text, "(R)");
  EXPECT_EQ(text, "Intel Core");

  text = "ab(ab)";
  eraseAll(&text, "ab");
  EXPECT_EQ(text, "()");
  text = "aabb";
  eraseAll(&text, "ab");  // The joined sides form the pattern again.
  EXPECT_EQ(text, "");
  text = "abc";
  eraseAll(&text, "");
  EXPECT_EQ(text, "abc");

  EXPECT_EQ(replaceCrLfByLf("a\r\rb\r\n"), "a\r\rb\n");
  EXPECT_TRUE(startsWith("ravlin", "rav"));
  EXPECT_FALSE(startsWith("ra", "rav"));
  EXPECT_EQ(toUpperASCII("aZ\xC3\xA9!"), "AZ\xC3\xA9!");
  EXPECT_EQ(toLowerASCII("AZ\xC3\x89!"), "az\xC3\x89!");
  EXPECT_EQ(strCat({"a", "", "bc", "d"}), "abcd");
  std::string dest = "x";
  strAppend(&dest, {"y", "z"});
  EXPECT_EQ(dest, "xyz");
}

TEST(StringUtilTest, CaseInsensitive) {
  EXPECT_EQ(compareCaseInsensitive(u"Admin", u"ADMIN"), 0);
  EXPECT_EQ(compareCaseInsensitive(u"a", u"B"), -1);
  EXPECT_EQ(compareCaseInsensitive(u"b", u"A"), 1);
  EXPECT_EQ(compareCaseInsensitive(u"\u00C9T\u00C9", u"\u00E9t\u00E9"), 0);
  EXPECT_EQ(toLower(u"AbC\u00C9"), u"abc\u00E9");
  EXPECT_EQ(toLower(u""), u"");
}

TEST(StringPrintfTest, Formats) {
  EXPECT_EQ(stringPrintf("%d-%s", 12, "x"), "12-x");
  EXPECT_EQ(stringPrintf("%s", ""), "");
  const std::string long_text(5000, 'z');
  EXPECT_EQ(stringPrintf("%s", long_text.c_str()), long_text);

  EXPECT_EQ(stringPrintf(u" (0x%lX)", 267ul), u" (0x10B)");
  EXPECT_EQ(stringPrintf(u"%s\\%s", u"dir", u"\u00E9.txt"), u"dir\\\u00E9.txt");
  EXPECT_EQ(stringPrintf(u"[%5s|%-3d|%.2s|%c|%%]", u"ab", 7, u"xyz", u'Q'),
            u"[   ab|7  |xy|Q|%]");
  EXPECT_EQ(stringPrintf(u"%d %lld %u %.1f", -1, -2ll, 3u, 0.25), u"-1 -2 3 0.2");
  EXPECT_EQ(stringPrintf(u""), u"");
}

}  // namespace
TEST(StringUtilTest, LogSafeCutsAndNeutralisesPeerText) {
  struct Case {
    std::string in;
    size_t max_chars;
    std::string out;
  };
  const Case cases[] = {
      {"alice", 64, "alice"},
      {"", 64, ""},
      {"abcdef", 3, "abc... (6 bytes)"},
      {"abc", 3, "abc"},
      // Characters, not bytes, and never half of one.
      {"\xC3\xA9t\xC3\xA9", 2, "\xC3\xA9t... (5 bytes)"},
      {"\xE4\xB8\xAD\xE6\x96\x87", 1, "\xE4\xB8\xAD... (6 bytes)"},
      // A forged second log line stays on the first.
      {"bob\nINFO forged", 64, "bob?INFO forged"},
      {std::string("a\0b", 3), 64, "a?b"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(logSafe(c.in, c.max_chars), c.out) << c.in;

  const std::string huge(4 * 1024 * 1024, 'x');
  EXPECT_EQ(logSafe(huge), std::string(64, 'x') + "... (4194304 bytes)");
}

}  // namespace base
