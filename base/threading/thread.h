#ifndef BASE_THREADING_THREAD_H
#define BASE_THREADING_THREAD_H

#include "base/message_loop/message_loop.h"

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace base {

class TaskRunner;

// A worker thread that owns one MessageLoop. start(), stopSoon(), stop() and the destructor are
// called by the owning thread, never by the thread itself.
class Thread
{
public:
    enum State
    {
        STARTING = 0,
        STARTED = 1,
        STOPPING = 2,
        STOPPED = 3
    };

    class Delegate
    {
    public:
        virtual ~Delegate() = default;

        // All three run on the new thread.
        virtual void onBeforeThreadRunning() {}
        virtual void onThreadRunning(MessageLoop* message_loop) { message_loop->run(); }
        virtual void onAfterThreadRunning() {}
    };

    Thread() = default;
    ~Thread();

    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Returns once the loop exists and onBeforeThreadRunning() has returned.
    void start(MessageLoop::Type message_loop_type, Delegate* delegate = nullptr);
    void stopSoon();
    void stop();

    // The loop lives on the thread; use it from the thread (or take its task runner).
    MessageLoop* messageLoop() const { return message_loop_.load(); }
    // Set from onBeforeThreadRunning() on until stop().
    std::shared_ptr<TaskRunner> taskRunner() const;
    pid_t threadId() const { return thread_id_.load(); }
    State state() const { return state_.load(); }

private:
    void threadMain(MessageLoop::Type message_loop_type);

    Delegate* delegate_ = nullptr;
    std::atomic<State> state_ = STOPPED;
    std::thread thread_;
    std::atomic<pid_t> thread_id_ = 0;
    bool running_ = false;
    // Stays set once the thread has run, so start() cannot miss a thread that ended at once.
    bool started_ = false;
    mutable std::mutex running_lock_;
    std::condition_variable running_event_;
    std::atomic<MessageLoop*> message_loop_ = nullptr;
    MessageLoop::Type message_loop_type_ = MessageLoop::TYPE_DEFAULT;
    // Kept after the loop is gone so that a quit can always be posted safely.
    std::shared_ptr<TaskRunner> task_runner_;
};

} // namespace base

#endif // BASE_THREADING_THREAD_H
