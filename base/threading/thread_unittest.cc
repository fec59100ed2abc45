#include "base/threading/thread.h"

#include "base/task_runner.h"
#include "base/threading/simple_thread.h"
#include "base/win/message_queue.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

namespace base {

namespace {

using namespace std::chrono_literals;

class RecordingDelegate : public Thread::Delegate
{
public:
    explicit RecordingDelegate(Thread* thread) : thread(thread) {}

    void onBeforeThreadRunning() override
    {
        loop_type = MessageLoop::current()->type();
        thread_id = gettid();
        std::shared_ptr<TaskRunner> runner = thread->taskRunner();
        runner_ready = runner && runner->belongsToCurrentThread() &&
                       runner == MessageLoop::current()->taskRunner();
        events.push_back("before");
    }

    void onAfterThreadRunning() override { events.push_back("after"); }

    Thread* const thread;
    std::atomic<MessageLoop::Type> loop_type{MessageLoop::TYPE_DEFAULT};
    std::atomic<pid_t> thread_id{0};
    std::atomic<bool> runner_ready{false};
    std::vector<std::string> events;
};

// Hang guard for polling loops.
bool waitFor(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(ThreadTest, StopWithoutStartReturns)
{
    Thread thread;
    thread.stop();
    thread.stopSoon();
    EXPECT_EQ(thread.state(), Thread::STOPPED);
}

TEST(ThreadTest, StartStopForEveryLoopType)
{
    for (MessageLoop::Type type :
         {MessageLoop::TYPE_DEFAULT, MessageLoop::TYPE_ASIO, MessageLoop::TYPE_WIN})
    {
        SCOPED_TRACE(type);
        Thread thread;
        RecordingDelegate delegate(&thread);
        thread.start(type, &delegate);

        // onBeforeThreadRunning has returned by now, and could already use the task runner.
        EXPECT_EQ(thread.state(), Thread::STARTED);
        EXPECT_EQ(delegate.events, (std::vector<std::string>{"before"}));
        EXPECT_EQ(delegate.loop_type, type);
        EXPECT_EQ(thread.threadId(), delegate.thread_id);
        EXPECT_TRUE(delegate.runner_ready);

        std::shared_ptr<TaskRunner> runner = thread.taskRunner();
        std::atomic<int> ran{0};
        std::atomic<bool> deferred_ran{false};
        std::atomic<bool> delayed_ran{false};
        std::atomic<bool> stop_seen{false};

        // Hold the loop until the quit (on a WIN thread also the quit message) is queued behind
        // the tasks below, so that it cannot have run them early.
        runner->postTask([&]() {
            stop_seen = waitFor([&]() {
                return type == MessageLoop::TYPE_WIN ? win::queuedMessageCount(win::WM_QUIT) != 0
                                                     : thread.state() == Thread::STOPPING;
            });
        });
        runner->postNonNestableTask([&]() { deferred_ran = true; });
        runner->postTask([&]() { ++ran; });
        runner->postTask([&]() { ++ran; });
        runner->postDelayedTask([&]() { delayed_ran = true; }, 1h);

        thread.stopSoon();
        thread.stopSoon(); // A second request changes nothing.
        thread.stop();

        EXPECT_EQ(thread.state(), Thread::STOPPED);
        EXPECT_TRUE(stop_seen);
        EXPECT_EQ(ran, 2);
        EXPECT_FALSE(delayed_ran);
        EXPECT_FALSE(deferred_ran);
        EXPECT_EQ(delegate.events, (std::vector<std::string>{"before", "after"}));

        // Quits after the loop is gone are harmless.
        runner->postQuit();
        thread.stopSoon();
    }
}

TEST(ThreadTest, StopEndsAWinThreadBusyInANestedRun)
{
    Thread thread;
    thread.start(MessageLoop::TYPE_WIN);
    std::atomic<bool> started{false};

    // A nested run inside a task never sees the quit task (no nestable task runs there); the quit
    // message ends it, and then the outer run.
    thread.taskRunner()->postTask([&]() {
        started = true;
        MessageLoop::current()->run();
    });
    while (!started)
        std::this_thread::sleep_for(1ms);

    thread.stop();
    EXPECT_EQ(thread.state(), Thread::STOPPED);

    // Restartable.
    thread.start(MessageLoop::TYPE_DEFAULT);
    EXPECT_EQ(thread.state(), Thread::STARTED);
}

TEST(SimpleThreadTest, RunsTheCallback)
{
    SimpleThread thread;
    std::atomic<pid_t> ran_on{0};
    thread.start([&]() { ran_on = gettid(); });
    thread.stop();
    EXPECT_EQ(thread.state(), SimpleThread::STOPPED);
    EXPECT_NE(ran_on, 0);
    EXPECT_NE(ran_on, gettid());
}

} // namespace

} // namespace base
