/*
 * Takes a snapshot of the root rectangle and the monitor list and compares it with the one stored
 * by the previous call.
 */
#include "base/desktop/display_configuration_monitor.h"

#include "base/desktop/x11/x_display.h"
#include "base/desktop/x11/x_monitors.h"

namespace base {

bool DisplayConfigurationMonitor::isChanged()
{
    std::shared_ptr<x11::XDisplay> display = x11::XDisplay::forCurrentThread();
    Rect rect;
    std::vector<std::pair<std::string, Rect>> monitors;
    // Without a display both values stay empty and are compared and stored like any other
    // configuration.
    if (display)
    {
        rect = display->knownRootRect();
        if (std::optional<std::vector<x11::XMonitor>> list =
                display->monitors(x11::XDisplay::MonitorQuery::TAKE))
        {
            for (const x11::XMonitor& monitor : *list)
                monitors.emplace_back(monitor.name, monitor.rect);
        }
    }

    if (!initialized_)
    {
        // After reset() the next call ends here too, reporting no change.
        initialized_ = true;
        rect_ = rect;
        monitors_ = std::move(monitors);
        return false;
    }

    if (rect == rect_ && monitors == monitors_)
        return false;

    rect_ = rect;
    monitors_ = std::move(monitors);
    return true;
}

} // namespace base
