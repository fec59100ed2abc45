#include "common/file_flusher.h"

#include "base/files/scoped_temp_dir.h"
#include "base/logging.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace common {

namespace {

// A disk that takes its time: flushes wait until the test lets them go.
std::mutex g_disk_lock;
std::condition_variable g_disk_moved;
int g_flushes_started = 0;
bool g_disk_released = false;

int slowFlush(int /* fd */)
{
    std::unique_lock lock(g_disk_lock);
    ++g_flushes_started;
    g_disk_moved.notify_all();
    g_disk_moved.wait(lock, []() { return g_disk_released; });
    return 0;
}

// A disk whose flushes all fail once it is let go. Never destroyed: its flushes go on while the
// process exits.
struct FailingDisk
{
    std::mutex lock;
    std::condition_variable moved;
    int flushes_started = 0;
    bool released = false;
    int fd = -1;
};
FailingDisk* g_failing_disk = nullptr;

int failingFlush(int /* fd */)
{
    std::unique_lock lock(g_failing_disk->lock);
    ++g_failing_disk->flushes_started;
    g_failing_disk->moved.notify_all();
    g_failing_disk->moved.wait(lock, []() { return g_failing_disk->released; });
    errno = EIO;
    return -1;
}

// Lets the flushes of dropped files fail while the process exits and returns once one of them
// has ended: another flush then starts.
void releaseFailingDiskAtExit()
{
    {
        std::lock_guard lock(g_failing_disk->lock);
        g_failing_disk->released = true;
    }
    g_failing_disk->moved.notify_all();

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;)
    {
        FileFlusher probe(g_failing_disk->fd);
        if (probe.flush())
            break;
        if (std::chrono::steady_clock::now() > deadline)
            _exit(3);
        std::this_thread::yield();
    }
    std::fputs("flushes ended\n", stderr);
}

// Drops files whose flushes wait for the disk and exits; the disk lets them go (and fail) once
// the process has begun exiting.
[[noreturn]] void exitWithFlushesUnderWay()
{
    base::LoggingSettings settings;
    settings.destination = base::LOG_TO_SYSTEM_DEBUG_LOG;
    settings.min_log_level = base::LOG_WARNING;
    if (!base::initLogging(settings))
        _exit(2);

    g_failing_disk = new FailingDisk();
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0)
        _exit(2);
    g_failing_disk->fd = pipe_fds[0];
    FileFlusher::setFlushFunctionForTesting(&failingFlush);

    {
        std::vector<std::unique_ptr<FileFlusher>> flushers;
        for (int i = 0; i < FileFlusher::kMaxRunningFlushes; ++i)
        {
            flushers.push_back(std::make_unique<FileFlusher>(pipe_fds[0]));
            if (!flushers.back()->flush())
                _exit(2);
        }
        std::unique_lock lock(g_failing_disk->lock);
        if (!g_failing_disk->moved.wait_for(lock, std::chrono::seconds(10), []()
        {
            return g_failing_disk->flushes_started == FileFlusher::kMaxRunningFlushes;
        }))
        {
            _exit(2);
        }
    }

    std::atexit(&releaseFailingDiskAtExit);
    std::exit(0);
}

} // namespace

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


// Flushes of dropped files go on by themselves without holding up the one that dropped them,
// and the process runs at most kMaxRunningFlushes: beyond, a file is flushed at its end only.
TEST(FileFlusherTest, FlushesUnderWayAreBoundedOverAllFiles)
{
    {
        std::lock_guard lock(g_disk_lock);
        g_flushes_started = 0;
        g_disk_released = false;
    }
    FileFlusher::setFlushFunctionForTesting(&slowFlush);
    std::shared_ptr<void> restore(nullptr, [](void*)
    {
        {
            std::lock_guard lock(g_disk_lock);
            g_disk_released = true;
        }
        g_disk_moved.notify_all();
        FileFlusher::setFlushFunctionForTesting(nullptr);
    });

    int pipe_fds[2];
    ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);

    std::vector<std::unique_ptr<FileFlusher>> flushers;
    for (int i = 0; i < FileFlusher::kMaxRunningFlushes; ++i)
    {
        flushers.push_back(std::make_unique<FileFlusher>(pipe_fds[0]));
        EXPECT_TRUE(flushers.back()->flush());
    }
    {
        std::unique_lock lock(g_disk_lock);
        ASSERT_TRUE(g_disk_moved.wait_for(lock, std::chrono::seconds(10), []()
        {
            return g_flushes_started == FileFlusher::kMaxRunningFlushes;
        }));
    }

    // Dropped while their flushes wait for the disk: no wait here.
    flushers.clear();
    FileFlusher another(pipe_fds[0]);
    EXPECT_FALSE(another.flush());

    {
        std::lock_guard lock(g_disk_lock);
        g_disk_released = true;
    }
    g_disk_moved.notify_all();

    // Once they have ended, flushes start again.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool started = false;
    while (!(started = another.flush()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_TRUE(started);
    EXPECT_TRUE(another.finish());

    close(pipe_fds[0]);
    close(pipe_fds[1]);
}

// A flush that fails after its file was dropped writes nothing, even while the process exits
// (logging may be gone by then): only the owner that asks for the result logs the failure.
TEST(FileFlusherDeathTest, FlushesEndingWhileTheProcessExitsWriteNothing)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exitWithFlushesUnderWay(), testing::ExitedWithCode(0),
                testing::AllOf(testing::HasSubstr("flushes ended\n"),
                               testing::Not(testing::HasSubstr("file_flusher"))));
}

} // namespace common
