#include "base/waitable_timer.h"

#include "base/message_loop/message_loop.h"
#include "base/message_loop/message_pump_asio.h"
#include "base/scoped_task_runner.h"
#include "base/task_runner.h"

#include <asio/post.hpp>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace base {

namespace {

using namespace std::chrono_literals;

class WaitableTimerTest : public testing::Test
{
protected:
    WaitableTimerTest() : runner_(loop_.taskRunner()) {}

    // Hang guard only: a loop that never quits ends the run after a generous deadline.
    void runLoop()
    {
        bool expired = false;
        WaitableTimer guard(WaitableTimer::SINGLE_SHOT, runner_);
        guard.start(30s, [&]() { expired = true; loop_.quit(); });
        loop_.run();
        EXPECT_FALSE(expired) << "hang guard expired";
    }

    MessageLoop loop_;
    std::shared_ptr<TaskRunner> runner_;
};

TEST_F(WaitableTimerTest, SingleShotRunsOnceAndNeverInsideStart)
{
    int calls = 0;
    WaitableTimer timer(WaitableTimer::SINGLE_SHOT, runner_);
    timer.start(0ms, [&]() { ++calls; });
    EXPECT_EQ(calls, 0);

    WaitableTimer end(WaitableTimer::SINGLE_SHOT, runner_);
    end.start(20ms, [&]() { loop_.quit(); });
    runLoop();
    EXPECT_EQ(calls, 1);
}

TEST_F(WaitableTimerTest, RestartKeepsOnlyTheLastCallback)
{
    std::vector<std::string> calls;
    WaitableTimer timer(WaitableTimer::SINGLE_SHOT, runner_);
    timer.start(1ms, [&]() { calls.push_back("first"); });
    timer.start(1ms, [&]() { calls.push_back("second"); });

    // Destroyed with its expiry pending: the expiry later does nothing.
    auto destroyed = std::make_unique<WaitableTimer>(WaitableTimer::SINGLE_SHOT, runner_);
    destroyed->start(1ms, [&]() { calls.push_back("destroyed"); });
    destroyed.reset();

    WaitableTimer end(WaitableTimer::SINGLE_SHOT, runner_);
    end.start(30ms, [&]() { loop_.quit(); });
    runLoop();
    EXPECT_EQ(calls, (std::vector<std::string>{"second"}));
}

TEST_F(WaitableTimerTest, RepeatedUntilStoppedInsideTheCallback)
{
    int calls = 0;
    WaitableTimer timer(WaitableTimer::REPEATED, runner_);
    timer.start(1ms, [&]() {
        if (++calls == 3)
        {
            timer.stop();
            // The expiry that follows the stop finds no callback; end the loop after it.
            runner_->postDelayedTask([&]() { loop_.quit(); }, 20ms);
        }
    });
    runLoop();
    EXPECT_EQ(calls, 3);
    EXPECT_FALSE(timer.isActive());

    // Stop inside a single-shot callback has no further effect.
    WaitableTimer single(WaitableTimer::SINGLE_SHOT, runner_);
    single.start(1ms, [&]() { ++calls; single.stop(); loop_.quit(); });
    runLoop();
    EXPECT_EQ(calls, 4);
}

TEST_F(WaitableTimerTest, ScopedTaskRunnerDropsPendingTasks)
{
    std::vector<std::string> ran;
    bool destroyed = false;
    struct Probe
    {
        explicit Probe(bool* destroyed) : destroyed(destroyed) {}
        bool* destroyed;
        ~Probe() { *destroyed = true; }
    };

    ScopedTaskRunner kept(runner_);
    kept.postTask([&]() { ran.push_back("kept"); });
    {
        ScopedTaskRunner dropped(runner_);
        dropped.postTask([&, p = std::make_shared<Probe>(&destroyed)]() {
            ran.push_back("dropped");
        });
    }
    EXPECT_FALSE(destroyed); // Dropped when the wrapper task runs.
    runner_->postTask([&]() { loop_.quit(); });
    runLoop();

    EXPECT_EQ(ran, (std::vector<std::string>{"kept"}));
    EXPECT_TRUE(destroyed);
}

// On a socket loop a stopped timer lets go of what its wait held at once, not when its time
// would have come: short-lived connections each stop timers of several seconds.
TEST(WaitableTimerAsioTest, StoppedTimerLetsGoAtOnce)
{
    for (WaitableTimer::Type type : { WaitableTimer::SINGLE_SHOT, WaitableTimer::REPEATED })
    {
        std::thread thread([type]() {
            // Goes after the loop, still waiting.
            std::unique_ptr<WaitableTimer> outliving;
            MessageLoop loop(MessageLoop::TYPE_ASIO);
            std::shared_ptr<TaskRunner> runner = loop.taskRunner();
            asio::io_context& io_context = loop.pumpAsio()->ioContext();
            const long before = runner.use_count();

            bool called = false;
            auto timer = std::make_unique<WaitableTimer>(type, runner);
            timer->start(1h, [&]() { called = true; });
            timer->stop();
            WaitableTimer restarted(type, runner);
            restarted.start(1h, [&]() { called = true; });
            restarted.start(2h, [&]() { called = true; });
            restarted.stop();
            timer.reset();
            outliving = std::make_unique<WaitableTimer>(type, runner);
            outliving->start(1h, [&]() { called = true; });

            // The wait of each held the loop's task runner; a hang guard ends the check.
            const long expected = before + 3;
            const auto deadline = std::chrono::steady_clock::now() + 30s;
            bool released = false;
            std::function<void()> check = [&]() {
                if (runner.use_count() == expected)
                {
                    released = true;
                    loop.quit();
                    return;
                }
                if (std::chrono::steady_clock::now() > deadline)
                {
                    loop.quit();
                    return;
                }
                asio::post(io_context, check);
            };
            asio::post(io_context, check);
            loop.run();

            EXPECT_TRUE(released) << type;
            EXPECT_FALSE(called) << type;
        });
        thread.join();
    }
}

} // namespace

} // namespace base
