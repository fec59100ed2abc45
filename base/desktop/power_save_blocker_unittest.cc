#include "base/desktop/power_save_blocker.h"

#include "base/desktop/x11/x_painter_test_util.h"
#include "base/desktop/x11/xvfb_test_util.h"

#include <gtest/gtest.h>
// After gtest: Xlib defines macros that its headers use as names.
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

#include <chrono>
#include <thread>

namespace base {

namespace {

int saverState(Display* display)
{
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    XScreenSaverQueryInfo(display, DefaultRootWindow(display), info);
    const int state = info->state;
    XFree(info);
    return state;
}

// Polls until the saver is on; gives up after a generous bound so a broken server cannot hang.
bool waitForSaver(Display* display)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (saverState(display) == ScreenSaverOn)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

} // namespace

TEST(PowerSaveBlockerTest, ScreenSaverStaysOffWhileTheBlockerLives)
{
    std::unique_ptr<test::XvfbServer> xvfb = test::XvfbServer::start(Size(32, 32));
    ASSERT_TRUE(xvfb);
    test::Painter client;
    Display* display = client.display();

    // A one-second saver comes on by itself here.
    XSetScreenSaver(display, 1, 0, DontPreferBlanking, AllowExposures);
    XSync(display, False);
    ASSERT_TRUE(waitForSaver(display));

    XForceScreenSaver(display, ScreenSaverReset);
    XSync(display, False);
    {
        PowerSaveBlocker blocker;
        EXPECT_TRUE(blocker.isActive());

        // Three saver periods pass without it starting.
        std::this_thread::sleep_for(std::chrono::seconds(3));
        EXPECT_EQ(saverState(display), ScreenSaverOff);
    }

    // Without the blocker it comes back.
    EXPECT_TRUE(waitForSaver(display));
}

} // namespace base
