#ifndef CLIENT_CONFIG_H
#define CLIENT_CONFIG_H

#include "proto/common.pb.h"

#include <QMetaType>

#include <cstdint>
#include <optional>
#include <string>

namespace client {

// Overwrites every character of |text|, up to its capacity, in a way the optimiser keeps.
void wipeString(std::u16string* text);

// The router of a connection by host ID. The password is wiped when the config dies.
struct RouterConfig
{
    RouterConfig() = default;
    RouterConfig(const RouterConfig& other) = default;
    RouterConfig& operator=(const RouterConfig& other);
    RouterConfig(RouterConfig&& other) noexcept;
    RouterConfig& operator=(RouterConfig&& other) noexcept;
    ~RouterConfig();

    // True when the address, the user name and the password are not empty and the port is not 0.
    bool isValid() const;

    std::u16string address;
    uint16_t port = 0;
    std::u16string username;
    std::u16string password;
};

// The connection request of one session. Every copy wipes its passwords when it dies.
struct Config
{
    Config() = default;
    Config(const Config& other) = default;
    Config& operator=(const Config& other);
    Config(Config&& other) noexcept;
    Config& operator=(Config&& other) noexcept;
    ~Config();

    std::optional<RouterConfig> router_config;
    std::u16string computer_name;
    std::u16string address_or_id;
    uint16_t port = kDefaultPort;
    std::u16string username;
    std::u16string password;
    proto::SessionType session_type = proto::SESSION_TYPE_DESKTOP_MANAGE;

    static constexpr uint16_t kDefaultPort = 7050;
};

// What the host told about itself while authenticating.
struct PeerConfig
{
    std::u16string version;
    std::u16string os_name;
    std::u16string computer_name;
};

} // namespace client

Q_DECLARE_METATYPE(client::Config)

#endif // CLIENT_CONFIG_H
