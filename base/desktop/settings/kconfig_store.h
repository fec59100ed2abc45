#ifndef BASE_DESKTOP_SETTINGS_KCONFIG_STORE_H
#define BASE_DESKTOP_SETTINGS_KCONFIG_STORE_H

#include "base/desktop/settings/desktop_settings_store.h"

namespace base {

// KDE's configuration files, written with the desktop's own kreadconfig5/kwriteconfig5; the
// running programs are told to reload over the session bus. Keys are "file group key", values
// the files' text. Plasma keeps its wallpaper in the shell's own scripting interface, which
// this store does not drive; the X root picture is all there is for that.
class KConfigStore final : public DesktopSettingsStore
{
public:
    // An empty |bus_address| is the session bus of the environment.
    explicit KConfigStore(const std::string& bus_address);
    ~KConfigStore() final;

    const char* name() const final { return "KConfig"; }
    Desktop desktop() const final { return Desktop::KDE; }
    std::vector<Setting> settingsFor(Item item) final;
    bool isReachable() final;
    bool tryRead(const std::string& key, std::optional<std::string>* value) final;
    bool write(const std::string& key, const std::string& value) final;
    bool reset(const std::string& key) final;
    void commit() final;

private:
    bool run(const char* program, const std::string& key, const std::vector<std::string>& extra,
             std::string* output);

    const std::string bus_address_;
    bool tools_missing_logged_ = false;
    bool fonts_changed_ = false;
    bool effects_changed_ = false;
};

} // namespace base

#endif // BASE_DESKTOP_SETTINGS_KCONFIG_STORE_H
