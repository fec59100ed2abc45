#include "base/system_error.h"

#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(SystemErrorTest, TextWithNumber) {
  EXPECT_EQ(SystemError::toString(EACCES), std::string(strerror(EACCES)) + " (13)");
  EXPECT_EQ(SystemError(ENOENT).toString(), "No such file or directory (2)");
  // Unknown codes still give a one-line text with the number.
  const std::string unknown = SystemError::toString(99999);
  EXPECT_NE(unknown.find("(99999)"), std::string::npos);
  EXPECT_EQ(unknown.find('\n'), std::string::npos);

  errno = EPIPE;
  EXPECT_EQ(SystemError::last().code(), static_cast<SystemError::Code>(EPIPE));
}

}  // namespace
}  // namespace base
