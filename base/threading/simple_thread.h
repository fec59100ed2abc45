#ifndef BASE_THREADING_SIMPLE_THREAD_H
#define BASE_THREADING_SIMPLE_THREAD_H

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace base {

// A thread without a loop that runs one callback. The callback must end by itself; stop() only
// waits for it.
class SimpleThread
{
public:
    using State = int;
    static constexpr State STARTING = 0;
    static constexpr State STARTED = 1;
    static constexpr State STOPPING = 2;
    static constexpr State STOPPED = 3;

    SimpleThread() = default;
    virtual ~SimpleThread() = default;

    SimpleThread(const SimpleThread&) = delete;
    SimpleThread& operator=(const SimpleThread&) = delete;

    void start(std::function<void()> callback);
    void stop();

    State state() const { return state_.load(); }

private:
    void threadMain();

    std::thread thread_;
    std::function<void()> callback_;
    std::atomic<State> state_ = STOPPED;
    bool running_ = false;
    // Stays set once the thread has run, so start() cannot miss a thread that ended at once.
    bool started_ = false;
    std::mutex running_lock_;
    std::condition_variable running_event_;
};

} // namespace base

#endif // BASE_THREADING_SIMPLE_THREAD_H
