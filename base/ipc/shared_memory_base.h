#ifndef BASE_IPC_SHARED_MEMORY_BASE_H
#define BASE_IPC_SHARED_MEMORY_BASE_H

#include <cstddef>

namespace base {

// A block of memory that another process of the computer can map by its id.
class SharedMemoryBase
{
public:
    // A file descriptor on this platform.
    using Handle = int;

    virtual ~SharedMemoryBase() = default;

    virtual void* data() = 0;
    virtual Handle handle() const = 0;
    virtual int id() const = 0;
    // The bytes that are mapped; nothing past them may be read or written.
    virtual size_t size() const = 0;
};

} // namespace base

#endif // BASE_IPC_SHARED_MEMORY_BASE_H
