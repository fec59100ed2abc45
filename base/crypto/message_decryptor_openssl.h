#ifndef BASE_CRYPTO_MESSAGE_DECRYPTOR_OPENSSL_H
#define BASE_CRYPTO_MESSAGE_DECRYPTOR_OPENSSL_H

#include "base/crypto/message_decryptor.h"
#include "base/crypto/openssl_util.h"

#include <memory>

namespace base {

// AEAD opening of messages made by MessageEncryptorOpenssl with the same key and IV.
class MessageDecryptorOpenssl final : public MessageDecryptor
{
public:
    ~MessageDecryptorOpenssl() final;

    static std::unique_ptr<MessageDecryptor> createForAes256Gcm(
        const ByteArray& key, const ByteArray& iv);
    static std::unique_ptr<MessageDecryptor> createForChaCha20Poly1305(
        const ByteArray& key, const ByteArray& iv);

    // Never wraps: input shorter than a tag opens to nothing (and decrypt() refuses it).
    size_t decryptedDataSize(size_t in_size) final;
    bool decrypt(const uint8_t* in, size_t in_size, uint8_t* out) final;

private:
    MessageDecryptorOpenssl(EVP_CIPHER_CTX_ptr ctx, const ByteArray& iv);

    static std::unique_ptr<MessageDecryptor> create(
        CipherType type, const ByteArray& key, const ByteArray& iv);

    EVP_CIPHER_CTX_ptr ctx_;
    ByteArray iv_;
};

} // namespace base

#endif // BASE_CRYPTO_MESSAGE_DECRYPTOR_OPENSSL_H
