/*
 * Sets real variables in the test process, reads them back through the lookups and the list, and
 * unsets them so that later tests in the same process do not see them.
 */
#include "base/environment.h"

#include <stdlib.h>

#include <algorithm>

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(EnvironmentTest, GetWithCaseFallback) {
  ASSERT_EQ(setenv("ORVEL_TEST_UPPER", "u", 1), 0);
  ASSERT_EQ(setenv("orvel_test_lower", "l", 1), 0);
  ASSERT_EQ(setenv("ORVEL_TEST_EMPTY", "", 1), 0);
  // Starts with an underscore, not a letter, so get() has no case to switch to.
  ASSERT_EQ(setenv("_ORVEL_TEST", "x", 1), 0);

  std::string value;
  EXPECT_TRUE(Environment::get("orvel_test_upper", &value));
  EXPECT_EQ(value, "u");
  EXPECT_TRUE(Environment::get("ORVEL_TEST_LOWER", &value));
  EXPECT_EQ(value, "l");
  EXPECT_FALSE(Environment::getExact("orvel_test_upper"));
  EXPECT_FALSE(Environment::get("_orvel_test"));  // No second lookup.
  EXPECT_FALSE(Environment::get("ORVEL_TEST_MISSING", &value));

  // The old text shows that an empty variable really overwrites |value|, not just that the call
  // returns true.
  value = "stale";
  EXPECT_TRUE(Environment::getExact("ORVEL_TEST_EMPTY", &value));
  EXPECT_EQ(value, "");

  const auto list = Environment::list();
  // Compares names exactly, with no case fallback as in get().
  auto find = [&](std::string_view name) {
    return std::find_if(list.begin(), list.end(),
                        [&](const auto& pair) { return pair.first == name; });
  };
  ASSERT_NE(find("ORVEL_TEST_UPPER"), list.end());
  EXPECT_EQ(find("ORVEL_TEST_UPPER")->second, "u");
  EXPECT_EQ(find("ORVEL_TEST_EMPTY"), list.end());  // Empty values are not listed.

  unsetenv("ORVEL_TEST_UPPER");
  unsetenv("orvel_test_lower");
  unsetenv("ORVEL_TEST_EMPTY");
  unsetenv("_ORVEL_TEST");
}

TEST(EnvironmentTest, ListSplitsAtFirstEquals) {
  // The value holds an '=' of its own: splitting at the last one would give the name
  // "ORVEL_TEST_PAIR=B".
  ASSERT_EQ(setenv("ORVEL_TEST_PAIR", "B=C", 1), 0);
  const auto list = Environment::list();
  const auto it = std::find_if(list.begin(), list.end(),
                               [](const auto& pair) { return pair.first == "ORVEL_TEST_PAIR"; });
  ASSERT_NE(it, list.end());
  EXPECT_EQ(it->second, "B=C");
  unsetenv("ORVEL_TEST_PAIR");
}

}  // namespace
}  // namespace base
