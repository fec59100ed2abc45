#include "base/desktop/screen_capturer_mirror.h"

#include "base/desktop/frame.h"
#include "base/desktop/mirror_driver_test_util.h"
#include "base/desktop/region.h"
#include "base/desktop/screen_capturer_wrapper.h"
#include "base/desktop/x11/x_painter_test_util.h"
#include "base/desktop/x11/xvfb_test_util.h"

#include <gtest/gtest.h>

#include <cstring>

namespace base {

namespace {

using Kind = test::SimulatedMirrorDriver::Kind;

constexpr Size kScreen(640, 480);

uint32_t framePixel(const Frame& frame, int x, int y)
{
    uint32_t pixel = 0;
    memcpy(&pixel, frame.frameDataAtPos(x, y), sizeof(pixel));
    return pixel;
}

class ScreenCapturerMirrorTest : public testing::TestWithParam<Kind>
{
protected:
    void SetUp() override
    {
        xvfb_ = test::XvfbServer::start(kScreen);
        ASSERT_TRUE(xvfb_);
    }

    std::unique_ptr<test::XvfbServer> xvfb_;
};

} // namespace

// On this machine there is no mirror driver: the capturer says so, and the wrapper asked for it
// goes on with the full-frame capturer.
TEST_F(ScreenCapturerMirrorTest, DetectionReportsNotInstalled)
{
    ScreenCapturerMirror capturer;
    EXPECT_FALSE(capturer.isSupported());
    ScreenCapturer::Error error = ScreenCapturer::Error::SUCCEEDED;
    EXPECT_FALSE(capturer.captureFrame(&error));
    EXPECT_EQ(error, ScreenCapturer::Error::PERMANENT);

    class Delegate : public ScreenCapturerWrapper::Delegate
    {
    public:
        void onScreenListChanged(const ScreenCapturer::ScreenList&, ScreenCapturer::ScreenId) override {}
        void onScreenCaptured(const Frame*, const MouseCursor*) override {}
        void onCursorPositionChanged(const Point&) override {}
    } delegate;
    ScreenCapturerWrapper wrapper(ScreenCapturer::Type::WIN_MIRROR, &delegate);
    ASSERT_TRUE(wrapper.screenCapturer());
    EXPECT_EQ(wrapper.screenCapturer()->type(), ScreenCapturer::Type::WIN_GDI);
}

// The first frame is whole; later ones hold the reported rectangles, cut to the surface, read
// across the wrap of the ring; the driver is loaded once and unloaded with the capturer.
TEST_P(ScreenCapturerMirrorTest, RecordsReadAcrossTheRingWrap)
{
    test::SimulatedMirrorDriver driver(GetParam(), kScreen);
    driver.draw(Rect::makeXYWH(0, 0, 640, 480), 0xFF101010);
    {
        ScreenCapturerMirror capturer(&driver);
        ASSERT_TRUE(capturer.isSupported());
        EXPECT_EQ(driver.attachValue(), 1u);
        EXPECT_TRUE(driver.isMapped());

        ScreenCapturer::Error error;
        const Frame* frame = capturer.captureFrame(&error);
        ASSERT_TRUE(frame);
        EXPECT_EQ(error, ScreenCapturer::Error::SUCCEEDED);
        EXPECT_EQ(frame->capturerType(), ScreenCapturer::Type::WIN_MIRROR);
        EXPECT_TRUE(frame->constUpdatedRegion().equals(Region(Rect::makeSize(kScreen))));
        EXPECT_EQ(framePixel(*frame, 639, 479), 0xFF101010u);

        frame = capturer.captureFrame(&error);
        ASSERT_TRUE(frame);
        EXPECT_TRUE(frame->constUpdatedRegion().isEmpty());

        // The driver has gone round the ring up to its last record.
        driver.setCounter(static_cast<uint32_t>(driver.ringLength() - 1));
        frame = capturer.captureFrame(&error);
        ASSERT_TRUE(frame);

        driver.draw(Rect::makeXYWH(10, 10, 20, 20), 0xFFFF0000);  // Last record of the ring.
        driver.draw(Rect::makeXYWH(600, 440, 40, 40), 0xFF00FF00); // Record 0.
        driver.addRecord(Rect::makeLTRB(630, 470, 700, 500));       // Cut to the surface.
        driver.addRecord(Rect::makeLTRB(700, 0, 800, 100));         // Wholly outside.
        frame = capturer.captureFrame(&error);
        ASSERT_TRUE(frame);
        Region expected(Rect::makeXYWH(10, 10, 20, 20));
        expected.addRect(Rect::makeXYWH(600, 440, 40, 40));
        EXPECT_TRUE(frame->constUpdatedRegion().equals(expected));
        EXPECT_EQ(framePixel(*frame, 10, 10), 0xFFFF0000u);
        EXPECT_EQ(framePixel(*frame, 639, 479), 0xFF00FF00u);
        EXPECT_EQ(framePixel(*frame, 9, 9), 0xFF101010u);
        EXPECT_EQ(driver.loads(), 1);
    }
    EXPECT_FALSE(driver.isLoaded());
    EXPECT_FALSE(driver.isMapped());
    EXPECT_EQ(driver.attachValue(), 0u);
}

// A counter at or beyond the ring's length is a broken driver: an error, never a read outside it.
TEST_P(ScreenCapturerMirrorTest, BrokenCounterIsACaptureError)
{
    test::SimulatedMirrorDriver driver(GetParam(), kScreen);
    ScreenCapturerMirror capturer(&driver);
    ScreenCapturer::Error error;
    ASSERT_TRUE(capturer.captureFrame(&error));

    for (uint32_t counter : {static_cast<uint32_t>(driver.ringLength()), 0xFFFFFFFFu})
    {
        driver.setCounter(counter);
        EXPECT_FALSE(capturer.captureFrame(&error));
        EXPECT_EQ(error, ScreenCapturer::Error::PERMANENT);
    }

    // A repaired driver is taken again; its first frame is whole.
    driver.setCounter(0);
    const Frame* frame = capturer.captureFrame(&error);
    ASSERT_TRUE(frame);
    EXPECT_TRUE(frame->constUpdatedRegion().equals(Region(Rect::makeSize(kScreen))));
}

// A block shorter than the ring and the screen it must hold is never mapped.
TEST_P(ScreenCapturerMirrorTest, ShortBlockIsRefused)
{
    test::SimulatedMirrorDriver driver(GetParam(), kScreen, 1);
    ScreenCapturerMirror capturer(&driver);
    EXPECT_FALSE(capturer.isSupported());
    ScreenCapturer::Error error;
    EXPECT_FALSE(capturer.captureFrame(&error));
    EXPECT_EQ(error, ScreenCapturer::Error::PERMANENT);
    EXPECT_FALSE(driver.isLoaded());
    EXPECT_FALSE(driver.isMapped());
    EXPECT_EQ(driver.attachValue(), 0u);
}

// Selecting a screen unloads the driver at once; the next capture loads it for the new rectangle.
TEST_P(ScreenCapturerMirrorTest, SelectingAScreenReloadsTheDriver)
{
    test::SimulatedMirrorDriver driver(GetParam(), kScreen);
    ScreenCapturerMirror capturer(&driver);
    ScreenCapturer::Error error;
    ASSERT_TRUE(capturer.captureFrame(&error));
    EXPECT_EQ(driver.loads(), 1);

    EXPECT_FALSE(capturer.selectScreen(42));
    EXPECT_TRUE(driver.isLoaded());

    ASSERT_TRUE(capturer.selectScreen(ScreenCapturer::kFullDesktopScreenId));
    EXPECT_FALSE(driver.isLoaded());
    ASSERT_TRUE(capturer.captureFrame(&error));
    EXPECT_EQ(driver.loads(), 2);
}

INSTANTIATE_TEST_SUITE_P(BothDrivers, ScreenCapturerMirrorTest,
                         testing::Values(Kind::DFMIRAGE, Kind::MV2));

} // namespace base
