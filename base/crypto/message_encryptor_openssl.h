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
    // The tag comes first, so a message sealed in pieces is encrypted twice: once for the tag
    // (the ciphertext dropped), then piece by piece with the same IV, which gives the same
    // ciphertext and tag as one encrypt().
    bool beginHead(size_t in_size) final;
    bool headPiece(const uint8_t* in, size_t size) final;
    bool endHead(uint8_t* head) final;
    bool sealPiece(const uint8_t* in, size_t size, uint8_t* out) final;

private:
    MessageEncryptorOpenssl(EVP_CIPHER_CTX_ptr ctx, const ByteArray& iv);

    // Begins a message with the present IV.
    bool start();
    // Encrypts |size| bytes into |out|; the output of these ciphers is as long as the input.
    bool update(const uint8_t* in, size_t size, uint8_t* out);
    // Ends the message: its tag into |tag|, and the IV moves on.
    bool finish(uint8_t* tag);
    // The tag of the message, the IV left as it is.
    bool finalTag(uint8_t* tag);

    static std::unique_ptr<MessageEncryptor> create(
        CipherType type, const ByteArray& key, const ByteArray& iv);

    EVP_CIPHER_CTX_ptr ctx_;
    ByteArray iv_;
    // Of the message being sealed in pieces: its size and the bytes its head still has to read;
    // then the bytes still to seal, and the tag already sent.
    size_t head_size_ = 0;
    size_t head_left_ = 0;
    bool in_head_ = false;
    ByteArray scratch_;
    size_t pieces_left_ = 0;
    ByteArray pieces_tag_;
};

} // namespace base

#endif // BASE_CRYPTO_MESSAGE_ENCRYPTOR_OPENSSL_H
