/*
 * Wraps each posted task in a check of a flag that the wrapper's destructor clears, so the
 * underlying queue itself is left alone.
 */
#include "base/scoped_task_runner.h"

#include "base/logging.h"
#include "base/task_runner.h"

namespace base {

class ScopedTaskRunner::Impl : public enable_local_shared_from_this<Impl>
{
public:
    explicit Impl(std::shared_ptr<TaskRunner> task_runner) : task_runner_(std::move(task_runner)) {}

    bool belongsToCurrentThread() const { return task_runner_->belongsToCurrentThread(); }

    void postTask(std::function<void()> task)
    {
        // Holding self keeps the flag alive after the wrapper is gone.
        task_runner_->postTask([self = local_shared_from_this(), task = std::move(task)]() {
            if (self->valid_)
                task();
        });
    }

    void invalidate() { valid_ = false; }

private:
    std::shared_ptr<TaskRunner> task_runner_;
    // A plain bool, so tasks and the destructor must run on the same thread.
    bool valid_ = true;
};

ScopedTaskRunner::ScopedTaskRunner(std::shared_ptr<TaskRunner> task_runner)
    : impl_(make_local_shared<Impl>(std::move(task_runner)))
{
}

ScopedTaskRunner::~ScopedTaskRunner()
{
    // Pending closures stay queued and do nothing when run.
    impl_->invalidate();
}

void ScopedTaskRunner::postTask(std::function<void()> task)
{
    DCHECK(impl_->belongsToCurrentThread());
    impl_->postTask(std::move(task));
}

} // namespace base
