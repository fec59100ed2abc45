#ifndef BASE_CRYPTO_MESSAGE_ENCRYPTOR_FAKE_H
#define BASE_CRYPTO_MESSAGE_ENCRYPTOR_FAKE_H

#include "base/crypto/message_encryptor.h"

namespace base {

// Pass-through sealing of a channel before authentication has agreed on a key.
class MessageEncryptorFake final : public MessageEncryptor
{
public:
    size_t encryptedDataSize(size_t in_size) final;
    bool encrypt(const uint8_t* in, size_t in_size, uint8_t* out) final;
    bool beginHead(size_t in_size) final;
    bool headPiece(const uint8_t* in, size_t size) final;
    bool endHead(uint8_t* head) final;
    bool sealPiece(const uint8_t* in, size_t size, uint8_t* out) final;
};

} // namespace base

#endif // BASE_CRYPTO_MESSAGE_ENCRYPTOR_FAKE_H
