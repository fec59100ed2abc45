#ifndef BASE_DESKTOP_DESKTOP_ENVIRONMENT_WIN_H
#define BASE_DESKTOP_DESKTOP_ENVIRONMENT_WIN_H

#include "base/desktop/desktop_environment.h"

#include <memory>
#include <optional>
#include <string>

namespace base {

namespace x11 {
class XDisplay;
} // namespace x11

// The appearance changes on an X session. The wallpaper is the root window's background picture
// that wallpaper setters announce in _XROOTPMAP_ID (a session without one has nothing to
// disable); font smoothing is the Xft.antialias resource of the server's resource database, read
// by programs that start afterwards; X itself has no effects setting. Every change is undone
// when reverted or destroyed; what the session does not offer is said once in the log and
// never reported as done. Lives on the capture thread.
class DesktopEnvironmentWin final : public DesktopEnvironment
{
public:
    DesktopEnvironmentWin();
    ~DesktopEnvironmentWin() final;

    void disableWallpaper() final;
    void disableFontSmoothing() final;
    void disableEffects() final;
    void revertAll() final;

private:
    std::shared_ptr<x11::XDisplay> display_;

    // The wallpaper pixmap taken off the root window; 0 when nothing was changed.
    unsigned long wallpaper_pixmap_ = 0;
    bool wallpaper_missing_logged_ = false;

    // The resource database before and after the change; unset when nothing was changed.
    std::optional<std::optional<std::string>> original_resources_;
    std::string written_resources_;

    bool effects_logged_ = false;
};

} // namespace base

#endif // BASE_DESKTOP_DESKTOP_ENVIRONMENT_WIN_H
