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
    return std::clamp<size_t>(std::thread::hardware_concurrency() / 2, 1, 8);
}

uint64_t FairWorkQueue::post(const std::string& source, Clock::time_point deadline, Work work,
                             bool behind)
{
    // Given up outside the lock: the work may take locks of its own.
    Work pushed_out;
    uint64_t ticket = 0;
    {
        std::scoped_lock lock(lock_);
        auto own = sources_.find(source);
        const size_t own_count = own == sources_.end() ? 0 : own->second.size();

        bool room = !stopping_ && own_count < max_per_source_;
        if (room && total_ >= max_total_)
        {
            auto most = sources_.end();
            for (auto it = sources_.begin(); it != sources_.end(); ++it)
            {
                if (most == sources_.end() || it->second.size() > most->second.size())
                    most = it;
            }
            // Only for a source that holds fewer: the shares even out, they never swap.
            room = most != sources_.end() && most->second.size() > own_count + 1;
            if (room)
            {
                const uint64_t newest = most->second.back().ticket;
                LOG(WARNING) << "Work queue full (" << total_ << "): newest of '" << most->first
                             << "' given up for '" << source << "'";
                removeLocked(newest, &pushed_out);
            }
        }

        if (room)
        {
            ticket = ++last_ticket_;
            std::deque<Item>& items = sources_[source];
            if (items.empty())
                turns_[behind ? 1 : 0].push_back(source);
            items.push_back({ ticket, deadline, std::move(work) });
            tickets_.emplace(ticket, source);
            ++total_;
        }
    }

    if (pushed_out)
        pushed_out(false);

    if (!ticket)
    {
        LOG(WARNING) << "Work of '" << source << "' given up: queue full";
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
    std::vector<std::thread> threads;
    std::unordered_map<std::string, std::deque<Item>> cancelled;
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
            wake_.wait(lock, [this]()
            {
                return stopping_ || !turns_[0].empty() || !turns_[1].empty();
            });
            if (stopping_)
                return;

            // The source at the front gives one item and goes to the back if it has more.
            std::deque<std::string>& turns = turns_[turns_[0].empty() ? 1 : 0];
            const std::string source = std::move(turns.front());
            turns.pop_front();
            auto it = sources_.find(source);
            DCHECK(it != sources_.end() && !it->second.empty());
            Item item = std::move(it->second.front());
            it->second.pop_front();
            if (it->second.empty())
                sources_.erase(it);
            else
                turns.push_back(source);
            tickets_.erase(item.ticket);
            --total_;

            work = std::move(item.work);
            deadline = item.deadline;
        }

        work(Clock::now() < deadline);
    }
}

bool FairWorkQueue::removeLocked(uint64_t ticket, Work* work)
{
    auto ticket_it = tickets_.find(ticket);
    if (ticket_it == tickets_.end())
        return false;
    const std::string source = std::move(ticket_it->second);
    tickets_.erase(ticket_it);

    auto source_it = sources_.find(source);
    DCHECK(source_it != sources_.end());
    std::deque<Item>& items = source_it->second;
    auto item = std::find_if(items.begin(), items.end(),
                             [ticket](const Item& candidate) { return candidate.ticket == ticket; });
    DCHECK(item != items.end());
    *work = std::move(item->work);
    items.erase(item);
    --total_;

    if (items.empty())
    {
        sources_.erase(source_it);
        removeTurnLocked(source);
    }
    return true;
}

void FairWorkQueue::removeTurnLocked(const std::string& source)
{
    for (auto& turns : turns_)
    {
        auto it = std::find(turns.begin(), turns.end(), source);
        if (it != turns.end())
        {
            turns.erase(it);
            return;
        }
    }
}

} // namespace base
