/*
 * Keeps two separate sums: the bytes of all frames held, and the bytes of stalled holders, listed
 * by age. Stalling or dropping a holder leaves the first sum alone; that changes through add() and
 * remove(), which callers must pair. The stalled sum always equals the total of the list's
 * entries, none of which is empty.
 */
#include "host/frame_backlog.h"

#include "base/logging.h"

#include <algorithm>

namespace host {

// static
FrameBacklog& FrameBacklog::service()
{
    static FrameBacklog backlog(kCapacity, kStalledCapacity);
    return backlog;
}

FrameBacklog::FrameBacklog(size_t capacity, size_t stalled_capacity)
    : capacity_(capacity),
      stalled_capacity_(stalled_capacity)
{
}

FrameBacklog::~FrameBacklog() = default;

void FrameBacklog::add(size_t bytes)
{
    bytes_ += bytes;
}

void FrameBacklog::remove(size_t bytes)
{
    DCHECK_LE(bytes, bytes_);
    // Clamped, since an unsigned sum would wrap to a huge value and hasRoom() would stay false.
    bytes_ -= std::min(bytes, bytes_);
}

void FrameBacklog::addStalled(StalledHolder* holder, size_t bytes)
{
    // A holder has one entry at most; stalling again replaces its bytes and makes it the newest.
    removeStalled(holder);
    if (!bytes)
        return;

    stalled_.push_back(Stalled{ holder, bytes });
    stalled_bytes_ += bytes;

    // With a limit of 16 MB and stalls of 10, 5 and 4 MB, the sum of 19 drops the first and 9
    // stay.
    while (stalled_bytes_ > stalled_capacity_ && stalled_.size() > 1)
    {
        const Stalled oldest = stalled_.front();
        stalled_.pop_front();
        stalled_bytes_ -= oldest.bytes;
        // It may end its session at once; it is no longer in the list.
        oldest.holder->onStalledDropped();
    }
}

void FrameBacklog::stalledWritten(StalledHolder* holder, size_t bytes)
{
    auto it = findStalled(holder);
    if (it == stalled_.end())
        return;

    const size_t written = std::min(bytes, it->bytes);
    it->bytes -= written;
    stalled_bytes_ -= written;
    if (!it->bytes)
        stalled_.erase(it);
}

void FrameBacklog::removeStalled(StalledHolder* holder)
{
    auto it = findStalled(holder);
    if (it == stalled_.end())
        return;

    stalled_bytes_ -= it->bytes;
    stalled_.erase(it);
}

std::list<FrameBacklog::Stalled>::iterator FrameBacklog::findStalled(StalledHolder* holder)
{
    return std::find_if(stalled_.begin(), stalled_.end(),
                        [holder](const Stalled& stalled) { return stalled.holder == holder; });
}

// static
void FrameBacklog::setServiceLimitsForTesting(size_t capacity, size_t stalled_capacity)
{
    FrameBacklog& backlog = service();
    backlog.capacity_ = capacity ? capacity : kCapacity;
    backlog.stalled_capacity_ = stalled_capacity ? stalled_capacity : kStalledCapacity;
}

} // namespace host
