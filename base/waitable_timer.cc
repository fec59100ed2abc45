#include "base/waitable_timer.h"

#include "base/logging.h"
#include "base/task_runner.h"

namespace base {

class WaitableTimer::Impl : public enable_local_shared_from_this<Impl>
{
public:
    Impl(Type type, std::function<void()> callback, std::shared_ptr<TaskRunner> task_runner)
        : type_(type), callback_(std::move(callback)), task_runner_(std::move(task_runner))
    {
    }

    void start(const std::chrono::milliseconds& time_delta)
    {
        time_delta_ = time_delta;
        task_runner_->postDelayedTask(
            [self = local_shared_from_this()]() { self->onTimeout(); }, time_delta);
    }

    void detach() { callback_ = nullptr; }

private:
    void onTimeout()
    {
        if (!callback_)
            return;

        // A copy: the callback may stop or restart the timer, which clears ours.
        std::function<void()> callback = callback_;
        callback();

        if (type_ == REPEATED)
            start(time_delta_);
    }

    const Type type_;
    std::function<void()> callback_;
    std::shared_ptr<TaskRunner> task_runner_;
    std::chrono::milliseconds time_delta_{0};
};

WaitableTimer::WaitableTimer(Type type, std::shared_ptr<TaskRunner> task_runner)
    : type_(type), task_runner_(std::move(task_runner))
{
}

WaitableTimer::~WaitableTimer()
{
    stop();
}

void WaitableTimer::start(const std::chrono::milliseconds& time_delta,
                          std::function<void()> callback)
{
    DCHECK(task_runner_->belongsToCurrentThread());
    stop();
    impl_ = make_local_shared<Impl>(type_, std::move(callback), task_runner_);
    impl_->start(time_delta);
}

void WaitableTimer::stop()
{
    if (!impl_)
        return;
    DCHECK(task_runner_->belongsToCurrentThread());
    impl_->detach();
    impl_.reset();
}

} // namespace base
