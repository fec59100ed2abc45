#ifndef BASE_WIN_FAKE_SYSTEMCTL_TEST_UTIL_H
#define BASE_WIN_FAKE_SYSTEMCTL_TEST_UTIL_H

#include <filesystem>
#include <string>

namespace base::win::test {

// Writes an executable "systemctl" stand-in into |bin_dir|. It records every call in "calls" and
// keeps the unit's state in "state" beside itself; a file "fail-<verb>" makes that verb fail with
// the exit code it holds; after a stop the unit stays "deactivating" for as many is-active queries
// as "stop-queries" holds; an executable "on-start" beside it runs on every start.
void writeFakeSystemctl(const std::filesystem::path& bin_dir);

// Puts the stand-in first on PATH (|folder|/bin) and the service controller's unit folder at
// |folder|/units for its lifetime.
class ScopedFakeSystemctl
{
public:
    explicit ScopedFakeSystemctl(const std::filesystem::path& folder);
    ~ScopedFakeSystemctl();

    ScopedFakeSystemctl(const ScopedFakeSystemctl&) = delete;
    ScopedFakeSystemctl& operator=(const ScopedFakeSystemctl&) = delete;

    const std::filesystem::path& bin() const { return bin_; }
    const std::filesystem::path& units() const { return units_; }

private:
    const std::filesystem::path bin_;
    const std::filesystem::path units_;
    std::string saved_path_;
};

} // namespace base::win::test

#endif // BASE_WIN_FAKE_SYSTEMCTL_TEST_UTIL_H
