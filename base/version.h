#ifndef BASE_VERSION_H
#define BASE_VERSION_H

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace base {

// A dotted version number of any number of 32-bit components. An empty
// component list is the invalid version.
class Version {
public:
  Version() = default;
  Version(uint32_t major, uint32_t minor, uint32_t patch, uint32_t build);
  // Text that does not parse gives the invalid version.
  explicit Version(std::string_view text);

  Version(const Version&) = default;
  Version& operator=(const Version&) = default;
  Version(Version&&) noexcept = default;
  Version& operator=(Version&&) noexcept = default;

  bool isValid() const { return !components_.empty(); }

  // -1, 0 or 1; an invalid version is older than every valid one, and
  // trailing zero components do not count (1.2 == 1.2.0.0).
  int compare(const Version& other) const;

  // The first |count| components joined by "."; -1 means all.
  std::string toString(int count = -1) const;

  const std::vector<uint32_t>& components() const { return components_; }

private:
  std::vector<uint32_t> components_;
};

std::ostream& operator<<(std::ostream& stream, const Version& version);

}  // namespace base

#endif  // BASE_VERSION_H
