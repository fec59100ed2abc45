// Cross-thread costs of the message loops: post-to-run round trips between two loops (median and
// 99th percentile) against a bare condition-variable ping-pong, and task throughput from 1 and 4
// producer threads.

#include "base/message_loop/message_loop.h"
#include "base/task_runner.h"
#include "base/threading/thread.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRoundTripsPerIteration = 1000;

void reportLatency(benchmark::State& state, std::vector<double>& samples)
{
    if (samples.empty())
        return;
    std::sort(samples.begin(), samples.end());
    state.counters["median_us"] = samples[samples.size() / 2];
    state.counters["p99_us"] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
}

double microsecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// Loop A posts to loop B, which posts back to A; one sample per round trip.
class PingPong
{
public:
    PingPong(std::shared_ptr<base::TaskRunner> a, std::shared_ptr<base::TaskRunner> b)
        : a_(std::move(a)), b_(std::move(b))
    {
    }

    void run(int round_trips, std::vector<double>* samples)
    {
        remaining_ = round_trips;
        samples_ = samples;
        done_ = std::promise<void>();
        std::future<void> done = done_.get_future();
        a_->postTask([this]() { ping(); });
        done.wait();
    }

private:
    void ping()
    {
        start_ = Clock::now();
        b_->postTask([this]() { a_->postTask([this]() { pong(); }); });
    }

    void pong()
    {
        samples_->push_back(microsecondsSince(start_));
        if (--remaining_ == 0)
            done_.set_value();
        else
            ping();
    }

    std::shared_ptr<base::TaskRunner> a_;
    std::shared_ptr<base::TaskRunner> b_;
    int remaining_ = 0;
    std::vector<double>* samples_ = nullptr;
    Clock::time_point start_;
    std::promise<void> done_;
};

void BM_LoopPingPong(benchmark::State& state)
{
    const auto type = static_cast<base::MessageLoop::Type>(state.range(0));
    base::Thread a;
    base::Thread b;
    a.start(type);
    b.start(type);

    PingPong ping_pong(a.taskRunner(), b.taskRunner());
    std::vector<double> samples;
    for (auto _ : state)
        ping_pong.run(kRoundTripsPerIteration, &samples);

    state.SetItemsProcessed(state.iterations() * kRoundTripsPerIteration);
    reportLatency(state, samples);
    a.stop();
    b.stop();
}

// The reference: two threads handing a turn back and forth under one mutex.
void BM_ConditionVariablePingPong(benchmark::State& state)
{
    std::mutex lock;
    std::condition_variable a_event;
    std::condition_variable b_event;
    int turn = 0; // 0: A's, 1: B's, -1: stop.

    std::thread b([&]() {
        std::unique_lock guard(lock);
        for (;;)
        {
            b_event.wait(guard, [&]() { return turn != 0; });
            if (turn < 0)
                return;
            turn = 0;
            a_event.notify_one();
        }
    });

    std::vector<double> samples;
    for (auto _ : state)
    {
        for (int i = 0; i < kRoundTripsPerIteration; ++i)
        {
            const Clock::time_point start = Clock::now();
            {
                std::unique_lock guard(lock);
                turn = 1;
                b_event.notify_one();
                a_event.wait(guard, [&]() { return turn == 0; });
            }
            samples.push_back(microsecondsSince(start));
        }
    }

    {
        std::lock_guard guard(lock);
        turn = -1;
    }
    b_event.notify_one();
    b.join();

    state.SetItemsProcessed(state.iterations() * kRoundTripsPerIteration);
    reportLatency(state, samples);
}

// Producers post as fast as they can; the time ends when the loop has run every task.
void BM_LoopThroughput(benchmark::State& state)
{
    const auto type = static_cast<base::MessageLoop::Type>(state.range(0));
    const int producers = static_cast<int>(state.range(1));
    constexpr int kTasksPerProducer = 20000;

    base::Thread consumer;
    consumer.start(type);
    std::shared_ptr<base::TaskRunner> runner = consumer.taskRunner();

    for (auto _ : state)
    {
        std::atomic<int> remaining{producers * kTasksPerProducer};
        std::promise<void> done;
        std::vector<std::thread> threads;
        for (int p = 0; p < producers; ++p)
        {
            threads.emplace_back([&]() {
                for (int i = 0; i < kTasksPerProducer; ++i)
                {
                    runner->postTask([&]() {
                        if (remaining.fetch_sub(1, std::memory_order_relaxed) == 1)
                            done.set_value();
                    });
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        done.get_future().wait();
    }

    state.SetItemsProcessed(state.iterations() * producers * kTasksPerProducer);
    consumer.stop();
}

void loopTypes(benchmark::internal::Benchmark* benchmark)
{
    benchmark->ArgName("type");
    for (int type : {base::MessageLoop::TYPE_DEFAULT, base::MessageLoop::TYPE_ASIO,
                     base::MessageLoop::TYPE_WIN})
    {
        benchmark->Arg(type);
    }
}

void loopTypesAndProducers(benchmark::internal::Benchmark* benchmark)
{
    benchmark->ArgNames({"type", "producers"});
    for (int type : {base::MessageLoop::TYPE_DEFAULT, base::MessageLoop::TYPE_ASIO,
                     base::MessageLoop::TYPE_WIN})
    {
        for (int producers : {1, 4})
            benchmark->Args({type, producers});
    }
}

} // namespace

BENCHMARK(BM_ConditionVariablePingPong)->UseRealTime();
BENCHMARK(BM_LoopPingPong)->Apply(loopTypes)->UseRealTime();
BENCHMARK(BM_LoopThroughput)->Apply(loopTypesAndProducers)->UseRealTime();

BENCHMARK_MAIN();
