#ifndef BASE_THREADING_WORK_QUEUE_GATE_TEST_UTIL_H
#define BASE_THREADING_WORK_QUEUE_GATE_TEST_UTIL_H

#include "base/threading/fair_work_queue.h"

#include <atomic>
#include <future>
#include <memory>
#include <string>

namespace base {

// An item of |source| that, once its turn comes, holds the thread that runs it until released,
// so that what is posted meanwhile waits.
class WorkQueueGate
{
public:
    explicit WorkQueueGate(FairWorkQueue* queue, const std::string& source = "gate")
    {
        queue->post(source, FairWorkQueue::Clock::time_point::max(),
                    [held = held_, open = open_.get_future().share()](bool) mutable
        {
            held->store(true);
            held->notify_all();
            open.wait();
        });
    }
    ~WorkQueueGate() { release(); }

    WorkQueueGate(const WorkQueueGate&) = delete;
    WorkQueueGate& operator=(const WorkQueueGate&) = delete;

    // Whether its turn has come.
    bool held() const { return held_->load(); }
    void waitHeld() const { held_->wait(false); }

    void release()
    {
        if (!released_)
            open_.set_value();
        released_ = true;
    }

private:
    std::shared_ptr<std::atomic<bool>> held_ = std::make_shared<std::atomic<bool>>(false);
    std::promise<void> open_;
    bool released_ = false;
};

} // namespace base

#endif // BASE_THREADING_WORK_QUEUE_GATE_TEST_UTIL_H
