#include "base/memory/aligned_memory.h"

#include "base/logging.h"

#include <cstdlib>

namespace base {

void* alignedAlloc(size_t size, size_t alignment)
{
    DCHECK(alignment && !(alignment & (alignment - 1)));
    DCHECK_EQ(alignment % sizeof(void*), 0u);

    // posix_memalign accepts a zero size, but a unique non-null block keeps callers simple.
    void* ptr = nullptr;
    if (posix_memalign(&ptr, alignment, size ? size : 1) != 0)
        ptr = nullptr;

    CHECK(ptr);
    return ptr;
}

void alignedFree(void* ptr)
{
    free(ptr);
}

} // namespace base
