#ifndef BASE_DESKTOP_SETTINGS_GSETTINGS_STORE_H
#define BASE_DESKTOP_SETTINGS_GSETTINGS_STORE_H

#include "base/desktop/settings/desktop_settings_store.h"

#include <map>
#include <set>

typedef struct _GMainContext GMainContext;
typedef struct _GSettings GSettings;

namespace base {

// GSettings, as GNOME, Cinnamon and MATE read it (through the process's default backend, dconf
// on those desktops). Keys are "schema key", values GVariant text. Schemas and keys that are not
// installed are skipped.
class GSettingsStore final : public DesktopSettingsStore
{
public:
    explicit GSettingsStore(Desktop desktop);
    ~GSettingsStore() final;

    GSettingsStore(const GSettingsStore&) = delete;
    GSettingsStore& operator=(const GSettingsStore&) = delete;

    const char* name() const final { return "GSettings"; }
    Desktop desktop() const final { return desktop_; }
    std::vector<Setting> settingsFor(Item item) final;
    bool isReachable() final;
    bool tryRead(const std::string& key, std::optional<std::string>* value) final;
    bool write(const std::string& key, const std::string& value) final;
    bool reset(const std::string& key) final;
    void commit() final;

private:
    // Null (logged once) when the schema or the key is not installed.
    GSettings* settingsOf(const std::string& key, std::string* name);

    const Desktop desktop_;
    // Nobody runs it: change notices for our objects are never dispatched on another thread.
    GMainContext* const context_;
    std::map<std::string, GSettings*> settings_; // By schema id; null for a missing schema.
    std::set<std::string> missing_logged_;
};

} // namespace base

#endif // BASE_DESKTOP_SETTINGS_GSETTINGS_STORE_H
