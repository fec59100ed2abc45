#ifndef BASE_DESKTOP_X11_X_CURSOR_H
#define BASE_DESKTOP_X11_X_CURSOR_H

#include "base/desktop/geometry.h"
#include "base/desktop/icon_info.h"

#include <cstdint>
#include <optional>

namespace base::x11 {

class XDisplay;

// What XFixes tells of the pointer: the serial stands for the shape (it changes with it).
struct XCursorState
{
    unsigned long serial = 0;
    Point position;         // Root-window coordinates.
    Size size;
    Point hotspot;
    std::vector<uint32_t> pixels; // Premultiplied ARGB, one value per pixel.
};

// The pointer's shape and position; nothing without XFixes, on an X error or for a shape whose
// size is implausible.
std::optional<XCursorState> readCursor(XDisplay* display);

// Where the pointer is on the root window (one round trip); nothing on another screen or on an X
// error.
std::optional<Point> queryPointer(XDisplay* display);

// The bitmaps of a premultiplied ARGB cursor: straight colour with alpha (exact when
// premultiplied again) and a mask that is set where the cursor is fully transparent.
IconInfo iconInfoFromArgb(const Size& size, const Point& hotspot,
                          const std::vector<uint32_t>& pixels);

} // namespace base::x11

#endif // BASE_DESKTOP_X11_X_CURSOR_H
