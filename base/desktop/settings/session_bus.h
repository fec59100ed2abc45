#ifndef BASE_DESKTOP_SETTINGS_SESSION_BUS_H
#define BASE_DESKTOP_SETTINGS_SESSION_BUS_H

#include <string>

typedef struct _GDBusConnection GDBusConnection;

namespace base {

// The session bus of this process's environment: DBUS_SESSION_BUS_ADDRESS, else the user's bus
// socket in XDG_RUNTIME_DIR; empty when there is none. Never a bus started on demand.
std::string sessionBusAddress();

// A connection of our own to the session's message bus: the one at |address|, or, when it is
// empty, sessionBusAddress(). The caller owns the result (g_object_unref); null with a log line
// that begins with |purpose| when there is none.
GDBusConnection* openSessionBus(const std::string& address, const char* purpose);

} // namespace base

#endif // BASE_DESKTOP_SETTINGS_SESSION_BUS_H
