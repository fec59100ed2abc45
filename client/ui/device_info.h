#ifndef CLIENT_UI_DEVICE_INFO_H
#define CLIENT_UI_DEVICE_INFO_H

#include <cstdint>
#include <string>
#include <string_view>

namespace client {

// One remembered computer of the recent or favourite list.
struct DeviceInfo
{
    DeviceInfo() = default;
    DeviceInfo(const DeviceInfo& other) = default;
    DeviceInfo& operator=(const DeviceInfo& other) = default;
    DeviceInfo(DeviceInfo&& other) noexcept = default;
    DeviceInfo& operator=(DeviceInfo&& other) noexcept = default;
    ~DeviceInfo() = default;

    // The key of a computer in the lists: a host ID as it is; otherwise the host (an IPv6
    // address in square brackets) followed by ":" and the port unless it is the default 7050.
    static std::u16string addressText(std::u16string_view host, uint16_t port);

    // Remembers the user name and the password encrypted for the current user (upper-case
    // hexadecimal text in |authKey|); |authKey| becomes empty when encryption fails.
    void setCredentials(std::u16string_view username, std::u16string_view password);

    // The remembered user name and password, exactly as they were given (blanks and "|" in the
    // password kept). False when none are remembered, they cannot be decrypted (another user's
    // file) or the user name or the password is empty.
    bool credentials(std::u16string* username, std::u16string* password) const;

    void setAuthKey(const std::string& auth_key) { authKey = auth_key; }

    bool operator==(const DeviceInfo& other) const = default;

    std::u16string userId;
    std::string authKey;
    std::u16string computerName;
};

} // namespace client

#endif // CLIENT_UI_DEVICE_INFO_H
