/*
 * Maps the router configuration to five keys of an encrypted settings file. The enabled flag is
 * separate from the other four fields: setRouterConfig() leaves it alone, and setEnabled() does
 * not check that a router is stored. So routerConfig() checks both before it hands out a
 * configuration, while storedRouterConfig() returns the fields unchecked.
 */
#include "client/router_config_storage.h"

#include "base/logging.h"
#include "base/strings/unicode.h"

#include <openssl/crypto.h>

#include <string>

namespace client {

namespace {

constexpr char kEnabledKey[] = "enabled";
constexpr char kAddressKey[] = "address";
constexpr char kPortKey[] = "port";
constexpr char kUsernameKey[] = "username";
constexpr char kPasswordKey[] = "password";

} // namespace

RouterConfigStorage::RouterConfigStorage()
    : settings_(base::JsonSettings::Scope::APPLICATION, base::JsonSettings::Encrypted::YES,
                "ravlin", "router_config")
{
}

RouterConfigStorage::~RouterConfigStorage() = default;

bool RouterConfigStorage::isEnabled() const
{
    return settings_.get<bool>(kEnabledKey, false);
}

void RouterConfigStorage::setEnabled(bool enable)
{
    settings_.set<bool>(kEnabledKey, enable);
}

RouterConfig RouterConfigStorage::routerConfig() const
{
    if (!isEnabled())
        return RouterConfig();

    RouterConfig config = storedRouterConfig();
    if (!config.isValid())
    {
        LOG(WARNING) << "The stored router configuration is incomplete";
        return RouterConfig();
    }
    return config;
}

RouterConfig RouterConfigStorage::storedRouterConfig() const
{
    RouterConfig config;
    config.address = settings_.get<std::u16string>(kAddressKey);
    config.port = settings_.get<uint16_t>(kPortKey, kDefaultPort);
    config.username = settings_.get<std::u16string>(kUsernameKey);

    // Read as stored: a password keeps its leading and trailing blanks.
    const base::Settings::Map& map = settings_.constMap();
    auto it = map.find(kPasswordKey);
    // Without a stored password the field stays empty.
    if (it != map.end())
        base::utf16FromUtf8(it->second, &config.password);
    return config;
}

void RouterConfigStorage::setRouterConfig(const RouterConfig& config)
{
    // Checked before the first write, so an invalid configuration never replaces part of a stored
    // one.
    if (!config.isValid())
    {
        LOG(ERROR) << "Invalid router config";
        return;
    }

    settings_.set(kAddressKey, config.address);
    settings_.set<uint16_t>(kPortKey, config.port);
    settings_.set(kUsernameKey, config.username);

    std::string password;
    base::utf8FromUtf16(config.password, &password);
    settings_.set<std::string>(kPasswordKey, password);
    // Wipes the local UTF-8 copy before its memory is released; OPENSSL_cleanse, unlike a plain
    // memset of a buffer about to die, is not optimized away.
    OPENSSL_cleanse(password.data(), password.size());
}

} // namespace client
