#include "common/file_flusher.h"

#include "base/files/scoped_temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace common {

// A flush's failure is kept for the owner: the kernel reports a write error to one flush only,
// so a failure seen in the background must not be lost.
TEST(FileFlusherTest, FailureOfABackgroundFlushIsKept)
{
    base::ScopedTempDir temp_dir;
    const std::string path = (temp_dir.path() / "file").native();
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_NE(fd, -1);
    ASSERT_EQ(write(fd, "data", 4), 4);
    {
        FileFlusher flusher(fd);
        EXPECT_TRUE(flusher.flush());
        EXPECT_TRUE(flusher.finish());
        // Another flush after the first has ended.
        EXPECT_TRUE(flusher.flush());
        EXPECT_TRUE(flusher.finish());
    }
    close(fd);

    // A descriptor that cannot be flushed (read-only pipe end): the failure outlives later calls.
    int pipe_fds[2];
    ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
    {
        FileFlusher flusher(pipe_fds[0]);
        EXPECT_TRUE(flusher.flush());
        EXPECT_FALSE(flusher.finish());
        EXPECT_FALSE(flusher.finish());
    }
    close(pipe_fds[0]);
    close(pipe_fds[1]);
}

} // namespace common
