#ifndef BASE_CRYPTO_PASSWORD_HASH_H
#define BASE_CRYPTO_PASSWORD_HASH_H

#include "base/memory/byte_array.h"

#include <string_view>

namespace base {

// scrypt with fixed parameters (N 16384, r 8, p 2, 32-byte output); the stored form of a
// settings password. Deterministic for a given password and salt; failures are fatal.
ByteArray hashT(std::string_view password, const ByteArray& salt);

} // namespace base

#endif // BASE_CRYPTO_PASSWORD_HASH_H
