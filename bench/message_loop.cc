// Cross-thread costs of the message loops: post-to-run round trips between two loops against the
// fastest bare two-thread ping-pong (futex, eventfd, condition variable notified after unlocking),
// measured in alternating rounds of the same run; and task throughput from 1 and 4 producers.
// Counters: loop_us / bare_us are median round trips; vs_bare is the median over the rounds of
// the loop's median against the fastest bare median of the same round (with _min/_max);
// vs_bare_cpu compares the process CPU time spent per round trip the same way.

#include "base/message_loop/message_loop.h"
#include "base/task_runner.h"
#include "base/threading/thread.h"
#include "bench/bench_util.h"

#include <benchmark/benchmark.h>

#include <linux/futex.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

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
// Samples taken in one round. It is also the divisor that turns a round's total CPU time into a
// per-trip figure.
constexpr int kRoundTripsPerRound = 1000;
// Used as the benchmark's fixed iteration count. Each round adds one entry to every ratio list, so
// the spread is taken over 20 values.
constexpr int kRounds = 20;

double microsecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// One way of handing a turn to another thread and back; samples one round trip each.
class PingPong
{
public:
    virtual ~PingPong() = default;
    // Blocks until all round trips are done and appends one sample in microseconds for each.
    virtual void run(int round_trips, std::vector<double>* samples) = 0;
};

// Loop A posts to loop B, which posts back to A.
class LoopPingPong final : public PingPong
{
public:
    explicit LoopPingPong(base::MessageLoop::Type type)
    {
        a_thread_.start(type);
        b_thread_.start(type);
        a_ = a_thread_.taskRunner();
        b_ = b_thread_.taskRunner();
    }

    ~LoopPingPong() override
    {
        a_thread_.stop();
        b_thread_.stop();
    }

    // The plain members need no lock: they are set before the first post, then touched only by
    // ping() and pong() on A's thread until the promise is fulfilled. round_trips must be at least
    // 1, since pong() decrements before it tests for zero.
    void run(int round_trips, std::vector<double>* samples) override
    {
        remaining_ = round_trips;
        samples_ = samples;
        // A promise can be fulfilled only once, so every run needs a new one.
        done_ = std::promise<void>();
        std::future<void> done = done_.get_future();
        a_->postTask([this]() { ping(); });
        done.wait();
    }

private:
    void ping()
    {
        start_ = Clock::now();
        // The outer task runs on B and does nothing but post the inner one back to A, so a sample
        // covers two cross-thread posts.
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

    base::Thread a_thread_;
    base::Thread b_thread_;
    std::shared_ptr<base::TaskRunner> a_;
    std::shared_ptr<base::TaskRunner> b_;
    int remaining_ = 0;
    std::vector<double>* samples_ = nullptr;
    Clock::time_point start_;
    std::promise<void> done_;
};

// The bare forms: the calling thread is A, a thread of their own is B.
class FutexPingPong final : public PingPong
{
public:
    FutexPingPong()
        : b_([this]() {
              for (;;)
              {
                  int value;
                  // The loop rechecks turn_ because a futex wait can return without a change of
                  // turn. The acquire load pairs with the other side's release store.
                  while ((value = turn_.load(std::memory_order_acquire)) == kA)
                      wait(kA);
                  if (value == kStop)
                      return;
                  turn_.store(kA, std::memory_order_release);
                  wake();
              }
          })
    {
    }

    ~FutexPingPong() override
    {
        // run() returns only once turn_ is back at kA, so storing kStop here does not overwrite a
        // turn that B still has to answer.
        turn_.store(kStop, std::memory_order_release);
        wake();
        b_.join();
    }

    void run(int round_trips, std::vector<double>* samples) override
    {
        for (int i = 0; i < round_trips; ++i)
        {
            const Clock::time_point start = Clock::now();
            turn_.store(kB, std::memory_order_release);
            wake();
            while (turn_.load(std::memory_order_acquire) == kB)
                wait(kB);
            samples->push_back(microsecondsSince(start));
        }
    }

private:
    static constexpr int kA = 0;
    static constexpr int kB = 1;
    static constexpr int kStop = 2;

    void wait(int value)
    {
        // The kernel sleeps only if turn_ still equals value, so a turn handed over between the
        // caller's load and this call is not missed. The result is ignored because both callers
        // loop on turn_.
        syscall(SYS_futex, &turn_, FUTEX_WAIT_PRIVATE, value, nullptr, nullptr, 0);
    }
    void wake() { syscall(SYS_futex, &turn_, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0); }

