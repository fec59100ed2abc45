/*
 * Implements windows, message posting and timers on two levels of state: a process-wide Registry
 * of classes, windows and queues, and a ThreadQueue for each participating thread. currentQueue()
 * creates and registers the caller's queue on first use. A post looks up the target queue under
 * the registry lock, lets go of it, and then appends under the queue's own lock; the two locks are
 * not held together. The owner thread loops over waitMessage(), peekMessage() and
 * dispatchMessage(). Window procedures and descriptor callbacks run with neither lock held, so
 * they may call back into these functions.
 */
#include "base/win/message_queue.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace base::win {

namespace {

using Clock = std::chrono::steady_clock;

// The lock guards messages_, closed_ and sleep_, which posting threads touch. timers_ and
// descriptors_ belong to the owner thread, which reads them without locking, so no other thread
// may change them. Posters hold the queue by shared_ptr and may outlive its thread; their posts
// then fail.
class ThreadQueue
{
public:
    // Must run on the owning thread, since gettid() names the caller and the id becomes the
    // queue's key in the registry.
    ThreadQueue()
        : thread_id_(gettid()),
          event_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
    }

    ~ThreadQueue()
    {
        // The last shared_ptr may be dropped by a posting thread, so the eventfd stays open for a
        // poster that is still about to write to it.
        if (event_fd_ != -1)
            close(event_fd_);
    }

    ThreadQueue(const ThreadQueue&) = delete;
    ThreadQueue& operator=(const ThreadQueue&) = delete;

    pid_t threadId() const { return thread_id_; }

