/*
 * Checks the wait computed after a capture, feeding begin and end times through the test setters
 * so that no case depends on how fast the machine runs.
 */
#include "base/desktop/capture_scheduler.h"

#include <gtest/gtest.h>

namespace base {

TEST(CaptureSchedulerTest, DelayTable)
{
    using namespace std::chrono;
    struct Case
    {
        int64_t interval_ms;
        // Nanoseconds, so that a case can end inside a millisecond: 1999999 ns is cut to 1 ms, and
        // 40 - 1 leaves 39.
        nanoseconds duration;
        int64_t delay_ms;
    };
    const Case cases[] = {
        { 40, milliseconds(15), 25 },
        { 40, milliseconds(60), 0 },    // Late: the next capture starts at once.
        { 40, milliseconds(40), 0 },
        { 40, nanoseconds(999999), 40 }, // Below a millisecond counts as nothing.
        { 40, nanoseconds(1999999), 39 },
        { 0, milliseconds(5), 0 },
        { 40, milliseconds(-3), 40 },   // A clock that went nowhere never lengthens the wait.
    };

    for (const Case& c : cases)
    {
        CaptureScheduler scheduler(milliseconds(c.interval_ms));
        const steady_clock::time_point begin = steady_clock::now();
        scheduler.setBeginTimeForTesting(begin);
        scheduler.setEndTimeForTesting(begin + c.duration);
        EXPECT_EQ(scheduler.nextCaptureDelay(), milliseconds(c.delay_ms))
            << c.interval_ms << " ms interval, " << c.duration.count() << " ns";
    }

    CaptureScheduler scheduler(milliseconds(40));
    const steady_clock::time_point begin = steady_clock::now();
    scheduler.setBeginTimeForTesting(begin);
    scheduler.setEndTimeForTesting(begin + milliseconds(10));
    // Changed after both times are set, and still used: the interval is read when the delay is
    // asked for, giving 100 - 10 = 90.
    scheduler.setUpdateInterval(milliseconds(100));
    EXPECT_EQ(scheduler.nextCaptureDelay(), milliseconds(90));
}

} // namespace base
