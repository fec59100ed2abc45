/*
 * Runs message windows and object watchers on real threads, with eventfd descriptors as the
 * objects waited for. Where a test owns its loop, it builds the loop on a fresh thread, triggers
 * the events, and then runs the loop until a callback or delegate calls quit(). The last test uses
 * a Thread with its own loop instead and polls a flag. Because the ASSERT macros return from the
 * enclosing function, inside a thread's lambda they end that lambda, and join() still completes.
 */
#include "base/win/message_window.h"

#include "base/message_loop/message_loop.h"
#include "base/task_runner.h"
#include "base/threading/thread.h"
#include "base/win/object_watcher.h"

#include <gtest/gtest.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

namespace base::win {

namespace {

using namespace std::chrono_literals;

TEST(MessageWindowTest, DeliversPostedAndBroadcastMessagesOnItsThread)
{
    std::thread([]() {
        MessageLoop loop(MessageLoop::TYPE_WIN);
        std::vector<UINT> messages;
        const pid_t loop_thread = gettid();

        // Declared after |loop| and |messages| because the callback refers to both and destruction
        // still delivers WM_DESTROY, so the window has to go first.
        MessageWindow window;
        MessageWindow second; // The class is registered once per process.
        ASSERT_TRUE(window.create([&](UINT message, WPARAM wparam, LPARAM, LRESULT& result) {
            EXPECT_EQ(gettid(), loop_thread);
            messages.push_back(message);
            if (message == WM_QUERYENDSESSION)
            {
                result = 1;
                return true;
            }
            // WM_ENDSESSION is posted last, so by the time it quits the loop the earlier messages
            // have been delivered.
            if (message == WM_ENDSESSION)
                loop.quit();
            return false;
        }));
        ASSERT_TRUE(second.create([](UINT, WPARAM, LPARAM, LRESULT&) { return false; }));
        ASSERT_NE(window.hwnd(), nullptr);
        // WM_CREATE arrives inside create(), before the loop has run.
        EXPECT_EQ(messages, (std::vector<UINT>{WM_CREATE}));

        std::thread poster([hwnd = window.hwnd()]() {
            EXPECT_TRUE(postMessage(hwnd, WM_USER + 7, 1, 2));
            // A lower bound: both windows of this test count, and further windows would only raise
            // the number.
            EXPECT_GE(broadcastMessage(WM_QUERYENDSESSION, 0, 0), 2u);
            EXPECT_TRUE(postMessage(hwnd, WM_ENDSESSION, 0, 0));
        });
        poster.join();
        loop.run();

        EXPECT_EQ(messages,
                  (std::vector<UINT>{WM_CREATE, WM_USER + 7, WM_QUERYENDSESSION, WM_ENDSESSION}));
        // A direct call returns what the callback put in |result|. It also records one more
        // message, so the comparison of the whole list has to come before it.
        EXPECT_EQ(MessageWindow::windowProc(window.hwnd(), WM_QUERYENDSESSION, 0, 0), 1);

        HWND hwnd = window.hwnd();
        // Ends the window in mid-scope to observe WM_DESTROY. A new object must take its place,
        // since the destructor runs again at the end of the scope. The handle is copied first
        // because the new object holds a null one.
        window.~MessageWindow();
        new (&window) MessageWindow();
        EXPECT_EQ(messages.back(), WM_DESTROY);
        EXPECT_FALSE(postMessage(hwnd, WM_USER, 0, 0));
    }).join();
}

class SignalRecorder : public ObjectWatcher::Delegate
{
public:
    void onObjectSignaled(ObjectWatcher::Handle object) override
    {
        thread_id = gettid();
        signaled.push_back(object);
        // Runs after both fields are filled, so a hook that quits the loop leaves a complete
        // record.
        if (on_signal)
            on_signal();
    }

    pid_t thread_id = 0;
    std::vector<ObjectWatcher::Handle> signaled;
    std::function<void()> on_signal;
};

TEST(ObjectWatcherTest, ReportsOneSignalOnTheOwnersThread)
{
    for (MessageLoop::Type type :
         {MessageLoop::TYPE_DEFAULT, MessageLoop::TYPE_ASIO, MessageLoop::TYPE_WIN})
    {
        std::thread([type]() {
            MessageLoop loop(type);
            const int event = eventfd(0, EFD_CLOEXEC);
            const int other = eventfd(0, EFD_CLOEXEC);
            ASSERT_NE(event, -1);

            ObjectWatcher watcher(loop.taskRunner());
            SignalRecorder recorder;
            recorder.on_signal = [&]() { loop.quit(); };

            // A failed registration forgets the handle, so a later start is not refused.
            EXPECT_FALSE(watcher.startWatching(-1, &recorder));
            // False because the failed start left no wait to stop.
            EXPECT_FALSE(watcher.stopWatching());
            EXPECT_TRUE(watcher.startWatching(event, &recorder));
            EXPECT_FALSE(watcher.startWatching(other, &recorder)); // The first wait stays.

            uint64_t one = 1;
            // An eventfd takes 8-byte writes that add to its counter; a counter above 0 makes it
            // readable.
            ASSERT_EQ(write(event, &one, sizeof(one)), 8);
            loop.run();

            EXPECT_EQ(recorder.signaled, std::vector<ObjectWatcher::Handle>{event});
            EXPECT_EQ(recorder.thread_id, gettid());
            EXPECT_FALSE(watcher.stopWatching()); // The signal ended the watch.

            close(event);
            close(other);
        }).join();
    }
}

TEST(ObjectWatcherTest, SignalAfterStopReachesNoDelegate)
{
    Thread thread;
    thread.start(MessageLoop::TYPE_DEFAULT);
    std::shared_ptr<TaskRunner> runner = thread.taskRunner();
    const int event = eventfd(0, EFD_CLOEXEC);
    SignalRecorder recorder;
    std::atomic<bool> done{false};

    // Watchers must be used on their owner's thread, so the whole scenario runs as a task there.
    // The captured locals stay valid because the test waits for |done|.
    runner->postTask([&]() {
        auto watcher = std::make_unique<ObjectWatcher>(runner);
        EXPECT_TRUE(watcher->startWatching(event, &recorder));
        EXPECT_TRUE(watcher->stopWatching());

        auto destroyed = std::make_unique<ObjectWatcher>(runner);
        EXPECT_TRUE(destroyed->startWatching(event, &recorder));
        // Destruction has to cancel the watch just as stopWatching() does above.
        destroyed.reset();

        uint64_t one = 1;
        EXPECT_EQ(write(event, &one, sizeof(one)), 8);

        // A third watcher proves the signal went round the wait thread: everything the earlier
        // ones would have posted is queued before its report.
        auto last = std::make_shared<std::unique_ptr<ObjectWatcher>>(
            std::make_unique<ObjectWatcher>(runner));
        // On the heap because it must outlive this task. The hook's copy of |last| likewise keeps
        // the watcher alive until the signal comes.
        auto* last_recorder = new SignalRecorder();
        last_recorder->on_signal = [&, last, last_recorder]() {
            // Cleanup is posted because the hook is still running inside the recorder; deleting it
            // here would destroy the function being executed.
            runner->postTask([&, last, last_recorder]() {
                done = true;
                // This destroys the hook and its copy of |last|; the task's own copy still reaches
                // the watcher.
                delete last_recorder;
                last->reset();
            });
        };
        EXPECT_TRUE((*last)->startWatching(event, last_recorder));
    });

    while (!done)
        std::this_thread::sleep_for(1ms);
    thread.stop();

    EXPECT_TRUE(recorder.signaled.empty());
    close(event);
}

} // namespace

} // namespace base::win
