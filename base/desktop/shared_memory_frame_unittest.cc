/*
 * Tests both ways to get a frame on shared memory. The first test creates a frame through a
 * factory, maps its block a second time from the handle its delegate was given, and checks that
 * later writes show in the reader and that the delegate hears of one creation and one destruction.
 * The second offers a range of geometries for one small block and expects a frame just for those
 * whose pixels fit.
 */
#include "base/desktop/shared_memory_frame.h"

#include "base/desktop/shared_memory_factory.h"
#include "base/desktop/synthetic_frame_test_util.h"
#include "base/ipc/shared_memory.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <climits>
#include <string>
#include <vector>

namespace base {

namespace {

// Keeps the notices in order of arrival. The descriptors are stored as plain numbers without a
// duplicate, so the test uses one while its frame still lives.
class Events final : public SharedMemoryFactory::Delegate
{
public:
    void onSharedMemoryCreate(int id, int handle) final
    {
        log.push_back("create " + std::to_string(id));
        handles.push_back(handle);
    }
    void onSharedMemoryDestroy(int id) final { log.push_back("destroy " + std::to_string(id)); }

    std::vector<std::string> log;
    std::vector<int> handles;
};

// Gives the second mapping a descriptor of its own to close, which leaves the creator's open.
ScopedFd duplicate(int fd)
{
    return ScopedFd(fcntl(fd, F_DUPFD_CLOEXEC, 0));
}

} // namespace

TEST(SharedMemoryFrameTest, FrameFromTheFactoryIsReadInPlaceByItsId)
{
    Events events;
    SharedMemoryFactory factory(&events);

    std::unique_ptr<SharedMemoryFrame> frame =
        SharedMemoryFrame::create(Size(1920, 1080), PixelFormat::ARGB(), &factory);
    ASSERT_TRUE(frame);
    ASSERT_TRUE(frame->sharedMemory());
    const int id = frame->sharedMemory()->id();
    EXPECT_EQ(events.log, std::vector<std::string>{ "create " + std::to_string(id) });

    // The size rule: the pixels at the start of a block with slack for 256 more rows and columns.
    EXPECT_EQ(frame->stride(), 7680);
    // (1920 + 256) * (1080 + 256) * 4 = 11628544. The stride stays 1920 * 4 = 7680, so the slack
    // lies behind the last row.
    EXPECT_EQ(frame->sharedMemory()->size(), 11628544u);
    EXPECT_EQ(frame->frameData(), frame->sharedMemory()->data());
    EXPECT_EQ(test::pixelAt(*frame, 1919, 1079), 0u);
    test::setPixel(frame.get(), 0, 0, 0xFF102030);
    test::setPixel(frame.get(), 1919, 1079, 0xFF405060);

    // The reader maps the announced block and sees the writer's pixels without a copy.
    std::unique_ptr<SharedMemoryFrame> reader = SharedMemoryFrame::open(
        SharedMemory::open(id, duplicate(events.handles.at(0)), {}), Size(1920, 1080),
        PixelFormat::ARGB(), 7680);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->sharedMemory()->id(), id);
    EXPECT_EQ(test::pixelAt(*reader, 0, 0), 0xFF102030u);
    EXPECT_EQ(test::pixelAt(*reader, 1919, 1079), 0xFF405060u);
    // Written after the reader was opened, so a copy made at opening would not show it.
    test::setPixel(frame.get(), 5, 7, 0xFF0000FF);
    EXPECT_EQ(test::pixelAt(*reader, 5, 7), 0xFF0000FFu);

    // Only blocks of the factory reach its delegate, and each one once at each end.
    reader.reset();
    // The reader's block was opened with an empty last argument instead of the factory's proxy, so
    // the one destroy entry comes from here.
    frame.reset();
    const std::vector<std::string> expected = { "create " + std::to_string(id),
                                                "destroy " + std::to_string(id) };
    EXPECT_EQ(events.log, expected);

    // Neither failure may add to the log: no block comes into being in the first call, and none is
    // given in the second.
    EXPECT_FALSE(SharedMemoryFrame::create(Size(-1, 10), PixelFormat::ARGB(), &factory));
    EXPECT_FALSE(SharedMemoryFrame::open(nullptr, Size(1, 1), PixelFormat::ARGB(), 4));
    EXPECT_EQ(events.log, expected);
}

TEST(SharedMemoryFrameTest, AnnouncedGeometryMustFitTheMappedBlock)
{
    // 16 x 8 ARGB pixels with a 64-byte stride fill the block exactly.
    constexpr size_t kBlockSize = 16 * 8 * 4;
    std::unique_ptr<SharedMemory> block = SharedMemory::create(kBlockSize, {});
    ASSERT_TRUE(block);
    const int id = block->id();

    struct Case
    {
        const char* what;
        Size size;
        PixelFormat format;
        int stride;
        bool accepted;
    };
    // The block has 512 bytes. A ninth row needs 8 * 64 + 64 = 576, a 17th column 7 * 68 + 68 =
    // 544 and a stride of 65 still 7 * 65 + 64 = 519. With INT_MAX as height and stride the need
    // is just under 2^62 bytes; in the last case the stride is already shorter than a row.
    const Case cases[] = {
        { "exact fit", Size(16, 8), PixelFormat::ARGB(), 64, true },
        { "narrower rows in the same stride", Size(8, 8), PixelFormat::ARGB(), 64, true },
        { "last row ends early", Size(1, 8), PixelFormat::ARGB(), 64, true },
        { "8-bit pixels", Size(64, 8), PixelFormat::RGB332(), 64, true },
        { "empty", Size(0, 0), PixelFormat::ARGB(), 0, true },
        { "one row more", Size(16, 9), PixelFormat::ARGB(), 64, false },
        { "one column more", Size(17, 8), PixelFormat::ARGB(), 68, false },
        { "one byte of stride more", Size(16, 8), PixelFormat::ARGB(), 65, false },
        { "stride shorter than a row", Size(16, 8), PixelFormat::ARGB(), 60, false },
        { "negative stride", Size(16, 8), PixelFormat::ARGB(), -64, false },
        { "negative width", Size(-16, 8), PixelFormat::ARGB(), 64, false },
        { "negative height", Size(16, -8), PixelFormat::ARGB(), 64, false },
        { "invalid format", Size(16, 8), PixelFormat(), 64, false },
        { "product past 32 bits", Size(1, INT_MAX), PixelFormat::ARGB(), INT_MAX, false },
        { "largest sizes", Size(INT_MAX, INT_MAX), PixelFormat::ARGB(), INT_MAX, false },
    };

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Mapped anew for each case, because open() takes the block over and drops it when it
        // refuses.
        std::unique_ptr<SharedMemoryFrame> frame =
            SharedMemoryFrame::open(SharedMemory::open(id, duplicate(block->handle()), {}),
                                    c.size, c.format, c.stride);
        EXPECT_EQ(frame != nullptr, c.accepted);
        // An empty frame has no last pixel; its position would be (-1, -1).
        if (frame && c.size.width() > 0)
        {
            // The last pixel lies within the mapped bytes.
            const Frame& f = *frame;
            const uint8_t* last = f.frameDataAtPos(c.size.width() - 1, c.size.height() - 1);
            EXPECT_EQ(last[f.format().bytesPerPixel() - 1], 0u);
            // |last| points into the second mapping, but its offset holds for both. For the exact
            // fit it is 7 * 64 + 15 * 4 = 508, and 508 + 4 = 512.
            EXPECT_TRUE(block->contains(static_cast<size_t>(last - f.frameData()),
                                        f.format().bytesPerPixel()));
        }
    }
}

} // namespace base