    // Any thread. Only a sleeping owner is woken, by the means it sleeps on: a post to a busy
    // thread costs no system call.
    bool post(const MSG& msg)
    {
        Sleep sleeping;
        {
            std::lock_guard lock(lock_);
            if (closed_)
            {
                errno = ESRCH;
                return false;
            }
            messages_.push_back(msg);
            // Taking the sleep state under the lock lets one post claim the wake-up: of three
            // quick posts to a sleeping thread, the first makes the system call and the others
            // find kAwake.
            sleeping = std::exchange(sleep_, Sleep::kAwake);
            // Relaxed order is enough because wait() loads the value under the same mutex.
            if (sleeping == Sleep::kFutex)
                wake_sequence_.fetch_add(1, std::memory_order_relaxed);
        }
        // Waking happens after the unlock, so the woken thread does not run straight into a held
        // lock.
        if (sleeping == Sleep::kFutex)
        {
            syscall(SYS_futex, &wake_sequence_, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
        }
        else if (sleeping == Sleep::kPoll)
        {
            uint64_t one = 1;
            ssize_t ignored = write(event_fd_, &one, sizeof(one));
            (void)ignored;
        }
        return true;
    }

    void close_()
    {
        std::lock_guard lock(lock_);
        // Set under the lock that post() tests it under, so no message can slip in after the
        // clear.
        closed_ = true;
        messages_.clear();
    }

    void removeWindowMessages(HWND window)
    {
        std::lock_guard lock(lock_);
        std::erase_if(messages_, [window](const MSG& msg) { return msg.hwnd == window; });
        std::erase_if(timers_, [window](const Timer& timer) { return timer.window == window; });
    }

    // Owner thread from here on.
    bool peek(MSG* msg, bool remove)
    {
        // Runs before the lock is taken because a callback may post to this same queue and the
        // mutex is not recursive. What it posts is already visible to this peek.
        serveDescriptors();

        {
            std::lock_guard lock(lock_);
            if (!messages_.empty())
            {
                *msg = messages_.front();
                if (remove)
                    messages_.pop_front();
                return true;
            }
        }

        // Timers get their turn when no message is queued. A tick is made up here on the spot and
        // does not pass through messages_.
        if (timers_.empty())
            return false;

        const Clock::time_point now = Clock::now();
        auto due = std::min_element(timers_.begin(), timers_.end(),
            [](const Timer& a, const Timer& b) { return a.due < b.due; });
        if (due->due > now)
            return false;

        *msg = MSG{due->window, WM_TIMER, due->id, 0};
        // The next tick counts from now, so missed ticks do not pile up. With a period of 100 ms,
        // a timer due at 500 and peeked at 750 fires once and is next due at 850. When peeked
        // without removal it stays due.
        if (remove)
            due->due = now + due->period;
        return true;
    }

    bool hasReadyDescriptors()
    {
        if (descriptors_.empty())
            return false;
        std::vector<pollfd> fds;
        for (const auto& [fd, callback] : descriptors_)
            fds.push_back(pollfd{fd, POLLIN, 0});
        // The zero timeout makes this a mere test; no callback runs.
        return ::poll(fds.data(), fds.size(), 0) > 0;
    }

    // Without registered descriptors the thread sleeps on a futex (one system call to sleep, one
    // to wake, like a bare hand-off); with them it polls them together with the eventfd. Timers
    // bound either wait directly, so no timer descriptor has to be re-armed for every sleep.
    void wait()
    {
        // A wake-up proves nothing by itself, as it may be a timeout, a signal or a stale eventfd
        // write. Each turn therefore checks timers and messages afresh before sleeping again.
        for (;;)
        {
            Clock::time_point earliest = Clock::time_point::max();
            for (const Timer& timer : timers_)
                earliest = std::min(earliest, timer.due);
            if (earliest != Clock::time_point::max() && earliest <= Clock::now())
                return;

            const bool poll_mode = !descriptors_.empty();
            uint32_t sequence;
            {
                std::lock_guard lock(lock_);
                // Looking at the queue and marking the sleep form one locked step. A post comes
                // either before it and is seen here, or after it and finds the mark that tells it
                // to wake this thread.
                if (!messages_.empty())
                    return;
                sleep_ = poll_mode ? Sleep::kPoll : Sleep::kFutex;
                sequence = wake_sequence_.load(std::memory_order_relaxed);
            }

            const bool descriptor_ready =
                poll_mode ? pollDescriptors(earliest) : waitFutex(sequence, earliest);

            {
                std::lock_guard lock(lock_);
                // After a timeout or a ready descriptor the mark is still set; clearing it spares
                // later posts a needless system call.
                sleep_ = Sleep::kAwake;
            }
            if (descriptor_ready)
                return;
        }
    }

    void setTimer(HWND window, uintptr_t id, uint32_t elapse_ms)
    {
        // A request for 1 ms becomes 10 ms, which also keeps a zero period from being due without
        // end.
        elapse_ms = std::clamp(elapse_ms, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
        const auto period = std::chrono::milliseconds(elapse_ms);
        // Window and id together identify a timer, so setting it again restarts it with the new
        // period instead of adding a second one.
        for (Timer& timer : timers_)
        {
            if (timer.window == window && timer.id == id)
            {
                timer.period = period;
                timer.due = Clock::now() + period;
                return;
            }
        }
        timers_.push_back(Timer{window, id, period, Clock::now() + period});
    }

    bool killTimer(HWND window, uintptr_t id)
    {
        return std::erase_if(timers_, [&](const Timer& timer) {
            return timer.window == window && timer.id == id;
        }) != 0;
    }

    bool watch(int fd, std::function<void()> on_ready)
    {
        if (fd < 0 || !on_ready)
        {
            errno = EBADF;
            return false;
        }
        descriptors_[fd] = std::make_shared<std::function<void()>>(std::move(on_ready));
        return true;
    }

    void unwatch(int fd) { descriptors_.erase(fd); }

    size_t count(UINT message)
    {
        std::lock_guard lock(lock_);
        return std::count_if(messages_.begin(), messages_.end(),
                             [message](const MSG& msg) { return msg.message == message; });
    }

private:
    struct Timer
    {
        HWND window;
        uintptr_t id;
        Clock::duration period;
        Clock::time_point due;
    };

    void serveDescriptors()
    {
        if (descriptors_.empty())
            return;

        // The callbacks below may change descriptors_, so the loop walks this copy and not the
        // map.
        std::vector<pollfd> fds;
        for (const auto& [fd, callback] : descriptors_)
            fds.push_back(pollfd{fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), 0) <= 0)
            return;

        for (const pollfd& fd : fds)
        {
            if (!fd.revents)
                continue;
            // A callback may unwatch any descriptor, itself included.
            auto it = descriptors_.find(fd.fd);
            if (it == descriptors_.end())
                continue;
            // This second reference keeps the function alive while it runs, even if it unwatches
            // or replaces its own entry.
            std::shared_ptr<std::function<void()>> callback = it->second;
            (*callback)();
        }
    }

    // Returns false: a futex wake-up never means a descriptor is ready.
    bool waitFutex(uint32_t sequence, Clock::time_point due)
    {
        timespec deadline{};
        if (due != Clock::time_point::max())
        {
            // steady_clock is CLOCK_MONOTONIC, the clock of an absolute FUTEX_WAIT_BITSET.
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                due.time_since_epoch()).count();
            // tv_nsec must stay below one second: 1500000000 ns becomes 1 s and 500000000 ns.
            deadline.tv_sec = ns / 1000000000;
            deadline.tv_nsec = ns % 1000000000;
        }
        // The kernel sleeps only if wake_sequence_ still equals |sequence|. A post that came after
        // wait() let go of the lock has changed it, and the call returns at once. The result is
        // not needed because wait() checks everything again.
        syscall(SYS_futex, &wake_sequence_, FUTEX_WAIT_BITSET_PRIVATE, sequence,
                due == Clock::time_point::max() ? nullptr : &deadline, nullptr,
                FUTEX_BITSET_MATCH_ANY);
        return false;
    }

