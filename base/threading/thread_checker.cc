/*
 * Compares the calling thread with a remembered id under a lock; a default-constructed id means
 * unbound, so the first check after detachFromThread() binds the checker to its caller.
 */
#include "base/threading/thread_checker.h"

namespace base {

ThreadChecker::ThreadChecker(Binding binding)
{
    if (binding == Binding::CURRENT_THREAD)
        thread_id_ = std::this_thread::get_id();
}

bool ThreadChecker::calledOnValidThread() const
{
    std::lock_guard lock(lock_);
    if (thread_id_ == std::thread::id())
        thread_id_ = std::this_thread::get_id();
    return thread_id_ == std::this_thread::get_id();
}

void ThreadChecker::detachFromThread()
{
    std::lock_guard lock(lock_);
    thread_id_ = std::thread::id();
}

} // namespace base
