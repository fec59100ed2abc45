#include "base/desktop/screen_capturer_dxgi.h"

#include "base/desktop/d3d_device.h"
#include "base/desktop/desktop_resizer_win.h"
#include "base/desktop/dxgi_cursor.h"
#include "base/desktop/dxgi_duplicator_controller.h"
#include "base/desktop/dxgi_output_duplicator.h"
#include "base/desktop/frame.h"
#include "base/desktop/frame_dib.h"
#include "base/desktop/mouse_cursor.h"
#include "base/desktop/region.h"
#include "base/desktop/region_test_util.h"
#include "base/desktop/screen_capturer_gdi.h"
#include "base/desktop/screen_capturer_wrapper.h"
#include "base/desktop/shared_frame.h"
#include "base/desktop/shared_memory_factory.h"
#include "base/desktop/synthetic_frame_test_util.h"
#include "base/ipc/shared_memory.h"
#include "base/desktop/x11/x_painter_test_util.h"
#include "base/desktop/x11/xvfb_test_util.h"

#include <gtest/gtest.h>
// After gtest: Xlib defines macros (None, Bool) that its headers use as names.
#include <X11/Xlib.h>
#include <X11/cursorfont.h>
#include "base/desktop/x11/x_display.h"
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace base {

namespace {

using test::framePixels;
using test::rects;

// Whether the server writes the frame's own memory (an attached segment), so that a changed
// rectangle is copied once.
bool isWrittenByServer(const Frame& frame)
{
    const SharedFrame* shared = dynamic_cast<const SharedFrame*>(&frame);
    const FrameDib* dib = shared ? dynamic_cast<const FrameDib*>(shared->underlyingFrame()) : nullptr;
    return dib && dib->segment();
}

class ScreenCapturerDxgiTest : public testing::Test
{
protected:
    void SetUp() override
    {
        xvfb_ = test::XvfbServer::start(Size(640, 480));
        ASSERT_TRUE(xvfb_);
        painter_ = std::make_unique<test::Painter>();
        ASSERT_TRUE(painter_->display());
    }

    void TearDown() override
    {
        D3dDevice::disableSharedPixmapsForTesting(false);
        painter_.reset();
        xvfb_.reset();
    }

    std::unique_ptr<test::XvfbServer> xvfb_;
    std::unique_ptr<test::Painter> painter_;
};

class ScreenCapturerDxgiReadTest : public ScreenCapturerDxgiTest,
                                   public testing::WithParamInterface<bool>
{
};

} // namespace

// With the shared pixmap and with the XGetImage stage: the first frame is whole, an unchanged
// screen gives no rectangle and reads no pixel, a drawn rectangle arrives exactly as damaged and
// only it is read, and the other frame of the pair catches up.
TEST_P(ScreenCapturerDxgiReadTest, DrawnRectangleArrivesAsDirtyRectangle)
{
    const bool shared = GetParam();
    D3dDevice::disableSharedPixmapsForTesting(!shared);
    painter_->fill(Rect::makeXYWH(0, 0, 640, 480), 0x202020);

    ScreenCapturerDxgi capturer;
    ASSERT_TRUE(capturer.isSupported());
    EXPECT_EQ(capturer.controller()->isImageShared(), shared);
    EXPECT_EQ(capturer.screenCount(), 1);

    ScreenCapturer::Error error = ScreenCapturer::Error::PERMANENT;
    const Frame* frame = capturer.captureFrame(&error);
    ASSERT_TRUE(frame);
    EXPECT_EQ(error, ScreenCapturer::Error::SUCCEEDED);
    EXPECT_EQ(frame->size(), Size(640, 480));
    EXPECT_EQ(frame->capturerType(), ScreenCapturer::Type::WIN_DXGI);
    EXPECT_EQ(isWrittenByServer(*frame), shared);
    EXPECT_EQ(rects(frame->constUpdatedRegion()), std::vector<Rect>{ Rect::makeXYWH(0, 0, 640, 480) });
    EXPECT_EQ(framePixels(*frame, Rect::makeXYWH(0, 0, 640, 480)),
              painter_->pixels(Rect::makeXYWH(0, 0, 640, 480)));

    // The second frame of the pair is new too: whole, from what was read already.
    const int64_t read_after_first = capturer.controller()->pixelsRead();
    const Frame* second = capturer.captureFrame(&error);
    ASSERT_TRUE(second);
    EXPECT_NE(second, frame);
    EXPECT_EQ(rects(second->constUpdatedRegion()), std::vector<Rect>{ Rect::makeXYWH(0, 0, 640, 480) });
    EXPECT_EQ(capturer.controller()->pixelsRead(), read_after_first);

    for (int i = 0; i < 2; ++i)
    {
        frame = capturer.captureFrame(&error);
        ASSERT_TRUE(frame);
        EXPECT_TRUE(frame->constUpdatedRegion().isEmpty());
    }
    EXPECT_EQ(capturer.controller()->pixelsRead(), read_after_first);

    const Rect drawn = Rect::makeXYWH(100, 50, 40, 30);
    painter_->fill(drawn, 0xC03010);

    frame = capturer.captureFrame(&error);
    ASSERT_TRUE(frame);
    EXPECT_EQ(rects(frame->constUpdatedRegion()), std::vector<Rect>{ drawn });
    EXPECT_EQ(capturer.controller()->pixelsRead(), read_after_first + 40 * 30);
    const Rect around = Rect::makeLTRB(90, 40, 150, 90);
    EXPECT_EQ(framePixels(*frame, around), painter_->pixels(around));

    // The other frame catches up with that change and gets its own.
    const Rect corner = Rect::makeXYWH(600, 440, 40, 40);
    painter_->fill(corner, 0x00FF00);
    frame = capturer.captureFrame(&error);
    ASSERT_TRUE(frame);
    Region expected(drawn);
    expected.addRect(corner);
    EXPECT_TRUE(frame->constUpdatedRegion().equals(expected));
    EXPECT_EQ(framePixels(*frame, Rect::makeXYWH(0, 0, 640, 480)),
              painter_->pixels(Rect::makeXYWH(0, 0, 640, 480)));
    EXPECT_EQ(capturer.controller()->pixelsRead(), read_after_first + 40 * 30 + 40 * 40);
}

INSTANTIATE_TEST_SUITE_P(SharedPixmapAndStage, ScreenCapturerDxgiReadTest,
                         testing::Values(true, false));

// A change across two monitors reaches each one clipped to it; one monitor is captured at its
// place, and an id that is no screen is refused without losing the selection.
TEST_F(ScreenCapturerDxgiTest, MonitorsGetTheirClippedChanges)
{
    painter_->addMonitor("LEFT", Rect::makeXYWH(0, 0, 320, 480), Size(85, 127), false);
    painter_->addMonitor("RIGHT", Rect::makeXYWH(320, 0, 320, 480), Size(85, 127), true);
    painter_->fill(Rect::makeXYWH(0, 0, 640, 480), 0x000000);

    ScreenCapturerDxgi capturer;
    ScreenCapturer::ScreenList list;
    ASSERT_TRUE(capturer.screenList(&list));
    ASSERT_EQ(list.screens.size(), 3u); // The two set by the client and the output's own one.

    ScreenCapturer::ScreenId right = ScreenCapturer::kInvalidScreenId;
    for (const ScreenCapturer::Screen& screen : list.screens)
    {
        if (screen.title == "RIGHT")
            right = screen.id;
    }
    ASSERT_NE(right, ScreenCapturer::kInvalidScreenId);
    EXPECT_FALSE(capturer.selectScreen(42));
    EXPECT_EQ(capturer.currentScreen(), ScreenCapturer::kFullDesktopScreenId);
    ASSERT_TRUE(capturer.selectScreen(right));
    EXPECT_FALSE(capturer.selectScreen(42));
    EXPECT_EQ(capturer.currentScreen(), right);

    ScreenCapturer::Error error;
    for (int i = 0; i < 2; ++i)
    {
        const Frame* frame = capturer.captureFrame(&error);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->size(), Size(320, 480));
        EXPECT_EQ(frame->topLeft(), Point(320, 0));
        EXPECT_EQ(rects(frame->constUpdatedRegion()), std::vector<Rect>{ Rect::makeXYWH(0, 0, 320, 480) });
    }

    painter_->fill(Rect::makeXYWH(300, 100, 40, 10), 0xFFFFFF);
    const Frame* frame = capturer.captureFrame(&error);
    ASSERT_TRUE(frame);
    EXPECT_EQ(rects(frame->constUpdatedRegion()), std::vector<Rect>{ Rect::makeXYWH(0, 100, 20, 10) });
    EXPECT_EQ(framePixels(*frame, Rect::makeXYWH(0, 100, 20, 1)), std::vector<uint32_t>(20, 0xFFFFFF));

    // The whole desktop: the left monitor's part too, nothing twice.
    ASSERT_TRUE(capturer.selectScreen(ScreenCapturer::kFullDesktopScreenId));
    frame = capturer.captureFrame(&error);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->size(), Size(640, 480));
    EXPECT_EQ(framePixels(*frame, Rect::makeXYWH(0, 0, 640, 480)),
              painter_->pixels(Rect::makeXYWH(0, 0, 640, 480)));
}

