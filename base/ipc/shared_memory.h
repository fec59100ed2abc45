#ifndef BASE_IPC_SHARED_MEMORY_H
#define BASE_IPC_SHARED_MEMORY_H

#include "base/ipc/shared_memory_base.h"
#include "base/memory/local_memory.h"

#include <memory>
#include <string>

namespace base {

class SharedMemoryFactoryProxy;

// A named block of shared memory ("/orvel_<id>", mode 0600). The creating side maps it
// read-write under a fresh id and removes the name when it is destroyed; the other side opens
// the id read-only. The opener learns the block's real size from the system, and every size
// that a peer announces must be checked with contains() before the bytes are read.
class SharedMemory final : public SharedMemoryBase
{
public:
    ~SharedMemory() final;

    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    static std::unique_ptr<SharedMemory> create(
        size_t size, local_shared_ptr<SharedMemoryFactoryProxy> factory_proxy);
    static std::unique_ptr<SharedMemory> open(
        int id, local_shared_ptr<SharedMemoryFactoryProxy> factory_proxy);

    static std::string mappingName(int id);

    void* data() final { return data_; }
    Handle handle() const final { return handle_; }
    int id() const final { return id_; }
    size_t size() const final { return size_; }

    // True when |length| bytes from |offset| lie inside the mapping (overflow-safe).
    bool contains(size_t offset, size_t length) const;

    // Test seam: the id that the next create tries first.
    static void setNextIdForTesting(int id);

private:
    SharedMemory(int id, Handle handle, void* data, size_t size, bool owns_name,
                 local_shared_ptr<SharedMemoryFactoryProxy> factory_proxy);

    local_shared_ptr<SharedMemoryFactoryProxy> factory_proxy_;
    Handle handle_;
    void* data_;
    size_t size_;
    int id_;
    bool owns_name_;
};

} // namespace base

#endif // BASE_IPC_SHARED_MEMORY_H