    // Returns true when a registered descriptor is ready.
    bool pollDescriptors(Clock::time_point due)
    {
        std::vector<pollfd> fds;
        // The eventfd has to stay at index 0; the code below tells it from registered descriptors
        // by position.
        fds.push_back(pollfd{event_fd_, POLLIN, 0});
        for (const auto& [fd, callback] : descriptors_)
            fds.push_back(pollfd{fd, POLLIN, 0});

        timespec timeout{};
        if (due != Clock::time_point::max())
        {
            // Unlike the futex call, ppoll() takes a relative time. A deadline that has just
            // passed would give a negative one, which ppoll() rejects, so it is raised to 0.
            const auto ns = std::max<int64_t>(
                0, std::chrono::duration_cast<std::chrono::nanoseconds>(due - Clock::now())
                       .count());
            timeout.tv_sec = ns / 1000000000;
            timeout.tv_nsec = ns % 1000000000;
        }
        const int count = ::ppoll(fds.data(), fds.size(),
                                  due == Clock::time_point::max() ? nullptr : &timeout, nullptr);
        if (count <= 0)
            return false; // Timeout or EINTR.

        if (fds[0].revents)
        {
            // Reading resets the counter; otherwise the next ppoll() would return immediately. A
            // write that arrives after this thread has already woken costs one extra turn in
            // wait().
            uint64_t value;
            ssize_t ignored = read(event_fd_, &value, sizeof(value));
            (void)ignored;
        }
        for (size_t i = 1; i < fds.size(); ++i)
        {
            if (fds[i].revents)
                return true;
        }
        // With just the eventfd signalled, wait() goes round again and finds the posted message
        // itself.
        return false;
    }

    // Tells a poster which wake-up call the owner needs, if any.
    enum class Sleep { kAwake, kFutex, kPoll };

    const pid_t thread_id_;
    const int event_fd_;

    std::mutex lock_;
    std::deque<MSG> messages_;
    bool closed_ = false;
    Sleep sleep_ = Sleep::kAwake;
    // Bumped by a post that wakes a futex sleeper, so a wake between the check and the sleep is
    // never lost.
    std::atomic<uint32_t> wake_sequence_{0};

    std::vector<Timer> timers_;
    std::map<int, std::shared_ptr<std::function<void()>>> descriptors_;
};

// findWindow() hands out copies of this, so user_data in a copy is a snapshot, while the shared
// queue stays usable even if its thread ends meanwhile.
struct WindowRecord
{
    WindowProc proc;
    LPARAM user_data = 0;
    std::shared_ptr<ThreadQueue> queue;
};

// The members may be touched only with |lock| held. next_window counts upwards from a non-null
// value, so a destroyed window's handle is not given to a later window.
class Registry
{
public:
    static Registry& instance()
    {
        // Never destroyed: threads may still post while the process exits.
        static Registry* registry = new Registry();
        return *registry;
    }

