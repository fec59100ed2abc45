#include "common/file_flusher.h"

#include "base/logging.h"

#include <cerrno>
#include <system_error>

#include <unistd.h>

namespace common {

FileFlusher::FileFlusher(int fd)
    : fd_(fd)
{
    // Nothing
}

FileFlusher::~FileFlusher()
{
    finish();
}

bool FileFlusher::flush()
{
    if (running_.load(std::memory_order_acquire))
        return false;

    // The last flush has ended; its thread only returns.
    if (thread_.joinable())
        thread_.join();

    running_.store(true, std::memory_order_relaxed);
    try
    {
        thread_ = std::thread([this]()
        {
            int result;
            do
            {
                result = fdatasync(fd_);
            } while (result != 0 && errno == EINTR);

            if (result != 0)
            {
                PLOG(WARNING) << "Unable to write file";
                failed_.store(true, std::memory_order_relaxed);
            }
            running_.store(false, std::memory_order_release);
        });
    }
    catch (const std::system_error&)
    {
        // No thread to spare: the flush at the end does it all.
        running_.store(false, std::memory_order_relaxed);
        return false;
    }
    return true;
}

bool FileFlusher::finish()
{
    if (thread_.joinable())
        thread_.join();
    return !failed_.load(std::memory_order_relaxed);
}

} // namespace common