// Another client changes the monitors: the controller is rebuilt and its first frame is whole.
// Captures until then are of the old monitors, with their changes (the server is asked for its
// monitors every 200 ms).
TEST_F(ScreenCapturerDxgiTest, RandrChangeRebuildsTheController)
{
    ScreenCapturerDxgi capturer;
    ScreenCapturer::Error error;
    ASSERT_TRUE(capturer.captureFrame(&error));
    ASSERT_TRUE(capturer.captureFrame(&error));
    const Frame* frame = capturer.captureFrame(&error);
    ASSERT_TRUE(frame);
    EXPECT_TRUE(frame->constUpdatedRegion().isEmpty());
    const int identity = capturer.controller()->identity();

    painter_->addMonitor("HALF", Rect::makeXYWH(0, 0, 320, 240), Size(85, 64), true);

    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    do
    {
        frame = capturer.captureFrame(&error);
        ASSERT_TRUE(frame);
        ASSERT_LT(std::chrono::steady_clock::now(), give_up);
    } while (capturer.controller()->identity() == identity);
    EXPECT_EQ(capturer.controller()->identity(), identity + 1);
    EXPECT_EQ(capturer.screenCount(), 2);
    EXPECT_EQ(rects(frame->constUpdatedRegion()), std::vector<Rect>{ Rect::makeXYWH(0, 0, 640, 480) });
    EXPECT_EQ(framePixels(*frame, Rect::makeXYWH(0, 0, 640, 480)),
              painter_->pixels(Rect::makeXYWH(0, 0, 640, 480)));
}

