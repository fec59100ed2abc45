#ifndef BASE_MEMORY_FREE_MEMORY_H
#define BASE_MEMORY_FREE_MEMORY_H

namespace base {

// Gives the free memory that the allocator keeps for reuse back to the system. The allocator
// holds on to freed blocks (large frames and encoder buffers among them) in its arenas; called
// after such blocks were let go, so that a process that served many sessions shrinks again.
void releaseFreeMemory();

} // namespace base

#endif // BASE_MEMORY_FREE_MEMORY_H
