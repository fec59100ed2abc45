#include "base/desktop/settings/gsettings_store.h"

#include "base/desktop/desktop_environment_win.h"
#include "base/desktop/x11/xvfb_test_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/scoped_environment_test_util.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace base {

namespace {

using Desktop = DesktopSettingsStore::Desktop;

// GIO chooses its settings backend and the user's folders once per process: every test here
// shares one keyfile backend in a folder of its own, and sets up its keys through it.
std::filesystem::path keyfilePath()
{
    static ScopedTempDir* home = []() {
        ScopedTempDir* dir = new ScopedTempDir();
        test::ScopedEnvironment environment(
            { { "GSETTINGS_BACKEND", "keyfile" },
              { "XDG_CONFIG_HOME", dir->path().c_str() } });
        // Fixes both for the process.
        g_get_user_config_dir();
        GSettings* any = g_settings_new("org.gnome.desktop.interface");
        g_object_unref(any);
        return dir;
    }();
    return home->path() / "glib-2.0" / "settings" / "keyfile";
}

bool hasSchema(const char* id)
{
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, id, TRUE) : nullptr;
    if (schema)
        g_settings_schema_unref(schema);
    return schema != nullptr;
}

// "schema key" as the file on disk holds it (what every other program of the session reads);
// nothing when the key has no value of the user's own.
std::optional<std::string> stored(const std::string& key)
{
    const size_t space = key.find(' ');
    const std::string schema = key.substr(0, space);
    const std::string name = key.substr(space + 1);

    GSettings* settings = g_settings_new(schema.c_str());
    gchar* path = nullptr;
    g_object_get(settings, "path", &path, nullptr);
    g_object_unref(settings);
    std::string group(path + 1); // Without the leading and trailing slashes.
    group.pop_back();
    g_free(path);

    GKeyFile* file = g_key_file_new();
    std::optional<std::string> result;
    if (g_key_file_load_from_file(file, keyfilePath().c_str(), G_KEY_FILE_NONE, nullptr))
    {
        gchar* value = g_key_file_get_value(file, group.c_str(), name.c_str(), nullptr);
        if (value)
            result = value;
        g_free(value);
    }
    g_key_file_free(file);
    return result;
}

// Sets (a value) or resets (nothing) a key the way the user's own settings tool would.
void userSets(const std::string& key, const std::optional<std::string>& value)
{
    const size_t space = key.find(' ');
    GSettings* settings = g_settings_new(key.substr(0, space).c_str());
    const std::string name = key.substr(space + 1);
    if (value)
    {
        GVariant* parsed = g_variant_parse(nullptr, value->c_str(), nullptr, nullptr, nullptr);
        ASSERT_TRUE(parsed) << *value;
        ASSERT_TRUE(g_settings_set_value(settings, name.c_str(), parsed));
    }
    else
    {
        g_settings_reset(settings, name.c_str());
    }
    g_settings_sync();
    g_object_unref(settings);
}

} // namespace

TEST(GSettingsStoreTest, WishesReachTheDesktopsSettingsAndComeBackExactly)
{
    struct Case
    {
        Desktop desktop;
        const char* schema; // Skipped where not installed.
        const char* wallpaper_key;
        const char* users_wallpaper;
        const char* wallpaper_off;
        const char* fonts_key;
        const char* effects_key;
    };
    const Case kCases[] = {
        { Desktop::GNOME, "org.gnome.desktop.background",
          "org.gnome.desktop.background picture-options", "'centered'", "'none'",
          "org.gnome.desktop.interface font-antialiasing",
          "org.gnome.desktop.interface enable-animations" },
        { Desktop::CINNAMON, "org.cinnamon.desktop.background",
          "org.cinnamon.desktop.background picture-options", "'scaled'", "'none'",
          nullptr, "org.cinnamon.desktop.interface enable-animations" },
        { Desktop::MATE, "org.mate.background", "org.mate.background picture-filename",
          "'/home/user/beach.png'", "''", "org.mate.font-rendering antialiasing",
          "org.mate.interface enable-animations" },
    };

    const std::filesystem::path keyfile = keyfilePath();
    std::unique_ptr<test::XvfbServer> xvfb = test::XvfbServer::start(Size(32, 32));
    ASSERT_TRUE(xvfb);

    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.schema);
        if (!hasSchema(c.schema))
        {
            ADD_FAILURE() << c.schema << " is not installed (tools/install_deps.sh installs it)";
            continue;
        }

        // The user chose a wallpaper style; fonts and effects are at their defaults.
        userSets(c.wallpaper_key, c.users_wallpaper);
        if (c.fonts_key)
            userSets(c.fonts_key, std::nullopt);
        userSets(c.effects_key, std::nullopt);

        {
            DesktopEnvironmentWin environment(std::make_unique<GSettingsStore>(c.desktop));
            environment.setWallpaper(false);
            environment.setFontSmoothing(false);
            environment.setEffects(false);

            EXPECT_EQ(stored(c.wallpaper_key), c.wallpaper_off);
            if (c.fonts_key)
            {
                EXPECT_EQ(stored(c.fonts_key), "'none'");
            }
            EXPECT_EQ(stored(c.effects_key), "false");

            // Allowing effects again puts back only their default.
            environment.setEffects(true);
            EXPECT_EQ(stored(c.effects_key), std::nullopt);
            EXPECT_EQ(stored(c.wallpaper_key), c.wallpaper_off);
        }

        // The user's own value is back; what was at its default is unset again, not written.
        EXPECT_EQ(stored(c.wallpaper_key), c.users_wallpaper);
        if (c.fonts_key)
        {
            EXPECT_EQ(stored(c.fonts_key), std::nullopt);
        }
        EXPECT_EQ(stored(c.effects_key), std::nullopt);
    }
}

TEST(GSettingsStoreTest, ValueTheUserChangesMeanwhileIsKept)
{
    keyfilePath();
    std::unique_ptr<test::XvfbServer> xvfb = test::XvfbServer::start(Size(32, 32));
    ASSERT_TRUE(xvfb);
    const std::string animations = "org.gnome.desktop.interface enable-animations";
    const std::string wallpaper = "org.gnome.desktop.background picture-options";
    userSets(animations, std::nullopt);
    userSets(wallpaper, std::nullopt);

    {
        DesktopEnvironmentWin environment(std::make_unique<GSettingsStore>(Desktop::GNOME));
        environment.setEffects(false);
        environment.setWallpaper(false);
        EXPECT_EQ(stored(animations), "false");
        userSets(animations, "true");
    }
    EXPECT_EQ(stored(animations), "true");
    EXPECT_EQ(stored(wallpaper), std::nullopt);
}

TEST(GSettingsStoreTest, MissingSchemasAndKeysAreSkipped)
{
    keyfilePath();
    // Cinnamon's font settings come with its settings daemon, not installed here.
    GSettingsStore store(Desktop::CINNAMON);
    for (const DesktopSettingsStore::Setting& setting :
         store.settingsFor(DesktopSettingsStore::Item::FONT_SMOOTHING))
    {
        EXPECT_TRUE(hasSchema(setting.key.substr(0, setting.key.find(' ')).c_str()));
    }
    EXPECT_EQ(store.read("org.example.absent key"), std::nullopt);
    EXPECT_FALSE(store.write("org.example.absent key", "true"));
    EXPECT_FALSE(store.write("org.gnome.desktop.interface no-such-key", "true"));
    EXPECT_FALSE(store.reset("org.gnome.desktop.interface no-such-key"));
}

} // namespace base
