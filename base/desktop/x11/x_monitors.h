#ifndef BASE_DESKTOP_X11_X_MONITORS_H
#define BASE_DESKTOP_X11_X_MONITORS_H

#include "base/desktop/geometry.h"

#include <X11/extensions/Xrandr.h>

#include <optional>
#include <string>
#include <vector>

namespace base::x11 {

class XDisplay;

struct XMonitor
{
    // Stays with the monitor's name for the connection's lifetime: the server lists the primary
    // monitor first, so a place in the list names another monitor once the primary changes.
    int id = -1;
    std::string name;        // UTF-8.
    Rect rect;               // In root-window coordinates.
    Size size_mm;            // Zero when the server does not know it.
    bool primary = false;
    std::vector<RROutput> outputs;

    bool operator==(const XMonitor& other) const = default;
};

// The active RandR monitors in the server's order, asked now (XDisplay::monitors); without
// RandR 1.5, the root window as one monitor named "default". Monitors whose geometry cannot be a
// screen (empty, beyond 16-bit coordinates) are left out. Nothing when the server cannot be asked.
std::optional<std::vector<XMonitor>> queryMonitors(XDisplay* display);

// Whether a monitor of this geometry can be a screen.
bool isUsableMonitorGeometry(int x, int y, int width, int height);

// Dots per inch of |pixels| over |millimetres|; 96 when the size is unknown or implausible.
int dpiFromPhysicalSize(int pixels, int millimetres);

// Text that X gives as Latin-1 (atom names) as UTF-8.
std::string latin1ToUtf8(const char* text);

} // namespace base::x11

#endif // BASE_DESKTOP_X11_X_MONITORS_H
