#include "base/message_loop/message_loop.h"

#include "base/message_loop/message_pump_asio.h"
#include "base/message_loop/message_pump_win.h"
#include "base/task_runner.h"
#include "base/win/message_queue.h"

#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <string>
#include <future>
#include <thread>
#include <vector>

namespace base {

namespace {

using namespace std::chrono_literals;

// Runs |body| on a thread of its own so that every test starts with an empty message queue.
void runOnNewThread(const std::function<void()>& body)
{
    std::thread thread(body);
    thread.join();
}

// Quits |loop| and fails the test when |done| is not set within the deadline (a hang guard).
class HangGuard
{
public:
    explicit HangGuard(std::shared_ptr<TaskRunner> runner) : thread_([this, runner]() {
        std::unique_lock lock(lock_);
        if (!event_.wait_for(lock, 30s, [this]() { return done_; }))
        {
            ADD_FAILURE() << "hang guard expired";
            runner->postQuit();
        }
    })
    {
    }

    ~HangGuard()
    {
        {
            std::lock_guard lock(lock_);
            done_ = true;
        }
        event_.notify_one();
        thread_.join();
    }

private:
    std::mutex lock_;
    std::condition_variable event_;
    bool done_ = false;
    std::thread thread_;
};

// Records whether it was destroyed and on which thread.
struct DestructionProbe
{
    DestructionProbe(std::atomic<pid_t>* destroyed_on) : destroyed_on(destroyed_on) {}
    ~DestructionProbe() { *destroyed_on = gettid(); }
    std::atomic<pid_t>* destroyed_on;
};

class MessageLoopTest : public testing::TestWithParam<MessageLoop::Type> {};

TEST_P(MessageLoopTest, ImmediateTasksRunInPostingOrderNonNestableWhenIdle)
{
    runOnNewThread([]() {
        MessageLoop loop(GetParam());
        std::shared_ptr<TaskRunner> runner = loop.taskRunner();
        HangGuard guard(runner);
        std::vector<std::string> order;

        runner->postNonNestableTask([&]() { order.push_back("non-nestable"); loop.quit(); });
        runner->postTask([&]() { order.push_back("a"); });
        runner->postDelayedTask([&]() { order.push_back("zero"); }, 0ms);
        runner->postDelayedTask([&]() { order.push_back("negative"); }, -5ms);
        runner->postTask([&]() {
            // Posted from a task: runs later, never inside this one.
            runner->postTask([&]() { order.push_back("nested-post"); });
            order.push_back("b");
        });

        // A burst from another thread keeps its order.
        std::thread producer([&]() {
            for (int i = 0; i < 100; ++i)
                runner->postTask([&order, i]() { order.push_back(std::to_string(i)); });
        });
        producer.join();

        loop.run();

        std::vector<std::string> expected{"a", "zero", "negative", "b"};
        for (int i = 0; i < 100; ++i)
            expected.push_back(std::to_string(i));
        expected.push_back("nested-post");
        expected.push_back("non-nestable");
        EXPECT_EQ(order, expected);
    });
}

TEST_P(MessageLoopTest, DelayedTasksRunInDueOrder)
{
    runOnNewThread([]() {
        MessageLoop loop(GetParam());
        std::shared_ptr<TaskRunner> runner = loop.taskRunner();
        HangGuard guard(runner);

        // A task's due time lies between the clock before and after its post plus its delay. The
        // posting thread may be descheduled between posts, so the test checks the rule (due time,
        // then posting order) against those bounds instead of a fixed order.
        struct Posted
        {
            std::string name;
            std::chrono::steady_clock::time_point earliest;
            std::chrono::steady_clock::time_point latest;
        };
        std::vector<Posted> posted;
        std::vector<std::string> order;
        const size_t count = 5;

        auto post = [&](const std::string& name, std::chrono::milliseconds delay, bool nestable) {
            auto task = [&, name]() {
                order.push_back(name);
                if (order.size() == count)
                    loop.quit();
            };
            const auto before = std::chrono::steady_clock::now();
            if (nestable)
                runner->postDelayedTask(std::move(task), delay);
            else
                runner->postNonNestableDelayedTask(std::move(task), delay);
            posted.push_back({ name, before + delay, std::chrono::steady_clock::now() + delay });
        };

        // The loop takes posted tasks into its delayed queue one by one and may run what is due
        // in between: delays far apart keep a loop thread descheduled for a moment from making
        // a later task due before an earlier one has been taken in.
        post("1000ms", 1000ms, true);
        post("500ms", 500ms, true);
        post("300ms-1", 300ms, true);
        post("300ms-2", 300ms, true);
        post("nn-1ms", 1ms, false);

        loop.run();
        ASSERT_EQ(order.size(), count);

        auto find = [&](const std::string& name) {
            return std::find_if(posted.begin(), posted.end(),
                                [&](const Posted& item) { return item.name == name; });
        };
        for (size_t i = 0; i < order.size(); ++i)
        {
            for (size_t j = i + 1; j < order.size(); ++j)
            {
                // What ran later was never certainly due earlier.
                EXPECT_FALSE(find(order[j])->latest < find(order[i])->earliest)
                    << order[j] << " was due before " << order[i];
            }
        }
        // Equal delays posted one after the other run in posting order.
        EXPECT_LT(std::find(order.begin(), order.end(), "300ms-1"),
                  std::find(order.begin(), order.end(), "300ms-2"));
    });
}

TEST_P(MessageLoopTest, EarlierTaskPostedAfterLaterOneIsNotHeldBack)
{
    runOnNewThread([]() {
        MessageLoop loop(GetParam());
        std::shared_ptr<TaskRunner> runner = loop.taskRunner();
        HangGuard guard(runner);
        bool early_ran = false;
        bool late_ran = false;

        // Enter the 1 h task into the delayed queue first, in a pass of its own.
        runner->postDelayedTask([&]() { late_ran = true; }, std::chrono::hours(1));
        runner->postTask([&]() {
            runner->postDelayedTask([&]() { early_ran = true; loop.quit(); }, 50ms);
        });
        // Huge delays saturate instead of overflowing.
        runner->postDelayedTask([]() {}, std::chrono::milliseconds::max());

        loop.run();
        EXPECT_TRUE(early_ran);
        EXPECT_FALSE(late_ran);
    });
}

TEST_P(MessageLoopTest, QuitSemantics)
{
    runOnNewThread([]() {
        MessageLoop loop(GetParam());
        std::shared_ptr<TaskRunner> runner = loop.taskRunner();
        HangGuard guard(runner);
        std::vector<std::string> order;

        runner->postTask([&]() { order.push_back("before"); });
        runner->postQuit();
        runner->postTask([&]() { order.push_back("after"); });
        loop.run();
        EXPECT_EQ(order, (std::vector<std::string>{"before"}));

        // The queued task runs on the next run.
        runner->postQuit();
        loop.run();
        EXPECT_EQ(order, (std::vector<std::string>{"before", "after"}));

        // A deferred non-nestable task is not waited for.
        runner->postNonNestableTask([&]() { order.push_back("non-nestable"); });
        runner->postQuit();
        loop.run();
        EXPECT_EQ(order.size(), 2u);

        // ...and runs once the loop is idle again.
        runner->postNonNestableTask([&]() { loop.quit(); });
        loop.run();
        EXPECT_EQ(order.back(), "non-nestable");
    });
}

TEST_P(MessageLoopTest, PendingTasksAreDestroyedUnrunWithTheLoop)
{
    std::atomic<pid_t> immediate{0}, delayed{0}, non_nestable{0}, reposted{0}, after{0};
    std::atomic<pid_t> loop_thread{0};
    std::atomic<bool> ran{false};
    std::shared_ptr<TaskRunner> runner;

    runOnNewThread([&]() {
        loop_thread = gettid();
        MessageLoop loop(GetParam());
        runner = loop.taskRunner();

        auto probe = std::make_shared<DestructionProbe>(&immediate);
        runner->postNonNestableTask(
            [p = std::make_shared<DestructionProbe>(&non_nestable), &ran]() { ran = true; });
        runner->postTask([&]() { loop.quit(); });
        loop.run();

        runner->postTask([probe, &ran]() { ran = true; });
        runner->postDelayedTask(
            [p = std::make_shared<DestructionProbe>(&delayed), &ran]() { ran = true; }, 1h);

        // A task whose destruction posts another task: that one is destroyed too.
        struct Reposter
        {
            std::shared_ptr<TaskRunner> runner;
            std::atomic<pid_t>* destroyed_on;
            std::atomic<bool>* ran;
            ~Reposter()
            {
                runner->postTask([p = std::make_shared<DestructionProbe>(destroyed_on), r = ran]() {
                    *r = true;
                });
            }
        };
        runner->postTask([r = std::make_shared<Reposter>(Reposter{runner, &reposted, &ran})]() {});
        probe.reset();
    });

    EXPECT_FALSE(ran);
    EXPECT_EQ(immediate, loop_thread);
    EXPECT_EQ(delayed, loop_thread);
    EXPECT_EQ(non_nestable, loop_thread);
    EXPECT_EQ(reposted, loop_thread);

    // After death: destroyed inside the post, on the posting thread.
    runner->postTask([p = std::make_shared<DestructionProbe>(&after)]() {});
    EXPECT_EQ(after, gettid());
    EXPECT_FALSE(runner->belongsToCurrentThread());

    std::atomic<bool> belongs{true};
    runOnNewThread([&]() { belongs = runner->belongsToCurrentThread(); });
    EXPECT_FALSE(belongs);
}

TEST_P(MessageLoopTest, DeleteSoon)
{
    struct Object
    {
        explicit Object(bool* deleted) : deleted(deleted) {}
        virtual ~Object() { *deleted = true; }
        bool* deleted;
    };
    struct Derived : Object
    {
        using Object::Object;
    };

    runOnNewThread([]() {
        MessageLoop loop(GetParam());
        std::shared_ptr<TaskRunner> runner = loop.taskRunner();
        HangGuard guard(runner);

        bool deleted = false;
        bool deleted_inside_task = true;
        runner->postTask([&]() {
            runner->deleteSoon(std::unique_ptr<Object>(std::make_unique<Derived>(&deleted)));
            deleted_inside_task = deleted;
        });
        runner->postTask([&]() {
            // Still alive: the deletion waits for an idle loop.
            EXPECT_FALSE(deleted);
            runner->postNonNestableTask([&]() { loop.quit(); });
        });
        runner->deleteSoon(std::unique_ptr<Object>());
        loop.run();

        EXPECT_FALSE(deleted_inside_task);
        EXPECT_TRUE(deleted);
    });

    std::shared_ptr<TaskRunner> dead_runner;
    runOnNewThread([&]() { dead_runner = MessageLoop(GetParam()).taskRunner(); });
    bool deleted = false;
    dead_runner->deleteSoon(std::make_unique<Object>(&deleted));
    EXPECT_TRUE(deleted);
}

INSTANTIATE_TEST_SUITE_P(AllTypes, MessageLoopTest,
                         testing::Values(MessageLoop::TYPE_DEFAULT, MessageLoop::TYPE_ASIO,
                                         MessageLoop::TYPE_WIN),
                         [](const testing::TestParamInfo<MessageLoop::Type>& info) {
                             switch (info.param)
                             {
                                 case MessageLoop::TYPE_ASIO: return std::string("Asio");
                                 case MessageLoop::TYPE_WIN: return std::string("Win");
                                 default: return std::string("Default");
                             }
                         });

TEST(MessageLoopBurstTest, OneWakeUpPerBurst)
{
    for (MessageLoop::Type type : {MessageLoop::TYPE_ASIO, MessageLoop::TYPE_WIN})
    {
        runOnNewThread([type]() {
            MessageLoop loop(type);
            std::shared_ptr<TaskRunner> runner = loop.taskRunner();
            HangGuard guard(runner);
            int ran = 0;

            runner->postTask([&]() {
                // Drop the wake-up of the first post.
                if (type == MessageLoop::TYPE_ASIO)
                {
                    loop.pumpAsio()->ioContext().restart();
                    loop.pumpAsio()->ioContext().poll();
                }

                // The loop thread is busy here; a burst from another thread queues one wake-up.
                std::thread producer([&]() {
                    for (int i = 0; i < 1000; ++i)
                        runner->postTask([&]() { ++ran; });
                });
                producer.join();

                if (type == MessageLoop::TYPE_WIN)
                {
                    EXPECT_EQ(win::queuedMessageCount(MessagePumpForWin::kWakeMessage), 1u);
                }
                else
                {
                    asio::io_context& io_context = loop.pumpAsio()->ioContext();
                    io_context.restart();
                    EXPECT_EQ(io_context.poll(), 1u);
                }
            });
            runner->postNonNestableTask([&]() { loop.quit(); });
            loop.run();
            EXPECT_EQ(ran, 1000);
        });
    }
}

TEST(MessageLoopAsioTest, SocketCompletionsInterleaveWithTasks)
{
    runOnNewThread([]() {
        MessageLoop loop(MessageLoop::TYPE_ASIO);
        std::shared_ptr<TaskRunner> runner = loop.taskRunner();
        HangGuard guard(runner);
        asio::io_context& io_context = MessageLoop::current()->pumpAsio()->ioContext();
        const pid_t loop_thread = gettid();

        asio::ip::tcp::acceptor acceptor(
            io_context, asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0));
        asio::ip::tcp::socket server(io_context);
        std::vector<std::string> events;
        char buffer[5];

        acceptor.async_accept(server, [&](const std::error_code& error) {
            ASSERT_FALSE(error);
            EXPECT_EQ(gettid(), loop_thread);
            events.push_back("accepted");
            asio::async_read(server, asio::buffer(buffer),
                             [&](const std::error_code& error, size_t size) {
                EXPECT_FALSE(error);
                EXPECT_EQ(gettid(), loop_thread);
                events.push_back("read " + std::string(buffer, size));
                runner->postTask([&]() { events.push_back("task after read"); loop.quit(); });
            });
        });

        const uint16_t port = acceptor.local_endpoint().port();
        std::promise<void> task_ran;
        std::thread client([runner, port, &events, &task_ran]() {
            // Connects only once the task has run: a loop thread paused meanwhile would see both
            // ready at once, and their order would then be the pump's choice.
            runner->postTask([&events, &task_ran]() {
                events.push_back("task before connect");
                task_ran.set_value();
            });
            task_ran.get_future().wait();
            asio::io_context client_context;
            asio::ip::tcp::socket socket(client_context);
            socket.connect(asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), port));
            asio::write(socket, asio::buffer("hello", 5));
            char byte;
            std::error_code error;
            socket.read_some(asio::buffer(&byte, 1), error); // Until the server closes.
        });

