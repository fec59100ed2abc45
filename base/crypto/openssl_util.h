#ifndef BASE_CRYPTO_OPENSSL_UTIL_H
#define BASE_CRYPTO_OPENSSL_UTIL_H

#include "base/memory/byte_array.h"

#include <cstddef>
#include <cstdint>
#include <memory>

#include <openssl/evp.h>

namespace base {

enum class CipherType
{
    AES256_GCM = 0,
    CHACHA20_POLY1305 = 1
};

enum class CipherMode
{
    ENCRYPT = 0,
    DECRYPT = 1
};

struct EvpCipherCtxDeleter
{
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

using EVP_CIPHER_CTX_ptr = std::unique_ptr<EVP_CIPHER_CTX, EvpCipherCtxDeleter>;

// Makes a cipher context keyed for |type| and |mode|. The IV is supplied per message.
// Returns null on failure.
EVP_CIPHER_CTX_ptr createCipher(CipherType type, CipherMode mode, const ByteArray& key);

// createCipher() for a message encryptor or decryptor: refuses (logs, returns null) a key that is
// not 32 bytes or an IV that is not 12 bytes.
EVP_CIPHER_CTX_ptr createMessageCipher(CipherType type, CipherMode mode, const ByteArray& key,
                                       const ByteArray& iv);

// Adds one to |buffer| read as an unsigned big-endian number of |length| bytes; wraps to zero.
void largeNumberIncrement(uint8_t* buffer, size_t length);

// Whether this processor has the AES instruction set (CPUID leaf 1, ECX bit 25). The handshake
// offers and chooses AES-256-GCM only then.
bool hasAesInstructions();

// Replaces the CPUID answer of hasAesInstructions() while alive, so tests can take either road.
class ScopedAesInstructionsOverride
{
public:
    explicit ScopedAesInstructionsOverride(bool has_aes);
    ~ScopedAesInstructionsOverride();

    ScopedAesInstructionsOverride(const ScopedAesInstructionsOverride&) = delete;
    ScopedAesInstructionsOverride& operator=(const ScopedAesInstructionsOverride&) = delete;

private:
    int previous_;
};

} // namespace base

#endif // BASE_CRYPTO_OPENSSL_UTIL_H
