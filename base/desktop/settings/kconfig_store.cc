/*
 * Switches KDE's font smoothing and animations through child processes, one for each read or
 * change. settingsFor() offers keys with the values that turn them off; tryRead(), write() and
 * reset() pass such a key to run(), which splits it and starts the reader or the writer. A
 * successful write or reset also marks which kind of setting changed. commit() has to follow, as
 * it alone sends the D-Bus signals for those marks, and then clears them.
 */
#include "base/desktop/settings/kconfig_store.h"

#include "base/desktop/settings/session_bus.h"
#include "base/logging.h"
#include "base/run_program.h"

#include <gio/gio.h>

#include <cstring>
#include <sstream>

namespace base {

namespace {

constexpr char kReader[] = "kreadconfig5";
constexpr char kWriter[] = "kwriteconfig5";
// No real entry holds this: it tells an absent key from an empty one.
constexpr char kAbsent[] = "\x01orvel-absent\x01";

constexpr char kFontsKey[] = "kdeglobals General XftAntialias";
constexpr char kAnimationKey[] = "kdeglobals KDE AnimationDurationFactor";

// KGlobalSettings' change types and settings categories.
constexpr int kFontChanged = 1;
constexpr int kSettingsChanged = 3;
constexpr int kSettingsStyle = 7;

// Splits at white space and accepts exactly three words: "kdeglobals General XftAntialias" gives
// the file, the group and the key. A group name with a space in it would make four words and be
// refused.
bool splitParts(const std::string& key, std::vector<std::string>* parts)
{
    std::istringstream words(key);
    std::string word;
    parts->clear();
    while (words >> word)
        parts->push_back(word);
    return parts->size() == 3;
}

// The null destination makes it a broadcast, so it reaches whoever listens and no receiver is
// needed. Floating |parameters| are taken over by the call; a failure is only logged, as the files
// are already written by then.
void emitSignal(GDBusConnection* connection, const char* object, const char* interface,
                const char* name, GVariant* parameters)
{
    GError* error = nullptr;
    if (!g_dbus_connection_emit_signal(connection, nullptr, object, interface, name, parameters,
                                       &error))
    {
        LOG(WARNING) << "KDE reload signal " << name << " failed: " << error->message;
        g_error_free(error);
    }
}

} // namespace

KConfigStore::KConfigStore(const std::string& bus_address)
    : bus_address_(bus_address)
{
    // Nothing.
}

KConfigStore::~KConfigStore() = default;

// An empty list means there is nothing to change through this store: for the wallpaper, and when
// either tool is missing, since a setting that can be written but not read could not be put back.
std::vector<DesktopSettingsStore::Setting> KConfigStore::settingsFor(Item item)
{
    if (item == Item::WALLPAPER)
        return {};

    gchar* reader = g_find_program_in_path(kReader);
    gchar* writer = g_find_program_in_path(kWriter);
    const bool present = reader && writer;
    // The search returns a newly allocated path or null, and g_free() takes both.
    g_free(reader);
    g_free(writer);
    if (!present)
    {
        if (!tools_missing_logged_)
        {
            LOG(INFO) << "KDE's configuration tools (" << kReader << ", " << kWriter
                      << ") are not installed: KDE settings left as they are";
            tools_missing_logged_ = true;
        }
        return {};
    }

    if (item == Item::FONT_SMOOTHING)
        return { { kFontsKey, "false" } };
    // Animations of zero length are none.
    return { { kAnimationKey, "0" } };
}

// Looks for both tools on PATH without running them or contacting the bus, so a later read can
// still fail.
bool KConfigStore::isReachable()
{
    gchar* reader = g_find_program_in_path(kReader);
    gchar* writer = g_find_program_in_path(kWriter);
    const bool present = reader && writer;
    g_free(reader);
    g_free(writer);
    return present;
}

// Three outcomes: false when the tool gave no answer, true with no value when the entry is absent,
// true with a value otherwise, which may be an empty string.
bool KConfigStore::tryRead(const std::string& key, std::optional<std::string>* value)
{
    value->reset();
    std::string output;
    if (!run(kReader, key, { "--default", kAbsent }, &output))
        return false;
    // Drops just the one line end the tool prints after the value; "true\n" becomes "true".
    if (!output.empty() && output.back() == '\n')
        output.pop_back();
    if (output != kAbsent)
        *value = std::move(output);
    return true;
}

bool KConfigStore::write(const std::string& key, const std::string& value)
{
    // The "--" ends the options, so a value such as "-1" is taken as a value and not as a switch.
    if (!run(kWriter, key, { "--", value }, nullptr))
        return false;
    // Or-ed in, so a change stays marked through later writes of other keys until commit().
    fonts_changed_ |= key == kFontsKey;
    effects_changed_ |= key == kAnimationKey;
    return true;
}

bool KConfigStore::reset(const std::string& key)
{
    if (!run(kWriter, key, { "--delete" }, nullptr))
        return false;
    fonts_changed_ |= key == kFontsKey;
    effects_changed_ |= key == kAnimationKey;
    return true;
}

void KConfigStore::commit()
{
    if (!fonts_changed_ && !effects_changed_)
        return;

    GDBusConnection* connection = openSessionBus(bus_address_, "KDE reload signal");
    if (connection)
    {
        if (fonts_changed_)
        {
            emitSignal(connection, "/KGlobalSettings", "org.kde.KGlobalSettings", "notifyChange",
                       g_variant_new("(ii)", kFontChanged, 0));
        }
        if (effects_changed_)
        {
            emitSignal(connection, "/KGlobalSettings", "org.kde.KGlobalSettings", "notifyChange",
                       g_variant_new("(ii)", kSettingsChanged, kSettingsStyle));
            // The window manager reads the animation speed on its own reload.
            emitSignal(connection, "/KWin", "org.kde.KWin", "reloadConfig", nullptr);
        }
        // Emitting only queues a message. Without the flush the connection could be dropped with
        // signals still unsent.
        g_dbus_connection_flush_sync(connection, nullptr, nullptr);
        g_object_unref(connection);
    }
    // Cleared even when no bus was found: these changes are not announced again by a later
    // commit().
    fonts_changed_ = false;
    effects_changed_ = false;
}

// Builds, for the font key, "--file kdeglobals --group General --key XftAntialias" and then
// |extra|. The arguments go as a list, one string each. |output| is null for the writer, whose
// text nobody needs. True only if the program started and exited with 0.
bool KConfigStore::run(const char* program, const std::string& key,
                       const std::vector<std::string>& extra, std::string* output)
{
    std::vector<std::string> parts;
    if (!splitParts(key, &parts))
        return false;

    std::vector<std::string> argv = { program, "--file", parts[0], "--group", parts[1],
                                      "--key", parts[2] };
    argv.insert(argv.end(), extra.begin(), extra.end());

    int exit_code = 0;
    if (!runProgram(argv, &exit_code, output))
    {
        LOG(WARNING) << program << " could not be started: " << strerror(errno);
        return false;
    }
    if (exit_code != 0)
    {
        LOG(WARNING) << program << " " << key << " failed with exit code " << exit_code;
        return false;
    }
    return true;
}

} // namespace base
