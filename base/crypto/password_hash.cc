/*
 * Derives a fixed-size hash from a password and salt with OpenSSL's scrypt.
 */
#include "base/crypto/password_hash.h"

#include "base/logging.h"

#include <openssl/evp.h>

namespace base {

namespace {

// Changing N, r, p or the output size makes stored hashes stop matching.
constexpr uint64_t kScryptN = 16384;
constexpr uint64_t kScryptR = 8;
constexpr uint64_t kScryptP = 2;
// scrypt needs about 128 * N * r = 16 MiB here; the call fails if this limit is lower.
constexpr uint64_t kScryptMaxMemory = 32 * 1024 * 1024;
constexpr size_t kScryptOutputSize = 32;

} // namespace

ByteArray hashT(std::string_view password, const ByteArray& salt)
{
    ByteArray salt_copy(salt);
    ByteArray result(kScryptOutputSize);

    int ret = EVP_PBE_scrypt(password.data(), password.size(),
                             salt_copy.data(), salt_copy.size(),
                             kScryptN, kScryptR, kScryptP, kScryptMaxMemory,
                             result.data(), result.size());
    CHECK(ret == 1) << "EVP_PBE_scrypt failed";
    return result;
}

} // namespace base
