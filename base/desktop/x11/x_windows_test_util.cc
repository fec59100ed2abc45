/*
 * Finds other programs' windows by title and asks them to close. The lookups walk the root's
 * direct children through forEachTopLevel(), which hands windows to a visitor until it returns
 * false. A window may vanish between the listing and a visit, so the walk runs under an error
 * trap, and a window that cannot be queried counts as not viewable.
 */
#include "base/desktop/x11/x_windows_test_util.h"

#include "base/desktop/x11/x_error_trap.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace base::test {

namespace {

std::string windowTitle(Display* display, Window window)
{
    const Atom net_wm_name = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8_string = XInternAtom(display, "UTF8_STRING", False);

    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    std::string title;
    // The length counts 32-bit units, so up to 4096 bytes are read. A property of another type
    // comes back with no items, which leaves the title empty for the XFetchName() fallback.
    if (XGetWindowProperty(display, window, net_wm_name, 0, 1024, False, utf8_string, &type,
                           &format, &count, &remaining, &data) == Success &&
        data && format == 8)
    {
        title.assign(reinterpret_cast<const char*>(data), count);
    }
    if (data)
        XFree(data);
    if (!title.empty())
        return title;

    char* name = nullptr;
    if (XFetchName(display, window, &name) && name)
    {
        title = name;
        XFree(name);
    }
    return title;
}

template <typename Visit>
void forEachTopLevel(Display* display, Visit visit)
{
    // Lives until the walk ends, so it also covers the requests that the visitor makes.
    x11::XErrorTrap error_trap(display);
    Window root = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return;
    for (unsigned int i = 0; i < count; ++i)
    {
        if (!visit(children[i]))
            break;
    }
    if (children)
        XFree(children);
}

} // namespace

bool isViewable(Display* display, Window window)
{
    x11::XErrorTrap error_trap(display);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes))
        return false;
    return attributes.map_state == IsViewable;
}

std::vector<std::string> visibleWindowTitles(Display* display)
{
    std::vector<std::string> titles;
    forEachTopLevel(display, [&](Window window) {
        if (isViewable(display, window))
        {
            std::string title = windowTitle(display, window);
            if (!title.empty())
                titles.push_back(std::move(title));
        }
        return true;
    });
    return titles;
}

Window findWindow(Display* display, const std::string& title)
{
    Window found = None;
    forEachTopLevel(display, [&](Window window) {
        if (windowTitle(display, window) != title)
            return true;
        // A program keeps unmapped helper windows; a mapped one of that title wins.
        if (found == None || isViewable(display, window))
            found = window;
        // Going on past an unmapped match gives a later viewable one its chance: of matches A
        // unmapped, B unmapped and C viewable, A is kept, B is passed over, and C replaces A and
        // ends the walk.
        return !isViewable(display, found);
    });
    return found;
}

Window findVisibleWindow(Display* display, const std::string& title)
{
    const Window window = findWindow(display, title);
    return (window != None && isViewable(display, window)) ? window : None;
}

void requestClose(Display* display, Window window)
{
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server sends this to the client that created the window.
    XSendEvent(display, window, False, NoEventMask, &event);
    // No reply is awaited, so without the flush the event could stay in Xlib's buffer.
    XFlush(display);
}

} // namespace base::test
