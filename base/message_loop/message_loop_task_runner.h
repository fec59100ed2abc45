#ifndef BASE_MESSAGE_LOOP_MESSAGE_LOOP_TASK_RUNNER_H
#define BASE_MESSAGE_LOOP_MESSAGE_LOOP_TASK_RUNNER_H

#include "base/task_runner.h"

#include <sys/types.h>

#include <shared_mutex>

namespace base {

class MessageLoop;

// The TaskRunner of a MessageLoop. Posts after the loop's destruction destroy the task at once,
// on the posting thread.
class MessageLoopTaskRunner final : public TaskRunner
{
public:
    ~MessageLoopTaskRunner() override = default;

    bool belongsToCurrentThread() const override;
    void postTask(Callback task) override;
    void postDelayedTask(Callback task, const Milliseconds& delay) override;
    void postNonNestableTask(Callback task) override;
    void postNonNestableDelayedTask(Callback task, const Milliseconds& delay) override;
    void postQuit() override;

private:
    friend class MessageLoop;

    explicit MessageLoopTaskRunner(MessageLoop* loop);

    void post(Callback task, const Milliseconds& delay, bool nestable);
    // Called by the loop's destructor.
    void willDestroyCurrentMessageLoop();

    MessageLoop* loop_;
    mutable std::shared_mutex loop_lock_;
    const pid_t thread_id_;
};

} // namespace base

#endif // BASE_MESSAGE_LOOP_MESSAGE_LOOP_TASK_RUNNER_H
