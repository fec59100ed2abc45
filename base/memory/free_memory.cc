#include "base/memory/free_memory.h"

#include <malloc.h>

namespace base {

void releaseFreeMemory()
{
    // Every arena, and the free pages inside them, not only the top of the main heap.
    malloc_trim(0);
}

} // namespace base
