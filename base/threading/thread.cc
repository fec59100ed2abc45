#include "base/threading/thread.h"

#include "base/logging.h"
#include "base/task_runner.h"
#include "base/threading/scoped_alternate_signal_stack.h"
#include "base/win/message_queue.h"
#include "base/win/scoped_com_initializer.h"

#include <unistd.h>

namespace base {

Thread::~Thread()
{
    stop();
}

void Thread::start(MessageLoop::Type message_loop_type, Delegate* delegate)
{
    delegate_ = delegate;
    state_ = STARTING;
    message_loop_type_ = message_loop_type;
    {
        std::lock_guard lock(running_lock_);
        started_ = false;
    }

    thread_ = std::thread(&Thread::threadMain, this, message_loop_type);

    std::unique_lock lock(running_lock_);
    running_event_.wait(lock, [this]() { return started_; });
    state_ = STARTED;
}

void Thread::stopSoon()
{
    std::shared_ptr<TaskRunner> task_runner;
    {
        std::lock_guard lock(running_lock_);
        task_runner = task_runner_;
    }

    if (state_ == STOPPING || !task_runner)
        return;

    state_ = STOPPING;
    // Through the runner, never the loop itself: the loop may be ending right now, and a post to a
    // runner whose loop is gone is a harmless no-op.
    task_runner->postQuit();
}

void Thread::stop()
{
    if (state_ == STOPPED)
        return;

    stopSoon();

    if (message_loop_type_ == MessageLoop::TYPE_WIN && thread_id_ != 0)
        win::postThreadMessage(thread_id_, win::WM_QUIT, 0, 0);

    if (state_ != STOPPED)
    {
        if (thread_.joinable())
            thread_.join();
        state_ = STOPPED;
    }

    {
        std::lock_guard lock(running_lock_);
        task_runner_.reset();
    }
    delegate_ = nullptr;
}

std::shared_ptr<TaskRunner> Thread::taskRunner() const
{
    std::lock_guard lock(running_lock_);
    return task_runner_;
}

void Thread::threadMain(MessageLoop::Type message_loop_type)
{
    ScopedAlternateSignalStack signal_stack;
    {
        MessageLoop message_loop(message_loop_type);
        message_loop_ = &message_loop;

        win::ScopedCOMInitializer com_initializer;
        CHECK(com_initializer.isSucceeded());

        thread_id_ = gettid();

        {
            // The delegate may take the runner already, to set up objects that live here.
            std::lock_guard lock(running_lock_);
            task_runner_ = message_loop.taskRunner();
        }

        if (delegate_)
            delegate_->onBeforeThreadRunning();

        {
            std::lock_guard lock(running_lock_);
            running_ = true;
            started_ = true;
        }
        running_event_.notify_one();

        if (delegate_)
            delegate_->onThreadRunning(&message_loop);
        else
            message_loop.run();

        {
            std::lock_guard lock(running_lock_);
            running_ = false;
        }

        if (delegate_)
            delegate_->onAfterThreadRunning();

        message_loop_ = nullptr;
        // The COM initializer goes first, then the loop with its pending tasks.
    }
}

} // namespace base
