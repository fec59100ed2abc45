#include "base/waitable_timer.h"

#include "base/logging.h"
#include "base/message_loop/message_loop.h"
#include "base/message_loop/message_pump_asio.h"
#include "base/task_runner.h"

#include <asio/steady_timer.hpp>

#include <optional>

namespace base {

class WaitableTimer::Impl : public enable_local_shared_from_this<Impl>
{
public:
    Impl(Type type, std::function<void()> callback, std::shared_ptr<TaskRunner> task_runner)
        : type_(type), callback_(std::move(callback)), task_runner_(std::move(task_runner))
    {
        // On a socket loop the wait is the loop's own timer, which a stop cancels: the expiry
        // of a stopped timer does not stay queued, holding this, until its time comes. Many
        // short-lived connections each stop timers of several seconds. The wait holds this
        // weakly, so a stop lets it go at once; the pump stays while the timer may still use it.
        MessageLoop* loop = MessageLoop::current();
        if (loop && loop->type() == MessageLoop::TYPE_ASIO && task_runner_->belongsToCurrentThread())
        {
            pump_ = loop->sharedPumpAsio();
            timer_.emplace(pump_->ioContext());
        }
    }

    void start(const std::chrono::milliseconds& time_delta)
    {
        time_delta_ = time_delta;
        if (timer_)
        {
            timer_->expires_after(time_delta);
            timer_->async_wait([weak = local_weak_from_this()](const std::error_code& error_code)
            {
                // Held for the call: the callback may stop the timer.
                if (local_shared_ptr<Impl> self = weak.lock(); self && !error_code)
                    self->onTimeout();
            });
            return;
        }
        task_runner_->postDelayedTask(
            [self = local_shared_from_this()]() { self->onTimeout(); }, time_delta);
    }

    void detach()
    {
        callback_ = nullptr;
        if (timer_)
            timer_->cancel();
    }

private:
    void onTimeout()
    {
        if (!callback_)
            return;

        // A copy: the callback may stop or restart the timer, which clears ours.
        std::function<void()> callback = callback_;
        callback();

        if (type_ == REPEATED && callback_)
            start(time_delta_);
    }

    const Type type_;
    std::function<void()> callback_;
    std::shared_ptr<TaskRunner> task_runner_;
    std::chrono::milliseconds time_delta_{0};
    std::shared_ptr<MessagePumpForAsio> pump_;
    std::optional<asio::steady_timer> timer_;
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
