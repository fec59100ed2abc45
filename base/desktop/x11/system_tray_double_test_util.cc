/*
 * Plays the part of a system tray on one X screen: it opens its own connection, creates a small
 * unmapped window, takes the screen's tray selection with it and announces that to clients
 * watching the root window. The finished object owns both connection and window, and destroying
 * the window gives the selection up.
 */
#include "base/desktop/x11/system_tray_double_test_util.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <string>

namespace base::test {

SystemTrayDouble::SystemTrayDouble(Display* display, Window window)
    : display_(display),
      window_(window)
{
}

SystemTrayDouble::~SystemTrayDouble()
{
    // The window goes first, since destroying it needs the connection.
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
}

// static
std::unique_ptr<SystemTrayDouble> SystemTrayDouble::start(const std::string& display_name)
{
    Display* display = XOpenDisplay(display_name.c_str());
    if (!display)
        return nullptr;

    const int screen = DefaultScreen(display);
    const Window root = RootWindow(display, screen);
    const std::string selection_name = "_NET_SYSTEM_TRAY_S" + std::to_string(screen);
    const Atom selection = XInternAtom(display, selection_name.c_str(), False);
    if (XGetSelectionOwner(display, selection) != None)
    {
        XCloseDisplay(display);
        return nullptr;
    }

    const Window window = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
    const Atom orientation = XInternAtom(display, "_NET_SYSTEM_TRAY_ORIENTATION", False);
    // Xlib reads format 32 property data as an array of long, even where a long has 64 bits, so a
    // 32-bit variable would not do.
    const long horizontal = 0;
    XChangeProperty(display, window, orientation, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&horizontal), 1);
    XSetSelectionOwner(display, selection, window, CurrentTime);

    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = root;
    event.xclient.message_type = XInternAtom(display, "MANAGER", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = static_cast<long>(selection);
    event.xclient.data.l[2] = static_cast<long>(window);
    XSendEvent(display, root, False, StructureNotifyMask, &event);
    XSync(display, False);

    // XSetSelectionOwner returns no verdict, and another client may have taken the selection since
    // the first check; asking the server again settles who holds it.
    if (XGetSelectionOwner(display, selection) != window)
    {
        XDestroyWindow(display, window);
        XCloseDisplay(display);
        return nullptr;
    }
    return std::unique_ptr<SystemTrayDouble>(new SystemTrayDouble(display, window));
}

} // namespace base::test
