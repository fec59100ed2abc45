#include "base/files/scoped_temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace base {

TEST(ScopedTempDirTest, GoesWithEverythingInIt)
{
    std::filesystem::path path;
    {
        ScopedTempDir first;
        ScopedTempDir second;
        path = first.path();
        ASSERT_TRUE(std::filesystem::is_directory(path));
        EXPECT_NE(path, second.path());

        // A folder a test left without rights must not keep the rest alive.
        std::filesystem::create_directories(path / "locked" / "inner");
        std::ofstream(path / "locked" / "inner" / "file") << "x";
        std::filesystem::permissions(path / "locked", std::filesystem::perms::none);
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

} // namespace base
