/*
 * Passes notices on through a plain pointer that the factory's destructor clears; from then on
 * both calls do nothing, however long blocks hold the proxy.
 */
#include "base/desktop/shared_memory_factory_proxy.h"

#include "base/desktop/shared_memory_factory.h"

namespace base {

SharedMemoryFactoryProxy::SharedMemoryFactoryProxy(SharedMemoryFactory* factory)
    : factory_(factory)
{
    // Nothing.
}

void SharedMemoryFactoryProxy::onSharedMemoryCreate(int id, int handle)
{
    if (factory_)
        factory_->onSharedMemoryCreate(id, handle);
}

void SharedMemoryFactoryProxy::onSharedMemoryDestroy(int id)
{
    if (factory_)
        factory_->onSharedMemoryDestroy(id);
}

} // namespace base
