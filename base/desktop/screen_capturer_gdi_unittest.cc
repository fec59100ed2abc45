/*
 * Runs the capturer against a virtual X server and checks its frames, changed regions, screen
 * offsets, shared memory and cursor shapes against what the tests have put on the screen. The
 * fixture starts the server and a painter, which draws, defines monitors and reads back the
 * expected pixels. Because the capturer alternates between two frames, tests often capture twice
 * before the step that matters, so that both frames exist. Regions are in frame coordinates, while
 * a frame's top left corner is in desktop coordinates.
 */
#include "base/desktop/screen_capturer_gdi.h"

#include "base/desktop/desktop_resizer_win.h"
#include "base/desktop/frame.h"
#include "base/desktop/frame_dib.h"
#include "base/desktop/mouse_cursor.h"
#include "base/desktop/region.h"
#include "base/desktop/region_test_util.h"
#include "base/desktop/shared_memory_factory.h"
#include "base/desktop/synthetic_frame_test_util.h"
#include "base/ipc/shared_memory.h"
#include "base/desktop/x11/x_painter_test_util.h"
#include "base/desktop/x11/xvfb_test_util.h"

#include <gtest/gtest.h>
// After gtest: Xlib defines macros (None, Bool) that its headers use as names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include "base/desktop/x11/x_display.h"

#include <cstring>
#include <future>
#include <thread>
#include <set>
#include <vector>

namespace base {

namespace {

using test::framePixels;
using test::rects;

// Holds the ids of the blocks that are alive at the moment: a creation adds one, a destruction
// takes it out. An empty set at the end shows that each block was given back.
class RecordingDelegate : public SharedMemoryFactory::Delegate
{
public:
    void onSharedMemoryCreate(int id, SharedMemoryBase::Handle) override { live.insert(id); }
    void onSharedMemoryDestroy(int id) override { live.erase(id); }

    std::set<int> live;
};

class ScreenCapturerGdiTest : public testing::Test
{
protected:
    void SetUp() override
    {
        xvfb_ = test::XvfbServer::start(Size(640, 480));
        ASSERT_TRUE(xvfb_);
        // The painter needs a running server to open its display, hence the order here and the
        // reverse one in TearDown().
        painter_ = std::make_unique<test::Painter>();
        ASSERT_TRUE(painter_->display());
    }

    void TearDown() override
    {
        painter_.reset();
        xvfb_.reset();
    }

