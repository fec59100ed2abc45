/*
 * Builds small folders in a temporary directory and checks how FileEnumerator describes them. The
 * tests go through enumerate(), which runs an enumerator to its end and returns the entries keyed
 * by name, so the order readdir gives them in does not matter. The final status comes back beside
 * the map, because an empty map alone cannot tell an empty folder from a failed listing.
 */
#include "common/file_enumerator.h"

#include "base/files/scoped_temp_dir.h"
#include "common/file_transfer_test_util.h"

#include <gtest/gtest.h>

#include <map>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace common {

namespace {

std::map<std::string, FileEnumerator::FindData> enumerate(const std::filesystem::path& path,
                                                          proto::FileError* status)
{
    std::map<std::string, FileEnumerator::FindData> entries;
    FileEnumerator enumerator(path);
    // A read error ends this loop too, so the status is taken only after it.
    for (; !enumerator.isAtEnd(); enumerator.advance())
        entries[enumerator.findData().name] = enumerator.findData();
    *status = enumerator.status();
    return entries;
}

} // namespace

TEST(FileEnumeratorTest, ListsEntriesWithoutDots)
{
    base::ScopedTempDir temp_dir;
    const std::filesystem::path& root = temp_dir.path();

    writeTestFile(root / "file", std::string(1234, 'x'));
    ASSERT_EQ(mkdir((root / "folder").c_str(), 0755), 0);
    writeTestFile(root / ".hidden", "");
    ASSERT_EQ(symlink("folder", (root / "link-to-folder").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (root / "dangling").c_str()), 0);
    ASSERT_EQ(symlink("file", (root / "link-to-file").c_str()), 0);

    // A time before 1970 survives as a negative number of seconds.
    timeval times[2] = { { -86400, 0 }, { -86400, 0 } };
    // Set after the content is written, since a write would move the time to now.
    ASSERT_EQ(utimes((root / "file").c_str(), times), 0);

    proto::FileError status;
    auto entries = enumerate(root, &status);
    EXPECT_EQ(status, proto::FILE_ERROR_SUCCESS);

    // Three links, two files and one folder; "." and ".." would make it eight.
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_EQ(entries["file"].size, 1234u);
    EXPECT_FALSE(entries["file"].is_directory);
    EXPECT_EQ(entries["file"].last_write_time, -86400);
    EXPECT_TRUE(entries["folder"].is_directory);
    EXPECT_EQ(entries["folder"].size, 0u);
    // Nothing that walks listings may go through a link.
    EXPECT_FALSE(entries["link-to-folder"].is_directory);
    // The link's own st_size would be 6, the length of "folder"; only regular files report a size.
    EXPECT_EQ(entries["link-to-folder"].size, 0u);
    EXPECT_FALSE(entries["dangling"].is_directory);
    EXPECT_EQ(entries["link-to-file"].size, 1234u);
    EXPECT_EQ(entries["link-to-file"].last_write_time, -86400);
    EXPECT_TRUE(entries.contains(".hidden"));
}

TEST(FileEnumeratorTest, EmptyAndVanishedFolders)
{
    base::ScopedTempDir temp_dir;

    proto::FileError status;
    EXPECT_TRUE(enumerate(temp_dir.path(), &status).empty());
    EXPECT_EQ(status, proto::FILE_ERROR_SUCCESS);

    // Gone between the worker's check and the listing: nothing there.
    EXPECT_TRUE(enumerate(temp_dir.path() / "gone", &status).empty());
    // ENOENT from opendir leaves the initial success status in place.
    EXPECT_EQ(status, proto::FILE_ERROR_SUCCESS);
}

TEST(FileEnumeratorTest, FailuresAreReportedNotEmpty)
{
    base::ScopedTempDir temp_dir;
    writeTestFile(temp_dir.path() / "file", "x");

    // Not a folder: an error of its own, never an empty listing.
    proto::FileError status;
    EXPECT_TRUE(enumerate(temp_dir.path() / "file", &status).empty());
    // opendir fails with ENOTDIR, which falls to the default case.
    EXPECT_EQ(status, proto::FILE_ERROR_UNKNOWN);

    // Root passes permission checks, so mode 0 would not stop opendir.
    if (geteuid() != 0)
    {
        ASSERT_EQ(mkdir((temp_dir.path() / "locked").c_str(), 0), 0);
        EXPECT_TRUE(enumerate(temp_dir.path() / "locked", &status).empty());
        EXPECT_EQ(status, proto::FILE_ERROR_ACCESS_DENIED);
    }
}

} // namespace common
