#ifndef BASE_WIN_WAIT_POOL_H
#define BASE_WIN_WAIT_POOL_H

#include <cstdint>
#include <functional>

namespace base::win {

// A process-wide wait thread: one-shot waits for a descriptor (eventfd, inotify, pidfd, ...) to
// become readable. Callbacks run on the wait thread and must only post work elsewhere.
class WaitPool
{
public:
    using WaitHandle = uint64_t;

    // Returns 0 and sets errno on failure.
    static WaitHandle registerWait(int fd, std::function<void()> callback);
    // Cancels the wait; returns only after a callback that is running has finished. Must not be
    // called from a wait callback.
    static bool unregisterWait(WaitHandle handle);
};

} // namespace base::win

#endif // BASE_WIN_WAIT_POOL_H