// An X error while the changes are taken is lost access: that capture fails for the moment,
// and the next one rebuilds the duplication and is whole.
TEST_F(ScreenCapturerDxgiTest, XErrorIsLostAccessAndRebuilds)
{
    ScreenCapturerDxgi capturer;
    ScreenCapturer::Error error;
    ASSERT_TRUE(capturer.captureFrame(&error));
    ASSERT_TRUE(capturer.captureFrame(&error));
    const int identity = capturer.controller()->identity();

    // A change is reported, then another client frees the damage object the duplication uses.
    const std::vector<unsigned long> damages = capturer.controller()->damagesForTesting();
    ASSERT_EQ(damages.size(), 1u);
    painter_->fill(Rect::makeXYWH(10, 10, 10, 10), 0x00FF00);
    XDamageDestroy(painter_->display(), damages[0]);
    XSync(painter_->display(), False);

    EXPECT_FALSE(capturer.captureFrame(&error));
    EXPECT_EQ(error, ScreenCapturer::Error::TEMPORARY);

    const Frame* frame = capturer.captureFrame(&error);
    ASSERT_TRUE(frame);
    EXPECT_EQ(capturer.controller()->identity(), identity + 1);
    EXPECT_EQ(rects(frame->constUpdatedRegion()), std::vector<Rect>{ Rect::makeXYWH(0, 0, 640, 480) });
    EXPECT_EQ(framePixels(*frame, Rect::makeXYWH(10, 10, 1, 1)), std::vector<uint32_t>{ 0x00FF00 });
}

// Drawing into another program's window is damage of the screen as well.
TEST_F(ScreenCapturerDxgiTest, ChildWindowDrawingIsSeen)
{
    Display* display = painter_->display();
    Window window = XCreateSimpleWindow(display, painter_->root(), 50, 60, 200, 100, 0, 0, 0x000000);
    XMapWindow(display, window);
    XSync(display, False);

    ScreenCapturerDxgi capturer;
    ScreenCapturer::Error error;
    ASSERT_TRUE(capturer.captureFrame(&error));
    ASSERT_TRUE(capturer.captureFrame(&error));

    GC gc = XCreateGC(display, window, 0, nullptr);
    XSetForeground(display, gc, 0xFF8000);
    XFillRectangle(display, window, gc, 5, 5, 30, 20);
    XSync(display, False);

    const Frame* frame = capturer.captureFrame(&error);
    ASSERT_TRUE(frame);
    EXPECT_EQ(rects(frame->constUpdatedRegion()), std::vector<Rect>{ Rect::makeXYWH(55, 65, 30, 20) });
    EXPECT_EQ(framePixels(*frame, Rect::makeXYWH(55, 65, 30, 20)),
              std::vector<uint32_t>(30 * 20, 0xFF8000));

    XFreeGC(display, gc);
    XDestroyWindow(display, window);
    XSync(display, False);
}

