/*
 * Allocates blocks of several sizes, zero included, checks each address against its alignment,
 * then fills and frees the block.
 */
#include "base/memory/aligned_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace base {

TEST(AlignedMemoryTest, AddressIsAlignedForEverySize)
{
    // Powers of two and multiples of the pointer size, as alignedAlloc requires.
    for (size_t alignment : { 16u, 32u, 64u })
    {
        for (size_t size : { 0u, 1u, 3u, 33u, 4096u, 1u << 20 })
        {
            void* ptr = alignedAlloc(size, alignment);
            ASSERT_NE(ptr, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(ptr) % alignment, 0u) << size << " " << alignment;
            memset(ptr, 0xAB, size); // The whole block must be writable (ASan checks it).
            alignedFree(ptr);
        }
    }
    alignedFree(nullptr);
}

} // namespace base