    std::unique_ptr<test::XvfbServer> xvfb_;
    std::unique_ptr<test::Painter> painter_;
};

// The parameter is true for reads through MIT-SHM and false for XGetImage; both must give the same
// regions and pixels.
class ScreenCapturerGdiReadTest : public ScreenCapturerGdiTest,
                                  public testing::WithParamInterface<bool>
{
};

} // namespace

// With MIT-SHM and with the XGetImage fallback: the first frame is whole, an unchanged screen
// gives an empty region, a drawn rectangle gives its blocks, and the pixels are the server's.
TEST_P(ScreenCapturerGdiReadTest, DrawnRectangleAppearsInRegionAndPixels)
{
    const bool use_shm = GetParam();
    // A known even colour, so that later differences come from the test's own drawing.
    painter_->fill(Rect::makeXYWH(0, 0, 640, 480), 0x202020);

    ScreenCapturerGdi capturer;
    // Must come before the first capture, which builds the pixel buffer and reads the flag.
    if (!use_shm)
        capturer.disableShmForTesting();

    // Starts with a value the capture does not give on success, so the check below proves that it
    // was written.
    ScreenCapturer::Error error = ScreenCapturer::Error::PERMANENT;
    const Frame* frame = capturer.captureFrame(&error);
    ASSERT_TRUE(frame);
    EXPECT_EQ(error, ScreenCapturer::Error::SUCCEEDED);
    EXPECT_EQ(capturer.isShmUsed(), use_shm);
    EXPECT_EQ(frame->size(), Size(640, 480));
    EXPECT_EQ(frame->capturerType(), ScreenCapturer::Type::WIN_GDI);
    EXPECT_EQ(rects(frame->constUpdatedRegion()), std::vector<Rect>{ Rect::makeXYWH(0, 0, 640, 480) });

    // This capture fills the second frame, newly made, yet its region is empty: it is compared
    // with the first picture and not with its own former content.
    frame = capturer.captureFrame(&error);
    ASSERT_TRUE(frame);
    EXPECT_TRUE(frame->constUpdatedRegion().isEmpty());

    const Rect drawn = Rect::makeXYWH(100, 50, 40, 30);
    painter_->fill(drawn, 0xC03010);

    frame = capturer.captureFrame(&error);
    ASSERT_TRUE(frame);
    // The region is made of blocks of 16 pixels. The rectangle spans 100 to 140 and 50 to 80: left
    // goes down to 96, top to 48, right up to 144, and 80 is a multiple already.
    EXPECT_EQ(rects(frame->constUpdatedRegion()),
              std::vector<Rect>{ Rect::makeLTRB(96, 48, 144, 80) });
    // Wider than the drawn rectangle by 10 pixels on each side, so a picture shifted by even one
    // pixel would be noticed.
    const Rect around = Rect::makeLTRB(90, 40, 150, 90);
    EXPECT_EQ(framePixels(*frame, around), painter_->pixels(around));
    EXPECT_EQ(framePixels(*frame, Rect::makeXYWH(100, 50, 1, 1)),
              std::vector<uint32_t>{ 0xC03010 });

    // The other frame of the pair catches up with the same change.
    painter_->fill(Rect::makeXYWH(600, 440, 40, 40), 0x00FF00);
    frame = capturer.captureFrame(&error);
    ASSERT_TRUE(frame);
    EXPECT_EQ(rects(frame->constUpdatedRegion()),
              std::vector<Rect>{ Rect::makeLTRB(592, 432, 640, 480) });
    // The region names the change since the third capture, but this frame last held the second
    // picture, from before the first rectangle was drawn. Comparing the whole screen shows that it
    // has received both.
    EXPECT_EQ(framePixels(*frame, Rect::makeXYWH(0, 0, 640, 480)),
              painter_->pixels(Rect::makeXYWH(0, 0, 640, 480)));
}

INSTANTIATE_TEST_SUITE_P(ShmAndGetImage, ScreenCapturerGdiReadTest, testing::Values(true, false));

TEST_F(ScreenCapturerGdiTest, SelectedScreenIsCapturedAtItsOffset)
{
    // Two halves side by side. The white square at (330, 10) lies 10 pixels inside the right one,
    // which tells a capture at the right offset from one that starts at the desktop's corner.
    painter_->addMonitor("LEFT", Rect::makeXYWH(0, 0, 320, 480), Size(85, 127), false);
    painter_->addMonitor("RIGHT", Rect::makeXYWH(320, 0, 320, 480), Size(85, 127), true);
    painter_->fill(Rect::makeXYWH(0, 0, 640, 480), 0x000000);
    painter_->fill(Rect::makeXYWH(330, 10, 5, 5), 0xFFFFFF);

    ScreenCapturerGdi capturer;
    ScreenCapturer::ScreenList list;
    ASSERT_TRUE(capturer.screenList(&list));
    // The two monitors set by the client and the output's own one.
    ASSERT_EQ(list.screens.size(), 3u);
    ASSERT_EQ(capturer.screenCount(), 3);

    ScreenCapturer::ScreenId right = ScreenCapturer::kInvalidScreenId;
    for (const ScreenCapturer::Screen& screen : list.screens)
    {
        if (screen.title == "RIGHT")
        {
            right = screen.id;
            EXPECT_TRUE(screen.is_primary);
            EXPECT_EQ(screen.position, Point(320, 0));
            EXPECT_EQ(screen.resolution, Size(320, 480));
            // The physical size is in millimetres: 320 pixels on 85 mm are 320 * 25.4 / 85 = 95.6,
            // rounded to 96, and 480 pixels on 127 mm are exactly 96.
            EXPECT_EQ(screen.dpi, Point(96, 96));
        }
    }
    // Without this check a list lacking the monitor would skip the expectations in the loop
    // unnoticed.
    ASSERT_NE(right, ScreenCapturer::kInvalidScreenId);

    EXPECT_FALSE(capturer.selectScreen(7));
    ASSERT_TRUE(capturer.selectScreen(right));
    EXPECT_EQ(capturer.currentScreen(), right);

    ScreenCapturer::Error error;
    const Frame* frame = capturer.captureFrame(&error);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->size(), Size(320, 480));
    EXPECT_EQ(frame->topLeft(), Point(320, 0));
    EXPECT_EQ(rects(frame->constUpdatedRegion()), std::vector<Rect>{ Rect::makeXYWH(0, 0, 320, 480) });
    // Desktop point (330, 10) less the screen's corner (320, 0) is (10, 10) in the frame.
    EXPECT_EQ(framePixels(*frame, Rect::makeXYWH(10, 10, 1, 1)), std::vector<uint32_t>{ 0xFFFFFF });

