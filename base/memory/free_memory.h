#ifndef BASE_MEMORY_FREE_MEMORY_H
#define BASE_MEMORY_FREE_MEMORY_H

namespace base {

// Gives the free memory that the allocator keeps for reuse back to the system. The allocator
// holds on to freed blocks (large frames and encoder buffers among them) in its arenas; called
// after such blocks were let go, so that a process that served many sessions shrinks again.
void releaseFreeMemory();
// The same a little later, on the current thread's loop (at once without one): the large
// messages of a burst cost one release, not one each, and the frames' blocks that a release
// gives back too are not faulted in again after each of them.
void releaseFreeMemorySoon();

// Has every thread allocate from the one heap, all of whose free memory releaseFreeMemory()
// gives back. Otherwise each new thread (an encoder thread per client) gets a heap of its own,
// and the free top of such a heap, where that thread's frame-sized buffers were, stays resident
// after the thread is gone. Blocks up to 32 MiB come from that heap, and up to 64 MiB of its
// free top stay for reuse until releaseFreeMemory(). Called once at start, before threads are
// made, by programs that encode for many clients, and by the file worker, which serializes a
// reply for every packet of a copy.
void useSingleHeap();

} // namespace base

#endif // BASE_MEMORY_FREE_MEMORY_H
