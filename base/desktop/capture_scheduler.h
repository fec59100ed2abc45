#ifndef BASE_DESKTOP_CAPTURE_SCHEDULER_H
#define BASE_DESKTOP_CAPTURE_SCHEDULER_H

#include <chrono>
#include <cstdint>

namespace base {

// Paces the capture loop: captures start at a steady interval, a capture that took longer than
// the interval is followed at once.
class CaptureScheduler
{
public:
    using Milliseconds = std::chrono::milliseconds;
    using TimePoint = std::chrono::steady_clock::time_point;

    explicit CaptureScheduler(const Milliseconds& update_interval);

    void beginCapture();
    void endCapture();
    void setUpdateInterval(const Milliseconds& update_interval);
    Milliseconds nextCaptureDelay() const;

    // Test seams: the times a capture began and ended.
    void setBeginTimeForTesting(const TimePoint& time) { begin_time_ = time; }
    void setEndTimeForTesting(const TimePoint& time) { end_time_ = time; }

private:
    Milliseconds update_interval_;
    TimePoint begin_time_;
    TimePoint end_time_;
};

} // namespace base

#endif // BASE_DESKTOP_CAPTURE_SCHEDULER_H