TEST_F(ScreenCapturerDxgiTest, PointerShapeAndPosition)
{
    Display* display = painter_->display();
    Cursor cursor = XCreateFontCursor(display, XC_crosshair);
    XDefineCursor(display, painter_->root(), cursor);
    XWarpPointer(display, None, painter_->root(), 0, 0, 0, 0, 200, 100);
    XSync(display, False);

    ScreenCapturerDxgi capturer;
    EXPECT_FALSE(capturer.captureCursor()); // Nothing captured yet.

    ScreenCapturer::Error error;
    ASSERT_TRUE(capturer.captureFrame(&error));
    const MouseCursor* shape = capturer.captureCursor();
    ASSERT_TRUE(shape);
    EXPECT_GT(shape->width(), 1);
    EXPECT_GT(shape->height(), 1);
    EXPECT_EQ(capturer.cursorPosition(), Point(200, 100));
    const Point hotspot = shape->hotSpot();

    // The same shape again is no news; a move is seen without a new shape.
    XWarpPointer(display, None, painter_->root(), 0, 0, 0, 0, 321, 222);
    XSync(display, False);
    ASSERT_TRUE(capturer.captureFrame(&error));
    EXPECT_FALSE(capturer.captureCursor());
    EXPECT_EQ(capturer.cursorPosition(), Point(321, 222));

    // Another shape arrives with its own hotspot.
    Cursor arrow = XCreateFontCursor(display, XC_left_ptr);
    XDefineCursor(display, painter_->root(), arrow);
    XSync(display, False);
    ASSERT_TRUE(capturer.captureFrame(&error));
    shape = capturer.captureCursor();
    ASSERT_TRUE(shape);
    EXPECT_NE(shape->hotSpot(), hotspot);
    EXPECT_EQ(capturer.cursorPosition(), Point(321, 222));

    XFreeCursor(display, cursor);
    XFreeCursor(display, arrow);
}

// With a factory the frames live in its shared memory; after a reset the next frame is whole.
TEST_F(ScreenCapturerDxgiTest, FramesLiveInFactoryMemory)
{
    class Recorder : public SharedMemoryFactory::Delegate
    {
    public:
        void onSharedMemoryCreate(int id, SharedMemoryBase::Handle) override { live.insert(id); }
        void onSharedMemoryDestroy(int id) override { live.erase(id); }
        std::set<int> live;
    } delegate;

    {
        SharedMemoryFactory factory(&delegate);
        ScreenCapturerDxgi capturer;
        capturer.setSharedMemoryFactory(&factory);
        painter_->fill(Rect::makeXYWH(0, 0, 640, 480), 0x123456);

        ScreenCapturer::Error error;
        const Frame* first = capturer.captureFrame(&error);
        ASSERT_TRUE(first);
        ASSERT_TRUE(first->sharedMemory());
        EXPECT_TRUE(isWrittenByServer(*first));
        EXPECT_EQ(framePixels(*first, Rect::makeXYWH(5, 5, 1, 1)), std::vector<uint32_t>{ 0x123456 });
        const Frame* second = capturer.captureFrame(&error);
        ASSERT_TRUE(second);
        ASSERT_TRUE(second->sharedMemory());
        EXPECT_EQ(delegate.live.size(), 2u);

        ASSERT_TRUE(capturer.captureFrame(&error));
        capturer.reset();
        const Frame* frame = capturer.captureFrame(&error);
        ASSERT_TRUE(frame);
        EXPECT_EQ(rects(frame->constUpdatedRegion()), std::vector<Rect>{ Rect::makeXYWH(0, 0, 640, 480) });
        EXPECT_EQ(framePixels(*frame, Rect::makeXYWH(639, 479, 1, 1)), std::vector<uint32_t>{ 0x123456 });
    }
    EXPECT_TRUE(delegate.live.empty());
}

// Where the server has DAMAGE the wrapper chooses duplication on its own.
TEST_F(ScreenCapturerDxgiTest, WrapperPrefersDuplication)
{
    class Delegate : public ScreenCapturerWrapper::Delegate
    {
    public:
        void onScreenListChanged(const ScreenCapturer::ScreenList&, ScreenCapturer::ScreenId) override {}
        void onScreenCaptured(const Frame* frame, const MouseCursor*) override { frames += frame != nullptr; }
        void onCursorPositionChanged(const Point&) override {}
        int frames = 0;
    } delegate;

    ScreenCapturerWrapper wrapper(ScreenCapturer::Type::DEFAULT, &delegate);
    ASSERT_TRUE(wrapper.screenCapturer());
    EXPECT_EQ(wrapper.screenCapturer()->type(), ScreenCapturer::Type::WIN_DXGI);
    wrapper.captureFrame();
    EXPECT_EQ(delegate.frames, 1);
}

