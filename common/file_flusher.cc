#include "common/file_flusher.h"

#include "base/logging.h"

#include <cerrno>
#include <system_error>
#include <type_traits>

#include <fcntl.h>
#include <unistd.h>

namespace common {

namespace {

// A flush that outlives its file may still run while the process exits: what it uses has no
// destructor to run at exit.
constinit std::atomic<int> g_running_flushes{ 0 };
constinit std::atomic<FileFlusher::FlushFunction> g_flush_function{ nullptr };
static_assert(std::is_trivially_destructible_v<decltype(g_running_flushes)>);
static_assert(std::is_trivially_destructible_v<decltype(g_flush_function)>);

} // namespace

// static
void FileFlusher::setFlushFunctionForTesting(FlushFunction function)
{
    g_flush_function.store(function);
}

FileFlusher::FileFlusher(int fd)
    : fd_(fd),
      state_(std::make_shared<State>())
{
    // Nothing
}

FileFlusher::~FileFlusher()
{
    // A dropped file is not worth a wait, which on a slow disk could be long.
    if (thread_.joinable())
        thread_.detach();
}

bool FileFlusher::flush()
{
    if (state_->running.load(std::memory_order_acquire))
        return false;

    // The last flush has ended; its thread only returns.
    if (thread_.joinable())
        thread_.join();

    if (g_running_flushes.fetch_add(1) >= kMaxRunningFlushes)
    {
        g_running_flushes.fetch_sub(1);
        return false;
    }

    // The same open file (a write error is reported to one flush of it only), by a descriptor
    // that the flush closes when it ends, whoever still waits for it.
    const int fd = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (fd == -1)
    {
        g_running_flushes.fetch_sub(1);
        return false;
    }

    state_->running.store(true, std::memory_order_relaxed);
    try
    {
        thread_ = std::thread([state = state_, fd]()
        {
            const FlushFunction function = g_flush_function.load();
            int result;
            do
            {
                result = function ? function(fd) : fdatasync(fd);
            } while (result != 0 && errno == EINTR);

            if (result != 0)
            {
                int expected = 0;
                state->error.compare_exchange_strong(expected, errno ? errno : EIO,
                                                     std::memory_order_relaxed);
            }
            close(fd);
            g_running_flushes.fetch_sub(1);
            state->running.store(false, std::memory_order_release);
        });
    }
    catch (const std::system_error&)
    {
        // No thread to spare: the flush at the end does it all.
        close(fd);
        g_running_flushes.fetch_sub(1);
        state_->running.store(false, std::memory_order_relaxed);
        return false;
    }
    return true;
}

bool FileFlusher::finish()
{
    if (thread_.joinable())
        thread_.join();

    const int error = state_->error.load(std::memory_order_relaxed);
    if (error == 0)
        return true;

    if (!error_logged_)
    {
        error_logged_ = true;
        PLOG_CODE(WARNING, error) << "Unable to write file";
    }
    return false;
}

} // namespace common
