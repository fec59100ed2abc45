/*
 * Shares a few threads among named sources. post() files an item under its source and priority,
 * run() takes the item whose turn it is and calls it outside the lock, and cancel() or a full
 * queue takes one out early through removeLocked(). The bookkeeping under the lock has to change
 * together: a source stands in a priority's turn list exactly once while it has items of that
 * priority, its count covers its three deques, and total_ is the sum of the counts.
 */
#include "base/threading/fair_work_queue.h"

#include "base/logging.h"

#include <algorithm>

namespace base {

FairWorkQueue::FairWorkQueue(size_t threads, size_t max_per_source, size_t max_total)
    : max_per_source_(max_per_source),
      max_total_(max_total)
{
    DCHECK(threads);
    DCHECK(max_per_source_ && max_total_);
    for (size_t i = 0; i < threads; ++i)
        threads_.emplace_back([this]() { run(); });
}

FairWorkQueue::~FairWorkQueue()
{
    stop();
}

// static
size_t FairWorkQueue::defaultThreads()
{
    // hardware_concurrency() may return 0 when the number is unknown, which the lower bound turns
    // into 1; 12 gives 6 and 32 gives 8.
    return std::clamp<size_t>(std::thread::hardware_concurrency() / 2, 1, 8);
}

uint64_t FairWorkQueue::post(const std::string& source, Clock::time_point deadline, Work work,
                             Priority priority)
{
    // Given up outside the lock: the work may take locks of its own.
    Work pushed_out;
    uint64_t ticket = 0;
    {
        std::scoped_lock lock(lock_);
        auto own = sources_.find(source);
        const size_t own_count = own == sources_.end() ? 0 : own->second.count;

        bool room = !stopping_ && own_count < max_per_source_;
        // With 4 places held as 3 and 1, a newcomer holding none gets one, since 3 > 0 + 1; with 3
        // places held as 1, 1 and 1 it does not. A source never pushes out its own item, as its
        // count cannot exceed itself plus one.
        if (room && total_ >= max_total_)
        {
            auto most = sources_.end();
            for (auto it = sources_.begin(); it != sources_.end(); ++it)
            {
                if (most == sources_.end() || it->second.count > most->second.count)
                    most = it;
            }
            // Only for a source that holds fewer: the shares even out, they never swap. The
            // newest of its least urgent items goes, and never for work less urgent than it.
            room = most != sources_.end() && most->second.count > own_count + 1;
            const std::deque<Item>* victims = nullptr;
            if (room)
            {
                for (size_t i = kPriorities; i-- > 0 && !victims;)
                {
                    if (!most->second.items[i].empty())
                        victims = &most->second.items[i];
                }
                // The distance in the array is the priority's number, larger being less urgent:
                // NORMAL work (1) may replace BEHIND (2) or NORMAL, but not AHEAD (0).
                room = victims && victims - most->second.items >= static_cast<ptrdiff_t>(priority);
            }
            if (room)
            {
                const uint64_t newest = victims->back().ticket;
                LOG(WARNING) << "Work queue full (" << total_ << "): newest of '" << most->first
                             << "' given up for '" << source << "'";
                removeLocked(newest, &pushed_out);
            }
        }

        if (room)
        {
            // Counting starts at 1, which leaves 0 to mean that nothing was queued.
            ticket = ++last_ticket_;
            const size_t index = static_cast<size_t>(priority);
            Source& entry = sources_[source];
            std::deque<Item>& items = entry.items[index];
            // Only the first waiting item of a priority adds a turn; a second entry would serve
            // the source twice a round.
            if (items.empty())
                turns_[index].push_back(source);
            items.push_back({ ticket, deadline, std::move(work) });
            ++entry.count;
            tickets_.emplace(ticket, Ticket{ source, priority });
            ++total_;
        }
    }

    if (pushed_out)
        pushed_out(false);

    if (!ticket)
    {
        LOG(WARNING) << "Work of '" << source << "' given up: queue full";
        // The work is moved from only when there is room, so here it can still be called.
        work(false);
        return 0;
    }

    wake_.notify_one();
    return ticket;
}

void FairWorkQueue::cancel(uint64_t ticket)
{
    // Declared before the lock, so destroyed after it is released.
    Work cancelled;
    std::scoped_lock lock(lock_);
    removeLocked(ticket, &cancelled);
}

void FairWorkQueue::stop()
{
    // What waits is swapped out under the lock and destroyed on return, without the lock. Work
    // already running is waited for by join(), so stop() must not be called from work on a thread
    // of the queue.
    std::vector<std::thread> threads;
    std::unordered_map<std::string, Source> cancelled;
    {
        std::scoped_lock lock(lock_);
        if (stopping_ && threads_.empty())
            return;
        stopping_ = true;
        threads.swap(threads_);
        cancelled.swap(sources_);
        for (auto& turns : turns_)
            turns.clear();
        tickets_.clear();
        total_ = 0;
    }
    wake_.notify_all();
    for (std::thread& thread : threads)
        thread.join();
}

size_t FairWorkQueue::queuedCount() const
{
    std::scoped_lock lock(lock_);
    return total_;
}

void FairWorkQueue::run()
{
    for (;;)
    {
        Work work;
        Clock::time_point deadline;
        {
            std::unique_lock lock(lock_);
            wake_.wait(lock, [this]() { return stopping_ || total_ != 0; });
            if (stopping_)
                return;

            // Of the most urgent priority with work waiting, the source at the front gives one
            // item and goes to the back if it has more of that priority.
            size_t index = 0;
            // Ends within the array because total_ is not zero, so some priority has a turn
            // waiting.
            while (turns_[index].empty())
                ++index;
            std::deque<std::string>& turns = turns_[index];
            const std::string source = std::move(turns.front());
            turns.pop_front();
            auto it = sources_.find(source);
            DCHECK(it != sources_.end() && !it->second.items[index].empty());
            std::deque<Item>& items = it->second.items[index];
            Item item = std::move(items.front());
            items.pop_front();
            if (!items.empty())
                turns.push_back(source);
            if (--it->second.count == 0)
                sources_.erase(it);
            tickets_.erase(item.ticket);
            --total_;

            work = std::move(item.work);
            deadline = item.deadline;
        }

        // A deadline equal to the present moment counts as passed.
        work(Clock::now() < deadline);
    }
}

// Returns false and leaves |work| alone for a ticket that is not queued: 0, one already started or
// one removed before.
bool FairWorkQueue::removeLocked(uint64_t ticket, Work* work)
{
    auto ticket_it = tickets_.find(ticket);
    if (ticket_it == tickets_.end())
        return false;
    const std::string source = std::move(ticket_it->second.source);
    const Priority priority = ticket_it->second.priority;
    tickets_.erase(ticket_it);

    auto source_it = sources_.find(source);
    DCHECK(source_it != sources_.end());
    std::deque<Item>& items = source_it->second.items[static_cast<size_t>(priority)];
    auto item = std::find_if(items.begin(), items.end(),
                             [ticket](const Item& candidate) { return candidate.ticket == ticket; });
    DCHECK(item != items.end());
    *work = std::move(item->work);
    items.erase(item);
    --total_;

    if (items.empty())
        removeTurnLocked(source, priority);
    if (--source_it->second.count == 0)
        sources_.erase(source_it);
    return true;
}

void FairWorkQueue::removeTurnLocked(const std::string& source, Priority priority)
{
    std::deque<std::string>& turns = turns_[static_cast<size_t>(priority)];
    auto it = std::find(turns.begin(), turns.end(), source);
    if (it != turns.end())
        turns.erase(it);
}

} // namespace base
