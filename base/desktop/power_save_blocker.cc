/*
 * Holds off the X screen saver and the desktop's own idle blanking from construction to
 * destruction. The two parts are independent: the inhibitor is created even when the X request
 * fails, and isActive() reports only the X part.
 */
#include "base/desktop/power_save_blocker.h"

#include "base/desktop/settings/screen_saver_inhibitor.h"
#include "base/desktop/x11/x_display.h"
#include "base/desktop/x11/x_error_trap.h"
#include "base/logging.h"

#include <X11/extensions/dpms.h>
#include <X11/extensions/scrnsaver.h>

namespace base {

namespace {

// Both strings go to the inhibitor, and the unit test compares them literally.
constexpr char kApplication[] = "Orvel";
constexpr char kReason[] = "Orvel session is active";

std::shared_ptr<x11::XDisplay> createPowerRequest()
{
    std::shared_ptr<x11::XDisplay> display = x11::XDisplay::forCurrentThread();
    if (!display)
        return nullptr;

    if (!display->hasScreenSaver())
    {
        LOG(WARNING) << "PowerCreateRequest failed: the X server has no MIT-SCREEN-SAVER extension";
        return nullptr;
    }

    Display* dpy = display->display();
    // Set before the first request, as X errors arrive later and Xlib's default handler ends the
    // process.
    x11::XErrorTrap trap(dpy);
    XScreenSaverSuspend(dpy, True);

    // A display already asleep is woken; the suspension keeps it from sleeping again.
    if (display->hasDpms())
    {
        CARD16 level = DPMSModeOn;
        BOOL enabled = False;
        // The level is forced only where power management is enabled and the display is not
        // already on.
        if (DPMSInfo(dpy, &level, &enabled) && enabled && level != DPMSModeOn)
            DPMSForceLevel(dpy, DPMSModeOn);
    }

    if (const int error = trap.lastErrorAndDisable())
    {
        LOG(WARNING) << "PowerSetRequest failed: XScreenSaverSuspend, X error " << error;
        return nullptr;
    }

    return display;
}

} // namespace

PowerSaveBlocker::PowerSaveBlocker(const std::string& session_bus)
{
    LOG(INFO) << "Ctor";
    display_ = createPowerRequest();
    inhibitor_ = std::make_unique<ScreenSaverInhibitor>(session_bus, kApplication, kReason);
}

PowerSaveBlocker::~PowerSaveBlocker()
{
    LOG(INFO) << "Dtor";
    inhibitor_.reset();

    // An empty pointer means the suspension never took effect, so there is nothing to end.
    std::shared_ptr<x11::XDisplay> display = std::move(display_);
    if (!display)
    {
        LOG(WARNING) << "Invalid handle for power request";
        return;
    }

    XScreenSaverSuspend(display->display(), False);
    // Xlib buffers requests, and the shared connection may outlive the blocker, so the release is
    // sent now.
    XFlush(display->display());
}

} // namespace base
