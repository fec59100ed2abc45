/*
 * Tests parsing, ordering and printing of versions, the first two through tables of cases. Text
 * that does not parse is expected to give an empty component list, and that invalid version must
 * sort below even 0.0 and print as nothing.
 */
#include "base/version.h"

#include <sstream>

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(VersionTest, Parse) {
  struct Case {
    std::string_view text;
    // "1.0002" is accepted while "01.2" is not, because only the leading component has to be
    // canonical. 4294967295 is the largest value a component can hold, so 4294967296 is rejected.
    std::vector<uint32_t> components;  // Empty: invalid.
  } const cases[] = {
      {"2.10.0", {2, 10, 0}},
      {"0.1", {0, 1}},
      {"1.0002", {1, 2}},
      {"4294967295", {4294967295u}},
      {"", {}},
      {".", {}},
      {"1.", {}},
      {".1", {}},
      {"1..2", {}},
      {"+1.2", {}},
      {"1.+2", {}},
      {"1.-2", {}},
      {"01.2", {}},
      {"00", {}},
      {"4294967296.1", {}},
      {" 1.2", {}},
      {"1.2 ", {}},
      {"1.2a", {}},
  };
  for (const Case& c : cases) {
    const Version version(c.text);
    EXPECT_EQ(version.isValid(), !c.components.empty()) << "text: \"" << c.text << "\"";
    EXPECT_EQ(version.components(), c.components) << "text: \"" << c.text << "\"";
  }
}

TEST(VersionTest, Compare) {
  struct Case {
    std::string_view a;
    std::string_view b;
    int result;
  } const cases[] = {
      {"1.2", "1.2.0", 0},     {"1.2", "1.2.0.0", 0},  {"1.2.1", "1.2", 1},
      {"1.2", "1.2.0.1", -1},  {"1.10", "1.9", 1},     {"1.9", "1.10", -1},
      {"2.0.0", "1.99.99", 1}, {"bad", "0.0", -1},     {"0.0", "bad", 1},
      {"bad", "", 0},          {"4294967295", "1", 1},
  };
  // "bad" and "" both parse to the invalid version, so they compare equal.
  for (const Case& c : cases)
    EXPECT_EQ(Version(c.a).compare(Version(c.b)), c.result) << c.a << " vs " << c.b;

  EXPECT_GE(Version(2, 10, 0, 0).compare(Version(2, 0, 0, 0)), 0);
}

TEST(VersionTest, ToString) {
  EXPECT_EQ(Version(2, 10, 0, 0).toString(3), "2.10.0");
  EXPECT_EQ(Version(2, 10, 0, 0).toString(), "2.10.0.0");
  // A count beyond the number of components prints them all, without padding zeros.
  EXPECT_EQ(Version("1.2.3").toString(5), "1.2.3");
  EXPECT_EQ(Version("1.2.3").toString(0), "");
  // Components are kept as numbers, so the leading zero of "02" is lost.
  EXPECT_EQ(Version("1.02").toString(), "1.2");
  EXPECT_EQ(Version("bad").toString(), "");

  std::ostringstream stream;
  stream << Version("2.10.0");
  EXPECT_EQ(stream.str(), "2.10.0");
}

}  // namespace
}  // namespace base
