#ifndef BASE_ENVIRONMENT_H
#define BASE_ENVIRONMENT_H

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace base {

// Reads the environment of the current process. Names and values are UTF-8.
class Environment {
public:
  // True when a variable of exactly |name| exists (also with an empty value);
  // |result|, when given, receives the value.
  static bool getExact(std::string_view name, std::string* result = nullptr);

  // getExact(), then, when nothing was found, the whole name in the other
  // ASCII case, chosen by the case of its first letter (no second try when
  // the name does not begin with an ASCII letter).
  static bool get(std::string_view name, std::string* result = nullptr);

  // All variables with a non-empty value, in the order of the environment.
  static std::vector<std::pair<std::string, std::string>> list();

private:
  Environment() = delete;
};

}  // namespace base

#endif  // BASE_ENVIRONMENT_H
