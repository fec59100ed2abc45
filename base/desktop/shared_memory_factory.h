#ifndef BASE_DESKTOP_SHARED_MEMORY_FACTORY_H
#define BASE_DESKTOP_SHARED_MEMORY_FACTORY_H

#include "base/ipc/shared_memory.h"
#include "base/memory/local_memory.h"

#include <memory>

namespace base {

class SharedMemoryFactoryProxy;

// Creates the shared-memory blocks that frames live in and tells its delegate the id (and
// descriptor) of every block created and the id of every block destroyed. Blocks keep a proxy,
// so a block that outlives the factory reports nothing.
class SharedMemoryFactory
{
public:
    class Delegate
    {
    public:
        virtual ~Delegate() = default;

        // |handle| is the block's descriptor, valid during the call: the announcement of the
        // block carries a copy of it to the reading process (IpcChannel::send).
        virtual void onSharedMemoryCreate(int id, SharedMemoryBase::Handle handle) = 0;
        virtual void onSharedMemoryDestroy(int id) = 0;
    };

    explicit SharedMemoryFactory(Delegate* delegate);
    ~SharedMemoryFactory();

    SharedMemoryFactory(const SharedMemoryFactory&) = delete;
    SharedMemoryFactory& operator=(const SharedMemoryFactory&) = delete;

    // A new read-write block of |size| bytes; its creation and destruction reach the delegate
    // while this factory exists. Null when no block can be had.
    std::unique_ptr<SharedMemory> create(size_t size);

    // The link that every block created through this factory holds.
    const local_shared_ptr<SharedMemoryFactoryProxy>& proxy() const { return factory_proxy_; }

private:
    friend class SharedMemoryFactoryProxy;
    void onSharedMemoryCreate(int id, SharedMemoryBase::Handle handle);
    void onSharedMemoryDestroy(int id);

    local_shared_ptr<SharedMemoryFactoryProxy> factory_proxy_;
    Delegate* delegate_;
};

} // namespace base

#endif // BASE_DESKTOP_SHARED_MEMORY_FACTORY_H
