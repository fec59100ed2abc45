#ifndef COMMON_FILE_TRANSFER_TEST_UTIL_H
#define COMMON_FILE_TRANSFER_TEST_UTIL_H

#include <filesystem>
#include <string>
#include <vector>

namespace common {

void writeTestFile(const std::filesystem::path& path, const std::string& content);
std::string readTestFile(const std::filesystem::path& path);

// |size| bytes that differ from one 64 KiB block to the next.
std::string makeTestData(size_t size, unsigned seed = 1);

// The names in |folder|, sorted.
std::vector<std::string> listFolder(const std::filesystem::path& folder);

} // namespace common

#endif // COMMON_FILE_TRANSFER_TEST_UTIL_H
