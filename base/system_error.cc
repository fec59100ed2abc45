#include "base/system_error.h"

#include <cerrno>
#include <cstring>

#include "base/strings/string_printf.h"
#include "base/strings/string_util.h"
#include "base/strings/unicode.h"

namespace base {

// static
SystemError SystemError::last() {
  return SystemError(static_cast<Code>(errno));
}

// static
std::string SystemError::toString(Code code) {
  char buffer[256];
  // The GNU strerror_r returns the message, which may not be in |buffer|.
  const char* message = strerror_r(static_cast<int>(code), buffer, sizeof(buffer));
  std::string text = collapseWhitespaceASCII(toValidUtf8(message ? message : ""));
  if (text.empty())
    return stringPrintf("Unknown error (%u)", code);
  return text + stringPrintf(" (%u)", code);
}

}  // namespace base