    std::mutex lock;
    std::unordered_map<pid_t, std::shared_ptr<ThreadQueue>> queues;
    std::unordered_map<HWND, WindowRecord> windows;
    std::map<std::u16string, WindowProc> classes;
    uintptr_t next_window = 0x10;
};

// Unregisters the thread's queue when the thread ends; posts to it fail from then on.
class QueueHolder
{
public:
    QueueHolder() : queue_(std::make_shared<ThreadQueue>())
    {
        Registry& registry = Registry::instance();
        std::lock_guard lock(registry.lock);
        registry.queues[queue_->threadId()] = queue_;
    }

    ~QueueHolder()
    {
        // Closing comes first, so that posters already holding the queue fail from here on. The
        // thread's remaining windows are then dropped without a WM_DESTROY.
        queue_->close_();
        Registry& registry = Registry::instance();
        std::lock_guard lock(registry.lock);
        registry.queues.erase(queue_->threadId());
        std::erase_if(registry.windows,
                      [this](const auto& entry) { return entry.second.queue == queue_; });
    }

    const std::shared_ptr<ThreadQueue>& queue() const { return queue_; }

private:
    std::shared_ptr<ThreadQueue> queue_;
};

// The holder is built on a thread's first call. Until then the thread has no registry entry, and
// postThreadMessage() to it fails with ESRCH.
ThreadQueue& currentQueue()
{
    thread_local QueueHolder holder;
    return *holder.queue();
}

// The record is copied out so that callers can run the procedure or post after the registry lock
// is released.
bool findWindow(HWND window, WindowRecord* record)
{
    Registry& registry = Registry::instance();
    std::lock_guard lock(registry.lock);
    auto it = registry.windows.find(window);
    if (it == registry.windows.end())
    {
        errno = EBADF;
        return false;
    }
    *record = it->second;
    return true;
}

} // namespace

bool registerWindowClass(const std::u16string& class_name, WindowProc window_proc)
{
    if (class_name.empty() || !window_proc)
    {
        errno = EINVAL;
        return false;
    }
    Registry& registry = Registry::instance();
    std::lock_guard lock(registry.lock);
    // A duplicate name leaves the first procedure in place.
    if (!registry.classes.emplace(class_name, window_proc).second)
    {
        errno = EEXIST;
        return false;
    }
    return true;
}

HWND createWindow(const std::u16string& class_name, const std::u16string& /* title */,
                  void* param)
{
    std::shared_ptr<ThreadQueue> queue;
    // Called for its side effect: queues.at() below needs this thread's entry. It has to precede
    // the registry lock, which the QueueHolder constructor takes itself.
    currentQueue();
    HWND window;
    WindowProc proc;
    {
        Registry& registry = Registry::instance();
        std::lock_guard lock(registry.lock);
        auto cls = registry.classes.find(class_name);
        if (cls == registry.classes.end())
        {
            errno = ENOENT;
            return nullptr;
        }
        proc = cls->second;
        window = reinterpret_cast<HWND>(registry.next_window++);
        registry.windows[window] = WindowRecord{proc, 0, registry.queues.at(gettid())};
    }

    // Lives on this stack frame, so a procedure must not keep the pointer beyond these two calls.
    CREATESTRUCT create{param};
    proc(window, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create));
    proc(window, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create));
    return window;
}

bool destroyWindow(HWND window)
{
    WindowRecord record;
    if (!findWindow(window, &record))
        return false;
    // The procedure must run on its own thread, and removeWindowMessages() changes the timers,
    // which belong to the owner.
    if (record.queue.get() != &currentQueue())
    {
        errno = EPERM;
        return false;
    }

    // Sent while the window is still registered, so the procedure can still reach its user data.
    record.proc(window, WM_DESTROY, 0, 0);

    Registry& registry = Registry::instance();
    {
        std::lock_guard lock(registry.lock);
        registry.windows.erase(window);
    }
    // A poster that looked the window up earlier may still queue a message after this;
    // dispatchMessage() then finds no window and drops it.
    record.queue->removeWindowMessages(window);
    return true;
}

