#include <gtest/gtest.h>
// After gtest: Xlib defines macros (None, Bool) that its headers use as names.
#include "base/desktop/x11/x_display.h"
#include "base/desktop/x11/x_error_trap.h"
#include "base/desktop/x11/xvfb_test_util.h"

namespace base::x11 {

TEST(XErrorTrapTest, ErrorsBecomeResults)
{
    // A server of its own: the test needs no DISPLAY from outside.
    std::unique_ptr<test::XvfbServer> xvfb = test::XvfbServer::start(Size(640, 480));
    ASSERT_TRUE(xvfb);
    std::shared_ptr<XDisplay> display = XDisplay::forCurrentThread();
    ASSERT_TRUE(display);
    Display* dpy = display->display();

    // A window that does not exist: an error code, not the end of the process.
    {
        XErrorTrap trap(dpy);
        XMapWindow(dpy, 0x7FFFFFF);
        EXPECT_EQ(trap.lastErrorAndDisable(), BadWindow);
    }

    // Nested traps: each gets the errors of the requests sent while it was the innermost.
    {
        XErrorTrap outer(dpy);
        XMapWindow(dpy, 0x7FFFFFE);
        {
            XErrorTrap inner(dpy);
            XSync(dpy, False);
            XWindowAttributes attributes;
            EXPECT_NE(XGetWindowAttributes(dpy, display->rootWindow(), &attributes), 0);
            EXPECT_EQ(inner.lastErrorAndDisable(), 0);
        }
        EXPECT_EQ(outer.lastErrorAndDisable(), BadWindow);
    }

    // A good request reports nothing; an error outside any trap is only logged.
    {
        XErrorTrap trap(dpy);
        XWindowAttributes attributes;
        XGetWindowAttributes(dpy, display->rootWindow(), &attributes);
        EXPECT_EQ(trap.lastErrorAndDisable(), 0);
    }
    XMapWindow(dpy, 0x7FFFFFD);
    XSync(dpy, False);
}

} // namespace base::x11
