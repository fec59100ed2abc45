#ifndef BASE_DESKTOP_X11_X_WINDOWS_TEST_UTIL_H
#define BASE_DESKTOP_X11_X_WINDOWS_TEST_UTIL_H

// Xlib stays out of the header: its macros (Bool, Status) clash with Qt and protobuf headers.
typedef struct _XDisplay Display;
typedef unsigned long Window;

#include <string>
#include <vector>

namespace base::test {

// The windows of other programs as a user sees them on a server without a window manager, where
// every top-level window is a child of the root.

// Titles of the viewable top-level windows (_NET_WM_NAME, else WM_NAME).
std::vector<std::string> visibleWindowTitles(Display* display);

// The viewable top-level window titled |title|, or None (0).
Window findVisibleWindow(Display* display, const std::string& title);

// The top-level window titled |title| whether mapped or not, or None.
Window findWindow(Display* display, const std::string& title);

bool isViewable(Display* display, Window window);

// What a window manager's close button sends: WM_PROTOCOLS with WM_DELETE_WINDOW.
void requestClose(Display* display, Window window);

} // namespace base::test

#endif // BASE_DESKTOP_X11_X_WINDOWS_TEST_UTIL_H