LPARAM setWindowUserData(HWND window, LPARAM value)
{
    Registry& registry = Registry::instance();
    std::lock_guard lock(registry.lock);
    auto it = registry.windows.find(window);
    if (it == registry.windows.end())
    {
        errno = EBADF;
        return 0;
    }
    // Cleared so that a returned 0 can be read: the first call on a new window gives 0 with errno
    // 0, an unknown handle 0 with EBADF.
    errno = 0;
    return std::exchange(it->second.user_data, value);
}

LPARAM windowUserData(HWND window)
{
    WindowRecord record;
    if (!findWindow(window, &record))
        return 0;
    return record.user_data;
}

LRESULT defWindowProc(HWND /* window */, UINT /* message */, WPARAM /* wparam */,
                      LPARAM /* lparam */)
{
    return 0;
}

bool postMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    WindowRecord record;
    if (!findWindow(window, &record))
        return false;
    return record.queue->post(MSG{window, message, wparam, lparam});
}

bool postThreadMessage(pid_t thread_id, UINT message, WPARAM wparam, LPARAM lparam)
{
    std::shared_ptr<ThreadQueue> queue;
    {
        Registry& registry = Registry::instance();
        std::lock_guard lock(registry.lock);
        auto it = registry.queues.find(thread_id);
        if (it == registry.queues.end())
        {
            errno = ESRCH;
            return false;
        }
        queue = it->second;
    }
    // The message carries no window, so dispatchMessage() ignores it and the receiving loop has to
    // handle it directly.
    return queue->post(MSG{nullptr, message, wparam, lparam});
}

size_t broadcastMessage(UINT message, WPARAM wparam, LPARAM lparam)
{
    // Targets are collected first so that no post is made under the registry lock. A thread with
    // three windows receives three messages.
    std::vector<std::pair<HWND, std::shared_ptr<ThreadQueue>>> targets;
    {
        Registry& registry = Registry::instance();
        std::lock_guard lock(registry.lock);
        for (const auto& [window, record] : registry.windows)
            targets.emplace_back(window, record.queue);
    }
    size_t reached = 0;
    for (const auto& [window, queue] : targets)
    {
        if (queue->post(MSG{window, message, wparam, lparam}))
            ++reached;
    }
    return reached;
}

void postQuitMessage(int exit_code)
{
    // WM_QUIT queues behind earlier messages, and peek() returns it like others; the loop has to
    // recognize it and take the exit code from wParam.
    currentQueue().post(MSG{nullptr, WM_QUIT, static_cast<WPARAM>(exit_code), 0});
}

bool peekMessage(MSG* msg, bool remove)
{
    return currentQueue().peek(msg, remove);
}

bool hasReadyDescriptors()
{
    return currentQueue().hasReadyDescriptors();
}

LRESULT dispatchMessage(const MSG& msg)
{
    if (!msg.hwnd)
        return 0;
    WindowRecord record;
    if (!findWindow(msg.hwnd, &record))
        return 0;
    return record.proc(msg.hwnd, msg.message, msg.wParam, msg.lParam);
}

void waitMessage()
{
    currentQueue().wait();
}

bool setTimer(HWND window, uintptr_t timer_id, uint32_t elapse_ms)
{
    WindowRecord record;
    if (!findWindow(window, &record))
        return false;
    if (record.queue.get() != &currentQueue())
    {
        errno = EPERM;
        return false;
    }
    record.queue->setTimer(window, timer_id, elapse_ms);
    return true;
}

bool killTimer(HWND window, uintptr_t timer_id)
{
    // The search covers the calling thread's timers, so a timer on another thread's window gives
    // ENOENT.
    if (!currentQueue().killTimer(window, timer_id))
    {
        errno = ENOENT;
        return false;
    }
    return true;
}

bool watchDescriptor(int fd, std::function<void()> on_ready)
{
    // Unwatch a descriptor before closing it: poll() flags a closed one with POLLNVAL, and
    // serveDescriptors() runs the callback for any flag.
    return currentQueue().watch(fd, std::move(on_ready));
}

void unwatchDescriptor(int fd)
{
    currentQueue().unwatch(fd);
}

size_t queuedMessageCount(UINT message)
{
    // Ticks from setTimer() are not counted, since peek() creates them on demand.
    return currentQueue().count(message);
}

} // namespace base::win
