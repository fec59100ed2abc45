#ifndef BASE_DESKTOP_SETTINGS_XFCONF_STORE_H
#define BASE_DESKTOP_SETTINGS_XFCONF_STORE_H

#include "base/desktop/settings/desktop_settings_store.h"

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GVariant GVariant;

namespace base {

// Xfce's settings daemon (org.xfce.Xfconf on the session bus), which passes every change on to
// the running programs itself. Keys are "channel /property", values GVariant text. Without the
// daemon the store says so once and changes nothing.
class XfconfStore final : public DesktopSettingsStore
{
public:
    // An empty |bus_address| is the session bus of the environment.
    explicit XfconfStore(const std::string& bus_address);
    ~XfconfStore() final;

    XfconfStore(const XfconfStore&) = delete;
    XfconfStore& operator=(const XfconfStore&) = delete;

    const char* name() const final { return "xfconf"; }
    Desktop desktop() const final { return Desktop::XFCE; }
    std::vector<Setting> settingsFor(Item item) final;
    bool isReachable() final;
    bool tryRead(const std::string& key, std::optional<std::string>* value) final;
    bool write(const std::string& key, const std::string& value) final;
    bool reset(const std::string& key) final;
    void commit() final;

private:
    std::vector<Setting> backdropStyles();

    // The reply, or null after logging why (the daemon's absence only once). With |not_found|
    // given, a channel or property that does not exist is said there instead of logged.
    GVariant* call(const char* method, GVariant* parameters, const char* reply_type,
                   bool* not_found = nullptr);

    GDBusConnection* connection_ = nullptr;
    bool unreachable_logged_ = false;
    bool no_backdrops_logged_ = false;
};

} // namespace base

#endif // BASE_DESKTOP_SETTINGS_XFCONF_STORE_H