// An unchanged desktop of three monitors reads no pixel and makes one round trip, the pointer
// query; the monitor query (at most every 200 ms) follows it without being waited for.
TEST_F(ScreenCapturerDxgiTest, UnchangedScreenAsksOnlyForThePointer)
{
    painter_->addMonitor("M0", Rect::makeXYWH(0, 0, 200, 480), Size(53, 127), true, true);
    painter_->addMonitor("M1", Rect::makeXYWH(200, 0, 200, 480), Size(53, 127), false);
    painter_->addMonitor("M2", Rect::makeXYWH(400, 0, 240, 480), Size(64, 127), false);

    ScreenCapturerDxgi capturer;
    ASSERT_EQ(capturer.screenCount(), 3);
    ScreenCapturer::Error error;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(capturer.captureFrame(&error));

    Display* display = x11::XDisplay::forCurrentThread()->display();
    for (int i = 0; i < 3; ++i)
    {
        const int64_t pixels = capturer.controller()->pixelsRead();
        const unsigned long first_request = NextRequest(display);
        const Frame* frame = capturer.captureFrame(&error);
        ASSERT_TRUE(frame);
        EXPECT_TRUE(frame->constUpdatedRegion().isEmpty());
        const unsigned long requests = NextRequest(display) - first_request;
        EXPECT_TRUE(requests == 1 || requests == 2) << requests;
        EXPECT_EQ(capturer.controller()->pixelsRead(), pixels);
    }
}

// A capture sends its reads and makes one round trip: the damage is cleared into a server region
// and the output copied clipped to it without waiting, however many rectangles changed, and the
// pointer query closes the capture (the monitor query, at most every 200 ms, follows it). The
// capture after a change sends its copy without asking whether anything came; the next one asks.
TEST_F(ScreenCapturerDxgiTest, ChangedScreenTakesOneRoundTrip)
{
    ScreenCapturerDxgi capturer;
    ScreenCapturer::Error error;
    ASSERT_TRUE(capturer.captureFrame(&error));
    ASSERT_TRUE(capturer.controller()->isImageShared());
    // Each frame of the pair makes its pixmap on the server with its first read.
    for (int i = 0; i < 2; ++i)
    {
        painter_->fill(Rect::makeXYWH(0, 0, 8, 8), 0x808080 + i);
        ASSERT_TRUE(capturer.captureFrame(&error));
    }

    const struct
    {
        std::vector<Rect> drawn;
        unsigned long requests; // Subtraction, clip and copy, then the pointer query.
    } cases[] = {
        { {}, 4 },
        { {}, 1 },
        { { Rect::makeXYWH(100, 200, 200, 20) }, 4 },
        { { Rect::makeXYWH(0, 0, 640, 480) }, 4 },
        { { Rect::makeXYWH(10, 10, 30, 30), Rect::makeXYWH(400, 300, 50, 20),
            Rect::makeXYWH(600, 10, 20, 400) },
          4 },
        { {}, 4 },
        { {}, 1 },
    };
    Display* display = x11::XDisplay::forCurrentThread()->display();
    uint32_t color = 0x102030;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << &c - cases);
        Region drawn;
        for (const Rect& rect : c.drawn)
        {
            painter_->fill(rect, color += 0x010101);
            drawn.addRect(rect);
        }

        const unsigned long first_request = NextRequest(display);
        const Frame* frame = capturer.captureFrame(&error);
        ASSERT_TRUE(frame);
        const unsigned long requests = NextRequest(display) - first_request;
        EXPECT_TRUE(requests == c.requests || requests == c.requests + 1) << requests;
        // The other frame of the pair may lack earlier changes too; this capture's are in it.
        Region missing = drawn;
        missing.subtract(frame->constUpdatedRegion());
        EXPECT_TRUE(missing.isEmpty());
        EXPECT_EQ(framePixels(*frame, Rect::makeXYWH(0, 0, 640, 480)),
                  painter_->pixels(Rect::makeXYWH(0, 0, 640, 480)));
    }
}

// The damage is cleared without waiting, so drawing can land between the capture's reading of the
// notices and the server's handling of its requests. A rectangle reported before and drawn again
// then is in that capture's copy; a new one is reported anew and arrives with the next capture.
TEST_F(ScreenCapturerDxgiTest, ChangeDuringACaptureArrivesNoLaterThanTheNext)
{
    painter_->fill(Rect::makeXYWH(0, 0, 640, 480), 0x000000);
    ScreenCapturerDxgi capturer;
    ScreenCapturer::Error error;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(capturer.captureFrame(&error));

    const Rect typed = Rect::makeXYWH(100, 100, 200, 20);
    const Rect elsewhere = Rect::makeXYWH(500, 400, 60, 40);
    painter_->fill(typed, 0x2050A0);
    capturer.controller()->setBeforeRoundTripForTesting([&]()
    {
        painter_->fill(typed, 0xA05020);
        painter_->fill(elsewhere, 0x30C030);
    });
    const Frame* frame = capturer.captureFrame(&error);
    capturer.controller()->setBeforeRoundTripForTesting(nullptr);
    ASSERT_TRUE(frame);
    EXPECT_EQ(framePixels(*frame, typed), std::vector<uint32_t>(200 * 20, 0xA05020));

    frame = capturer.captureFrame(&error);
    ASSERT_TRUE(frame);
    Region expected(typed);
    expected.addRect(elsewhere);
    EXPECT_TRUE(frame->constUpdatedRegion().equals(expected));
    EXPECT_EQ(framePixels(*frame, Rect::makeXYWH(0, 0, 640, 480)),
              painter_->pixels(Rect::makeXYWH(0, 0, 640, 480)));
}

