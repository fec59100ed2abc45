#include "base/ipc/shared_memory.h"

#include "base/desktop/shared_memory_factory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace base {

namespace {

// The permissions of the mapping that holds |address|, as /proc/self/maps lists them.
std::string mappingPermissions(const void* address)
{
    const uintptr_t value = reinterpret_cast<uintptr_t>(address);
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
    {
        std::istringstream in(line);
        uintptr_t begin = 0, end = 0;
        char dash = 0;
        std::string permissions;
        in >> std::hex >> begin >> dash >> end >> permissions;
        if (value >= begin && value < end)
            return permissions;
    }
    return {};
}

class Events final : public SharedMemoryFactory::Delegate
{
public:
    void onSharedMemoryCreate(int id, int handle) final
    {
        log.push_back("create " + std::to_string(id));
        EXPECT_GE(handle, 0);
    }
    void onSharedMemoryDestroy(int id) final { log.push_back("destroy " + std::to_string(id)); }

    std::vector<std::string> log;
};

TEST(SharedMemoryTest, CreatedBlocksAreZeroPrivateAndNumberedInARow)
{
    constexpr size_t kSize = 3 * 4096 + 17;

    std::unique_ptr<SharedMemory> first = SharedMemory::create(kSize, {});
    std::unique_ptr<SharedMemory> second = SharedMemory::create(kSize, {});
    ASSERT_TRUE(first && second);
    EXPECT_EQ(second->id(), first->id() + 1);
    EXPECT_EQ(first->size(), kSize);

    const uint8_t* bytes = static_cast<const uint8_t*>(first->data());
    EXPECT_EQ(std::count(bytes, bytes + kSize, 0), static_cast<ptrdiff_t>(kSize));

    // The block has no name anywhere; its size is sealed for good.
    struct stat info;
    ASSERT_EQ(fstat(first->handle(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(SharedMemory::mappingName(first->id()), "orvel_" + std::to_string(first->id()));
    EXPECT_EQ(fcntl(first->handle(), F_GET_SEALS), F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL);
    EXPECT_NE(ftruncate(first->handle(), 0), 0);
    EXPECT_EQ(errno, EPERM);

    // The opener sees the creator's bytes through a read-only view of the real size.
    std::memset(first->data(), 0xC3, kSize);
    ScopedFd descriptor(fcntl(first->handle(), F_DUPFD_CLOEXEC, 0));
    std::unique_ptr<SharedMemory> opened = SharedMemory::open(first->id(), std::move(descriptor), {});
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->id(), first->id());
    EXPECT_EQ(opened->size(), kSize);
    EXPECT_EQ(static_cast<const uint8_t*>(opened->data())[kSize - 1], 0xC3);
    EXPECT_EQ(mappingPermissions(opened->data()), "r--s");
    EXPECT_EQ(mappingPermissions(first->data()), "rw-s");

    // The opened view outlives the creator.
    first.reset();
    EXPECT_EQ(static_cast<const uint8_t*>(opened->data())[0], 0xC3);
}

TEST(SharedMemoryTest, OnlySealedMemoryFilesAreOpened)
{
    // A descriptor whose size its sender could still change would let the sender fault us.
    auto memoryFile = [](unsigned int flags, int seals)
    {
        ScopedFd fd(memfd_create("test", MFD_CLOEXEC | flags));
        EXPECT_TRUE(fd.isValid());
        EXPECT_EQ(ftruncate(fd.get(), 4096), 0);
        if (seals)
        {
            EXPECT_EQ(fcntl(fd.get(), F_ADD_SEALS, seals), 0);
        }
        return fd;
    };

    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("orvel_shm_test_" + std::to_string(getpid()));
    ScopedFd regular(::open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    ASSERT_TRUE(regular.isValid());
    ASSERT_EQ(ftruncate(regular.get(), 4096), 0);
    std::filesystem::remove(file);

    struct Case
    {
        const char* what;
        ScopedFd fd;
        bool opened;
    };
    Case cases[] = {
        { "no descriptor", ScopedFd(), false },
        { "plain file", std::move(regular), false },
        { "memory file without seals", memoryFile(MFD_ALLOW_SEALING, 0), false },
        { "memory file that cannot be sealed", memoryFile(0, 0), false },
        { "only the shrink seal", memoryFile(MFD_ALLOW_SEALING, F_SEAL_SHRINK), false },
        { "sealed memory file",
          memoryFile(MFD_ALLOW_SEALING, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL), true },
        { "sealed and empty", ScopedFd(), false },
    };
    cases[6].fd.reset(memfd_create("empty", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    ASSERT_EQ(fcntl(cases[6].fd.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL), 0);

    for (Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::unique_ptr<SharedMemory> block = SharedMemory::open(7, std::move(c.fd), {});
        EXPECT_EQ(block != nullptr, c.opened);
        if (block)
        {
            EXPECT_EQ(block->size(), 4096u);
        }
    }
}

TEST(SharedMemoryTest, IdsFollowOneCounterThatWraps)
{
    // Past the largest id the counter goes on at the smallest, and the label carries the sign.
    SharedMemory::setNextIdForTesting(INT_MAX - 1);
    std::unique_ptr<SharedMemory> block = SharedMemory::create(4096, {});
    ASSERT_TRUE(block);
    EXPECT_EQ(block->id(), INT_MAX - 1);
    block = SharedMemory::create(4096, {});
    ASSERT_TRUE(block);
    EXPECT_EQ(block->id(), INT_MAX);
    block = SharedMemory::create(4096, {});
    ASSERT_TRUE(block);
    EXPECT_EQ(block->id(), INT_MIN);
    EXPECT_EQ(SharedMemory::mappingName(INT_MIN), "orvel_-2147483648");

    EXPECT_FALSE(SharedMemory::create(0, {}));
}

TEST(SharedMemoryTest, FactoryHearsCreateAndDestroyWhileItLives)
{
    Events events;
    std::unique_ptr<SharedMemory> outliving;
    int id = 0;
    {
        SharedMemoryFactory factory(&events);
        std::unique_ptr<SharedMemory> block = SharedMemory::create(4096, factory.proxy());
        ASSERT_TRUE(block);
        id = block->id();
        block.reset();

        outliving = SharedMemory::create(4096, factory.proxy());
        ASSERT_TRUE(outliving);
    }
    outliving.reset();

    const std::vector<std::string> expected = { "create " + std::to_string(id),
                                                "destroy " + std::to_string(id),
                                                "create " + std::to_string(id + 1) };
    EXPECT_EQ(events.log, expected);
}

TEST(SharedMemoryTest, ContainsRefusesEveryRangePastTheMapping)
{
    std::unique_ptr<SharedMemory> block = SharedMemory::create(1000, {});
    ASSERT_TRUE(block);

    struct Case
    {
        size_t offset;
        size_t length;
        bool inside;
    };
    const Case cases[] = {
        { 0, 1000, true },  { 0, 1001, false },   { 999, 1, true },
        { 1000, 0, true },  { 1000, 1, false },   { 1001, 0, false },
        { 1, SIZE_MAX, false }, { SIZE_MAX, 2, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(block->contains(c.offset, c.length), c.inside) << c.offset << "+" << c.length;
}

} // namespace

} // namespace base
