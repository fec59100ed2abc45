/*
 * Sets up OpenSSL in the constructor; a failure is only logged, so the owner has to ask
 * isSucceeded().
 */
#include "base/crypto/scoped_crypto_initializer.h"

#include "base/logging.h"

#include <openssl/crypto.h>

namespace base {

ScopedCryptoInitializer::ScopedCryptoInitializer()
{
    uint64_t opts = OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS;

    if (OPENSSL_init_crypto(opts, nullptr) != 1)
    {
        LOG(WARNING) << "OPENSSL_init_crypto failed";
        return;
    }

    initialized_ = true;
}

} // namespace base
