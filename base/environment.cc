/*
 * Looks variables up through getenv() and lists them by walking the environ array. Text passes
 * through toValidUtf8() on its way out, and get() builds on getExact() for both of its tries.
 */
#include "base/environment.h"

#include <cstdlib>

#include "base/strings/string_util.h"
#include "base/strings/unicode.h"

extern char** environ;

namespace base {

bool Environment::getExact(std::string_view name, std::string* result) {
  const std::string key(name);
  // A name holding '=' or a zero byte can never be a variable name.
  if (key.empty() || key.find('=') != std::string::npos || key.find('\0') != std::string::npos)
    return false;
  const char* value = std::getenv(key.c_str());
  if (!value)
    return false;
  // |result| keeps its old content on every path that returns false.
  if (result)
    *result = toValidUtf8(value);
  return true;
}

bool Environment::get(std::string_view name, std::string* result) {
  if (getExact(name, result))
    return true;
  if (name.empty())
    return false;

  const char first = name.front();
  // "path" is retried as "PATH", but "Path" is retried as "path", never as "PATH".
  if (first >= 'a' && first <= 'z')
    return getExact(toUpperASCII(name), result);
  if (first >= 'A' && first <= 'Z')
    return getExact(toLowerASCII(name), result);
  return false;
}

std::vector<std::pair<std::string, std::string>> Environment::list() {
  std::vector<std::pair<std::string, std::string>> variables;
  if (!environ)
    return variables;

  for (char** entry = environ; *entry; ++entry) {
    std::string_view text(*entry);
    // Leading '=' belong to hidden entries whose names start with them.
    const size_t name_begin = text.find_first_not_of('=');
    if (name_begin == std::string_view::npos)
      continue;
    // "=C:=x" becomes "C:=x" here and is listed as name "C:" with value "x".
    text.remove_prefix(name_begin);
    const size_t separator = text.find('=');
    if (separator == std::string_view::npos || separator + 1 == text.size())
      continue;
    const std::string_view name = text.substr(0, separator);
    if (startsWith(name, "::"))
      continue;
    // Only the first '=' after the name separates; later ones stay in the value.
    variables.emplace_back(toValidUtf8(name), toValidUtf8(text.substr(separator + 1)));
  }
  return variables;
}

}  // namespace base
