/*
 * Seals messages with AES-256-GCM or ChaCha20-Poly1305 as a tag followed by ciphertext. encrypt()
 * does a message in one pass: start(), update() and finish(). The piecewise way makes two passes
 * with the same IV: beginHead() to endHead() encrypt into a scratch buffer to get the tag, then
 * sealPiece() produces the ciphertext and compares its tag with the first. A nonzero pieces_left_
 * marks the second pass; meanwhile encrypt() and beginHead() refuse, because both would restart
 * the shared cipher context.
 */
#include "base/crypto/message_encryptor_openssl.h"

#include "base/logging.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace base {

namespace {

constexpr int kTagSize = 16;
// update() hands sizes to OpenSSL as int, so a message and its tag together must fit in one.
constexpr size_t kMaxMessage = static_cast<size_t>(std::numeric_limits<int>::max() - kTagSize);
// What headPiece() encrypts at a time only to drop it.
constexpr size_t kScratchSize = 64 * 1024;

} // namespace

MessageEncryptorOpenssl::MessageEncryptorOpenssl(EVP_CIPHER_CTX_ptr ctx, const ByteArray& iv)
    : ctx_(std::move(ctx)),
      iv_(iv)
{
}

MessageEncryptorOpenssl::~MessageEncryptorOpenssl() = default;

// static
std::unique_ptr<MessageEncryptor> MessageEncryptorOpenssl::createForAes256Gcm(
    const ByteArray& key, const ByteArray& iv)
{
    return create(CipherType::AES256_GCM, key, iv);
}

// static
std::unique_ptr<MessageEncryptor> MessageEncryptorOpenssl::createForChaCha20Poly1305(
    const ByteArray& key, const ByteArray& iv)
{
    return create(CipherType::CHACHA20_POLY1305, key, iv);
}

// static
std::unique_ptr<MessageEncryptor> MessageEncryptorOpenssl::create(
    CipherType type, const ByteArray& key, const ByteArray& iv)
{
    EVP_CIPHER_CTX_ptr ctx = createMessageCipher(type, CipherMode::ENCRYPT, key, iv);
    if (!ctx)
        return nullptr;

    return std::unique_ptr<MessageEncryptor>(new MessageEncryptorOpenssl(std::move(ctx), iv));
}

size_t MessageEncryptorOpenssl::encryptedDataSize(size_t in_size)
{
    return in_size + kTagSize;
}

bool MessageEncryptorOpenssl::encrypt(const uint8_t* in, size_t in_size, uint8_t* out)
{
    if (pieces_left_)
    {
        LOG(WARNING) << "Message sealed while another is sealed in pieces";
        return false;
    }
    if (in_size > kMaxMessage)
    {
        LOG(WARNING) << "EVP_EncryptUpdate failed";
        return false;
    }

    // start() resets the context that an unfinished head was using, so that head must not be
    // continued.
    in_head_ = false;
    return start() && update(in, in_size, out + kTagSize) && finish(out);
}

bool MessageEncryptorOpenssl::beginHead(size_t in_size)
{
    if (pieces_left_ || in_size > kMaxMessage)
    {
        LOG(WARNING) << "Message cannot be sealed in pieces";
        return false;
    }

    // A head begun and given up before is simply begun again: nothing was sealed with it.
    in_head_ = false;
    if (!start())
        return false;

    in_head_ = true;
    head_size_ = in_size;
    head_left_ = in_size;
    return true;
}

bool MessageEncryptorOpenssl::headPiece(const uint8_t* in, size_t size)
{
    if (!in_head_ || size > head_left_)
    {
        LOG(WARNING) << "Piece beyond the message whose head is read";
        return false;
    }

    if (scratch_.size() < std::min(size, kScratchSize))
        scratch_.resize(std::min(size, kScratchSize));
    // 150000 bytes go through as 65536, 65536 and 18928. An empty piece skips the loop, so an
    // empty scratch cannot stall it.
    for (size_t done = 0; done < size;)
    {
        const size_t length = std::min(scratch_.size(), size - done);
        if (!update(in + done, length, scratch_.data()))
            return false;
        done += length;
    }
    head_left_ -= size;
    return true;
}

bool MessageEncryptorOpenssl::endHead(uint8_t* head)
{
    if (!in_head_ || head_left_)
    {
        LOG(WARNING) << "Head of a message not read whole";
        return false;
    }
    in_head_ = false;
    ByteArray().swap(scratch_);

    if (!finalTag(head))
        return false;

    // The same IV again: the pieces' ciphertext is the one the tag was made over.
    if (!start())
        return false;

    // Set after the restart has succeeded, so a failure above opens no second pass.
    pieces_tag_.assign(head, head + kTagSize);
    pieces_left_ = head_size_;
    if (head_size_)
        return true;

    // An empty message has no last piece to end it, so it is finished here to move the IV on; this
    // tag repeats the head.
    uint8_t tag[kTagSize];
    return finish(tag);
}

bool MessageEncryptorOpenssl::sealPiece(const uint8_t* in, size_t size, uint8_t* out)
{
    if (!pieces_left_ || size > pieces_left_)
    {
        LOG(WARNING) << "Piece beyond the message sealed in pieces";
        return false;
    }

    if (!update(in, size, out))
        return false;

    pieces_left_ -= size;
    if (pieces_left_)
        return true;

    uint8_t tag[kTagSize];
    if (!finish(tag))
        return false;
    // The caller already has the head and it cannot be corrected, so a different tag has to fail
    // the message.
    if (memcmp(tag, pieces_tag_.data(), kTagSize) != 0)
    {
        LOG(WARNING) << "Message changed while it was sealed in pieces";
        return false;
    }
    return true;
}

bool MessageEncryptorOpenssl::start()
{
    // Null cipher and key keep those set by createCipher(); the IV alone begins the next message.
    if (EVP_EncryptInit_ex(ctx_.get(), nullptr, nullptr, nullptr, iv_.data()) != 1)
    {
        LOG(WARNING) << "EVP_EncryptInit_ex failed";
        return false;
    }
    return true;
}

bool MessageEncryptorOpenssl::update(const uint8_t* in, size_t size, uint8_t* out)
{
    int length = 0;
    // Empty input is skipped, so a null pointer from an empty buffer does not reach OpenSSL.
    if (size > 0 &&
        (EVP_EncryptUpdate(ctx_.get(), out, &length, in, static_cast<int>(size)) != 1 ||
         static_cast<size_t>(length) != size))
    {
        LOG(WARNING) << "EVP_EncryptUpdate failed";
        return false;
    }
    return true;
}

bool MessageEncryptorOpenssl::finish(uint8_t* tag)
{
    if (!finalTag(tag))
        return false;
    // Reached after the tag is read, so a failed finalTag() leaves the IV where it was.
    largeNumberIncrement(iv_.data(), iv_.size());
    return true;
}

bool MessageEncryptorOpenssl::finalTag(uint8_t* tag)
{
    uint8_t unused[kTagSize];
    int final_length = 0;
    if (EVP_EncryptFinal_ex(ctx_.get(), unused, &final_length) != 1)
    {
        LOG(WARNING) << "EVP_EncryptFinal_ex failed";
        return false;
    }

    // OpenSSL has the tag ready after the final call, not before.
    if (EVP_CIPHER_CTX_ctrl(ctx_.get(), EVP_CTRL_AEAD_GET_TAG, kTagSize, tag) != 1)
    {
        LOG(WARNING) << "EVP_CIPHER_CTX_ctrl failed";
        return false;
    }
    return true;
}

} // namespace base
