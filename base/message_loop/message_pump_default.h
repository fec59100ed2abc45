#ifndef BASE_MESSAGE_LOOP_MESSAGE_PUMP_DEFAULT_H
#define BASE_MESSAGE_LOOP_MESSAGE_PUMP_DEFAULT_H

#include "base/message_loop/message_pump.h"

#include <condition_variable>
#include <mutex>

namespace base {

// Pump of threads that only run tasks: waits on a condition variable.
class MessagePumpDefault final : public MessagePump
{
public:
    MessagePumpDefault() = default;

    void run(Delegate* delegate) override;
    void quit() override;
    void scheduleWork() override;
    void scheduleDelayedWork(TimePoint delayed_work_time) override;

private:
    bool keep_running_ = true;
    std::condition_variable event_;
    bool have_work_ = false;
    std::mutex have_work_lock_;
    TimePoint delayed_work_time_ = 0;
};

} // namespace base

#endif // BASE_MESSAGE_LOOP_MESSAGE_PUMP_DEFAULT_H
