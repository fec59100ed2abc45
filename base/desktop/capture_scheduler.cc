/*
 * Turns the measured length of one capture into the wait before the next; beginCapture() and
 * endCapture() must both have run before nextCaptureDelay() is asked.
 */
#include "base/desktop/capture_scheduler.h"

#include <algorithm>

namespace base {

CaptureScheduler::CaptureScheduler(const Milliseconds& update_interval)
    : update_interval_(update_interval)
{
    // Nothing.
}

void CaptureScheduler::beginCapture()
{
    begin_time_ = std::chrono::steady_clock::now();
}

void CaptureScheduler::endCapture()
{
    end_time_ = std::chrono::steady_clock::now();
}

void CaptureScheduler::setUpdateInterval(const Milliseconds& update_interval)
{
    update_interval_ = update_interval;
}

CaptureScheduler::Milliseconds CaptureScheduler::nextCaptureDelay() const
{
    // Whole milliseconds, rounded down.
    const Milliseconds duration =
        std::chrono::duration_cast<Milliseconds>(end_time_ - begin_time_);
    // Held between zero and the interval: of 40 ms, 15 taken leaves 25, and 60 counts as 40 and
    // leaves 0.
    const Milliseconds taken = std::min(std::max(duration, Milliseconds(0)), update_interval_);
    return std::max(update_interval_ - taken, Milliseconds(0));
}

} // namespace base
