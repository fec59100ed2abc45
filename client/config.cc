/*
 * Holds the assignments, moves and destructors that keep passwords from lingering in memory. Both
 * config types follow one order: wipe the password being replaced, take over the other's members,
 * then, for a move, wipe what is left in the source. RouterConfig cleans its own password, so
 * Config wipes only its own and leaves the router's to the optional member.
 */
#include "client/config.h"

#include <openssl/crypto.h>

#include <utility>

namespace client {

void wipeString(std::u16string* text)
{
    // The capacity counts characters, so it is scaled to bytes: 15 characters are 30 bytes.
    if (text->capacity())
        OPENSSL_cleanse(text->data(), text->capacity() * sizeof(char16_t));
    // Cleansing leaves the length unchanged; without this the string would still count as
    // non-empty in isValid().
    text->clear();
}

RouterConfig& RouterConfig::operator=(const RouterConfig& other)
{
    // On self-assignment the wipe would destroy the password before it is copied.
    if (this != &other)
    {
        // Assignment may reuse or free the old buffer; either way it must hold no password.
        wipeString(&password);
        address = other.address;
        port = other.port;
        username = other.username;
        password = other.password;
    }
    return *this;
}

RouterConfig::RouterConfig(RouterConfig&& other) noexcept
    : address(std::move(other.address)),
      port(other.port),
      username(std::move(other.username)),
      password(std::move(other.password))
{
    // A short password sits in the string itself and is copied, not moved.
    wipeString(&other.password);
}

RouterConfig& RouterConfig::operator=(RouterConfig&& other) noexcept
{
    if (this != &other)
    {
        wipeString(&password);
        address = std::move(other.address);
        port = other.port;
        username = std::move(other.username);
        password = std::move(other.password);
        wipeString(&other.password);
    }
    return *this;
}

RouterConfig::~RouterConfig()
{
    wipeString(&password);
}

bool RouterConfig::isValid() const
{
    // Only presence is checked: an address of one space passes, port 0 does not.
    return !address.empty() && port != 0 && !username.empty() && !password.empty();
}

Config& Config::operator=(const Config& other)
{
    if (this != &other)
    {
        wipeString(&password);
        // Without a router config in |other| ours is reset, which wipes it.
        router_config = other.router_config;
        computer_name = other.computer_name;
        address_or_id = other.address_or_id;
        port = other.port;
        username = other.username;
        password = other.password;
        session_type = other.session_type;
    }
    return *this;
}

Config::Config(Config&& other) noexcept
    : router_config(std::move(other.router_config)),
      computer_name(std::move(other.computer_name)),
      address_or_id(std::move(other.address_or_id)),
      port(other.port),
      username(std::move(other.username)),
      password(std::move(other.password)),
      session_type(other.session_type)
{
    wipeString(&other.password);
    // A moved-from optional still holds a value, so it is emptied explicitly.
    other.router_config.reset();
}

Config& Config::operator=(Config&& other) noexcept
{
    if (this != &other)
    {
        // Must precede the move, which may release the old buffer.
        wipeString(&password);
        router_config = std::move(other.router_config);
        computer_name = std::move(other.computer_name);
        address_or_id = std::move(other.address_or_id);
        port = other.port;
        username = std::move(other.username);
        password = std::move(other.password);
        session_type = other.session_type;
        wipeString(&other.password);
        other.router_config.reset();
    }
    return *this;
}

Config::~Config()
{
    // Runs before the string frees its buffer; router_config is then destroyed and wipes its own.
    wipeString(&password);
}

} // namespace client
