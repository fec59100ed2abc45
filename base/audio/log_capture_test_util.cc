#include "base/audio/log_capture_test_util.h"

#include "base/logging.h"

#include <gtest/gtest.h>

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

} // namespace base
