/*
 * Turns dotted text into a list of 32-bit numbers, and orders and prints such lists. Parsing is
 * all or nothing: one bad piece leaves the list empty, which is the invalid version that compare()
 * and toString() test for first. Versions of different lengths compare as if the shorter one were
 * padded with zeros.
 */
#include "base/version.h"

#include <algorithm>

#include "base/strings/string_number_conversions.h"

namespace base {

namespace {

// On failure |components| may already hold the pieces before the bad one, so the caller passes a
// scratch vector.
bool parseComponents(std::string_view text, std::vector<uint32_t>* components) {
  if (text.empty())
    return false;

  bool first = true;
  for (;;) {
    const size_t dot = text.find('.');
    // With no dot left, substr() takes the rest. After a trailing dot the rest is empty, so "1."
    // fails on its second pass.
    const std::string_view piece = text.substr(0, dot);
    if (piece.empty() || piece.front() == '+')
      return false;
    uint32_t value;
    if (!stringToUint(piece, &value))
      return false;
    // Only the leading component must be in canonical form.
    if (first && piece != numberToString(value))
      return false;
    components->push_back(value);
    first = false;

    if (dot == std::string_view::npos)
      return true;
    text.remove_prefix(dot + 1);
  }
}

bool anyNonZero(const std::vector<uint32_t>& components, size_t from) {
  for (size_t i = from; i < components.size(); ++i) {
    if (components[i] != 0)
      return true;
  }
  return false;
}

}  // namespace

Version::Version(uint32_t major, uint32_t minor, uint32_t patch, uint32_t build)
    : components_{major, minor, patch, build} {}

Version::Version(std::string_view text) {
  std::vector<uint32_t> components;
  if (parseComponents(text, &components))
    components_ = std::move(components);
}

int Version::compare(const Version& other) const {
  if (!other.isValid())
    return isValid() ? 1 : 0;
  if (!isValid())
    return -1;

  const size_t common = std::min(components_.size(), other.components_.size());
  for (size_t i = 0; i < common; ++i) {
    if (components_[i] != other.components_[i])
      return components_[i] > other.components_[i] ? 1 : -1;
  }
  if (anyNonZero(components_, common))
    return 1;
  if (anyNonZero(other.components_, common))
    return -1;
  return 0;
}

std::string Version::toString(int count) const {
  if (!isValid() || count == 0)
    return std::string();

  size_t n = components_.size();
  if (count > 0 && static_cast<size_t>(count) < n)
    n = static_cast<size_t>(count);

  std::string result;
  for (size_t i = 0; i < n; ++i) {
    if (i != 0)
      result.push_back('.');
    result += numberToString(components_[i]);
  }
  return result;
}

std::ostream& operator<<(std::ostream& stream, const Version& version) {
  return stream << version.toString();
}

}  // namespace base
