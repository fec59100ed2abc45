/*
 * Carries a signal from the wait pool to a delegate on the owner's thread. ObjectWatcher forwards
 * to Impl, whose registered wait merely posts a task; that task finds the Impl through a weak
 * token. stopWatching() drops the token, which turns tasks already queued into no-ops. This works
 * because stopping and delivery happen on the same thread, so neither can cut into the other.
 */
#include "base/win/object_watcher.h"

#include "base/logging.h"
#include "base/task_runner.h"
#include "base/win/wait_pool.h"

namespace base::win {

class ObjectWatcher::Impl : public enable_local_shared_from_this<Impl>
{
public:
    explicit Impl(std::shared_ptr<TaskRunner> task_runner) : task_runner_(std::move(task_runner)) {}
    ~Impl() { stopWatching(); }

    bool startWatching(Handle object, Delegate* delegate)
    {
        DCHECK(task_runner_->belongsToCurrentThread());
        // A nonzero |wait_| marks an active watch; it must end before another can start.
        if (wait_)
            return false;

        object_ = object;
        delegate_ = delegate;
        run_once_ = true;

        // The wait thread must not touch the single-thread counts: the posted task carries only a
        // plain token, and takes the strong reference back on the owner's thread.
        token_ = std::make_shared<Token>(Token{this});
        std::weak_ptr<Token> token = token_;
        std::shared_ptr<TaskRunner> task_runner = task_runner_;

        // The wait may fire before registerWait() returns, but signaled() can't run until this
        // thread is back in its loop, and by then |wait_| is set.
        wait_ = WaitPool::registerWait(object, [task_runner, token]() {
            task_runner->postTask([token]() {
                if (std::shared_ptr<Token> alive = token.lock())
                    alive->impl->signaled();
            });
        });

        if (!wait_)
        {
            PLOG(ERROR) << "RegisterWaitForSingleObject failed";
            token_.reset();
            object_ = -1;
            delegate_ = nullptr;
            return false;
        }
        return true;
    }

    bool stopWatching()
    {
        if (!wait_)
            return false;
        DCHECK(task_runner_->belongsToCurrentThread());

        // On failure the fields stay as they are, so the watch still counts as active.
        if (!WaitPool::unregisterWait(wait_))
        {
            PLOG(ERROR) << "UnregisterWaitEx failed";
            return false;
        }

        token_.reset();
        object_ = -1;
        wait_ = 0;
        delegate_ = nullptr;
        run_once_ = true;
        return true;
    }

private:
    struct Token
    {
        // Not owning. On the owner's thread, a successful lock() means that the Impl still exists
        // and is watching.
        Impl* impl;
    };

    void signaled()
    {
        if (object_ == -1)
            return;

        // The delegate may destroy the watcher; keep the Impl alive until we return.
        local_shared_ptr<Impl> self = local_shared_from_this();
        // Copied because stopWatching() clears both fields. It runs before the delegate is told,
        // so the delegate can start a new watch from inside the call.
        Handle object = object_;
        Delegate* delegate = delegate_;

        if (run_once_)
            stopWatching();
        delegate->onObjectSignaled(object);
    }

    std::shared_ptr<TaskRunner> task_runner_;
    Delegate* delegate_ = nullptr;
    WaitPool::WaitHandle wait_ = 0;
    Handle object_ = -1;
    bool run_once_ = true;
    std::shared_ptr<Token> token_;
};

ObjectWatcher::ObjectWatcher(std::shared_ptr<TaskRunner> task_runner)
    : impl_(make_local_shared<Impl>(std::move(task_runner)))
{
}

ObjectWatcher::~ObjectWatcher()
{
    // Stop first: a watch must not outlive its owner's delegate.
    impl_->stopWatching();
}

bool ObjectWatcher::startWatching(Handle object, Delegate* delegate)
{
    return impl_->startWatching(object, delegate);
}

bool ObjectWatcher::stopWatching()
{
    return impl_->stopWatching();
}

} // namespace base::win
