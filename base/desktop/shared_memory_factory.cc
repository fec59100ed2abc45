/*
 * Gives its blocks a counted proxy instead of a pointer to the factory, so a notice runs from
 * block to proxy to factory to delegate.
 */
#include "base/desktop/shared_memory_factory.h"

#include "base/desktop/shared_memory_factory_proxy.h"

namespace base {

SharedMemoryFactory::SharedMemoryFactory(Delegate* delegate)
    : factory_proxy_(make_local_shared<SharedMemoryFactoryProxy>(this)),
      delegate_(delegate)
{
    // Nothing.
}

SharedMemoryFactory::~SharedMemoryFactory()
{
    // Blocks may still hold the proxy; their later notices would otherwise go through a dangling
    // pointer.
    factory_proxy_->dettach();
}

std::unique_ptr<SharedMemory> SharedMemoryFactory::create(size_t size)
{
    return SharedMemory::create(size, factory_proxy_);
}

void SharedMemoryFactory::onSharedMemoryCreate(int id, int handle)
{
    if (delegate_)
        delegate_->onSharedMemoryCreate(id, handle);
}

void SharedMemoryFactory::onSharedMemoryDestroy(int id)
{
    if (delegate_)
        delegate_->onSharedMemoryDestroy(id);
}

} // namespace base
