#include "base/audio/log_capture_test_util.h"

#include "base/logging.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace base {

ScopedLogCapture::ScopedLogCapture()
    : saved_destination_(internal::g_log_destination.load()),
      saved_level_(internal::g_min_log_level.load())
{
    internal::g_log_destination.store(LOG_TO_SYSTEM_DEBUG_LOG);
    internal::g_min_log_level.store(LOG_INFO);
    testing::internal::CaptureStderr();
}

ScopedLogCapture::~ScopedLogCapture()
{
    text();
    internal::g_log_destination.store(saved_destination_);
    internal::g_min_log_level.store(saved_level_);
}

const std::string& ScopedLogCapture::text()
{
    if (capturing_)
    {
        capturing_ = false;
        text_ = testing::internal::GetCapturedStderr();
    }
    return text_;
}

bool ScopedLogCapture::waitFor(const std::string& needle) const
{
    if (!capturing_)
        return text_.find(needle) != std::string::npos;

    // Standard error goes to the capture's file: a descriptor of our own reads it without moving
    // the capture's offset.
    const int fd = open("/proc/self/fd/2", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::string seen;
    bool found = false;
    while (!found && std::chrono::steady_clock::now() < deadline)
    {
        char buffer[4096];
        const ssize_t count = read(fd, buffer, sizeof(buffer));
        if (count > 0)
        {
            seen.append(buffer, static_cast<size_t>(count));
            found = seen.find(needle) != std::string::npos;
        }
        else
        {
            // Paces the polling of the file; what ends the wait is the text appearing.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    close(fd);
    return found;
}

} // namespace base
