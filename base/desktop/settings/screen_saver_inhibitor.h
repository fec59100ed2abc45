#ifndef BASE_DESKTOP_SETTINGS_SCREEN_SAVER_INHIBITOR_H
#define BASE_DESKTOP_SETTINGS_SCREEN_SAVER_INHIBITOR_H

#include <cstdint>
#include <string>

typedef struct _GDBusConnection GDBusConnection;

namespace base {

// Holds off the desktop's own idle blanking and locking (org.freedesktop.ScreenSaver on the
// session bus) for as long as it lives. The desktops drop an inhibition whose holder leaves the
// bus, so the connection stays open until UnInhibit.
class ScreenSaverInhibitor
{
public:
    // An empty |bus_address| is the session bus of the environment.
    ScreenSaverInhibitor(const std::string& bus_address, const char* application,
                         const char* reason);
    ~ScreenSaverInhibitor();

    ScreenSaverInhibitor(const ScreenSaverInhibitor&) = delete;
    ScreenSaverInhibitor& operator=(const ScreenSaverInhibitor&) = delete;

    bool isActive() const { return connection_ != nullptr; }

private:
    GDBusConnection* connection_ = nullptr; // Held only with a cookie.
    uint32_t cookie_ = 0;
};

} // namespace base

#endif // BASE_DESKTOP_SETTINGS_SCREEN_SAVER_INHIBITOR_H
