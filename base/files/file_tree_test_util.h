#ifndef BASE_FILES_FILE_TREE_TEST_UTIL_H
#define BASE_FILES_FILE_TREE_TEST_UTIL_H

// Builds fixture trees (a fake /proc, /sys, /etc ...) under a test's temporary root, for the
// readers that take the root to read below.

#include <filesystem>
#include <fstream>
#include <string_view>

namespace base::test {

// Writes |text| to |root|/|relative|, creating the folders.
inline void writeFile(const std::filesystem::path& root, std::string_view relative, std::string_view text)
{
    const std::filesystem::path path = root / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(text.data(), static_cast<std::streamsize>(text.size()));
}

// Makes |root|/|relative| a symbolic link to |target|, creating the folders.
inline void makeLink(const std::filesystem::path& root, std::string_view relative, std::string_view target)
{
    const std::filesystem::path path = root / relative;
    std::filesystem::create_directories(path.parent_path());
    std::filesystem::create_symlink(std::filesystem::path(target), path);
}

} // namespace base::test

#endif // BASE_FILES_FILE_TREE_TEST_UTIL_H
