#ifndef CLIENT_ROUTER_CONFIG_STORAGE_H
#define CLIENT_ROUTER_CONFIG_STORAGE_H

#include "base/settings/json_settings.h"
#include "client/config.h"

#include <cstdint>

namespace client {

// The router the user configured for connections by host ID, in a file of the user's
// configuration folder ($XDG_CONFIG_HOME/ravlin/ravlin/router_config.json) that is encrypted as
// a whole for the current user. Read when constructed, written when destroyed after a change.
// A store lives only as long as the operation that needs it.
class RouterConfigStorage
{
public:
    RouterConfigStorage();
    ~RouterConfigStorage();

    RouterConfigStorage(const RouterConfigStorage&) = delete;
    RouterConfigStorage& operator=(const RouterConfigStorage&) = delete;

    static constexpr uint16_t kDefaultPort = 8060;

    // Whether relayed connections use the stored router; false when absent or unreadable.
    bool isEnabled() const;
    void setEnabled(bool enable);

    // The router of relayed connections: the stored one when it is enabled and complete,
    // otherwise an empty configuration, whose isValid() is false. There is no built-in router.
    RouterConfig routerConfig() const;

    // The stored fields whatever the "enabled" flag says (the port is kDefaultPort when none is
    // stored), for the settings dialog to show.
    RouterConfig storedRouterConfig() const;

    // Stores the four fields when |config| is valid; otherwise stores nothing and logs it.
    void setRouterConfig(const RouterConfig& config);

    const std::filesystem::path& filePath() const { return settings_.filePath(); }

private:
    base::JsonSettings settings_;
};

} // namespace client

#endif // CLIENT_ROUTER_CONFIG_STORAGE_H