        loop.run();
        server.close();
        client.join();

        EXPECT_EQ(events, (std::vector<std::string>{
                              "task before connect", "accepted", "read hello", "task after read"}));
    });
}

// A chain of handlers that keeps posting its next step, as an acceptor does while a flood fills
// its backlog, leaves the loop's tasks their turn: a task posted from outside and one posted by
// the chain itself both run while the chain goes on.
TEST(MessageLoopAsioTest, TasksRunWhileHandlersKeepPostingTheirNextStep)
{
    runOnNewThread([]() {
        MessageLoop loop(MessageLoop::TYPE_ASIO);
        std::shared_ptr<TaskRunner> runner = loop.taskRunner();
        HangGuard guard(runner);
        asio::io_context& io_context = loop.pumpAsio()->ioContext();

        // The chain ends when both tasks ran, or, as a guard, after five seconds of its own.
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        int tasks_run = 0;
        bool chain_ended_by_guard = false;
        std::function<void()> step = [&]() {
            if (tasks_run == 2)
            {
                loop.quit();
                return;
            }
            if (std::chrono::steady_clock::now() > deadline)
            {
                chain_ended_by_guard = true;
                loop.quit();
                return;
            }
            asio::post(io_context, step);
        };

        asio::post(io_context, [&]() {
            runner->postTask([&]() { ++tasks_run; });
            step();
        });
        std::thread outside([runner, &tasks_run]() { runner->postTask([&tasks_run]() { ++tasks_run; }); });
        outside.join();

        loop.run();

        EXPECT_FALSE(chain_ended_by_guard);
        EXPECT_EQ(tasks_run, 2);
    });
}