// Another client makes another monitor primary, which puts it first in the server's list: the
// selected screen keeps its id and is still the one captured, by either capturer.
TEST_F(ScreenCapturerDxgiTest, SelectedScreenSurvivesAPrimaryChange)
{
    const Rect places[] = { Rect::makeXYWH(0, 0, 200, 480), Rect::makeXYWH(200, 0, 200, 480),
                            Rect::makeXYWH(400, 0, 240, 480) };
    const uint32_t colors[] = { 0xC00000, 0x00C000, 0x0000C0 };
    const char* names[] = { "M0", "M1", "M2" };
    for (int i = 0; i < 3; ++i)
    {
        painter_->addMonitor(names[i], places[i], Size(53, 127), i == 0, i == 0);
        painter_->fill(places[i], colors[i]);
    }

    std::unique_ptr<ScreenCapturer> capturers[] = { std::make_unique<ScreenCapturerDxgi>(),
                                                    std::make_unique<ScreenCapturerGdi>() };
    for (std::unique_ptr<ScreenCapturer>& capturer : capturers)
    {
        SCOPED_TRACE(ScreenCapturer::typeToString(capturer->type()));
        auto idOf = [&](const char* name)
        {
            ScreenCapturer::ScreenList list;
            EXPECT_TRUE(capturer->screenList(&list));
            for (const ScreenCapturer::Screen& screen : list.screens)
            {
                if (screen.title == name)
                    return screen.id;
            }
            return ScreenCapturer::kInvalidScreenId;
        };
        const ScreenCapturer::ScreenId selected = idOf("M1");
        ASSERT_TRUE(capturer->selectScreen(selected));

        for (bool primary_changed : { false, true })
        {
            if (primary_changed)
            {
                painter_->removeMonitor("M2");
                painter_->addMonitor("M2", places[2], Size(64, 127), true);
            }
            ScreenCapturer::Error error = ScreenCapturer::Error::PERMANENT;
            const Frame* frame = capturer->captureFrame(&error);
            ASSERT_TRUE(frame) << primary_changed;
            EXPECT_EQ(error, ScreenCapturer::Error::SUCCEEDED);
            EXPECT_EQ(frame->topLeft(), Point(200, 0));
            EXPECT_EQ(frame->size(), Size(200, 480));
            EXPECT_EQ(framePixels(*frame, Rect::makeXYWH(199, 479, 1, 1)),
                      std::vector<uint32_t>{ colors[1] });
            EXPECT_EQ(capturer->currentScreen(), selected);
            EXPECT_EQ(idOf("M1"), selected);
        }

        // Back as it was for the next capturer.
        painter_->removeMonitor("M2");
        painter_->addMonitor("M2", places[2], Size(64, 127), false);
        painter_->removeMonitor("M0");
        painter_->addMonitor("M0", places[0], Size(53, 127), true, true);
    }
}

