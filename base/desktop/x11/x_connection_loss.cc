#include "base/desktop/x11/x_connection_loss.h"

#include "base/desktop/settings/desktop_settings_journal.h"
#include "base/logging.h"

#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

namespace base::x11 {

namespace {

// Xlib ends the process itself when this returns, so it never does.
int onConnectionLost(Display* display)
{
    LOG(ERROR) << "Lost the connection to the X server " << (display ? DisplayString(display) : "")
               << ": the session has ended";
    DesktopSettingsJournal::restoreStoresForExit();
    _exit(EXIT_FAILURE);
}

} // namespace

void endSessionOnConnectionLoss()
{
    static std::once_flag once;
    std::call_once(once, []() { XSetIOErrorHandler(&onConnectionLost); });
}

} // namespace base::x11