// Handlers that each post a task, as every connection of a flood does, do not outpace the loop's
// tasks: the tasks posted and not yet run stay a handful however long the chain goes on.
TEST(MessageLoopAsioTest, TasksKeepUpWithHandlersThatEachPostOne)
{
    runOnNewThread([]() {
        MessageLoop loop(MessageLoop::TYPE_ASIO);
        std::shared_ptr<TaskRunner> runner = loop.taskRunner();
        HangGuard guard(runner);
        asio::io_context& io_context = loop.pumpAsio()->ioContext();

        constexpr int kSteps = 2000;
        int steps = 0;
        int tasks_run = 0;
        int most_waiting = 0;
        std::function<void()> step = [&]() {
            most_waiting = std::max(most_waiting, steps - tasks_run);
            if (steps == kSteps)
            {
                runner->postTask([&]() { loop.quit(); });
                return;
            }
            ++steps;
            runner->postTask([&]() { ++tasks_run; });
            asio::post(io_context, step);
        };
        asio::post(io_context, step);

        loop.run();

        EXPECT_EQ(tasks_run, kSteps);
        EXPECT_LE(most_waiting, 64);
    });
}

// Serves the thread's messages as a foreign message loop would; true when a quit was among them.
bool takeQuitMessage()
{
    bool quit = false;
    win::MSG msg;
    while (win::peekMessage(&msg, true))
    {
        if (msg.message == win::WM_QUIT)
            quit = true;
        else
            win::dispatchMessage(msg);
    }
    return quit;
}

