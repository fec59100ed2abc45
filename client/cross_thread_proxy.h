#ifndef CLIENT_CROSS_THREAD_PROXY_H
#define CLIENT_CROSS_THREAD_PROXY_H

#include "base/logging.h"
#include "base/task_runner.h"

#include <memory>
#include <utility>

namespace client {

// The common part of the proxies between the IO thread and the user-interface thread. |Derived|
// is the proxy (created only through make_shared), |Target| the interface it forwards. A call on
// the target's thread reaches the target at once; from any other thread a task holding the proxy
// and copies of the arguments is posted and delivers it there. After dettach() calls are dropped.
template <class Derived, class Target>
class CrossThreadProxy : public std::enable_shared_from_this<Derived>
{
public:
    CrossThreadProxy(const CrossThreadProxy&) = delete;
    CrossThreadProxy& operator=(const CrossThreadProxy&) = delete;

protected:
    CrossThreadProxy(std::shared_ptr<base::TaskRunner> task_runner, Target* target)
        : task_runner_(std::move(task_runner)),
          target_(target)
    {
        DCHECK(task_runner_);
    }
    ~CrossThreadProxy() = default;

    // Calls |method| of the target with copies of |args| on the target's thread.
    template <class Method, class... Args>
    void invoke(Method method, const Args&... args)
    {
        if (!task_runner_->belongsToCurrentThread())
        {
            task_runner_->postTask([self = this->shared_from_this(), method, args...]()
            {
                self->invoke(method, args...);
            });
            return;
        }

        if (target_)
            (target_->*method)(args...);
    }

    // On the target's thread only.
    void resetTarget()
    {
        DCHECK(task_runner_->belongsToCurrentThread());
        target_ = nullptr;
    }

    const std::shared_ptr<base::TaskRunner>& taskRunner() const { return task_runner_; }

private:
    const std::shared_ptr<base::TaskRunner> task_runner_;
    Target* target_;
};

} // namespace client

#endif // CLIENT_CROSS_THREAD_PROXY_H
