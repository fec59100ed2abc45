#include "base/memory/free_memory.h"

#include "base/logging.h"

#include <malloc.h>

namespace base {

void releaseFreeMemory()
{
    // Every arena, and the free pages inside them, not only the top of the main heap.
    malloc_trim(0);
}

void useSingleHeap()
{
    // The allocator's own limits stay as they are: large buffers are reused from frame to frame
    // instead of being mapped and faulted in anew each time.
    if (mallopt(M_ARENA_MAX, 1) != 1)
        LOG(WARNING) << "The allocator keeps a heap per thread";
}

} // namespace base