TEST(MessageLoopWinTest, ForeignLoopInsideATaskServesWakeAndTimerButNoTask)
{
    runOnNewThread([]() {
        MessageLoop loop(MessageLoop::TYPE_WIN);
        std::shared_ptr<TaskRunner> runner = loop.taskRunner();
        HangGuard guard(runner);
        bool ran = false;
        bool delayed_ran = false;

        // The delayed task enters the delayed queue (arming the timer) before the task below runs.
        runner->postDelayedTask([&]() { delayed_ran = true; }, 3ms);
        runner->postTask([&]() {
            runner->postTask([&]() { ran = true; });
            EXPECT_EQ(win::queuedMessageCount(MessagePumpForWin::kWakeMessage), 1u);

            // A modal loop (a message box) shown by this task: it dispatches the pump's wake
            // message and timer to the pump's window, but no task runs before this one returns.
            const auto deadline = std::chrono::steady_clock::now() + 30s;
            bool timer_seen = false;
            while (!timer_seen && std::chrono::steady_clock::now() < deadline)
            {
                win::MSG msg;
                if (!win::peekMessage(&msg, true))
                {
                    win::waitMessage();
                    continue;
                }
                timer_seen = msg.message == win::WM_TIMER;
                win::dispatchMessage(msg);
            }
            EXPECT_TRUE(timer_seen);
            EXPECT_EQ(win::queuedMessageCount(MessagePumpForWin::kWakeMessage), 0u);
            EXPECT_FALSE(ran);
            EXPECT_FALSE(delayed_ran);
        });
        runner->postNonNestableTask([&]() { loop.quit(); });
        loop.run();

        EXPECT_TRUE(ran);
        EXPECT_TRUE(delayed_ran);
    });
}

