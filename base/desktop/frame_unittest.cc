/*
 * Checks frame allocation, pixel copying and sharing, then the shared-memory factory proxy and the
 * capturer type names. Each test builds its own objects and shares no state with the others.
 * Several checks on lifetime and block size rest on plain reads and writes that show a mistake
 * only when run under ASan.
 */
#include "base/desktop/frame_aligned.h"
#include "base/desktop/frame_simple.h"
#include "base/desktop/shared_frame.h"
#include "base/desktop/shared_memory_factory.h"
#include "base/desktop/shared_memory_factory_proxy.h"
#include "base/desktop/synthetic_frame_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace base {

// A 1920 x 1080 frame at 4 bytes has 8294400 bytes of pixels in a block of 11628544, so the write
// to the last byte lands well inside the slack. A negative side gives size 0, which create() turns
// into null, while 0 x 0 still gets a block size of 65536.
TEST(FrameTest, AllocatingFramesFollowTheSizeRule)
{
    EXPECT_EQ(Frame::calcMemorySize(Size(1920, 1080), 4), 11628544u);
    EXPECT_EQ(Frame::calcMemorySize(Size(-1, 10), 4), 0u);
    EXPECT_EQ(Frame::calcMemorySize(Size(0, 0), 1), 65536u);

    std::unique_ptr<Frame> frames[] = {
        FrameSimple::create(Size(1920, 1080), PixelFormat::ARGB()),
        FrameAligned::create(Size(1920, 1080), PixelFormat::ARGB()),
    };

    for (const auto& frame : frames)
    {
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->stride(), 7680);
        EXPECT_TRUE(frame->constUpdatedRegion().isEmpty());
        EXPECT_EQ(frame->capturerType(), ScreenCapturer::Type::DEFAULT);
        // The pixels start black; the slack after them is part of the block (ASan would catch a
        // short one), left as the allocator gave it.
        const uint8_t* pixels = frame->frameData();
        EXPECT_TRUE(std::all_of(pixels, pixels + 1920 * 1080 * 4, [](uint8_t b) { return !b; }));
        frame->frameData()[11628544 - 1] = 1;
    }

    // Index 1 is the FrameAligned entry of the array above; the plain heap frame promises no such
    // alignment.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(frames[1]->frameData()) % 32, 0u);
    EXPECT_FALSE(FrameSimple::create(Size(-5, 5), PixelFormat::ARGB()));
    EXPECT_FALSE(FrameAligned::create(Size(5, -5), PixelFormat::ARGB()));
}

// The source holds just 4 x 3 pixels with a 16-byte stride, so its pointer stands for the first
// pixel of the target rectangle, not for the frame's origin.
TEST(FrameTest, CopyPixelsFrom)
{
    std::unique_ptr<Frame> frame = FrameSimple::create(Size(8, 8), PixelFormat::ARGB());
    std::vector<uint32_t> source(4 * 3, 0xFF112233);

    // Zero width but seven rows high, more than the source has: nothing may be copied.
    frame->copyPixelsFrom(reinterpret_cast<const uint8_t*>(source.data()), 4 * 4,
                          Rect::makeLTRB(2, 2, 2, 9));
    EXPECT_EQ(test::pixelAt(*frame, 2, 2), 0u);

    // Covers x 4 to 7 and y 5 to 7, ending exactly in the frame's last corner. The neighbours at
    // (3, 5) and (7, 4) must stay black.
    frame->copyPixelsFrom(reinterpret_cast<const uint8_t*>(source.data()), 4 * 4,
                          Rect::makeXYWH(4, 5, 4, 3));
    EXPECT_EQ(test::pixelAt(*frame, 3, 5), 0u);
    EXPECT_EQ(test::pixelAt(*frame, 4, 5), 0xFF112233u);
    EXPECT_EQ(test::pixelAt(*frame, 7, 7), 0xFF112233u);
    EXPECT_EQ(test::pixelAt(*frame, 7, 4), 0u);
}

// The pixel address is noted before wrap() takes the frame, which proves that wrapping copies no
// pixels. The two rectangles do not touch, so the region must still count 2.
TEST(FrameTest, SharedFrameCarriesInfoAndKeepsPixelsAlive)
{
    std::unique_ptr<Frame> frame = FrameSimple::create(Size(64, 32), PixelFormat::ARGB());
    frame->updatedRegion()->addRect(Rect::makeXYWH(0, 0, 10, 10));
    frame->updatedRegion()->addRect(Rect::makeXYWH(20, 20, 5, 5));
    frame->setTopLeft(Point(-1920, 0));
    frame->setAuxPoint(Point(7, 8));
    frame->setCapturerType(ScreenCapturer::Type::WIN_DXGI);
    const uint8_t* pixels = frame->frameData();

    std::unique_ptr<SharedFrame> shared = SharedFrame::wrap(std::move(frame));
    EXPECT_EQ(shared->frameData(), pixels);
    EXPECT_EQ(shared->constUpdatedRegion().rectCount(), 2);
    EXPECT_EQ(shared->topLeft(), Point(-1920, 0));
    EXPECT_EQ(shared->auxPoint(), Point(7, 8));
    EXPECT_EQ(shared->capturerType(), ScreenCapturer::Type::WIN_DXGI);
    EXPECT_EQ(shared->stride(), 64 * 4);

    std::unique_ptr<SharedFrame> second = shared->share();
    shared.reset();
    // The pixels stay valid through the second reference (ASan checks the access).
    second->frameData()[0] = 1;
    EXPECT_EQ(second->frameData(), pixels);
}

namespace {

// Creation is logged as the id and destruction as its negative, so one list shows both kind and
// order; this works for nonzero ids.
class RecordingDelegate : public SharedMemoryFactory::Delegate
{
public:
    void onSharedMemoryCreate(int id, int) override { events.push_back(id); }
    void onSharedMemoryDestroy(int id) override { events.push_back(-id); }

    std::vector<int> events;
};

} // namespace

// The inner scope destroys the factory while the proxy lives on. The later destroy call must not
// reach the delegate, so the log is {5} and not {5, -5}.
TEST(FrameTest, FactoryProxyOutlivesFactory)
{
    RecordingDelegate delegate;
    local_shared_ptr<SharedMemoryFactoryProxy> proxy;
    {
        SharedMemoryFactory factory(&delegate);
        proxy = factory.proxy();
        proxy->onSharedMemoryCreate(5, -1);
    }
    proxy->onSharedMemoryDestroy(5);

    EXPECT_EQ(delegate.events, std::vector<int>{ 5 });
}

// Takes raw integers so that values outside the enumeration, 7 and -1, can be tried as well.
TEST(ScreenCapturerTest, TypeToString)
{
    struct Case
    {
        int32_t type;
        const char* text;
    } cases[] = {
        { 0, "UNKNOWN" }, { 1, "FAKE" }, { 2, "WIN_GDI" }, { 3, "WIN_DXGI" }, { 4, "LINUX_X11" },
        { 5, "MACOSX" }, { 6, "WIN_MIRROR" }, { 7, "UNKNOWN" }, { -1, "UNKNOWN" },
    };

    for (const Case& c : cases)
        EXPECT_STREQ(ScreenCapturer::typeToString(c.type), c.text) << c.type;
}

} // namespace base