    std::atomic<int> turn_{ kA };
    // Declared after turn_, because members are initialized in declaration order and the thread
    // reads turn_ as soon as it starts.
    std::thread b_;
};

class EventFdPingPong final : public PingPong
{
public:
    EventFdPingPong()
        : a_event_(eventfd(0, EFD_CLOEXEC)),
          b_event_(eventfd(0, EFD_CLOEXEC)),
          b_([this]() {
              for (;;)
              {
                  uint64_t value = 0;
                  // A read returns the whole counter and resets it to zero. A turn adds 1 and a
                  // stop adds 2, so any value above 1 means stop, even if both were pending (1 + 2
                  // = 3).
                  if (read(b_event_, &value, sizeof(value)) != sizeof(value) || value > 1)
                      return; // Stop.
                  signal(a_event_, 1);
              }
          })
    {
    }

    ~EventFdPingPong() override
    {
        signal(b_event_, 2);
        b_.join();
        // The descriptors are closed only after the join, as B reads and writes them until it
        // exits.
        close(a_event_);
        close(b_event_);
    }

    void run(int round_trips, std::vector<double>* samples) override
    {
        for (int i = 0; i < round_trips; ++i)
        {
            const Clock::time_point start = Clock::now();
            signal(b_event_, 1);
            uint64_t value;
            if (read(a_event_, &value, sizeof(value)) != sizeof(value))
                std::abort();
            samples->push_back(microsecondsSince(start));
        }
    }

private:
    static void signal(int fd, uint64_t value)
    {
        if (write(fd, &value, sizeof(value)) != sizeof(value))
            std::abort();
    }

    const int a_event_;
    const int b_event_;
    std::thread b_;
};

class ConditionVariablePingPong final : public PingPong
{
public:
    ConditionVariablePingPong()
        : b_([this]() {
              for (;;)
              {
                  {
                      std::unique_lock guard(lock_);
                      // The predicate covers spurious wakeups and a notification sent before B
                      // began to wait. It lets both 1 (a turn) and -1 (stop) through.
                      b_event_.wait(guard, [&]() { return turn_ != 0; });
                      if (turn_ < 0)
                          return;
                      turn_ = 0;
                  }
                  // The inner scope has released the lock by now, so the woken thread does not run
                  // straight into a mutex still held here. run() notifies B in the same way.
                  a_event_.notify_one();
              }
          })
    {
    }

    ~ConditionVariablePingPong() override
    {
        {
            // Changing turn_ under the lock keeps the change from falling between B's predicate
            // check and its sleep, where the notification would be lost.
            std::lock_guard guard(lock_);
            turn_ = -1;
        }
        b_event_.notify_one();
        b_.join();
    }

