#ifndef BASE_CRYPTO_MESSAGE_DECRYPTOR_FAKE_H
#define BASE_CRYPTO_MESSAGE_DECRYPTOR_FAKE_H

#include "base/crypto/message_decryptor.h"

namespace base {

// Pass-through opening of a channel before authentication has agreed on a key.
class MessageDecryptorFake final : public MessageDecryptor
{
public:
    size_t decryptedDataSize(size_t in_size) final;
    bool decrypt(const uint8_t* in, size_t in_size, uint8_t* out) final;
};

} // namespace base

#endif // BASE_CRYPTO_MESSAGE_DECRYPTOR_FAKE_H
