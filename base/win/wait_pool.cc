/*
 * Runs one detached thread that polls the registered descriptors and calls back once when one
 * becomes ready. Registering and unregistering change a map under a lock, then write to an eventfd
 * so that the thread leaves poll and rebuilds its list from the map. An entry leaves the map
 * before its callback runs, and the callback runs without the lock held.
 */
#include "base/win/wait_pool.h"

#include "base/threading/scoped_alternate_signal_stack.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace base::win {

namespace {

class WaitThread
{
public:
    static WaitThread& instance()
    {
        // Lives for the whole process; its thread is detached.
        static WaitThread* wait_thread = new WaitThread();
        return *wait_thread;
    }

    WaitPool::WaitHandle add(int fd, std::function<void()> callback)
    {
        // Without the control descriptor no thread was started, so a wait accepted here would
        // never fire.
        if (fd < 0 || control_fd_ == -1)
        {
            errno = EBADF;
            return 0;
        }
        WaitPool::WaitHandle handle;
        {
            std::lock_guard lock(lock_);
            // Incrementing first makes the first handle 1 and keeps 0 free for failure and for
            // "nothing running".
            handle = ++next_handle_;
            waits_.emplace(handle, Wait{fd, std::move(callback)});
        }
        wake();
        return handle;
    }

    bool remove(WaitPool::WaitHandle handle)
    {
        // Declared outside the locked scope so that destructors of captured objects run after the
        // lock is released.
        std::function<void()> dropped;
        {
            std::unique_lock lock(lock_);
            auto it = waits_.find(handle);
            if (it != waits_.end())
            {
                dropped = std::move(it->second.callback);
                waits_.erase(it);
            }
            else
            {
                // The wait has already fired or was never registered; this blocks only while that
                // very callback is running.
                idle_.wait(lock, [&]() { return running_ != handle; });
            }
        }
        wake();
        // |dropped| is destroyed here, on the calling thread.
        return true;
    }

private:
    struct Wait
    {
        int fd;
        std::function<void()> callback;
    };

    WaitThread() : control_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
        if (control_fd_ != -1)
            std::thread(&WaitThread::threadMain, this).detach();
    }

    void wake()
    {
        uint64_t one = 1;
        ssize_t ignored = write(control_fd_, &one, sizeof(one));
        (void)ignored;
    }

    void threadMain()
    {
        ScopedAlternateSignalStack signal_stack;
        for (;;)
        {
            std::vector<pollfd> fds{pollfd{control_fd_, POLLIN, 0}};
            // The 0 pairs with the control descriptor, keeping handles[i] matched to fds[i].
            std::vector<WaitPool::WaitHandle> handles{0};
            {
                std::lock_guard lock(lock_);
                for (const auto& [handle, wait] : waits_)
                {
                    fds.push_back(pollfd{wait.fd, POLLIN, 0});
                    handles.push_back(handle);
                }
            }

            if (::poll(fds.data(), fds.size(), -1) < 0)
                continue;

            if (fds[0].revents)
            {
                // One read resets the eventfd counter, so several wakes cost a single extra pass.
                uint64_t value;
                ssize_t ignored = read(control_fd_, &value, sizeof(value));
                (void)ignored;
            }

            for (size_t i = 1; i < fds.size(); ++i)
            {
                // Errors and hang-ups set revents too, so they also fire the callback.
                if (!fds[i].revents)
                    continue;

                std::function<void()> callback;
                {
                    std::lock_guard lock(lock_);
                    auto it = waits_.find(handles[i]);
                    if (it == waits_.end())
                        continue; // Unregistered meanwhile.
                    callback = std::move(it->second.callback);
                    waits_.erase(it);
                    // Set under the same lock as the erase, so remove() finds the handle either in
                    // the map or running, never in between.
                    running_ = handles[i];
                }

                callback();
                // Destroys the captures before running_ is cleared, so they are gone too when a
                // waiting unregisterWait() returns.
                callback = nullptr;

                {
                    std::lock_guard lock(lock_);
                    running_ = 0;
                }
                idle_.notify_all();
            }
        }
    }

    const int control_fd_;
    std::mutex lock_;
    std::condition_variable idle_;
    std::map<WaitPool::WaitHandle, Wait> waits_;
    WaitPool::WaitHandle next_handle_ = 0;
    WaitPool::WaitHandle running_ = 0;
};

} // namespace

// static
WaitPool::WaitHandle WaitPool::registerWait(int fd, std::function<void()> callback)
{
    return WaitThread::instance().add(fd, std::move(callback));
}

// static
bool WaitPool::unregisterWait(WaitHandle handle)
{
    if (!handle)
    {
        errno = EINVAL;
        return false;
    }
    return WaitThread::instance().remove(handle);
}

} // namespace base::win
