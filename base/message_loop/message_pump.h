#ifndef BASE_MESSAGE_LOOP_MESSAGE_PUMP_H
#define BASE_MESSAGE_LOOP_MESSAGE_PUMP_H

#include <chrono>
#include <cstdint>

namespace base {

// The waiting and dispatching half of a MessageLoop. Only the loop calls run(), quit() and
// scheduleDelayedWork() (on its thread); scheduleWork() is called by any posting thread.
class MessagePump
{
public:
    // Steady-clock nanoseconds; 0 means none.
    using TimePoint = int64_t;

    class Delegate
    {
    public:
        virtual ~Delegate() = default;

        // Each returns true when it ran a task.
        virtual bool doWork() = 0;
        // How many tasks have been posted so far: a mark for doWorkBefore().
        virtual uint64_t workMark() = 0;
        // As doWork(), among the tasks posted before |mark| only; lets a pump finish the work
        // that was queued when it was told to quit while tasks keep posting more.
        virtual bool doWorkBefore(uint64_t mark) = 0;
        virtual bool doDelayedWork(TimePoint* next_delayed_work_time) = 0;
        virtual bool doIdleWork() = 0;
    };

    virtual ~MessagePump() = default;

    virtual void run(Delegate* delegate) = 0;
    virtual void quit() = 0;
    virtual void scheduleWork() = 0;
    virtual void scheduleDelayedWork(TimePoint delayed_work_time) = 0;

    static TimePoint now()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::steady_clock::now().time_since_epoch()).count();
    }
};

} // namespace base

#endif // BASE_MESSAGE_LOOP_MESSAGE_PUMP_H
