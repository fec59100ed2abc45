#ifndef BASE_SYSTEM_ERROR_H
#define BASE_SYSTEM_ERROR_H

#include <cstdint>
#include <string>

namespace base {

// A system error code (an errno value on this platform) and its text, as
// appended to log records that carry a system error.
class SystemError {
public:
  using Code = uint32_t;

  explicit SystemError(Code code) : code_(code) {}

  // The error of the last failed call on this thread (errno).
  static SystemError last();

  Code code() const { return code_; }
  std::string toString() const { return toString(code_); }

  // The system's message for |code| followed by the code, for example
  // "Permission denied (13)".
  static std::string toString(Code code);

private:
  Code code_;
};

}  // namespace base

#endif  // BASE_SYSTEM_ERROR_H
