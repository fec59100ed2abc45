#ifndef BASE_WAITABLE_TIMER_H
#define BASE_WAITABLE_TIMER_H

#include "base/memory/local_memory.h"

#include <chrono>
#include <functional>
#include <memory>

namespace base {

class TaskRunner;

// Calls a callback once or repeatedly on the thread of |task_runner|, which must be the thread
// that uses the timer. Stopping or restarting guarantees that no stale expiry reaches a callback.
class WaitableTimer
{
public:
    enum Type
    {
        SINGLE_SHOT = 0,
        REPEATED = 1
    };

    WaitableTimer(Type type, std::shared_ptr<TaskRunner> task_runner);
    ~WaitableTimer();

    WaitableTimer(const WaitableTimer&) = delete;
    WaitableTimer& operator=(const WaitableTimer&) = delete;

    void start(const std::chrono::milliseconds& time_delta, std::function<void()> callback);
    void stop();
    bool isActive() const { return static_cast<bool>(impl_); }

private:
    class Impl;

    local_shared_ptr<Impl> impl_;
    const Type type_;
    std::shared_ptr<TaskRunner> task_runner_;
};

} // namespace base

#endif // BASE_WAITABLE_TIMER_H
