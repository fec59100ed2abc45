#ifndef BASE_FILES_SCOPED_TEMP_DIR_H
#define BASE_FILES_SCOPED_TEMP_DIR_H

#include <filesystem>

namespace base {

// A fresh folder under the system's temporary folder, removed with everything in it. Failing to
// create it is fatal: every user (tests, benchmarks) would only go on to work in a wrong place.
class ScopedTempDir
{
public:
    ScopedTempDir();
    ~ScopedTempDir();

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;

    ScopedTempDir(const ScopedTempDir&) = delete;
    ScopedTempDir& operator=(const ScopedTempDir&) = delete;
};

} // namespace base

#endif // BASE_FILES_SCOPED_TEMP_DIR_H
