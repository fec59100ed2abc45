/*
 * Finds the address of the session's message bus and opens a private, blocking connection to it.
 * openSessionBus() prefers the address it is given and falls back on sessionBusAddress(), which
 * looks only at the environment and the file system.
 */
#include "base/desktop/settings/session_bus.h"

#include "base/logging.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <cstdlib>

namespace base {

std::string sessionBusAddress()
{
    const char* address = getenv("DBUS_SESSION_BUS_ADDRESS");
    // A variable that is set but empty counts as unset.
    if (address && *address)
        return address;

    const char* runtime_dir = getenv("XDG_RUNTIME_DIR");
    if (runtime_dir && *runtime_dir)
    {
        const std::string socket = std::string(runtime_dir) + "/bus";
        struct stat info;
        // Only an existing socket is accepted: with XDG_RUNTIME_DIR=/run/user/1000 the result is
        // "unix:path=/run/user/1000/bus".
        if (stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode))
            return "unix:path=" + socket;
    }
    return std::string();
}

GDBusConnection* openSessionBus(const std::string& address, const char* purpose)
{
    const std::string bus_address = address.empty() ? sessionBusAddress() : address;
    if (bus_address.empty())
    {
        LOG(INFO) << purpose << ": the session has no message bus";
        return nullptr;
    }

    // Not the shared connection: it lives exactly as long as its user needs it.
    GError* error = nullptr;
    // The message bus flag makes GIO send the Hello call that a bus requires before it accepts
    // other messages.
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        bus_address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!connection)
    {
        LOG(WARNING) << purpose << ": no connection to the session bus (" << error->message
                     << ")";
        g_error_free(error);
        return nullptr;
    }

    // The agent goes on when the session's bus goes away.
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    return connection;
}

} // namespace base
