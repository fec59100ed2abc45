#include "base/message_loop/pending_task.h"

#include <utility>

namespace base {

PendingTask::PendingTask(std::function<void()> task, TimePoint delayed_run_time, bool nestable)
    : task(std::move(task)), delayed_run_time(delayed_run_time), nestable(nestable)
{
}

bool PendingTask::operator<(const PendingTask& other) const
{
    if (delayed_run_time != other.delayed_run_time)
        return delayed_run_time > other.delayed_run_time;

    // The counter wraps: compare by the difference taken in unsigned arithmetic.
    const auto diff = static_cast<int32_t>(static_cast<uint32_t>(sequence_num) -
                                           static_cast<uint32_t>(other.sequence_num));
    return diff > 0;
}

} // namespace base
