#include "common/file_flusher.h"

#include "base/logging.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace common {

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

    // The same open file (a write error is reported to one flush of it only), by a descriptor
    // that the flush closes when it ends, whoever still waits for it.
    const int fd = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (fd == -1)
        return false;

    state_->running.store(true, std::memory_order_relaxed);
    try
    {
        thread_ = std::thread([state = state_, fd]()
        {
            int result;
            do
            {
                result = fdatasync(fd);
            } while (result != 0 && errno == EINTR);

            if (result != 0)
            {
                PLOG(WARNING) << "Unable to write file";
                state->failed.store(true, std::memory_order_relaxed);
            }
            close(fd);
            state->running.store(false, std::memory_order_release);
        });
    }
    catch (const std::system_error&)
    {
        // No thread to spare: the flush at the end does it all.
        close(fd);
        state_->running.store(false, std::memory_order_relaxed);
        return false;
    }
    return true;
}

bool FileFlusher::finish()
{
    if (thread_.joinable())
        thread_.join();
    return !state_->failed.load(std::memory_order_relaxed);
}

} // namespace common
