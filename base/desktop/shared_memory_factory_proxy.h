#ifndef BASE_DESKTOP_SHARED_MEMORY_FACTORY_PROXY_H
#define BASE_DESKTOP_SHARED_MEMORY_FACTORY_PROXY_H

namespace base {

class SharedMemoryFactory;

// Forwards a block's create and destroy notices to its factory while the factory exists.
class SharedMemoryFactoryProxy
{
public:
    explicit SharedMemoryFactoryProxy(SharedMemoryFactory* factory);

    SharedMemoryFactoryProxy(const SharedMemoryFactoryProxy&) = delete;
    SharedMemoryFactoryProxy& operator=(const SharedMemoryFactoryProxy&) = delete;

    void onSharedMemoryCreate(int id, int handle);
    void onSharedMemoryDestroy(int id);

private:
    friend class SharedMemoryFactory;
    void dettach() { factory_ = nullptr; }

    SharedMemoryFactory* factory_;
};

} // namespace base

#endif // BASE_DESKTOP_SHARED_MEMORY_FACTORY_PROXY_H
