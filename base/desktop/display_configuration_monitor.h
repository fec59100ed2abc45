#ifndef BASE_DESKTOP_DISPLAY_CONFIGURATION_MONITOR_H
#define BASE_DESKTOP_DISPLAY_CONFIGURATION_MONITOR_H

#include "base/desktop/geometry.h"

#include <string>
#include <utility>
#include <vector>

namespace base {

// Notices changes of the virtual screen: its rectangle and its monitors (a monitor added, removed,
// moved, resized or made primary inside an unchanged root counts too). Knows of a root change
// from what the connection has read (no system call), and reads the monitors from the answer to
// the connection's last monitor query (XDisplay::askMonitors), so a caller that asked before a
// round trip of its own waits for nothing.
class DisplayConfigurationMonitor
{
public:
    // False the first time (which only records the configuration).
    bool isChanged();
    void reset() { initialized_ = false; }

private:
    bool initialized_ = false;
    Rect rect_;
    // Name and place of each monitor in the server's order (the primary comes first).
    std::vector<std::pair<std::string, Rect>> monitors_;
};

} // namespace base

#endif // BASE_DESKTOP_DISPLAY_CONFIGURATION_MONITOR_H
