/*
 * Copies messages unchanged, so sizes stay the same and decrypt reports success for whatever it is
 * given.
 */
#include "base/crypto/message_decryptor_fake.h"

#include <cstring>

namespace base {

size_t MessageDecryptorFake::decryptedDataSize(size_t in_size)
{
    return in_size;
}

bool MessageDecryptorFake::decrypt(const uint8_t* in, size_t in_size, uint8_t* out)
{
    if (in_size)
        memcpy(out, in, in_size);
    return true;
}

} // namespace base
