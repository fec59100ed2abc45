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

constexpr int kMaxCreateAttempts = 10;
constexpr mode_t kBlockMode = 0600;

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

// The name is never taken over: a block that exists already belongs to someone else.
int createBlock(int id, size_t size)
{
    const std::string name = SharedMemory::mappingName(id);

    const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, kBlockMode);
    if (fd == -1)
    {
        if (errno == EEXIST)
            LOG(WARNING) << "Already exists shared memory: " << name;
        else
            PLOG(WARNING) << "CreateFileMappingW failed";
        return -1;
    }

    // The umask may only narrow the mode; make it exact anyway.
    if (fchmod(fd, kBlockMode) != 0 || ftruncate(fd, static_cast<off_t>(size)) != 0)
    {
        PLOG(WARNING) << "CreateFileMappingW failed";
        close(fd);
        shm_unlink(name.c_str());
        return -1;
    }

    return fd;
}

} // namespace

SharedMemory::SharedMemory(int id, Handle handle, void* data, size_t size, bool owns_name,
                           local_shared_ptr<SharedMemoryFactoryProxy> factory_proxy)
    : factory_proxy_(std::move(factory_proxy)),
      handle_(handle),
      data_(data),
      size_(size),
      id_(id),
      owns_name_(owns_name)
{
    if (factory_proxy_)
        factory_proxy_->onSharedMemoryCreate(id_);
}

SharedMemory::~SharedMemory()
{
    if (factory_proxy_)
        factory_proxy_->onSharedMemoryDestroy(id_);

    munmap(data_, size_);
    close(handle_);

    // Readers that mapped the block keep their mapping; the name goes with its creator.
    if (owns_name_)
        shm_unlink(mappingName(id_).c_str());
}

// static
std::unique_ptr<SharedMemory> SharedMemory::create(
    size_t size, local_shared_ptr<SharedMemoryFactoryProxy> factory_proxy)
{
    initNextId();

    int id = 0;
    int fd = -1;
    for (int attempt = 0; attempt < kMaxCreateAttempts && fd == -1; ++attempt)
    {
        id = g_next_id.fetch_add(1);
        fd = createBlock(id, size);
    }

    if (fd == -1)
        return nullptr;

    // A fresh block reads as zeros already: the system clears the pages it hands out.
    void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED)
    {
        PLOG(WARNING) << "MapViewOfFile failed";
        close(fd);
        shm_unlink(mappingName(id).c_str());
        return nullptr;
    }

    return std::unique_ptr<SharedMemory>(
        new SharedMemory(id, fd, data, size, true, std::move(factory_proxy)));
}

// static
std::unique_ptr<SharedMemory> SharedMemory::open(
    int id, local_shared_ptr<SharedMemoryFactoryProxy> factory_proxy)
{
    const std::string name = mappingName(id);

    const int fd = shm_open(name.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd == -1)
    {
        PLOG(WARNING) << "OpenFileMappingW failed";
        return nullptr;
    }

    struct stat info;
    if (fstat(fd, &info) != 0)
    {
        PLOG(WARNING) << "fstat failed";
        close(fd);
        return nullptr;
    }

    const size_t size = static_cast<size_t>(info.st_size);
    if (!size)
    {
        LOG(WARNING) << "Empty shared memory: " << name;
        close(fd);
        return nullptr;
    }

    void* data = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED)
    {
        PLOG(WARNING) << "MapViewOfFile failed";
        close(fd);
        return nullptr;
    }

    return std::unique_ptr<SharedMemory>(
        new SharedMemory(id, fd, data, size, false, std::move(factory_proxy)));
}

// static
std::string SharedMemory::mappingName(int id)
{
    return "/orvel_" + std::to_string(id);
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
