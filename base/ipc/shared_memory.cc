#include "base/ipc/shared_memory.h"

#include "base/crypto/pcg32_fast.h"
#include "base/desktop/shared_memory_factory_proxy.h"
#include "base/logging.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

namespace base {

namespace {

// Size fixed for good; F_SEAL_SEAL keeps anyone from adding a write seal later.
constexpr int kBlockSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL;

std::atomic<int> g_next_id{ 0 };
std::once_flag g_next_id_once;

void initNextId()
{
    std::call_once(g_next_id_once, []()
    {
        pcg32_fast engine;
        g_next_id.store(static_cast<int>(engine.uniform(0x80000000u)));
    });
}

ScopedFd createBlock(int id, size_t size)
{
    const std::string name = SharedMemory::mappingName(id);

    ScopedFd fd(memfd_create(name.c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!fd.isValid())
    {
        PLOG(WARNING) << "CreateFileMappingW failed";
        return ScopedFd();
    }

    if (fchmod(fd.get(), 0600) != 0 || ftruncate(fd.get(), static_cast<off_t>(size)) != 0 ||
        fcntl(fd.get(), F_ADD_SEALS, kBlockSeals) != 0)
    {
        PLOG(WARNING) << "CreateFileMappingW failed";
        return ScopedFd();
    }

    return fd;
}

} // namespace

SharedMemory::SharedMemory(int id, ScopedFd handle, void* data, size_t size,
                           local_shared_ptr<SharedMemoryFactoryProxy> factory_proxy)
    : factory_proxy_(std::move(factory_proxy)),
      handle_(std::move(handle)),
      data_(data),
      size_(size),
      id_(id)
{
    if (factory_proxy_)
        factory_proxy_->onSharedMemoryCreate(id_, handle_.get());
}

SharedMemory::~SharedMemory()
{
    if (factory_proxy_)
        factory_proxy_->onSharedMemoryDestroy(id_);

    munmap(data_, size_);
}

// static
std::unique_ptr<SharedMemory> SharedMemory::create(
    size_t size, local_shared_ptr<SharedMemoryFactoryProxy> factory_proxy)
{
    if (!size)
    {
        LOG(WARNING) << "CreateFileMappingW failed: empty block";
        return nullptr;
    }

    initNextId();
    const int id = g_next_id.fetch_add(1);

    ScopedFd fd = createBlock(id, size);
    if (!fd.isValid())
        return nullptr;

    // A fresh block reads as zeros already: the system clears the pages it hands out.
    void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
    if (data == MAP_FAILED)
    {
        PLOG(WARNING) << "MapViewOfFile failed";
        return nullptr;
    }

    return std::unique_ptr<SharedMemory>(
        new SharedMemory(id, std::move(fd), data, size, std::move(factory_proxy)));
}

// static
std::unique_ptr<SharedMemory> SharedMemory::open(
    int id, ScopedFd handle, local_shared_ptr<SharedMemoryFactoryProxy> factory_proxy)
{
    if (!handle.isValid())
    {
        LOG(WARNING) << "OpenFileMappingW failed: no descriptor for shared memory " << id;
        return nullptr;
    }

    const size_t size = sealedSize(handle);
    if (!size)
    {
        LOG(WARNING) << "OpenFileMappingW failed: shared memory " << id
                     << " is not a sealed, non-empty memory file";
        return nullptr;
    }

    void* data = mmap(nullptr, size, PROT_READ, MAP_SHARED, handle.get(), 0);
    if (data == MAP_FAILED)
    {
        PLOG(WARNING) << "MapViewOfFile failed";
        return nullptr;
    }

    return std::unique_ptr<SharedMemory>(
        new SharedMemory(id, std::move(handle), data, size, std::move(factory_proxy)));
}

// static
size_t SharedMemory::sealedSize(const ScopedFd& handle)
{
    if (!handle.isValid())
        return 0;

    // Seals are checked before the size is read: after this no one can change it.
    const int seals = fcntl(handle.get(), F_GET_SEALS);
    if (seals == -1 || (seals & kBlockSeals) != kBlockSeals)
        return 0;

    struct stat info;
    if (fstat(handle.get(), &info) != 0)
    {
        PLOG(WARNING) << "fstat failed";
        return 0;
    }

    if (!S_ISREG(info.st_mode) || info.st_size <= 0)
        return 0;
    return static_cast<size_t>(info.st_size);
}

// static
std::string SharedMemory::mappingName(int id)
{
    return "orvel_" + std::to_string(id);
}

bool SharedMemory::contains(size_t offset, size_t length) const
{
    return offset <= size_ && length <= size_ - offset;
}

// static
void SharedMemory::setNextIdForTesting(int id)
{
    initNextId();
    g_next_id.store(id);
}

} // namespace base
