#ifndef BASE_CRYPTO_MESSAGE_ENCRYPTOR_H
#define BASE_CRYPTO_MESSAGE_ENCRYPTOR_H

#include <cstddef>
#include <cstdint>

namespace base {

// Seals the user messages of one channel direction. The caller sizes the output with
// encryptedDataSize() and calls encrypt() once per message, in message order. A message may be
// sealed where it lies: |in| then is |out| + encryptedDataSize(in_size) - in_size.
class MessageEncryptor
{
public:
    virtual ~MessageEncryptor() = default;

    virtual size_t encryptedDataSize(size_t in_size) = 0;
    virtual bool encrypt(const uint8_t* in, size_t in_size, uint8_t* out) = 0;
};

} // namespace base

#endif // BASE_CRYPTO_MESSAGE_ENCRYPTOR_H