    // The monitor is gone: the capture is refused until a screen is selected again.
    painter_->removeMonitor("RIGHT");
    EXPECT_FALSE(capturer.captureFrame(&error));
    EXPECT_EQ(error, ScreenCapturer::Error::TEMPORARY);
}

// What the wrapper calls for each capture of a selected screen (the count, then the capture) asks
// the server for the monitors once, besides reading the pixels.
TEST_F(ScreenCapturerGdiTest, CaptureAsksForTheMonitorsOnce)
{
    ScreenCapturerGdi capturer;
    ScreenCapturer::ScreenList list;
    ASSERT_TRUE(capturer.screenList(&list));
    ASSERT_EQ(list.screens.size(), 1u);
    ASSERT_TRUE(capturer.selectScreen(list.screens[0].id));

    // Both frames of the pair are made (and attached to the server) first.
    ScreenCapturer::Error error;
    ASSERT_TRUE(capturer.captureFrame(&error));
    ASSERT_TRUE(capturer.captureFrame(&error));
    // The count works because the capturer takes its connection from the same call on this thread.
    Display* display = x11::XDisplay::forCurrentThread()->display();
    for (int i = 0; i < 3; ++i)
    {
        // NextRequest() gives the serial number of the next request without sending one, so the
        // difference of two readings is the number of requests made in between.
        const unsigned long first_request = NextRequest(display);
        EXPECT_EQ(capturer.screenCount(), 1);
        ASSERT_TRUE(capturer.captureFrame(&error));
        // One request for the monitors, shared by screenCount() and the capture, and one for the
        // pixels; a second query would make it three.
        EXPECT_EQ(NextRequest(display) - first_request, 2u);
    }
}

TEST_F(ScreenCapturerGdiTest, LayoutChangeRebuildsTheFrames)
{
    // A screen large enough to be made smaller with a common size.
    std::unique_ptr<test::XvfbServer> xvfb = test::XvfbServer::start(Size(1024, 768));
    ASSERT_TRUE(xvfb);

    ScreenCapturerGdi capturer;
    ScreenCapturer::Error error;
    ASSERT_TRUE(capturer.captureFrame(&error));
    // The second capture fills the other slot, so both frames have the old size when the layout
    // changes.
    ASSERT_TRUE(capturer.captureFrame(&error));

    // Another program of the session changes the resolution (on its own connection).
    std::promise<bool> changed;
    // Two signals between the threads: one says that the resolution has been set, the other lets
    // the resizer go. It has to live through the captures at 800 x 600, because the first size is
    // expected back once it is destroyed.
    std::promise<void> done;
    std::thread other([&]()
    {
        DesktopResizerWin resizer;
        changed.set_value(resizer.setResolution(0, Size(800, 600)));
        done.get_future().wait();
    });

    const bool resized = changed.get_future().get();
    if (resized)
    {
        const Frame* frame = capturer.captureFrame(&error);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->size(), Size(800, 600));
        EXPECT_EQ(rects(frame->constUpdatedRegion()),
                  std::vector<Rect>{ Rect::makeXYWH(0, 0, 800, 600) });

        frame = capturer.captureFrame(&error);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->size(), Size(800, 600));
        EXPECT_TRUE(frame->constUpdatedRegion().isEmpty());
    }
    done.set_value();
    other.join();
    // Checked after the join, since a failed ASSERT returns at once and destroying a thread that
    // is still joinable ends the program.
    ASSERT_TRUE(resized);

    // Back to the first size: whole again.
    const Frame* frame = capturer.captureFrame(&error);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->size(), Size(1024, 768));
    EXPECT_EQ(rects(frame->constUpdatedRegion()),
              std::vector<Rect>{ Rect::makeXYWH(0, 0, 1024, 768) });
}

