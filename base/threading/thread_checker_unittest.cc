/*
 * Tests the binding of ThreadChecker directly, then checks that a timer, a scoped task runner and
 * an object watcher made on one thread end the process when used from another.
 */
#include "base/threading/thread_checker.h"

#include "base/logging.h"
#include "base/message_loop/message_loop.h"
#include "base/scoped_task_runner.h"
#include "base/waitable_timer.h"
#include "base/win/object_watcher.h"

#include <gtest/gtest.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <functional>
#include <thread>

namespace base {

namespace {

bool onOtherThread(const std::function<bool()>& check)
{
    bool result = false;
    // join() makes the write to |result| visible before it is read, and lets the lambda capture
    // locals by reference.
    std::thread([&]() { result = check(); }).join();
    return result;
}

class NoSignals final : public win::ObjectWatcher::Delegate
{
public:
    void onObjectSignaled(win::ObjectWatcher::Handle) final {}
};

} // namespace

TEST(ThreadCheckerTest, BindsToOneThread)
{
    ThreadChecker here;
    EXPECT_TRUE(here.calledOnValidThread());
    EXPECT_FALSE(onOtherThread([&]() { return here.calledOnValidThread(); }));

    // Bound by its first use, wherever it was made.
    ThreadChecker later(ThreadChecker::Binding::FIRST_USE);
    EXPECT_TRUE(onOtherThread([&]() { return later.calledOnValidThread(); }));
    // The failed check does not bind it again; the checker still belongs to the ended thread until
    // it is detached.
    EXPECT_FALSE(later.calledOnValidThread());

    // Handed over: the next user owns it.
    later.detachFromThread();
    EXPECT_TRUE(later.calledOnValidThread());
    EXPECT_FALSE(onOtherThread([&]() { return later.calledOnValidThread(); }));
}

#if DCHECK_IS_ON()

TEST(ThreadCheckerDeathTest, SingleThreadObjectsRefuseOtherThreads)
{
    // Runs each death statement in a freshly started test process instead of a plain fork, which
    // is unreliable once other threads exist.
    testing::FLAGS_gtest_death_test_style = "threadsafe";

    MessageLoop loop;
    std::shared_ptr<TaskRunner> runner = loop.taskRunner();

    WaitableTimer timer(WaitableTimer::SINGLE_SHOT, runner);
    // The death happens in the child process, so |timer| is untouched here and can be started
    // below. The empty pattern accepts any output.
    EXPECT_DEATH(std::thread([&]() { timer.start(std::chrono::seconds(1), []() {}); }).join(),
                 "");

    ScopedTaskRunner scoped(runner);
    EXPECT_DEATH(std::thread([&]() { scoped.postTask([]() {}); }).join(), "");

    const int event = eventfd(0, EFD_CLOEXEC);
    ASSERT_NE(event, -1);
    NoSignals delegate;
    win::ObjectWatcher watcher(runner);
    EXPECT_DEATH(std::thread([&]() { watcher.startWatching(event, &delegate); }).join(), "");

    // On their own thread they work as before.
    EXPECT_TRUE(watcher.startWatching(event, &delegate));
    EXPECT_TRUE(watcher.stopWatching());
    timer.start(std::chrono::seconds(1), []() {});
    timer.stop();
    close(event);
}

#endif // DCHECK_IS_ON()

} // namespace base