// However long the first pass over every output takes, the frame it delivered is the capture's:
// at 4K and with three monitors, of the whole desktop and of one monitor. The time limit is set to
// nothing, so every pass counts as slower than the limit.
TEST(ScreenCapturerDxgiLargeDesktopTest, SlowFirstPassIsKept)
{
    struct Case
    {
        Size root;
        std::vector<Rect> monitors; // The first one is primary.
        const char* selected;       // Null for the whole desktop.
        Size frame_size;
        Point top_left;
    } cases[] = {
        { Size(3840, 2160), {}, nullptr, Size(3840, 2160), Point() },
        { Size(3840, 1080),
          { Rect::makeXYWH(0, 0, 1280, 1080), Rect::makeXYWH(1280, 0, 1280, 1080),
            Rect::makeXYWH(2560, 0, 1280, 1080) },
          nullptr, Size(3840, 1080), Point() },
        { Size(3840, 1080),
          { Rect::makeXYWH(0, 0, 1280, 1080), Rect::makeXYWH(1280, 0, 1280, 1080),
            Rect::makeXYWH(2560, 0, 1280, 1080) },
          "M2", Size(1280, 1080), Point(2560, 0) },
    };

    struct NoTimeLimit
    {
        NoTimeLimit() { DxgiDuplicatorController::setFrameTimeoutForTesting(std::chrono::milliseconds(0)); }
        ~NoTimeLimit() { DxgiDuplicatorController::setFrameTimeoutForTesting(std::chrono::milliseconds(-1)); }
    } no_time_limit;

    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.root << " " << c.monitors.size() << " monitors "
                                        << (c.selected ? c.selected : "desktop"));
        std::unique_ptr<test::XvfbServer> xvfb = test::XvfbServer::start(c.root);
        ASSERT_TRUE(xvfb);
        test::Painter painter;
        const char* names[] = { "M0", "M1", "M2" };
        ASSERT_LE(c.monitors.size(), std::size(names));
        for (size_t i = 0; i < c.monitors.size(); ++i)
            painter.addMonitor(names[i], c.monitors[i], Size(340, 290), i == 0, i == 0);
        painter.fill(Rect::makeSize(c.root), 0x203040);
        const Rect bottom_right =
            Rect::makeXYWH(c.root.width() - 64, c.root.height() - 32, 64, 32);
        painter.fill(bottom_right, 0xE0A010);

        ScreenCapturerDxgi capturer;
        ASSERT_TRUE(capturer.isSupported());
        EXPECT_EQ(capturer.screenCount(), std::max<int>(1, static_cast<int>(c.monitors.size())));
        if (c.selected)
        {
            ScreenCapturer::ScreenList list;
            ASSERT_TRUE(capturer.screenList(&list));
            ScreenCapturer::ScreenId id = ScreenCapturer::kInvalidScreenId;
            for (const ScreenCapturer::Screen& screen : list.screens)
            {
                if (screen.title == c.selected)
                    id = screen.id;
            }
            ASSERT_TRUE(capturer.selectScreen(id));
        }
        const int identity = capturer.controller()->identity();

        ScreenCapturer::Error error = ScreenCapturer::Error::PERMANENT;
        const Frame* frame = capturer.captureFrame(&error);
        ASSERT_TRUE(frame);
        EXPECT_EQ(error, ScreenCapturer::Error::SUCCEEDED);
        EXPECT_EQ(capturer.controller()->identity(), identity);
        EXPECT_EQ(frame->size(), c.frame_size);
        EXPECT_EQ(frame->topLeft(), c.top_left);

        Rect in_frame = bottom_right;
        in_frame.translate(-c.top_left.x(), -c.top_left.y());
        EXPECT_EQ(framePixels(*frame, in_frame), painter.pixels(bottom_right));
        EXPECT_EQ(framePixels(*frame, Rect::makeXYWH(0, 0, 8, 8)),
                  painter.pixels(Rect::makeXYWH(c.top_left.x(), c.top_left.y(), 8, 8)));
    }
}

// Another program resizes the screen between two captures. The capture reads nothing from the
// connection before its round trip, which brings the notice: it starts again at once on the new
// size, whole, and later captures follow the changes.
TEST(ScreenCapturerDxgiResizeTest, ResizeBetweenCapturesIsInTheNextCapture)
{
    std::unique_ptr<test::XvfbServer> xvfb = test::XvfbServer::start(Size(1280, 800));
    ASSERT_TRUE(xvfb);
    test::Painter painter;
    painter.fill(Rect::makeXYWH(0, 0, 1280, 800), 0x304050);

    ScreenCapturerDxgi capturer;
    ScreenCapturer::Error error;
    const Frame* frame = nullptr;
    for (int i = 0; i < 3; ++i)
    {
        frame = capturer.captureFrame(&error);
        ASSERT_TRUE(frame);
    }
    EXPECT_EQ(frame->size(), Size(1280, 800));
    const int identity = capturer.controller()->identity();

    // The resizer of another thread has a connection of its own; it restores the size as it goes.
    std::mutex lock;
    std::condition_variable changed;
    enum class Step { START, RESIZED, CAPTURED, FAILED } step = Step::START;
    std::thread other([&]()
    {
        DesktopResizerWin resizer;
        const bool resized = resizer.setResolution(0, Size(800, 600));
        std::unique_lock guard(lock);
        step = resized ? Step::RESIZED : Step::FAILED;
        changed.notify_all();
        changed.wait(guard, [&]() { return step == Step::CAPTURED; });
    });
    struct Finish
    {
        ~Finish()
        {
            {
                std::lock_guard guard(*lock);
                *step = Step::CAPTURED;
            }
            changed->notify_all();
            other->join();
        }
        std::mutex* lock;
        std::condition_variable* changed;
        Step* step;
        std::thread* other;
    } finish{ &lock, &changed, &step, &other };
    {
        std::unique_lock guard(lock);
        changed.wait(guard, [&]() { return step != Step::START; });
        ASSERT_EQ(step, Step::RESIZED) << "The server refused 800x600";
    }

    const Rect drawn = Rect::makeXYWH(700, 500, 100, 100);
    painter.fill(drawn, 0xF0E0D0);
    frame = capturer.captureFrame(&error);
    ASSERT_TRUE(frame);
    EXPECT_EQ(capturer.controller()->identity(), identity + 1);
    EXPECT_EQ(frame->size(), Size(800, 600));
    EXPECT_EQ(rects(frame->constUpdatedRegion()), std::vector<Rect>{ Rect::makeXYWH(0, 0, 800, 600) });
    EXPECT_EQ(framePixels(*frame, Rect::makeXYWH(0, 0, 800, 600)),
              painter.pixels(Rect::makeXYWH(0, 0, 800, 600)));

    const Rect typed = Rect::makeXYWH(10, 20, 200, 20);
    painter.fill(typed, 0x102030);
    for (int i = 0; i < 2; ++i)
    {
        frame = capturer.captureFrame(&error);
        ASSERT_TRUE(frame);
    }
    EXPECT_EQ(frame->size(), Size(800, 600));
    EXPECT_EQ(framePixels(*frame, Rect::makeXYWH(0, 0, 800, 600)),
              painter.pixels(Rect::makeXYWH(0, 0, 800, 600)));
}

