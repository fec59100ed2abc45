#ifndef BASE_DESKTOP_POWER_SAVE_BLOCKER_H
#define BASE_DESKTOP_POWER_SAVE_BLOCKER_H

#include <memory>

namespace base {

namespace x11 {
class XDisplay;
} // namespace x11

// Keeps the display on while a remote user watches it: the X screen saver and display power
// management are suspended for as long as the blocker lives (the server ends the suspension by
// itself if the connection goes). Lives on the capture thread.
class PowerSaveBlocker
{
public:
    PowerSaveBlocker();
    ~PowerSaveBlocker();

    PowerSaveBlocker(const PowerSaveBlocker&) = delete;
    PowerSaveBlocker& operator=(const PowerSaveBlocker&) = delete;

    bool isActive() const { return display_ != nullptr; }

private:
    // Held only while the suspension is in force.
    std::shared_ptr<x11::XDisplay> display_;
};

} // namespace base

#endif // BASE_DESKTOP_POWER_SAVE_BLOCKER_H
