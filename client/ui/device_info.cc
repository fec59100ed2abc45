/*
 * Builds the text key of a remembered computer and converts its credentials to and from the
 * encrypted form kept in authKey. setCredentials() joins user name and password with "|", encrypts
 * the result and stores it as hexadecimal text; credentials() runs the same steps backwards and
 * splits at the first "|".
 */
#include "client/ui/device_info.h"

#include "base/crypto/os_crypt.h"
#include "base/logging.h"
#include "base/memory/byte_array.h"
#include "base/net/address.h"
#include "base/peer/host_id.h"
#include "base/strings/unicode.h"
#include "client/config.h"

#include <openssl/crypto.h>

namespace client {

namespace {

// Wipes a buffer that held credentials before it is freed.
class ScopedWipe
{
public:
    explicit ScopedWipe(std::string* text) : text_(text) {}
    // Must be declared after the string it wipes: it is then destroyed first, while the buffer
    // still exists, on every return path.
    ~ScopedWipe()
    {
        if (text_->capacity())
            OPENSSL_cleanse(text_->data(), text_->capacity());
        text_->clear();
    }

private:
    std::string* text_;
};

} // namespace

// static
std::u16string DeviceInfo::addressText(std::u16string_view host, uint16_t port)
{
    // A host ID ignores the port, even one that is not the default.
    if (base::isHostId(host))
        return std::u16string(host);

    std::u16string result;
    // The brackets keep the address's own colons apart from the port's: "fe80::1" with port 8080
    // becomes "[fe80::1]:8080".
    if (base::Address::isValidIpV6Address(host))
    {
        result.push_back(u'[');
        result.append(host);
        result.push_back(u']');
    }
    else
    {
        result = host;
    }

    if (port != Config::kDefaultPort)
    {
        result.push_back(u':');
        const std::string digits = std::to_string(port);
        result.append(digits.begin(), digits.end());
    }
    return result;
}

void DeviceInfo::setCredentials(std::u16string_view username, std::u16string_view password)
{
    std::string password_utf8;
    ScopedWipe wipe_password(&password_utf8);
    base::utf8FromUtf16(password, &password_utf8);

    const std::string username_utf8 = base::utf8FromUtf16(username);
    std::string plain;
    ScopedWipe wipe_plain(&plain);
    // Sized once, so no copy of the password is left behind in a freed buffer.
    plain.reserve(username_utf8.size() + 1 + password_utf8.size());
    plain.append(username_utf8);
    plain.push_back('|');
    plain.append(password_utf8);

    std::string encrypted;
    if (!base::OSCrypt::encryptString(plain, &encrypted))
    {
        LOG(ERROR) << "Unable to encrypt the credentials of a remembered computer";
        // Credentials stored earlier must not survive as if they were the new ones.
        authKey.clear();
        return;
    }

    authKey = base::toHex(base::ByteArray(encrypted.begin(), encrypted.end()));
}

bool DeviceInfo::credentials(std::u16string* username, std::u16string* password) const
{
    if (authKey.empty())
        return false;

    const base::ByteArray encrypted = base::fromHex(authKey);
    std::string plain;
    ScopedWipe wipe_plain(&plain);
    if (!base::OSCrypt::decryptString(
            std::string_view(reinterpret_cast<const char*>(encrypted.data()), encrypted.size()),
            &plain))
    {
        LOG(WARNING) << "The remembered credentials cannot be decrypted";
        return false;
    }

    // User names never hold "|"; everything after the first one is the password.
    const size_t separator = plain.find('|');
    // Plain text "ann|p|q" splits at 3 into "ann" and "p|q". Position 0 means an empty user name;
    // "ann|" has its separator last, so the password is empty.
    if (separator == std::string::npos || separator == 0 || separator + 1 == plain.size())
        return false;

    // Reached only on success; on false the caller's strings are left as they were.
    wipeString(username);
    wipeString(password);
    *username = base::utf16FromUtf8(std::string_view(plain).substr(0, separator));
    *password = base::utf16FromUtf8(std::string_view(plain).substr(separator + 1));
    return true;
}

} // namespace client
