#ifndef BASE_DESKTOP_POWER_SAVE_BLOCKER_H
#define BASE_DESKTOP_POWER_SAVE_BLOCKER_H

#include <memory>
#include <string>

namespace base {

class ScreenSaverInhibitor;

namespace x11 {
class XDisplay;
} // namespace x11

// Keeps the display on while a remote user watches it: the X screen saver and display power
// management are suspended for as long as the blocker lives (the server ends the suspension by
// itself if the connection goes), and the desktop's own idle blanking is inhibited through its
// screen saver service on the session bus. Lives on the capture thread.
class PowerSaveBlocker
{
public:
    // An empty |session_bus| is the session bus of the environment.
    explicit PowerSaveBlocker(const std::string& session_bus = std::string());
    ~PowerSaveBlocker();

    PowerSaveBlocker(const PowerSaveBlocker&) = delete;
    PowerSaveBlocker& operator=(const PowerSaveBlocker&) = delete;

    bool isActive() const { return display_ != nullptr; }

private:
    // Held only while the suspension is in force.
    std::shared_ptr<x11::XDisplay> display_;
    std::unique_ptr<ScreenSaverInhibitor> inhibitor_;
};

} // namespace base

#endif // BASE_DESKTOP_POWER_SAVE_BLOCKER_H
