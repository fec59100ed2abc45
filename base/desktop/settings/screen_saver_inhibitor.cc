/*
 * Asks the session's screen saver service for an inhibition in the constructor and gives it back
 * in the destructor. The cookie from the Inhibit reply ties the two calls together, and both go
 * over the same private connection. Every failure at the start leaves connection_ null, so
 * isActive() is false and the destructor has nothing to do.
 */
#include "base/desktop/settings/screen_saver_inhibitor.h"

#include "base/desktop/settings/session_bus.h"
#include "base/logging.h"

#include <gio/gio.h>

namespace base {

namespace {

constexpr char kService[] = "org.freedesktop.ScreenSaver";
constexpr char kObject[] = "/org/freedesktop/ScreenSaver";
constexpr char kInterface[] = "org.freedesktop.ScreenSaver";
constexpr int kCallTimeoutMs = 5000;

} // namespace

ScreenSaverInhibitor::ScreenSaverInhibitor(const std::string& bus_address,
                                           const char* application, const char* reason)
{
    GDBusConnection* connection = openSessionBus(bus_address, "Screen saver inhibition");
    if (!connection)
        return;

    GError* error = nullptr;
    // Blocks for up to five seconds. GIO turns a reply of another type than "(u)" into an error,
    // so the cookie can be unpacked below without a further check.
    GVariant* reply = g_dbus_connection_call_sync(
        connection, kService, kObject, kInterface, "Inhibit",
        g_variant_new("(ss)", application, reason), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
    if (!reply)
    {
        LOG(INFO) << "The session's screen saver cannot be inhibited: " << error->message;
        g_error_free(error);
        g_object_unref(connection);
        return;
    }

    g_variant_get(reply, "(u)", &cookie_);
    g_variant_unref(reply);
    // Set last, so a connection is never kept without its cookie.
    connection_ = connection;
}

ScreenSaverInhibitor::~ScreenSaverInhibitor()
{
    if (!connection_)
        return;

    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, kService, kObject, kInterface, "UnInhibit", g_variant_new("(u)", cookie_),
        nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
    if (reply)
    {
        g_variant_unref(reply);
    }
    else
    {
        // Closing the connection below ends it anyway.
        LOG(WARNING) << "UnInhibit failed: " << error->message;
        g_error_free(error);
    }

    // Closed explicitly, and only after UnInhibit, which needs the connection.
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
}

} // namespace base
