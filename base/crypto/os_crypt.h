#ifndef BASE_CRYPTO_OS_CRYPT_H
#define BASE_CRYPTO_OS_CRYPT_H

#include <filesystem>
#include <string>
#include <string_view>

namespace base {

// Protects strings so that only the same user on the same computer can read them back.
// The protection is AES-256-GCM under a random key kept in a per-user key file (mode 0600 in a
// 0700 folder), made on first use. A blob is a version byte, a random IV, the ciphertext and
// the tag. Stateless apart from the key file; callable from any thread.
class OSCrypt
{
public:
    static bool encryptString(std::string_view plaintext, std::string* ciphertext);
    static bool decryptString(std::string_view ciphertext, std::string* plaintext);

    // Folder of the key file; empty restores the per-user default. Tests use it to keep
    // their keys out of the user's folder and to play a second user.
    static void setKeyFolderForTesting(const std::filesystem::path& folder);

private:
    OSCrypt() = delete;
};

} // namespace base

#endif // BASE_CRYPTO_OS_CRYPT_H
