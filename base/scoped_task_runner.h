#ifndef BASE_SCOPED_TASK_RUNNER_H
#define BASE_SCOPED_TASK_RUNNER_H

#include "base/memory/local_memory.h"

#include <functional>
#include <memory>

namespace base {

class TaskRunner;

// Posts through a task runner; tasks still pending when the wrapper is destroyed are dropped
// unrun. Used on the thread of the wrapped runner only.
class ScopedTaskRunner
{
public:
    explicit ScopedTaskRunner(std::shared_ptr<TaskRunner> task_runner);
    ~ScopedTaskRunner();

    ScopedTaskRunner(const ScopedTaskRunner&) = delete;
    ScopedTaskRunner& operator=(const ScopedTaskRunner&) = delete;

    void postTask(std::function<void()> task);

private:
    class Impl;
    local_shared_ptr<Impl> impl_;
};

} // namespace base

#endif // BASE_SCOPED_TASK_RUNNER_H
