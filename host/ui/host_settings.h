#ifndef HOST_UI_HOST_SETTINGS_H
#define HOST_UI_HOST_SETTINGS_H

#include "base/memory/byte_array.h"
#include "base/settings/json_settings.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace base {
class UserList;
} // namespace base

namespace host {

// The host settings file ("etc/host.json" beside the executable, plain JSON). Opened for one
// operation; written back (atomically) when destroyed after a change.
class HostSettings
{
public:
    HostSettings();
    ~HostSettings();

    static constexpr uint16_t kDefaultTcpPort = 7050;
    static constexpr uint16_t kDefaultRouterPort = 8060;
    static constexpr size_t kSeedKeySize = 64;

    static const char16_t kDefaultRouterAddress[];
    static const char kDefaultRouterPublicKey[];
    static const char16_t kDefaultUpdateServer[];

    static std::filesystem::path defaultFilePath();

    const std::filesystem::path& filePath() const;

    uint16_t tcpPort() const;
    void setTcpPort(uint16_t port);

    bool isRouterEnabled() const;
    void setRouterEnabled(bool enable);

    std::u16string routerAddress() const;
    void setRouterAddress(const std::u16string& address);

    uint16_t routerPort() const;
    void setRouterPort(uint16_t port);

    base::ByteArray routerPublicKey() const;
    void setRouterPublicKey(const base::ByteArray& key);

    std::u16string updateServer() const;
    void setUpdateServer(const std::u16string& server);

    uint32_t preferredVideoCapturer() const;
    void setPreferredVideoCapturer(uint32_t type);

    bool passwordProtection() const;
    void setPasswordProtection(bool enable);
    base::ByteArray passwordHash() const;
    void setPasswordHash(const base::ByteArray& hash);
    base::ByteArray passwordHashSalt() const;
    void setPasswordHashSalt(const base::ByteArray& salt);

    bool oneTimePassword() const;
    void setOneTimePassword(bool enable);
    int64_t oneTimePasswordExpire() const;
    void setOneTimePasswordExpire(int64_t milliseconds);
    uint32_t oneTimePasswordLength() const;
    void setOneTimePasswordLength(uint32_t length);
    uint32_t oneTimePasswordCharacters() const;
    void setOneTimePasswordCharacters(uint32_t characters);

    bool connConfirm() const;
    void setConnConfirm(bool enable);
    uint32_t connConfirmNoUserAction() const;
    void setConnConfirmNoUserAction(uint32_t action);
    int64_t autoConnConfirmInterval() const;
    void setAutoConnConfirmInterval(int64_t milliseconds);

    bool isApplicationShutdownDisabled() const;
    void setApplicationShutdownDisabled(bool disable);

    // The accounts with the seed key of the decoy answers. A missing key is made here and
    // stored (once), so that the decoys stay the same from one start to the next.
    std::unique_ptr<base::UserList> userList();
    // Replaces the accounts. A list without a seed key keeps the stored one: the key is never
    // thrown away by saving the accounts.
    void setUserList(const base::UserList& user_list);

    // 256 random bytes of salt and the scrypt hash of |password| with it.
    static bool createPasswordHash(std::string_view password, base::ByteArray* hash,
                                   base::ByteArray* salt);
    // Compares in constant time, so the time taken tells nothing about the stored hash.
    static bool isValidPassword(std::string_view password);

private:
    base::JsonSettings settings_;
};

} // namespace host

#endif // HOST_UI_HOST_SETTINGS_H
