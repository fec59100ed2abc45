#ifndef BASE_THREADING_FAIR_WORK_QUEUE_H
#define BASE_THREADING_FAIR_WORK_QUEUE_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace base {

// Work of many sources, run by a few threads of its own with the sources taking turns: one item
// of each source that has work waiting, round and round, so that a source that queues much makes
// only itself wait. Bounded: a source holds at most |max_per_source| items, and all together at
// most |max_total|. When a source is at its own bound its new item is given up; when the whole
// queue is full, the source that holds the most gives up its newest item of its least urgent
// priority for a source that holds fewer, unless that item is more urgent than the new one, and
// otherwise the new item is given up. Work whose deadline has passed when its turn comes is given
// up too, and cancelled work leaves the queue at once. Each item has the priority it was posted
// with: work ahead runs before all other work, work behind waits until nothing else waits, and
// within a priority the sources take turns. A source's items of different priorities wait apart,
// so an item is served by the priority its poster gave it, never by an earlier one's.
// post() and cancel() from any thread.
class FairWorkQueue
{
public:
    using Clock = std::chrono::steady_clock;
    // Called once: with true on a thread of the queue to do the work, or with false, and left
    // undone, when the queue gave it up (on the thread that posted the item that pushed it out,
    // or on a thread of the queue). Never called once cancelled.
    using Work = std::function<void(bool run)>;

    enum class Priority
    {
        AHEAD = 0,
        NORMAL = 1,
        BEHIND = 2
    };

    FairWorkQueue(size_t threads, size_t max_per_source, size_t max_total);
    ~FairWorkQueue();

    FairWorkQueue(const FairWorkQueue&) = delete;
    FairWorkQueue& operator=(const FairWorkQueue&) = delete;

    // Half the hardware threads, at least one and at most eight: the rest of the machine goes on
    // serving sessions while the queue is busy.
    static size_t defaultThreads();

    // Returns the item's ticket, for cancel(); 0 when the item was given up at once.
    uint64_t post(const std::string& source, Clock::time_point deadline, Work work,
                  Priority priority = Priority::NORMAL);
    // The item leaves the queue unless it has started; its work is destroyed without a call.
    void cancel(uint64_t ticket);
    // Cancels what waits and joins the threads; later posts are given up at once.
    void stop();

    size_t queuedCount() const;

private:
    static constexpr size_t kPriorities = 3;

    struct Item
    {
        uint64_t ticket;
        Clock::time_point deadline;
        Work work;
    };

    // The items of one source waiting, oldest first, apart by priority.
    struct Source
    {
        std::deque<Item> items[kPriorities];
        size_t count = 0;
    };

    struct Ticket
    {
        std::string source;
        Priority priority;
    };

    void run();
    // Takes |ticket| out of the queue; the lock is held.
    bool removeLocked(uint64_t ticket, Work* work);
    void removeTurnLocked(const std::string& source, Priority priority);

    const size_t max_per_source_;
    const size_t max_total_;

    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::unordered_map<std::string, Source> sources_;
    // For each priority, the sources with items of it waiting, the next to be served first.
    std::deque<std::string> turns_[kPriorities];
    std::unordered_map<uint64_t, Ticket> tickets_;
    size_t total_ = 0;
    uint64_t last_ticket_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace base

#endif // BASE_THREADING_FAIR_WORK_QUEUE_H
