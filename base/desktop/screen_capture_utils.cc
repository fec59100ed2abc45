/*
 * Answers questions about the X monitors by fetching a list through the calling thread's display
 * and scanning it. currentMonitors() is the common entry, and its query argument decides between
 * ASK and KNOWN; no list is kept here between calls. isScreenValid() turns an id into a key, and
 * screenRect() later takes both and checks them against a newly fetched list.
 */
#include "base/desktop/screen_capture_utils.h"

#include "base/desktop/x11/x_display.h"
#include "base/desktop/x11/x_monitors.h"
#include "base/desktop/x11/x_server_pixel_buffer.h"
#include "base/logging.h"

namespace base {

namespace {

constexpr int kDefaultDpi = 96;

using MonitorQuery = x11::XDisplay::MonitorQuery;

// No value when the thread has no display; an empty list instead means that there are no monitors.
std::optional<std::vector<x11::XMonitor>> currentMonitors(MonitorQuery query)
{
    std::shared_ptr<x11::XDisplay> display = x11::XDisplay::forCurrentThread();
    if (!display)
        return std::nullopt;
    return display->monitors(query);
}

// The result points into |monitors|, so that vector must stay alive and unchanged while it is
// used. Null when no id matches.
const x11::XMonitor* findMonitor(const std::vector<x11::XMonitor>& monitors,
                                 ScreenCapturer::ScreenId screen_id)
{
    for (const x11::XMonitor& monitor : monitors)
    {
        if (monitor.id == screen_id)
            return &monitor;
    }
    return nullptr;
}

// Each axis is worked out from its own pixels and millimetres, so the two densities can differ.
Point monitorDpi(const x11::XMonitor& monitor)
{
    return Point(x11::dpiFromPhysicalSize(monitor.rect.width(), monitor.size_mm.width()),
                 x11::dpiFromPhysicalSize(monitor.rect.height(), monitor.size_mm.height()));
}

} // namespace

// static
bool ScreenCaptureUtils::screenList(ScreenCapturer::ScreenList* list)
{
    // The query comes before the first append, so a failure leaves |list| untouched.
    std::optional<std::vector<x11::XMonitor>> monitors = currentMonitors(MonitorQuery::ASK);
    if (!monitors)
        return false;

    for (const x11::XMonitor& monitor : *monitors)
    {
        ScreenCapturer::Screen screen;
        screen.id = monitor.id;
        screen.title = monitor.name;
        screen.position = monitor.rect.topLeft();
        screen.resolution = monitor.rect.size();
        screen.dpi = monitorDpi(monitor);
        screen.is_primary = monitor.primary;
        list->screens.push_back(std::move(screen));
    }

    return true;
}

// static
int ScreenCaptureUtils::screenCount()
{
    std::optional<std::vector<x11::XMonitor>> monitors = currentMonitors(MonitorQuery::KNOWN);
    return monitors ? static_cast<int>(monitors->size()) : 0;
}

// static
bool ScreenCaptureUtils::isScreenValid(ScreenCapturer::ScreenId screen_id,
                                       std::string* device_key)
{
    // The whole desktop is valid without looking at the display at all.
    if (screen_id == ScreenCapturer::kFullDesktopScreenId)
    {
        device_key->clear();
        return true;
    }

    std::optional<std::vector<x11::XMonitor>> monitors = currentMonitors(MonitorQuery::ASK);
    if (!monitors)
        return false;

    const x11::XMonitor* monitor = findMonitor(*monitors, screen_id);
    if (!monitor)
    {
        LOG(WARNING) << "Screen not found: " << screen_id;
        return false;
    }

    *device_key = monitor->name;
    return true;
}

// static
Rect ScreenCaptureUtils::screenRect(ScreenCapturer::ScreenId screen_id,
                                    const std::string& device_key)
{
    // The key is not compared for the whole desktop, which has no monitor name.
    if (screen_id == ScreenCapturer::kFullDesktopScreenId)
    {
        std::shared_ptr<x11::XDisplay> display = x11::XDisplay::forCurrentThread();
        if (!display)
            return Rect();
        return display->rootRect();
    }

    std::optional<std::vector<x11::XMonitor>> monitors = currentMonitors(MonitorQuery::ASK);
    if (!monitors)
        return Rect();

    const x11::XMonitor* monitor = findMonitor(*monitors, screen_id);
    if (!monitor)
    {
        LOG(WARNING) << "Screen not found: " << screen_id;
        return Rect();
    }

    // The id alone is not enough: the name must still be the one stored at selection.
    if (monitor->name != device_key)
    {
        LOG(WARNING) << "Invalid device key";
        return Rect();
    }

    return monitor->rect;
}

// static
Point ScreenCaptureUtils::dpiByRect(const Rect& rect)
{
    std::optional<std::vector<x11::XMonitor>> monitors = currentMonitors(MonitorQuery::KNOWN);
    if (!monitors || monitors->empty())
        return Point(kDefaultDpi, kDefaultDpi);

    const x11::XMonitor* nearest = &monitors->front();
    // The strict comparison keeps the earlier monitor on a tie. A rectangle 100 high with 300
    // columns on the first monitor and 500 on the second gives 30000, then 50000, so the second
    // wins.
    int64_t best_area = -1;
    for (const x11::XMonitor& monitor : *monitors)
    {
        Rect common = monitor.rect;
        common.intersectWith(rect);
        // One factor is widened before multiplying: 50000 x 50000 is 2500000000, beyond a signed
        // 32-bit integer.
        const int64_t area = static_cast<int64_t>(common.width()) * common.height();
        if (area > best_area)
        {
            best_area = area;
            nearest = &monitor;
        }
    }

    return monitorDpi(*nearest);
}

} // namespace base
