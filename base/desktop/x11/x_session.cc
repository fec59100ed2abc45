/*
 * Resets the X server's idle timer, asks whether its screen saver is on and sends fake key
 * strokes, each under an error trap whose result helps decide the return value.
 */
#include "base/desktop/x11/x_session.h"

#include "base/desktop/x11/x_display.h"
#include "base/desktop/x11/x_error_trap.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/scrnsaver.h>

namespace base::x11 {

bool resetIdleTimer(XDisplay* display)
{
    XErrorTrap trap(display->display());
    XResetScreenSaver(display->display());
    return !trap.lastErrorAndDisable();
}

bool isScreenSaverActive(XDisplay* display)
{
    if (!display->hasScreenSaver())
        return false;

    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    if (!info)
        return false;

    XErrorTrap trap(display->display());
    const Status status =
        XScreenSaverQueryInfo(display->display(), display->rootWindow(), info);
    // The trap is asked first: with status in front, a failed query would skip the call that
    // disables the trap.
    const bool active = !trap.lastErrorAndDisable() && status && info->state == ScreenSaverOn;
    XFree(info);
    return active;
}

bool pressAndReleaseKey(XDisplay* display, unsigned long keysym)
{
    if (!display->hasXTest())
        return false;

    Display* dpy = display->display();
    // A keycode names a key, not a character: no Shift is added, so XK_A and XK_a press the same
    // key.
    const KeyCode keycode = XKeysymToKeycode(dpy, keysym);
    if (!keycode)
        return false;

    XErrorTrap trap(dpy);
    const bool sent = XTestFakeKeyEvent(dpy, keycode, True, CurrentTime) &&
                      XTestFakeKeyEvent(dpy, keycode, False, CurrentTime);
    return !trap.lastErrorAndDisable() && sent;
}

} // namespace base::x11
