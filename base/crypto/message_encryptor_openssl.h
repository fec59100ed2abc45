#ifndef BASE_CRYPTO_MESSAGE_ENCRYPTOR_OPENSSL_H
#define BASE_CRYPTO_MESSAGE_ENCRYPTOR_OPENSSL_H

#include "base/crypto/message_encryptor.h"
#include "base/crypto/openssl_util.h"

#include <memory>

namespace base {

// AEAD sealing: the output is the 16-byte tag followed by the ciphertext. The 12-byte IV is
// counted by both ends and advances after every sealed message.
class MessageEncryptorOpenssl final : public MessageEncryptor
{
public:
    ~MessageEncryptorOpenssl() final;

    static std::unique_ptr<MessageEncryptor> createForAes256Gcm(
        const ByteArray& key, const ByteArray& iv);
    static std::unique_ptr<MessageEncryptor> createForChaCha20Poly1305(
        const ByteArray& key, const ByteArray& iv);

    size_t encryptedDataSize(size_t in_size) final;
    bool encrypt(const uint8_t* in, size_t in_size, uint8_t* out) final;

private:
    MessageEncryptorOpenssl(EVP_CIPHER_CTX_ptr ctx, const ByteArray& iv);

    static std::unique_ptr<MessageEncryptor> create(
        CipherType type, const ByteArray& key, const ByteArray& iv);

    EVP_CIPHER_CTX_ptr ctx_;
    ByteArray iv_;
};

} // namespace base

#endif // BASE_CRYPTO_MESSAGE_ENCRYPTOR_OPENSSL_H
