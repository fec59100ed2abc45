#ifndef BASE_CRYPTO_MESSAGE_DECRYPTOR_H
#define BASE_CRYPTO_MESSAGE_DECRYPTOR_H

#include <cstddef>
#include <cstdint>

namespace base {

// Opens the user messages of one channel direction, in message order.
class MessageDecryptor
{
public:
    virtual ~MessageDecryptor() = default;

    virtual size_t decryptedDataSize(size_t in_size) = 0;
    virtual bool decrypt(const uint8_t* in, size_t in_size, uint8_t* out) = 0;
};

} // namespace base

#endif // BASE_CRYPTO_MESSAGE_DECRYPTOR_H
