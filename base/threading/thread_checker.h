#ifndef BASE_THREADING_THREAD_CHECKER_H
#define BASE_THREADING_THREAD_CHECKER_H

#include <mutex>
#include <thread>

namespace base {

// For objects that must be used on one thread but have no task runner to ask: remembers the
// thread of the first check (or of its construction) and tells whether later calls come from it.
// Meant for DCHECK(checker.calledOnValidThread()).
class ThreadChecker
{
public:
    enum class Binding { CURRENT_THREAD, FIRST_USE };

    explicit ThreadChecker(Binding binding = Binding::CURRENT_THREAD);

    bool calledOnValidThread() const;
    // The next check binds it again, for an object handed over to another thread.
    void detachFromThread();

private:
    mutable std::mutex lock_;
    mutable std::thread::id thread_id_;
};

} // namespace base

#endif // BASE_THREADING_THREAD_CHECKER_H
