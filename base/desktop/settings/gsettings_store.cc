/*
 * Switches a desktop's appearance items off, and reads, writes and resets single keys, through
 * GLib's GSettings. The keys for each item come from one table. Reads, writes and resets first
 * pass through settingsOf(), which opens each schema once, keeps the object and confirms that the
 * key exists, because GLib ends the process on an unknown schema or key. Writes may stay pending
 * in the backend until commit().
 */
#include "base/desktop/settings/gsettings_store.h"

#include "base/desktop/settings/session_bus.h"
#include "base/logging.h"

#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>

#include <cstring>

namespace base {

namespace {

using Item = DesktopSettingsStore::Item;
using Desktop = DesktopSettingsStore::Desktop;

// One row says that on |desktop| writing |value| to |key| switches |item| off. The value is
// GVariant text, so strings carry their own quotes. Several rows may share a desktop and item, and
// all those installed are then used.
struct KeyOff
{
    Desktop desktop;
    Item item;
    const char* key;
    const char* value;
};

// What each desktop's own programs watch; older releases' keys sit beside the newer ones.
constexpr KeyOff kKeys[] = {
    { Desktop::GNOME, Item::WALLPAPER, "org.gnome.desktop.background picture-options", "'none'" },
    { Desktop::GNOME, Item::FONT_SMOOTHING, "org.gnome.desktop.interface font-antialiasing",
      "'none'" },
    { Desktop::GNOME, Item::FONT_SMOOTHING,
      "org.gnome.settings-daemon.plugins.xsettings antialiasing", "'none'" },
    { Desktop::GNOME, Item::EFFECTS, "org.gnome.desktop.interface enable-animations", "false" },

    { Desktop::CINNAMON, Item::WALLPAPER, "org.cinnamon.desktop.background picture-options",
      "'none'" },
    { Desktop::CINNAMON, Item::FONT_SMOOTHING,
      "org.cinnamon.settings-daemon.plugins.xsettings antialiasing", "'none'" },
    { Desktop::CINNAMON, Item::EFFECTS, "org.cinnamon.desktop.interface enable-animations",
      "false" },

    // MATE has no picture option "none": no file is no picture.
    { Desktop::MATE, Item::WALLPAPER, "org.mate.background picture-filename", "''" },
    { Desktop::MATE, Item::FONT_SMOOTHING, "org.mate.font-rendering antialiasing", "'none'" },
    { Desktop::MATE, Item::EFFECTS, "org.mate.interface enable-animations", "false" },
    { Desktop::MATE, Item::EFFECTS, "org.mate.interface gtk-enable-animations", "false" },
};

std::string printed(GVariant* value)
{
    // TRUE adds type prefixes where the text alone would be ambiguous, so an unsigned 5 prints as
    // "uint32 5" and write() can parse it back to the same type. Strings keep their quotes.
    gchar* text = g_variant_print(value, TRUE);
    std::string result(text);
    g_free(text);
    return result;
}

} // namespace

GSettingsStore::GSettingsStore(Desktop desktop)
    : desktop_(desktop),
      context_(g_main_context_new())
{
    // Nothing.
}

GSettingsStore::~GSettingsStore()
{
    // Entries for missing schemas are null. The store owns the other objects, one reference each.
    for (auto& [schema, settings] : settings_)
    {
        if (settings)
            g_object_unref(settings);
    }
    g_main_context_unref(context_);
}

std::vector<DesktopSettingsStore::Setting> GSettingsStore::settingsFor(Item item)
{
    std::vector<Setting> result;
    for (const KeyOff& key : kKeys)
    {
        std::string name;
        // settingsOf() stands last so that rows of other desktops or items neither open a schema
        // nor log anything. Its result serves only as an existence check.
        if (key.desktop == desktop_ && key.item == item && settingsOf(key.key, &name))
            result.push_back({ key.key, key.value });
    }
    return result;
}

bool GSettingsStore::isReachable()
{
    // dconf reads its files itself but writes through its service on the session bus: without
    // the bus a write seems made and is lost.
    GSettingsBackend* backend = g_settings_backend_get_default();
    // Compared by type name because the dconf backend comes from a module loaded at run time, with
    // no type here to test against.
    const bool dconf = strcmp(G_OBJECT_TYPE_NAME(backend), "DConfSettingsBackend") == 0;
    g_object_unref(backend);
    if (!dconf)
        return true;

    // Opened only to learn whether the bus answers; the reference is dropped at once.
    GDBusConnection* connection = openSessionBus(std::string(), "GSettings");
    if (!connection)
        return false;
    g_object_unref(connection);
    return true;
}

bool GSettingsStore::tryRead(const std::string& key, std::optional<std::string>* value)
{
    // The backend reads its own files: it always answers.
    value->reset();
    std::string name;
    GSettings* settings = settingsOf(key, &name);
    // A key that is not installed reads like one at its default: true, with no value.
    if (!settings)
        return true;

    // Unlike g_settings_get_value(), this gives null instead of the default, which lets a caller
    // later reset a key rather than write the default into it.
    GVariant* user_value = g_settings_get_user_value(settings, name.c_str());
    if (!user_value)
        return true;
    *value = printed(user_value);
    g_variant_unref(user_value);
    return true;
}

bool GSettingsStore::write(const std::string& key, const std::string& value)
{
    std::string name;
    GSettings* settings = settingsOf(key, &name);
    if (!settings)
        return false;

    // The text is parsed against the type the schema declares: for a key of type double, "1"
    // becomes a double rather than an int32, which GSettings would refuse. The type belongs to the
    // schema key, so both references are dropped only after parsing.
    GSettingsSchema* schema = nullptr;
    g_object_get(settings, "settings-schema", &schema, nullptr);
    GSettingsSchemaKey* schema_key = g_settings_schema_get_key(schema, name.c_str());
    GError* error = nullptr;
    GVariant* parsed = g_variant_parse(g_settings_schema_key_get_value_type(schema_key),
                                       value.c_str(), nullptr, nullptr, &error);
    g_settings_schema_key_unref(schema_key);
    g_settings_schema_unref(schema);

    if (!parsed)
    {
        LOG(WARNING) << "GSettings " << key << ": value " << value << " not understood ("
                     << error->message << ")";
        g_error_free(error);
        return false;
    }

    // Sinks the floating value; false for a key the administrator locked.
    if (!g_settings_set_value(settings, name.c_str(), parsed))
    {
        LOG(WARNING) << "GSettings " << key << " cannot be written";
        return false;
    }
    return true;
}

bool GSettingsStore::reset(const std::string& key)
{
    std::string name;
    GSettings* settings = settingsOf(key, &name);
    if (!settings)
        return false;
    // g_settings_reset() returns nothing, so true here means only that the key was found.
    g_settings_reset(settings, name.c_str());
    return true;
}

// Acts on the process's default backend as a whole, not only on this store's objects.
void GSettingsStore::commit()
{
    // Hands the writes to the backend's service before the caller goes on (or the process ends).
    g_settings_sync();
}

// The returned object is borrowed: settings_ keeps the reference, so callers must not release it.
// |name| receives the key's part after the space.
GSettings* GSettingsStore::settingsOf(const std::string& key, std::string* name)
{
    std::string schema_id;
    // A key without a space ends here, with no log line.
    if (!splitKey(key, &schema_id, name))
        return nullptr;

    // Keys of one schema share an object. A missing schema is remembered as null, so one installed
    // later goes unnoticed by this store.
    auto found = settings_.find(schema_id);
    if (found == settings_.end())
    {
        GSettings* settings = nullptr;
        GSettingsSchemaSource* source = g_settings_schema_source_get_default();
        GSettingsSchema* schema =
            source ? g_settings_schema_source_lookup(source, schema_id.c_str(), TRUE) : nullptr;
        if (schema)
        {
            // A GSettings object takes the thread's default context at the moment it is created,
            // so ours must be pushed around exactly this call and popped again.
            g_main_context_push_thread_default(context_);
            settings = g_settings_new_full(schema, nullptr, nullptr);
            g_main_context_pop_thread_default(context_);
            g_settings_schema_unref(schema);
        }
        found = settings_.emplace(schema_id, settings).first;
    }

    GSettings* settings = found->second;
    if (settings)
    {
        GSettingsSchema* schema = nullptr;
        g_object_get(settings, "settings-schema", &schema, nullptr);
        // Checked on each call, as a schema can be installed without the key, for example in
        // another release of the desktop.
        const bool has_key = g_settings_schema_has_key(schema, name->c_str());
        g_settings_schema_unref(schema);
        if (has_key)
            return settings;
    }

    // insert() reports true only the first time, so each full key, not each schema, is logged
    // once.
    if (missing_logged_.insert(key).second)
        LOG(INFO) << "GSettings " << key << " is not installed here: skipped";
    return nullptr;
}

} // namespace base
