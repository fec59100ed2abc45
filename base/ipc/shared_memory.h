#ifndef BASE_IPC_SHARED_MEMORY_H
#define BASE_IPC_SHARED_MEMORY_H

#include "base/files/scoped_fd.h"
#include "base/ipc/shared_memory_base.h"
#include "base/memory/local_memory.h"

#include <memory>
#include <string>

namespace base {

class SharedMemoryFactoryProxy;

// A block of shared memory with no name in any file system: an anonymous memory file whose size
// is sealed at creation, so no process can shrink it under a reader (a shrunk mapping faults on
// the next read) and nothing is left behind when its processes end. The creating side maps it
// read-write under a fresh id and hands its descriptor (handle()) to the other process over an
// IPC channel; the other side opens the id with the received descriptor, read-only. The opener
// learns the block's real size from the system, and every size that a peer announces must be
// checked with contains() before the bytes are read.
class SharedMemory final : public SharedMemoryBase
{
public:
    ~SharedMemory() final;

    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    static std::unique_ptr<SharedMemory> create(
        size_t size, local_shared_ptr<SharedMemoryFactoryProxy> factory_proxy);
    // Refuses a descriptor that is not a sealed memory file: its size could change under us.
    static std::unique_ptr<SharedMemory> open(
        int id, ScopedFd handle, local_shared_ptr<SharedMemoryFactoryProxy> factory_proxy);

    // The size of the sealed memory file behind |handle|, read without mapping it; 0 when it is
    // not one (or is empty).
    static size_t sealedSize(const ScopedFd& handle);

    // The label of the block's memory file (seen in /proc/<pid>/fd); not a path.
    static std::string mappingName(int id);

    void* data() final { return data_; }
    Handle handle() const final { return handle_.get(); }
    int id() const final { return id_; }
    size_t size() const final { return size_; }

    // True when |length| bytes from |offset| lie inside the mapping (overflow-safe).
    bool contains(size_t offset, size_t length) const;

    // Test seam: the id that the next create takes.
    static void setNextIdForTesting(int id);

private:
    SharedMemory(int id, ScopedFd handle, void* data, size_t size,
                 local_shared_ptr<SharedMemoryFactoryProxy> factory_proxy);

    local_shared_ptr<SharedMemoryFactoryProxy> factory_proxy_;
    ScopedFd handle_;
    void* data_;
    size_t size_;
    int id_;
};

} // namespace base

#endif // BASE_IPC_SHARED_MEMORY_H