TEST(MessageLoopWinTest, NestedRunsAndQuitMessage)
{
    runOnNewThread([]() {
        MessageLoop loop(MessageLoop::TYPE_WIN);
        std::shared_ptr<TaskRunner> runner = loop.taskRunner();
        HangGuard guard(runner);
        std::vector<std::string> order;

        // Deferred before the task below starts; a nested run serves it when idle.
        runner->postNonNestableTask([&]() { order.push_back("non-nestable"); loop.quit(); });
        runner->postTask([&]() {
            // Inside a task a nested run serves deferred and window work, but no nestable task.
            runner->postTask([&]() { order.push_back("nestable"); });
            loop.run();
            order.push_back("inner run 1 returned");

            // A quit message ends the innermost run only, and stays queued for the outer one.
            win::postQuitMessage(0);
            loop.run();
            order.push_back("inner run 2 returned");
        });

        loop.run();
        order.push_back("outer run returned");

        // The second inner run ends on the quit message only after the nestable task queued
        // before it (the deferred task left nestable tasks allowed); the outer run ends on the
        // reposted quit message.
        EXPECT_EQ(order, (std::vector<std::string>{"non-nestable", "inner run 1 returned",
                                                   "nestable", "inner run 2 returned",
                                                   "outer run returned"}));
        // The quit message is left for any outer loop; take it away before running again.
        EXPECT_TRUE(takeQuitMessage());

        // A quit task queued before the quit message ends the run there; later tasks wait.
        runner->postTask([&]() { order.push_back("before quit"); });
        runner->postQuit();
        runner->postTask([&]() { order.push_back("after quit"); });
        win::postQuitMessage(0);
        loop.run();
        EXPECT_EQ(order.back(), "before quit");
        EXPECT_TRUE(takeQuitMessage());

        runner->postQuit();
        loop.run();
        EXPECT_EQ(order.back(), "after quit");
    });
}

