/*
 * Builds small file trees under a root directory: one helper writes a file, the other makes a
 * symbolic link, and both create missing parent directories first.
 */
#ifndef BASE_WIN_READERS_TEST_UTIL_H
#define BASE_WIN_READERS_TEST_UTIL_H

#include <filesystem>
#include <fstream>
#include <string_view>

namespace base::win::test {

inline void writeFile(const std::filesystem::path& root, std::string_view relative, std::string_view text)
{
    const std::filesystem::path path = root / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(text.data(), static_cast<std::streamsize>(text.size()));
}

inline void makeLink(const std::filesystem::path& root, std::string_view relative, std::string_view target)
{
    const std::filesystem::path path = root / relative;
    std::filesystem::create_directories(path.parent_path());
    // The target is stored as given, not joined to root, so a relative one resolves from the
    // link's own directory.
    std::filesystem::create_symlink(std::filesystem::path(target), path);
}

} // namespace base::win::test

#endif // BASE_WIN_READERS_TEST_UTIL_H
