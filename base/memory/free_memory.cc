#include "base/memory/free_memory.h"

#include "base/logging.h"
#include "base/message_loop/message_loop.h"
#include "base/task_runner.h"

#include <atomic>
#include <chrono>
#include <memory>

#include <malloc.h>

namespace base {

namespace {

// The largest mapping threshold the allocator takes by itself.
constexpr int kMapFrom = 32 * 1024 * 1024;
constexpr int kKeepFreeTop = 64 * 1024 * 1024;
constexpr std::chrono::milliseconds kReleaseSoon{ 250 };

// A release is waiting on some thread's loop; cleared when its task has run or was dropped.
std::atomic<bool> g_release_pending{ false };

struct PendingRelease
{
    ~PendingRelease() { g_release_pending = false; }
};

} // namespace

void releaseFreeMemory()
{
    // Every arena, and the free pages inside them, not only the top of the main heap.
    malloc_trim(0);
}

void releaseFreeMemorySoon()
{
    MessageLoop* loop = MessageLoop::current();
    if (!loop)
    {
        releaseFreeMemory();
        return;
    }
    if (g_release_pending.exchange(true))
        return;
    loop->taskRunner()->postDelayedTask(
        [pending = std::make_shared<PendingRelease>()]() { releaseFreeMemory(); }, kReleaseSoon);
}

void useSingleHeap()
{
    if (mallopt(M_ARENA_MAX, 1) != 1)
        LOG(WARNING) << "The allocator keeps a heap per thread";

    // Large buffers are reused from frame to frame instead of being mapped and faulted in anew
    // each time. By itself the allocator maps blocks from the size of the largest one freed so
    // far on (32 MiB at most), and gives the free top of the heap back from twice that: a client
    // slower than the stream holds a few frames of a whole screen, whose buffers then all come
    // free at once, and every frame after faulted its buffers in again (twice the processor time
    // a frame). The free top now stays up to several such frames, until releaseFreeMemory().
    if (mallopt(M_MMAP_THRESHOLD, kMapFrom) != 1 || mallopt(M_TRIM_THRESHOLD, kKeepFreeTop) != 1)
        LOG(WARNING) << "The allocator gives freed frame buffers back at once";
}

} // namespace base