    void run(int round_trips, std::vector<double>* samples) override
    {
        for (int i = 0; i < round_trips; ++i)
        {
            const Clock::time_point start = Clock::now();
            {
                std::lock_guard guard(lock_);
                turn_ = 1;
            }
            b_event_.notify_one();
            {
                std::unique_lock guard(lock_);
                a_event_.wait(guard, [&]() { return turn_ == 0; });
            }
            samples->push_back(microsecondsSince(start));
        }
    }

private:
    std::mutex lock_;
    std::condition_variable a_event_;
    std::condition_variable b_event_;
    int turn_ = 0; // 0: A's, 1: B's, -1: stop.
    std::thread b_;
};

struct RoundResult
{
    double median_us = 0;
    double cpu_us = 0; // Process CPU per round trip.
};

RoundResult runRound(PingPong* ping_pong, std::vector<double>* all_samples)
{
    std::vector<double> samples;
    // Reserved up front so that growing the vector does not add to the CPU time measured for the
    // round.
    samples.reserve(kRoundTripsPerRound);
    const bench::Cost cost = bench::measure([&]() { ping_pong->run(kRoundTripsPerRound, &samples); });
    if (all_samples)
        all_samples->insert(all_samples->end(), samples.begin(), samples.end());
    // The CPU figure is the cost of the whole round spread over its trips: 0.02 s over 1000 trips
    // gives 20 us each.
    return RoundResult{ bench::median(samples), cost.cpu * 1e6 / kRoundTripsPerRound };
}

void BM_LoopRoundTrip(benchmark::State& state)
{
    const auto type = static_cast<base::MessageLoop::Type>(state.range(0));

    LoopPingPong loop(type);
    FutexPingPong futex;
    EventFdPingPong event_fd;
    ConditionVariablePingPong condition_variable;
    // The order matters: bare_medians uses the same indexes, and the counters below read 0 as
    // futex, 1 as eventfd and 2 as condition variable.
    PingPong* const bare[] = { &futex, &event_fd, &condition_variable };

    // Warm up every path (threads scheduled, queues and allocator caches filled).
    runRound(&loop, nullptr);
    for (PingPong* ping_pong : bare)
        runRound(ping_pong, nullptr);

    std::vector<double> loop_samples;
    std::vector<double> bare_medians[3];
    std::vector<double> ratios;
    std::vector<double> cpu_ratios;
    for (auto _ : state)
    {
        // The loop and all bare forms run within the same iteration, so a slow spell of the
        // machine tends to affect both sides of the ratio.
        const RoundResult ours = runRound(&loop, &loop_samples);
        // Starts above any real result so that the first bare form replaces it. The two minimums
        // are independent: the lowest median and the lowest CPU time may come from different
        // forms. With a loop median of 12 us and bare medians of 6, 8 and 10, the ratio is 2.
        RoundResult best{ 1e300, 1e300 };
        for (size_t i = 0; i < std::size(bare); ++i)
        {
            const RoundResult result = runRound(bare[i], nullptr);
            bare_medians[i].push_back(result.median_us);
            best.median_us = std::min(best.median_us, result.median_us);
            best.cpu_us = std::min(best.cpu_us, result.cpu_us);
        }
        ratios.push_back(ours.median_us / best.median_us);
        cpu_ratios.push_back(ours.cpu_us / best.cpu_us);
    }

    // The percentile below indexes into the sorted samples: 20 rounds of 1000 give 20000 samples,
    // so it reads index 19800. Warm-up samples are not included.
    std::sort(loop_samples.begin(), loop_samples.end());
    state.counters["loop_us"] = bench::median(loop_samples);
    state.counters["loop_p99_us"] =
        loop_samples[std::min(loop_samples.size() - 1, loop_samples.size() * 99 / 100)];
    state.counters["futex_us"] = bench::median(bare_medians[0]);
    state.counters["eventfd_us"] = bench::median(bare_medians[1]);
    state.counters["cv_us"] = bench::median(bare_medians[2]);
    bench::reportSpread(state, "vs_bare", ratios);
    bench::reportSpread(state, "vs_bare_cpu", cpu_ratios);
}

// Producers post as fast as they can; the time ends when the loop has run every task.
void BM_LoopThroughput(benchmark::State& state)
{
    const auto type = static_cast<base::MessageLoop::Type>(state.range(0));
    const int producers = static_cast<int>(state.range(1));
    constexpr int kTasksPerProducer = 20000;

    // Started once outside the timed loop, so thread startup is not counted for the consumer. The
    // producer threads are created and joined inside it and do count.
    base::Thread consumer;
    consumer.start(type);
    std::shared_ptr<base::TaskRunner> runner = consumer.taskRunner();

    for (auto _ : state)
    {
        // Holds the full total before any producer starts, for example 4 * 20000 = 80000, so it
        // cannot reach zero while tasks are still to be posted.
        std::atomic<int> remaining{producers * kTasksPerProducer};
        std::promise<void> done;
        std::vector<std::thread> threads;
        for (int p = 0; p < producers; ++p)
        {
            threads.emplace_back([&]() {
                for (int i = 0; i < kTasksPerProducer; ++i)
                {
                    // The tasks refer to this iteration's remaining and done, so the iteration has
                    // to wait on the promise before it ends; joining the producers only shows that
                    // everything was posted.
                    runner->postTask([&]() {
                        // fetch_sub returns the value before the subtraction, so 1 identifies the
                        // last task and the promise is fulfilled exactly once.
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

// Registers every pairing of loop type and producer count, 3 * 2 = 6 runs. The argument order must
// match the range(0) and range(1) reads in BM_LoopThroughput.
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

// The fixed iteration count stops the library from choosing its own, which would change how many
// ratios are collected. Real time is used because much of the work happens on threads other than
// the benchmark's.
BENCHMARK(BM_LoopRoundTrip)->Apply(loopTypes)->Iterations(kRounds)->UseRealTime();
BENCHMARK(BM_LoopThroughput)->Apply(loopTypesAndProducers)->UseRealTime();

BENCHMARK_MAIN();
