#ifndef QT_BASE_QT_TASK_RUNNER_H
#define QT_BASE_QT_TASK_RUNNER_H

#include "base/task_runner.h"

#include <memory>

namespace qt_base {

// The task runner of a Qt user-interface thread: other threads (above all the IO thread) hand it
// tasks, which run on the Qt thread in posting order, between the other events of its loop.
// Only immediate tasks are supported. Created and released on the Qt thread.
class QtTaskRunner final : public base::TaskRunner
{
public:
    QtTaskRunner();
    ~QtTaskRunner() final;

    bool belongsToCurrentThread() const final;
    void postTask(Callback task) final;
    void postDelayedTask(Callback task, const Milliseconds& delay) final;
    void postNonNestableTask(Callback task) final;
    void postNonNestableDelayedTask(Callback task, const Milliseconds& delay) final;
    void postQuit() final;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;

    QtTaskRunner(const QtTaskRunner&) = delete;
    QtTaskRunner& operator=(const QtTaskRunner&) = delete;
};

} // namespace qt_base

#endif // QT_BASE_QT_TASK_RUNNER_H