TEST(MessageLoopWinTest, CrossThreadHandOffsLoseNoWakeUp)
{
    // Two WIN loops that sleep between hand-offs wake each other for every one: a post that
    // failed to wake a sleeping thread would stall the exchange.
    constexpr int kRoundTrips = 5000;
    std::shared_ptr<TaskRunner> b_runner;
    std::mutex lock;
    std::condition_variable ready;
    std::thread b([&]() {
        MessageLoop loop(MessageLoop::TYPE_WIN);
        {
            std::lock_guard guard(lock);
            b_runner = loop.taskRunner();
        }
        ready.notify_one();
        loop.run();
    });
    {
        std::unique_lock guard(lock);
        ready.wait(guard, [&]() { return b_runner != nullptr; });
    }

    runOnNewThread([&]() {
        MessageLoop loop(MessageLoop::TYPE_WIN);
        std::shared_ptr<TaskRunner> a_runner = loop.taskRunner();
        HangGuard guard(a_runner);
        int round_trips = 0;
        std::function<void()> ping = [&]() {
            b_runner->postTask([&]() {
                a_runner->postTask([&]() {
                    if (++round_trips < kRoundTrips)
                        ping();
                    else
                        loop.quit();
                });
            });
        };
        a_runner->postTask(ping);
        loop.run();
        EXPECT_EQ(round_trips, kRoundTrips);
    });

    b_runner->postQuit();
    b.join();
}

TEST(MessageLoopWinTest, QuitMessageEndsRunAmidSelfRepostingTasks)
{
    runOnNewThread([]() {
        MessageLoop loop(MessageLoop::TYPE_WIN);
        std::shared_ptr<TaskRunner> runner = loop.taskRunner();
        HangGuard guard(runner);

        // A task that keeps re-posting itself (bounded, so the test ends whatever the loop does)
        // and reads a quit message posted by its first run.
        constexpr int kLimit = 100000;
        int runs = 0;
        std::function<void()> task = [&]() {
            if (++runs == 1)
                win::postQuitMessage(0);
            if (runs < kLimit)
                runner->postTask(task);
        };
        runner->postTask(task);
        loop.run();

        // Only the copy queued when the quit message was read ran after it.
        EXPECT_EQ(runs, 2);
        EXPECT_TRUE(takeQuitMessage());
    });
}

} // namespace

} // namespace base
