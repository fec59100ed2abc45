/*
 * Runs one callback on a thread of its own. start() returns once threadMain() has set started_,
 * and stop() joins; the state stays STARTED after the callback ends, so another start() is ignored
 * until stop() was called.
 */
#include "base/threading/simple_thread.h"

#include "base/threading/scoped_alternate_signal_stack.h"

namespace base {

void SimpleThread::start(std::function<void()> callback)
{
    if (state_ != STOPPED)
        return;

    state_ = STARTING;
    callback_ = std::move(callback);
    started_ = false;
    thread_ = std::thread(&SimpleThread::threadMain, this);

    std::unique_lock lock(running_lock_);
    running_event_.wait(lock, [this]() { return started_; });
    state_ = STARTED;
}

void SimpleThread::stop()
{
    state_ = STOPPING;
    // Needed before destruction too: destroying a joinable std::thread ends the process.
    if (thread_.joinable())
        thread_.join();
    state_ = STOPPED;
}

void SimpleThread::threadMain()
{
    ScopedAlternateSignalStack signal_stack;
    {
        std::lock_guard lock(running_lock_);
        running_ = true;
        started_ = true;
    }
    running_event_.notify_one();

    if (callback_)
        callback_();

    std::lock_guard lock(running_lock_);
    running_ = false;
}

} // namespace base