TEST_F(ScreenCapturerGdiTest, FramesLiveInFactoryMemory)
{
    // Declared outside the block because it is still read after the factory and the capturer are
    // gone.
    RecordingDelegate delegate;
    {
        // Declared before the capturer and so destroyed after it: the frames give back their
        // memory while the factory still exists.
        SharedMemoryFactory factory(&delegate);
        ScreenCapturerGdi capturer;
        capturer.setSharedMemoryFactory(&factory);

        painter_->fill(Rect::makeXYWH(0, 0, 640, 480), 0x123456);
        ScreenCapturer::Error error;
        const Frame* first = capturer.captureFrame(&error);
        ASSERT_TRUE(first);
        ASSERT_TRUE(first->sharedMemory());
        EXPECT_TRUE(capturer.isShmUsed());
        EXPECT_EQ(framePixels(*first, Rect::makeXYWH(5, 5, 1, 1)), std::vector<uint32_t>{ 0x123456 });

        // Goes to the other slot, so the first frame remains valid and the two ids can be
        // compared.
        const Frame* second = capturer.captureFrame(&error);
        ASSERT_TRUE(second);
        ASSERT_TRUE(second->sharedMemory());
        EXPECT_NE(first->sharedMemory()->id(), second->sharedMemory()->id());
        EXPECT_EQ(delegate.live.size(), 2u);
    }
    EXPECT_TRUE(delegate.live.empty());
}

TEST_F(ScreenCapturerGdiTest, CursorShapeWithHotspot)
{
    // A 16 x 16 core cursor: the left half of its mask drawn, source bits only in the top half.
    Display* display = painter_->display();
    char source_bits[32] = { 0 };
    char mask_bits[32] = { 0 };
    for (int y = 0; y < 16; ++y)
    {
        // A row takes two bytes. The first covers x from 0 to 7 and is set in each mask row; the
        // second, for x from 8 to 15, stays 0 and leaves the right half transparent.
        mask_bits[y * 2] = static_cast<char>(0xFF);
        if (y < 8)
            source_bits[y * 2] = static_cast<char>(0xFF);
    }
    Pixmap source = XCreateBitmapFromData(display, painter_->root(), source_bits, 16, 16);
    Pixmap mask = XCreateBitmapFromData(display, painter_->root(), mask_bits, 16, 16);
    XColor foreground = {};
    foreground.red = 0xFFFF;
    XColor background = {};
    background.blue = 0xFFFF;
    Cursor cursor = XCreatePixmapCursor(display, source, mask, &foreground, &background, 3, 5);
    XDefineCursor(display, painter_->root(), cursor);
    XWarpPointer(display, None, painter_->root(), 0, 0, 0, 0, 200, 100);
    // Waits until the server has handled the requests, so that the cursor and the pointer are in
    // place before the capturer asks for them.
    XSync(display, False);

    ScreenCapturerGdi capturer;
    EXPECT_FALSE(capturer.captureCursor()); // Nothing captured yet.

    ScreenCapturer::Error error;
    ASSERT_TRUE(capturer.captureFrame(&error));
    const MouseCursor* shape = capturer.captureCursor();
    ASSERT_TRUE(shape);
    EXPECT_EQ(shape->size(), Size(16, 16));
    EXPECT_EQ(shape->hotSpot(), Point(3, 5));
    EXPECT_EQ(capturer.cursorPosition(), Point(200, 100));

    auto pixel = [&](int x, int y)
    {
        uint32_t value = 0;
        // Rows of 16 pixels follow each other without padding, 4 bytes a pixel: (7, 15) is at (15
        // * 16 + 7) * 4 = 988.
        memcpy(&value, shape->constImage().data() + (y * 16 + x) * 4, 4);
        return value;
    };
    EXPECT_EQ(pixel(0, 0), 0xFFFF0000u);  // Foreground, opaque red.
    EXPECT_EQ(pixel(7, 15), 0xFF0000FFu); // Background, opaque blue.
    EXPECT_EQ(pixel(8, 0), 0u);           // Outside the mask.

    // The same shape again is no news; a new shape is.
    EXPECT_FALSE(capturer.captureCursor());
    Cursor other = XCreateFontCursor(display, 34 /* crosshair */);
    XDefineCursor(display, painter_->root(), other);
    XSync(display, False);
    // A new shape replaces the object that the earlier pointer refers to, so neither that pointer
    // nor the lambda may be used from here on.
    const MouseCursor* changed = capturer.captureCursor();
    ASSERT_TRUE(changed);
    EXPECT_NE(changed->size(), Size(16, 16));

    XFreeCursor(display, cursor);
    XFreeCursor(display, other);
    XFreePixmap(display, source);
    XFreePixmap(display, mask);
}

} // namespace base
