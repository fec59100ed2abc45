#include "base/desktop/x11/x_monitors.h"

#include "base/desktop/x11/x_display.h"
#include "base/desktop/x11/x_error_trap.h"
#include "base/desktop/x11/x_server_pixel_buffer.h"
#include "base/logging.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace base::x11 {

namespace {

constexpr int kDefaultDpi = 96;
constexpr int kMaxCoordinate = std::numeric_limits<int16_t>::max();

bool isUsableGeometry(int x, int y, int width, int height)
{
    return width > 0 && height > 0 && x >= -kMaxCoordinate && y >= -kMaxCoordinate &&
           static_cast<int64_t>(x) + width <= kMaxCoordinate &&
           static_cast<int64_t>(y) + height <= kMaxCoordinate;
}

} // namespace

std::optional<std::vector<XMonitor>> queryMonitors(XDisplay* display)
{
    std::vector<XMonitor> result;

    if (!display->hasRandr15())
    {
        const Rect root = display->rootRect();
        if (root.isEmpty())
            return std::nullopt;

        XMonitor monitor;
        monitor.name = "default";
        monitor.rect = root;
        const int screen = DefaultScreen(display->display());
        monitor.size_mm = Size(DisplayWidthMM(display->display(), screen),
                               DisplayHeightMM(display->display(), screen));
        monitor.primary = true;
        result.push_back(std::move(monitor));
        return result;
    }

    Display* dpy = display->display();
    int count = 0;

    XErrorTrap trap(dpy);
    XRRMonitorInfo* monitors = XRRGetMonitors(dpy, display->rootWindow(), True, &count);
    if (trap.lastErrorAndDisable() || !monitors)
    {
        LOG(WARNING) << "XRRGetMonitors failed";
        if (monitors)
            XRRFreeMonitors(monitors);
        return std::nullopt;
    }

    for (int i = 0; i < count; ++i)
    {
        const XRRMonitorInfo& info = monitors[i];

        XMonitor monitor;
        monitor.name = display->atomName(info.name);

        if (!isUsableGeometry(info.x, info.y, info.width, info.height))
        {
            LOG(WARNING) << "Monitor '" << monitor.name << "' has an unusable geometry: "
                         << info.x << "," << info.y << " " << info.width << "x" << info.height;
            continue;
        }

        monitor.rect = Rect::makeXYWH(info.x, info.y, info.width, info.height);
        monitor.size_mm = Size(std::max(info.mwidth, 0), std::max(info.mheight, 0));
        monitor.primary = info.primary;
        for (int j = 0; j < info.noutput; ++j)
            monitor.outputs.push_back(info.outputs[j]);

        result.push_back(std::move(monitor));
    }

    XRRFreeMonitors(monitors);
    return result;
}

int dpiFromPhysicalSize(int pixels, int millimetres)
{
    if (pixels <= 0 || millimetres <= 0)
        return kDefaultDpi;

    const double dpi = std::round(pixels * 25.4 / millimetres);
    // Projectors and broken EDIDs report sizes that give no sensible density.
    if (dpi < 24 || dpi > 1200)
        return kDefaultDpi;

    return static_cast<int>(dpi);
}

std::string latin1ToUtf8(const char* text)
{
    std::string result;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
    {
        if (*p < 0x80)
        {
            result.push_back(static_cast<char>(*p));
        }
        else
        {
            result.push_back(static_cast<char>(0xC0 | (*p >> 6)));
            result.push_back(static_cast<char>(0x80 | (*p & 0x3F)));
        }
    }
    return result;
}

} // namespace base::x11
