#ifndef BASE_MEMORY_ALIGNED_MEMORY_H
#define BASE_MEMORY_ALIGNED_MEMORY_H

#include <cstddef>
#include <memory>

namespace base {

// Returns a block of at least |size| bytes whose address is a multiple of |alignment| (a power of
// two). Never returns null: running out of memory here ends the process.
void* alignedAlloc(size_t size, size_t alignment);

// Releases a block from alignedAlloc. Null is allowed.
void alignedFree(void* ptr);

struct AlignedFreeDeleter
{
    void operator()(void* ptr) const { alignedFree(ptr); }
};

} // namespace base

#endif // BASE_MEMORY_ALIGNED_MEMORY_H
