#ifndef BASE_DESKTOP_DISPLAY_CONFIGURATION_MONITOR_H
#define BASE_DESKTOP_DISPLAY_CONFIGURATION_MONITOR_H

#include "base/desktop/geometry.h"

#include <vector>

namespace base {

// Notices changes of the virtual screen: its rectangle and the rectangles of its monitors (a
// monitor added, removed, moved or resized inside an unchanged root counts too).
class DisplayConfigurationMonitor
{
public:
    // False the first time (which only records the configuration).
    bool isChanged();
    void reset() { initialized_ = false; }

private:
    bool initialized_ = false;
    Rect rect_;
    std::vector<Rect> monitors_;
};

} // namespace base

#endif // BASE_DESKTOP_DISPLAY_CONFIGURATION_MONITOR_H
