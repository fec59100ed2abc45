/*
 * Reads and changes Xfce's settings by calling its daemon over D-Bus. settingsFor() names the keys
 * and the values that turn an item off, and the other methods split a key into channel and
 * property and send one request through call(). Values travel as GVariant text, so what tryRead()
 * returns can be given back to write() with its type intact. One connection serves the store for
 * its whole life; if it could not be opened, every request fails quietly.
 */
#include "base/desktop/settings/xfconf_store.h"

#include "base/desktop/settings/session_bus.h"
#include "base/logging.h"

#include <gio/gio.h>

#include <cstring>

namespace base {

namespace {

constexpr char kService[] = "org.xfce.Xfconf";
constexpr char kObject[] = "/org/xfce/Xfconf";
constexpr char kInterface[] = "org.xfce.Xfconf";
constexpr char kPropertyNotFound[] = "org.xfce.Xfconf.Error.PropertyNotFound";
constexpr char kChannelNotFound[] = "org.xfce.Xfconf.Error.ChannelNotFound";
constexpr int kCallTimeoutMs = 5000;

constexpr char kDesktopChannel[] = "xfce4-desktop";
constexpr char kBackdrops[] = "/backdrop";
constexpr char kImageStyle[] = "/image-style";

// The length check comes first, as a shorter |text| would put the pointer before its start.
bool endsWith(const char* text, const char* tail)
{
    const size_t length = strlen(text);
    const size_t tail_length = strlen(tail);
    return length >= tail_length && strcmp(text + length - tail_length, tail) == 0;
}

} // namespace

XfconfStore::XfconfStore(const std::string& bus_address)
    : connection_(openSessionBus(bus_address, "Xfce settings"))
{
    // Nothing.
}

XfconfStore::~XfconfStore()
{
    if (connection_)
        g_object_unref(connection_);
}

// Font smoothing and effects have fixed keys, whereas the wallpaper's are looked up in the daemon
// at each call, because they depend on the monitors and workspaces it knows.
std::vector<DesktopSettingsStore::Setting> XfconfStore::settingsFor(Item item)
{
    std::vector<Setting> result;
    switch (item)
    {
        case Item::WALLPAPER:
            result = backdropStyles();
            if (result.empty() && !no_backdrops_logged_)
            {
                LOG(INFO) << "Xfce's desktop has no backdrop settings: its wallpaper is left to X";
                no_backdrops_logged_ = true;
            }
            break;
        case Item::FONT_SMOOTHING:
            result.push_back({ "xsettings /Xft/Antialias", "0" });
            break;
        case Item::EFFECTS:
            result.push_back({ "xsettings /Gtk/EnableAnimations", "false" });
            result.push_back({ "xfwm4 /general/use_compositing", "false" });
            break;
    }
    return result;
}

// A cheap request that needs no channel or property to exist; any answer shows that the daemon is
// there.
bool XfconfStore::isReachable()
{
    GVariant* reply = call("ListChannels", nullptr, "(as)");
    if (!reply)
        return false;
    g_variant_unref(reply);
    return true;
}

// True with no value means the property is not set, and also covers a key that cannot be split.
// False means the daemon gave no usable answer, so the caller knows nothing about the old value.
bool XfconfStore::tryRead(const std::string& key, std::optional<std::string>* value)
{
    value->reset();
    std::string channel;
    std::string property;
    if (!splitKey(key, &channel, &property))
        return true;

    bool not_found = false;
    GVariant* reply = call("GetProperty", g_variant_new("(ss)", channel.c_str(), property.c_str()),
                           "(v)", &not_found);
    // A property that does not exist is at its default; no answer tells nothing.
    if (!reply)
        return not_found;

    GVariant* variant = nullptr;
    g_variant_get(reply, "(v)", &variant);
    // TRUE adds type names where the text alone would be ambiguous: an unsigned 1 prints as
    // "uint32 1". Printed as plain "1" it would be parsed in write() as a signed integer.
    gchar* text = g_variant_print(variant, TRUE);
    *value = text;
    g_free(text);
    g_variant_unref(variant);
    g_variant_unref(reply);
    return true;
}

bool XfconfStore::write(const std::string& key, const std::string& value)
{
    std::string channel;
    std::string property;
    if (!splitKey(key, &channel, &property))
        return false;

    GError* error = nullptr;
    // No type is given, so the text decides: "0" becomes an int32, "false" a boolean.
    GVariant* parsed = g_variant_parse(nullptr, value.c_str(), nullptr, nullptr, &error);
    if (!parsed)
    {
        LOG(WARNING) << "Xfconf " << key << ": value " << value << " not understood ("
                     << error->message << ")";
        g_error_free(error);
        return false;
    }

    GVariant* reply = call(
        "SetProperty", g_variant_new("(ssv)", channel.c_str(), property.c_str(), parsed), "()");
    if (!reply)
        return false;
    g_variant_unref(reply);
    return true;
}

bool XfconfStore::reset(const std::string& key)
{
    std::string channel;
    std::string property;
    if (!splitKey(key, &channel, &property))
        return false;

    // FALSE makes the reset not recursive: properties below this one keep their values.
    GVariant* reply = call("ResetProperty",
                           g_variant_new("(ssb)", channel.c_str(), property.c_str(), FALSE), "()");
    if (!reply)
        return false;
    g_variant_unref(reply);
    return true;
}

// Fetches everything below /backdrop and keeps the names that end in /image-style. A property
// /backdrop/screen0/monitor0/image-style becomes the key "xfce4-desktop
// /backdrop/screen0/monitor0/image-style". A failed call gives an empty list, just like a desktop
// without such properties.
std::vector<DesktopSettingsStore::Setting> XfconfStore::backdropStyles()
{
    // One picture per monitor and workspace, each with its own style; style 0 is none.
    std::vector<Setting> result;
    // Not read here; passing it tells call() that a missing channel is expected and needs no
    // warning.
    bool not_found = false;
    GVariant* reply = call("GetAllProperties", g_variant_new("(ss)", kDesktopChannel, kBackdrops),
                           "(a{sv})", &not_found);
    if (!reply)
        return result;

    GVariantIter* properties = nullptr;
    g_variant_get(reply, "(a{sv})", &properties);
    const gchar* property = nullptr;
    GVariant* value = nullptr;
    // The loop call frees |value| before each step and at the end, so leaving early would need an
    // unref. |property| points into the reply and is copied into the key while that is still
    // alive.
    while (g_variant_iter_loop(properties, "{&sv}", &property, &value))
    {
        if (endsWith(property, kImageStyle))
            result.push_back({ std::string(kDesktopChannel) + ' ' + property, "0" });
    }
    g_variant_iter_free(properties);
    g_variant_unref(reply);
    return result;
}

void XfconfStore::commit()
{
    // The daemon tells its programs of every change by itself.
}

// Returns a reference the caller must unref, or null. |parameters| is consumed on both paths.
// |not_found| is written only when a call was made and failed, so callers set it to false
// beforehand.
GVariant* XfconfStore::call(const char* method, GVariant* parameters, const char* reply_type,
                            bool* not_found)
{
    if (!connection_)
    {
        // Floating parameters are normally taken over by the D-Bus call; without one they are sunk
        // and released here.
        if (parameters)
            g_variant_unref(g_variant_ref_sink(parameters));
        return nullptr;
    }

    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, kService, kObject, kInterface, method, parameters,
        G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
    if (reply)
        return reply;

    // Null for errors that arose on this side, such as a time-out, so it is checked before the
    // comparison.
    gchar* remote = g_dbus_error_get_remote_error(error);
    const bool missing =
        remote && (strcmp(remote, kPropertyNotFound) == 0 || strcmp(remote, kChannelNotFound) == 0);
    g_free(remote);
    if (not_found)
        *not_found = missing;

    // An absent daemon is reported once per store, as every request would repeat it. Other
    // failures are logged each time, except a missing property or channel whose caller asked to be
    // told through |not_found|.
    if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER))
    {
        if (!unreachable_logged_)
        {
            LOG(INFO) << "Xfce's settings daemon is not on the session bus: Xfce settings left "
                         "as they are";
            unreachable_logged_ = true;
        }
    }
    else if (!missing || !not_found)
    {
        LOG(WARNING) << "Xfconf " << method << " failed: " << error->message;
    }
    g_error_free(error);
    return nullptr;
}

} // namespace base
