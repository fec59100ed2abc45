/*
 * Checks the order of service, the bounds, the priorities, deadlines and cancelling of the queue
 * with a table of posts. For each case a queue with a single thread is held by a gate while
 * everything is posted and cancelled, so the order depends only on the queue's rules. The
 * callbacks record what became of each item, and the two lists are compared once the queue is
 * gone.
 */
#include "base/threading/fair_work_queue.h"

#include "base/threading/work_queue_gate_test_util.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace base {

namespace {

using Clock = FairWorkQueue::Clock;
using Priority = FairWorkQueue::Priority;

} // namespace

// Work posted while the thread is busy, each item named by its source and number: the order in
// which it runs or is given up (marked '-'), or 'x' where it was cancelled.
TEST(FairWorkQueueTest, SourcesTakeTurnsWithinBounds)
{
    struct Post
    {
        std::string source;
        // Past its deadline when its turn comes.
        bool late = false;
        bool cancel = false;
        Priority priority = Priority::NORMAL;
    };
    struct Case
    {
        const char* name;
        size_t max_per_source;
        size_t max_total;
        std::vector<Post> posts;
        // Items called with false on the posting thread, during some post(): the new item itself
        // or one it pushed out.
        std::vector<std::string> given_up_at_once;
        // Items called on the queue's thread, in order. A cancelled item shows up in neither list.
        std::vector<std::string> order;
    };

    // In the third case a holds three of the 4 places when c posts its first item: 3 > 0 + 1, so
    // a3 goes and a1, b4, c5, a2 remain to run. In the last case the late a2 still takes its turn
    // after b4, but is called with false.
    const Case cases[] = {
        { "one item of each source in turn", 16, 64,
          { { "a" }, { "a" }, { "a" }, { "a" }, { "b" }, { "c" }, { "c" } },
          {}, { "a1", "b5", "c6", "a2", "c7", "a3", "a4" } },
        { "a source at its own bound gives up its new item", 2, 64,
          { { "a" }, { "a" }, { "a" }, { "b" } },
          { "a3" }, { "a1", "b4", "a2" } },
        { "a full queue takes the newest of the source that holds the most", 16, 4,
          { { "a" }, { "a" }, { "a" }, { "b" }, { "c" } },
          { "a3" }, { "a1", "b4", "c5", "a2" } },
        { "a full queue of even shares gives up the new item", 16, 3,
          { { "a" }, { "b" }, { "c" }, { "d" } },
          { "d4" }, { "a1", "b2", "c3" } },
        { "work ahead runs first and work behind last, each item by its own priority", 16, 64,
          { { "a", false, false, Priority::BEHIND }, { "a" }, { "b" },
            { "c", false, false, Priority::BEHIND }, { "b" },
            { "d", false, false, Priority::AHEAD },
            { "a", false, false, Priority::AHEAD } },
          {}, { "d6", "a7", "a2", "b3", "b5", "a1", "c4" } },
        { "a full queue gives up no work for less urgent work", 16, 3,
          { { "a", false, false, Priority::AHEAD }, { "a", false, false, Priority::AHEAD },
            { "b" }, { "c" } },
          { "c4" }, { "a1", "a2", "b3" } },
        { "a full queue takes the least urgent newest of the source that holds the most", 16, 4,
          { { "a", false, false, Priority::BEHIND }, { "a" }, { "a" }, { "b" },
            { "c", false, false, Priority::AHEAD } },
          { "a1" }, { "c5", "a2", "b4", "a3" } },
        { "late and cancelled items are not run", 16, 64,
          { { "a" }, { "a", true }, { "b", false, true }, { "b" } },
          {}, { "a1", "b4", "-a2" } },
    };

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::thread::id test_thread = std::this_thread::get_id();
        std::mutex lock;
        std::condition_variable ran;
        std::vector<std::string> order;
        std::vector<std::string> given_up_at_once;
        {
            FairWorkQueue queue(1, c.max_per_source, c.max_total);
            WorkQueueGate gate(&queue);
            gate.waitHeld();
            std::vector<uint64_t> cancels;
            for (size_t i = 0; i < c.posts.size(); ++i)
            {
                const Post& post = c.posts[i];
                // Numbers run over all posts of the case, not per source: after four items of a,
                // the first of b is b5.
                const std::string name = post.source + std::to_string(i + 1);
                // The present moment is enough for a late item: the clock never goes back, and the
                // queue requires a time strictly before the deadline.
                const Clock::time_point deadline =
                    post.late ? Clock::now() : Clock::time_point::max();
                const uint64_t ticket = queue.post(post.source, deadline, [&, name](bool run)
                {
                    std::scoped_lock locked(lock);
                    if (std::this_thread::get_id() == test_thread)
                        given_up_at_once.push_back(name);
                    else
                        order.push_back(run ? name : "-" + name);
                    ran.notify_all();
                }, post.priority);
                if (post.cancel)
                    cancels.push_back(ticket);
            }
            // Done before the gate opens, so that none of these items can have started.
            for (uint64_t ticket : cancels)
                queue.cancel(ticket);
            gate.release();
            std::unique_lock locked(lock);
            // Waits for at least the expected number, so surplus items do not hang the test but
            // fail the comparison below.
            EXPECT_TRUE(ran.wait_for(locked, std::chrono::seconds(60),
                                     [&]() { return order.size() >= c.order.size(); }));
            // Asking while |lock| is held cannot deadlock, because the queue calls work without
            // holding its own lock.
            EXPECT_EQ(queue.queuedCount(), 0u);
        }
        EXPECT_EQ(given_up_at_once, c.given_up_at_once);
        EXPECT_EQ(order, c.order);
    }
}

} // namespace base