TEST(DxgiCursorTest, ShapeConversion)
{
    DxgiCursor cursor;
    EXPECT_FALSE(cursor.mouseCursor());

    // Monochrome, 16 wide and 33 rows of masks: 16 rows of image. Row 0: AND 0, XOR 1 (white);
    // row 1: AND 1, XOR 0 (transparent); the rest: both 0 (black).
    DxgiCursor::ShapeInfo* info = cursor.pointerShapeInfo();
    info->type = DxgiCursor::MONOCHROME;
    info->width = 16;
    info->height = 33;
    info->pitch = 2;
    info->hotspot = Point(1, 2);
    std::vector<uint8_t>& bytes = *cursor.pointerShape();
    bytes.assign(33 * 2, 0);
    bytes[1 * 2] = 0xFF;           // AND row 1, first 8 pixels.
    bytes[16 * 2 + 0] = 0x80;      // XOR row 0, pixel 0.
    MouseCursor* shape = cursor.mouseCursor();
    ASSERT_TRUE(shape);
    EXPECT_EQ(shape->size(), Size(16, 16));
    EXPECT_EQ(shape->hotSpot(), Point(1, 2));
    auto pixel = [&](int x, int y)
    {
        uint32_t value = 0;
        memcpy(&value, shape->constImage().data() + (y * 16 + x) * 4, 4);
        return value;
    };
    EXPECT_EQ(pixel(0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(pixel(1, 0), 0xFF000000u);
    EXPECT_EQ(pixel(0, 1), 0u);
    EXPECT_EQ(pixel(8, 1), 0xFF000000u);
    EXPECT_FALSE(cursor.mouseCursor()); // Converted once.

    // A masked-colour shape gives nothing, also on the next call.
    info->type = DxgiCursor::MASKED_COLOR;
    bytes.assign(16 * 16 * 4, 0x7F);
    EXPECT_FALSE(cursor.mouseCursor());
    EXPECT_FALSE(cursor.mouseCursor());

    // A colour shape is taken as it is; one shorter than its size gives nothing.
    info->type = DxgiCursor::COLOR;
    info->height = 16;
    bytes.assign(16 * 15 * 4, 0x7F);
    EXPECT_FALSE(cursor.mouseCursor());
    bytes.assign(16 * 16 * 4, 0x7F);
    shape = cursor.mouseCursor();
    ASSERT_TRUE(shape);
    EXPECT_EQ(shape->constImage(), ByteArray(16 * 16 * 4, 0x7F));
}

TEST(DxgiOutputDuplicatorTest, RotateRect)
{
    struct Case
    {
        int rotation;
        Rect expected;
    } cases[] = {
        { 0, Rect::makeLTRB(0, 0, 100, 50) },
        { 90, Rect::makeLTRB(1030, 0, 1080, 100) },
        { 180, Rect::makeLTRB(1820, 1030, 1920, 1080) },
        { 270, Rect::makeLTRB(0, 1820, 50, 1920) },
        { 45, Rect() },
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(rotateRect(Rect::makeLTRB(0, 0, 100, 50), Size(1920, 1080), c.rotation),
                  c.expected)
            << c.rotation;
    }
}

} // namespace base
