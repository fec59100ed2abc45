#ifndef HOST_HOST_SETTINGS_H
#define HOST_HOST_SETTINGS_H

#include "base/memory/byte_array.h"
#include "base/memory/local_memory.h"
#include "base/settings/settings.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace base {
class UserList;
} // namespace base

namespace host {

// The host's configuration file ("etc/host.json" beside the executables). Short-lived: the file
// is read when the object is made and written back when it goes, if anything was set. A file
// that could not be read is never written over.
class HostSettings
{
public:
    HostSettings();
    // The same over another file; tests and tools use it.
    explicit HostSettings(const std::filesystem::path& file);
    ~HostSettings();

    HostSettings(const HostSettings&) = delete;
    HostSettings& operator=(const HostSettings&) = delete;

    static std::filesystem::path defaultFilePath();
    // Whether this process may read the default file (a missing one reads as the defaults). It is
    // the service's own: a program of a session's user reads it only where it may.
    static bool isDefaultFileReadable();
    // Test seam: the file every default-constructed object uses; empty restores the default.
    static void setDefaultFilePathForTesting(const std::filesystem::path& file);

    const std::filesystem::path& filePath() const { return path_; }
    // False when the file exists but could not be read; the defaults are then in force.
    bool isReadOk() const { return read_ok_; }
    // Something was set since the file was read.
    bool isModified() const { return settings_.isModified(); }
    // Writes the settings to their file now (creating the folder); false on failure and for a
    // file that could not be read.
    bool writeFile() const;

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

    // The user accounts with the seed key. A file without a seed key gets one made here and
    // stored, so that decoy salts stay the same for every later read.
    std::unique_ptr<base::UserList> userList();
    void setUserList(const base::UserList& user_list);

    std::u16string updateServer() const;
    void setUpdateServer(const std::u16string& server);

    uint32_t preferredVideoCapturer() const;
    void setPreferredVideoCapturer(uint32_t type);

    bool passwordProtection() const;
    void setPasswordProtection(bool enable);
    void setPasswordHash(const base::ByteArray& hash);
    void setPasswordHashSalt(const base::ByteArray& salt);

    bool oneTimePassword() const;
    void setOneTimePassword(bool enable);

    int64_t oneTimePasswordExpire() const;
    void setOneTimePasswordExpire(int64_t milliseconds);

    int32_t oneTimePasswordLength() const;
    void setOneTimePasswordLength(int32_t length);

    uint32_t oneTimePasswordCharacters() const;
    void setOneTimePasswordCharacters(uint32_t characters);

    bool connConfirm() const;
    void setConnConfirm(bool enable);

    int32_t connConfirmNoUserAction() const;
    void setConnConfirmNoUserAction(int32_t action);

    int64_t autoConnConfirmInterval() const;
    void setAutoConnConfirmInterval(int64_t milliseconds);

    bool isApplicationShutdownDisabled() const;
    void setApplicationShutdownDisabled(bool disable);

    static bool createPasswordHash(std::string_view password, base::ByteArray* hash,
                                   base::ByteArray* salt);
    static bool isValidPassword(std::string_view password);
    static bool isValidPassword(std::string_view password, const std::filesystem::path& file);

    static constexpr uint16_t kDefaultTcpPort = 7050;
    static constexpr uint16_t kDefaultRouterPort = 8060;
    static const char16_t kDefaultRouterAddress[];
    static const char16_t kDefaultUpdateServer[];
    static const char kDefaultRouterPublicKey[];

private:
    // Loading fills the map without counting as a change.
    class Store : public base::Settings
    {
    public:
        Map& loadMap() { return map(); }
    };

    const std::filesystem::path path_;
    Store settings_;
    bool read_ok_ = true;
};

} // namespace host

#endif // HOST_HOST_SETTINGS_H
