#ifndef BASE_MESSAGE_LOOP_PENDING_TASK_H
#define BASE_MESSAGE_LOOP_PENDING_TASK_H

#include <cstdint>
#include <functional>
#include <queue>
#include <vector>

namespace base {

// One queued task of a MessageLoop.
struct PendingTask
{
    // Nanoseconds of the steady clock; 0 is "run now".
    using TimePoint = int64_t;

    PendingTask(std::function<void()> task, TimePoint delayed_run_time, bool nestable);

    // For the delayed queue (a max-heap): true when this task is due after |other|.
    bool operator<(const PendingTask& other) const;

    std::function<void()> task;
    int32_t sequence_num = 0;
    TimePoint delayed_run_time = 0;
    bool nestable = true;
};

using TaskQueue = std::queue<PendingTask>;
using DelayedTaskQueue = std::priority_queue<PendingTask>;

} // namespace base

#endif // BASE_MESSAGE_LOOP_PENDING_TASK_H
