#include "base/message_loop/message_pump_asio.h"

#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>

namespace base {

namespace {

// Ready handlers run per pass before the loop's own tasks get their turn. asio's poll() also
// runs what the handlers post meanwhile, so a chain that keeps posting its next step (an
// acceptor under a connection flood) would keep every task waiting while it lasts.
constexpr int kHandlersPerPass = 16;
// The loop's own tasks, and as many due delayed ones, run per pass as well: handlers that each
// post a task or start a timer (every connection of a flood) must not outpace what runs them,
// or the queues grow for as long as the flood lasts.
constexpr int kTasksPerPass = kHandlersPerPass;

} // namespace

void MessagePumpForAsio::run(Delegate* delegate)
{
    auto work_guard = asio::make_work_guard(io_context_);

    for (;;)
    {
        bool did_work = false;
        for (int i = 0; i < kTasksPerPass && keep_running_ && delegate->doWork(); ++i)
            did_work = true;
        if (!keep_running_)
            break;

        for (int i = 0; i < kTasksPerPass && keep_running_ &&
                        delegate->doDelayedWork(&delayed_work_time_); ++i)
        {
            did_work = true;
        }
        if (!keep_running_)
            break;

        io_context_.restart();
        for (int i = 0; i < kHandlersPerPass && io_context_.poll_one() != 0; ++i)
            did_work = true;
        if (!keep_running_)
            break;

        if (did_work)
            continue;

        bool did_idle_work = delegate->doIdleWork();
        if (!keep_running_)
            break;
        if (did_idle_work)
            continue;

        if (delayed_work_time_ == 0)
        {
            io_context_.restart();
            io_context_.run_one();
        }
        else
        {
            int64_t delay = (delayed_work_time_ - now()) / 1000000;
            if (delay <= 0)
            {
                delayed_work_time_ = 0;
                continue;
            }

            io_context_.restart();
            io_context_.run_one_for(std::chrono::milliseconds(delay));
        }

        if (!keep_running_)
            break;
    }

    keep_running_ = true;
    work_guard.reset();
}

void MessagePumpForAsio::quit()
{
    keep_running_ = false;
}

void MessagePumpForAsio::scheduleWork()
{
    asio::post(io_context_, []() {});
}

void MessagePumpForAsio::scheduleDelayedWork(TimePoint delayed_work_time)
{
    delayed_work_time_ = delayed_work_time;
}

} // namespace base
