/*
 * Helpers for tests that write files, read them back and compare bytes or folder contents. Files
 * are opened in binary mode, so that the bytes pass through unchanged.
 */
#include "common/file_transfer_test_util.h"

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace common {

void writeTestFile(const std::filesystem::path& path, const std::string& content)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
    // The stream does not throw by itself; this one test covers a failed open as well as a failed
    // write.
    if (!file)
        throw std::runtime_error("unable to write " + path.native());
}

std::string readTestFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

std::string makeTestData(size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string data(size, '\0');
    // Keeps the low 8 bits of each number. The same seed gives the same bytes on every run.
    for (char& c : data)
        c = static_cast<char>(random());
    return data;
}

std::vector<std::string> listFolder(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().native());
    // directory_iterator promises no order, so tests could not compare the list without sorting.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace common
