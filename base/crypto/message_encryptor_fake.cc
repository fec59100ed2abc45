/*
 * Copies messages through unchanged and adds no head, so sealed and plain sizes are equal and the
 * head calls accept their arguments without keeping state.
 */
#include "base/crypto/message_encryptor_fake.h"

#include <cstring>

namespace base {

size_t MessageEncryptorFake::encryptedDataSize(size_t in_size)
{
    return in_size;
}

bool MessageEncryptorFake::encrypt(const uint8_t* in, size_t in_size, uint8_t* out)
{
    // The buffers may overlap, hence memmove; an empty message touches neither pointer.
    if (in_size && in != out)
        memmove(out, in, in_size);
    return true;
}

bool MessageEncryptorFake::beginHead(size_t /* in_size */)
{
    return true;
}

bool MessageEncryptorFake::headPiece(const uint8_t* /* in */, size_t /* size */)
{
    return true;
}

bool MessageEncryptorFake::endHead(uint8_t* /* head */)
{
    return true;
}

bool MessageEncryptorFake::sealPiece(const uint8_t* in, size_t size, uint8_t* out)
{
    return encrypt(in, size, out);
}

} // namespace base
