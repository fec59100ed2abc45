/*
 * Forwards posts from other threads or the loop's own to the loop while it exists. A post holds
 * loop_lock_ shared while it checks loop_ and queues the task; the loop's destructor takes the
 * lock exclusively to clear loop_, so it waits for running posts and later ones find null.
 */
#include "base/message_loop/message_loop_task_runner.h"

#include "base/message_loop/message_loop.h"

#include <unistd.h>

namespace base {

// Must run on the loop's thread, because the thread id is taken here.
MessageLoopTaskRunner::MessageLoopTaskRunner(MessageLoop* loop)
    : loop_(loop), thread_id_(gettid())
{
}

bool MessageLoopTaskRunner::belongsToCurrentThread() const
{
    return thread_id_ == gettid();
}

void MessageLoopTaskRunner::postTask(Callback task)
{
    post(std::move(task), Milliseconds(0), true);
}

void MessageLoopTaskRunner::postDelayedTask(Callback task, const Milliseconds& delay)
{
    post(std::move(task), delay, true);
}

void MessageLoopTaskRunner::postNonNestableTask(Callback task)
{
    post(std::move(task), Milliseconds(0), false);
}

void MessageLoopTaskRunner::postNonNestableDelayedTask(Callback task, const Milliseconds& delay)
{
    post(std::move(task), delay, false);
}

void MessageLoopTaskRunner::postQuit()
{
    // The closure's raw loop pointer stays valid because the closure is queued in that same loop.
    std::shared_lock lock(loop_lock_);
    if (loop_)
        loop_->addToIncomingQueue(loop_->quitClosure(), Milliseconds(0), true);
}

void MessageLoopTaskRunner::post(Callback task, const Milliseconds& delay, bool nestable)
{
    {
        std::shared_lock lock(loop_lock_);
        if (loop_)
        {
            loop_->addToIncomingQueue(std::move(task), delay, nestable);
            return;
        }
    }
    // The loop is gone: |task| is destroyed here, on the posting thread, outside the lock.
}

void MessageLoopTaskRunner::willDestroyCurrentMessageLoop()
{
    std::unique_lock lock(loop_lock_);
    loop_ = nullptr;
}

} // namespace base
