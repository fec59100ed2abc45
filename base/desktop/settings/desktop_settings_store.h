#ifndef BASE_DESKTOP_SETTINGS_DESKTOP_SETTINGS_STORE_H
#define BASE_DESKTOP_SETTINGS_DESKTOP_SETTINGS_STORE_H

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace base {

// The settings store a desktop's own programs take their appearance from (GSettings on GNOME,
// Cinnamon and MATE, xfconf on Xfce, the configuration files on KDE). The desktop environment
// decides what to change and keeps the earlier values; a store reads, writes and resets single
// keys, each value in the store's own text form. Lives on the capture thread.
class DesktopSettingsStore
{
public:
    enum class Desktop { NONE, GNOME, CINNAMON, MATE, XFCE, KDE };
    enum class Item { WALLPAPER, FONT_SMOOTHING, EFFECTS };

    struct Setting
    {
        std::string key;
        std::string value; // The item switched off.
    };

    virtual ~DesktopSettingsStore() = default;

    // The desktop named by XDG_CURRENT_DESKTOP (a colon-separated list, the first known name
    // counts) or else by the session name (XDG_SESSION_DESKTOP, DESKTOP_SESSION).
    static Desktop detect(const std::string& current_desktop, const std::string& session);

    // The store of the desktop this process's session runs, on the session bus of its
    // environment; null for a desktop without one (X resources alone serve there).
    static std::unique_ptr<DesktopSettingsStore> create();
    static std::unique_ptr<DesktopSettingsStore> create(Desktop desktop,
                                                        const std::string& bus_address);

    virtual const char* name() const = 0;
    // The desktop whose store this is: create() makes the same store again from it.
    virtual Desktop desktop() const = 0;

    // The settings that switch |item| off in this desktop, of those installed here; what is
    // missing is logged once.
    virtual std::vector<Setting> settingsFor(Item item) = 0;

    // Whether the store answers now. What an unreachable store reads (nothing) tells nothing.
    virtual bool isReachable() { return true; }

    // The value the user has set; nothing while the default is in force, and also when the
    // store does not answer (tryRead() tells the two apart).
    std::optional<std::string> read(const std::string& key);
    // The value as read() gives it; false, with |value| unset, when the store does not answer.
    virtual bool tryRead(const std::string& key, std::optional<std::string>* value) = 0;
    virtual bool write(const std::string& key, const std::string& value) = 0;
    // Back to the default, as if never set.
    virtual bool reset(const std::string& key) = 0;

    // Makes the writes so far reach the desktop's running programs.
    virtual void commit() = 0;

protected:
    // Keys of two parts ("schema key", "channel /property") split at the first space.
    static bool splitKey(const std::string& key, std::string* first, std::string* second);
};

} // namespace base

#endif // BASE_DESKTOP_SETTINGS_DESKTOP_SETTINGS_STORE_H
