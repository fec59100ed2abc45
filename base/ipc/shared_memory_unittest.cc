#include "base/ipc/shared_memory.h"

#include "base/desktop/shared_memory_factory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <climits>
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
    void onSharedMemoryCreate(int id) final { log.push_back("create " + std::to_string(id)); }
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

    // Only the creating account may open the block.
    struct stat info;
    ASSERT_EQ(fstat(first->handle(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(SharedMemory::mappingName(first->id()), "/orvel_" + std::to_string(first->id()));

    // The opener sees the creator's bytes through a read-only view of the real size.
    std::memset(first->data(), 0xC3, kSize);
    std::unique_ptr<SharedMemory> opened = SharedMemory::open(first->id(), {});
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->size(), kSize);
    EXPECT_EQ(static_cast<const uint8_t*>(opened->data())[kSize - 1], 0xC3);
    EXPECT_EQ(mappingPermissions(opened->data()), "r--s");
    EXPECT_EQ(mappingPermissions(first->data()), "rw-s");

    // Once the creator is gone the name is gone; a never-created id fails the same way.
    const int id = first->id();
    first.reset();
    EXPECT_FALSE(SharedMemory::open(id, {}));
    EXPECT_EQ(static_cast<const uint8_t*>(opened->data())[0], 0xC3);
}

TEST(SharedMemoryTest, TakenNamesAreSkippedAndTenInARowFail)
{
    // Start near the top so that the counter also wraps into negative ids.
    const int start = INT_MAX - 4;
    std::vector<std::string> squatted;
    auto squat = [&](int id)
    {
        const std::string name = SharedMemory::mappingName(id);
        const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        if (fd == -1)
        {
            // Left by an earlier run: taken all the same.
            ASSERT_EQ(errno, EEXIST) << name;
            return;
        }
        close(fd);
        squatted.push_back(name);
    };

    for (int i = 0; i < 3; ++i)
        squat(start + i);

    SharedMemory::setNextIdForTesting(start);
    std::unique_ptr<SharedMemory> block = SharedMemory::create(4096, {});
    ASSERT_TRUE(block);
    EXPECT_EQ(block->id(), start + 3);

    // Past the largest id the counter goes on at the smallest, and the name carries the sign.
    block = SharedMemory::create(4096, {});
    ASSERT_TRUE(block);
    EXPECT_EQ(block->id(), INT_MAX);
    block = SharedMemory::create(4096, {});
    ASSERT_TRUE(block);
    EXPECT_EQ(block->id(), INT_MIN);
    EXPECT_EQ(SharedMemory::mappingName(INT_MIN), "/orvel_-2147483648");
    block.reset();

    const int run_start = 1000000;
    for (int i = 0; i < 10; ++i)
        squat(run_start + i);
    SharedMemory::setNextIdForTesting(run_start);
    EXPECT_FALSE(SharedMemory::create(4096, {}));

    for (const std::string& name : squatted)
        shm_unlink(name.c_str());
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
