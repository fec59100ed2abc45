/*
 * Alternates the delegate's immediate and delayed tasks on the loop's thread, and sleeps on a
 * condition variable once idle work has nothing to do either. Posting threads touch just the flag
 * under the lock; the run flag and the due time stay with the loop's thread and need none.
 */
#include "base/message_loop/message_pump_default.h"

namespace base {

void MessagePumpDefault::run(Delegate* delegate)
{
    bool did_work = delegate->doWork();

    while (keep_running_)
    {
        did_work |= delegate->doDelayedWork(&delayed_work_time_);
        if (!keep_running_)
            break;

        if (!did_work)
        {
            bool did_idle_work = delegate->doIdleWork();
            if (!keep_running_)
                break;

            if (!did_idle_work)
            {
                if (delayed_work_time_ == 0)
                {
                    std::unique_lock lock(have_work_lock_);
                    event_.wait(lock, [this]() { return have_work_; });
                    have_work_ = false;
                }
                else
                {
                    auto remaining_ms = [this]() {
                        return (delayed_work_time_ - now()) / 1000000;
                    };

                    int64_t delay = remaining_ms();
                    // Division drops fractions: 2.6 ms left waits 2 ms, while 0.6 ms gives 0, so
                    // the loop asks for delayed work again without sleeping.
                    if (delay <= 0)
                    {
                        delayed_work_time_ = 0;
                    }
                    else
                    {
                        std::unique_lock lock(have_work_lock_);
                        while (!have_work_ && delay > 0)
                        {
                            if (event_.wait_for(lock, std::chrono::milliseconds(delay)) ==
                                std::cv_status::timeout)
                            {
                                break;
                            }
                            // A spurious wake-up waits only for the time still left.
                            delay = remaining_ms();
                        }
                        // Cleared before doWork() runs, so a later post sets it again and the next
                        // wait returns at once.
                        have_work_ = false;
                    }
                }
            }
        }

        if (!keep_running_)
            break;
        did_work = delegate->doWork();
    }

    // Rearmed so that run() can be called again.
    keep_running_ = true;
}

void MessagePumpDefault::quit()
{
    keep_running_ = false;
}

void MessagePumpDefault::scheduleWork()
{
    {
        std::lock_guard lock(have_work_lock_);
        // Set under the lock, or the notification could fall between the waiter's check and its
        // sleep and be lost.
        have_work_ = true;
    }
    event_.notify_one();
}

void MessagePumpDefault::scheduleDelayedWork(TimePoint delayed_work_time)
{
    delayed_work_time_ = delayed_work_time;
}

} // namespace base
