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

    // A message can also be sealed a piece at a time, so that a message written as it is sealed
    // needs no sealed copy of the whole. The seal's head (encryptedDataSize(in_size) - in_size
    // bytes, the first on the wire) covers the whole message, so its bytes are read twice: first
    // beginHead(), headPiece() for each piece in order and endHead() to write |head|; then
    // sealPiece() seals them in order, each piece of any size into |out|, and the last one ends
    // the message. The pieces of the two readings need not be cut alike. Nothing else is sealed in
    // between, and the message's bytes must not change meanwhile (the last piece fails if they
    // did); a message given up before endHead() leaves no trace.
    virtual bool beginHead(size_t in_size) = 0;
    virtual bool headPiece(const uint8_t* in, size_t size) = 0;
    virtual bool endHead(uint8_t* head) = 0;
    virtual bool sealPiece(const uint8_t* in, size_t size, uint8_t* out) = 0;
};

} // namespace base

#endif // BASE_CRYPTO_MESSAGE_ENCRYPTOR_H
