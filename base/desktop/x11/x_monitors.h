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
    std::string name;        // UTF-8.
    Rect rect;               // In root-window coordinates.
    Size size_mm;            // Zero when the server does not know it.
    bool primary = false;
    std::vector<RROutput> outputs;
};

// The active RandR monitors in the server's order; without RandR 1.5, the root window as one
// monitor named "default". Monitors whose geometry cannot be a screen (empty, beyond 16-bit
// coordinates) are left out. Nothing when the server cannot be asked.
std::optional<std::vector<XMonitor>> queryMonitors(XDisplay* display);

// Dots per inch of |pixels| over |millimetres|; 96 when the size is unknown or implausible.
int dpiFromPhysicalSize(int pixels, int millimetres);

// Text that X gives as Latin-1 (atom names) as UTF-8.
std::string latin1ToUtf8(const char* text);

} // namespace base::x11

#endif // BASE_DESKTOP_X11_X_MONITORS_H
