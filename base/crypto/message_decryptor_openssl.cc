/*
 * Decrypts and authenticates messages made of a 16-byte tag followed by the encrypted payload. The
 * factories prepare one cipher context with the key; each decrypt call reuses it with the current
 * nonce and moves the nonce on after success. Messages must therefore arrive in the order in which
 * the sender used its nonces.
 */
#include "base/crypto/message_decryptor_openssl.h"

#include "base/logging.h"

#include <limits>

namespace base {

namespace {

constexpr int kTagSize = 16;

} // namespace

MessageDecryptorOpenssl::MessageDecryptorOpenssl(EVP_CIPHER_CTX_ptr ctx, const ByteArray& iv)
    : ctx_(std::move(ctx)),
      iv_(iv)
{
}

MessageDecryptorOpenssl::~MessageDecryptorOpenssl() = default;

// static
std::unique_ptr<MessageDecryptor> MessageDecryptorOpenssl::createForAes256Gcm(
    const ByteArray& key, const ByteArray& iv)
{
    return create(CipherType::AES256_GCM, key, iv);
}

// static
std::unique_ptr<MessageDecryptor> MessageDecryptorOpenssl::createForChaCha20Poly1305(
    const ByteArray& key, const ByteArray& iv)
{
    return create(CipherType::CHACHA20_POLY1305, key, iv);
}

// static
std::unique_ptr<MessageDecryptor> MessageDecryptorOpenssl::create(
    CipherType type, const ByteArray& key, const ByteArray& iv)
{
    EVP_CIPHER_CTX_ptr ctx = createMessageCipher(type, CipherMode::DECRYPT, key, iv);
    if (!ctx)
        return nullptr;

    return std::unique_ptr<MessageDecryptor>(new MessageDecryptorOpenssl(std::move(ctx), iv));
}

size_t MessageDecryptorOpenssl::decryptedDataSize(size_t in_size)
{
    // An input of 20 bytes gives 4. Input shorter than the tag gives 0, as a bare tag does, and
    // only decrypt tells the two apart.
    return in_size < static_cast<size_t>(kTagSize) ? 0 : in_size - kTagSize;
}

bool MessageDecryptorOpenssl::decrypt(const uint8_t* in, size_t in_size, uint8_t* out)
{
    // A body shorter than the tag cannot be authentic; refuse it before touching the input.
    if (in_size < static_cast<size_t>(kTagSize) ||
        in_size > static_cast<size_t>(std::numeric_limits<int>::max()))
    {
        LOG(WARNING) << "EVP_DecryptUpdate failed";
        return false;
    }

    // The null cipher and key keep those already in the context, so only the nonce is set anew.
    if (EVP_DecryptInit_ex(ctx_.get(), nullptr, nullptr, nullptr, iv_.data()) != 1)
    {
        LOG(WARNING) << "EVP_DecryptInit_ex failed";
        return false;
    }

    // An empty payload skips the update: a null output would make OpenSSL take it as AAD.
    int length = 0;
    const int payload_size = static_cast<int>(in_size) - kTagSize;
    if (payload_size > 0 &&
        EVP_DecryptUpdate(ctx_.get(), out, &length, in + kTagSize, payload_size) != 1)
    {
        LOG(WARNING) << "EVP_DecryptUpdate failed";
        return false;
    }

    // The tag has to be in place before the final call, which compares it with the computed one.
    if (EVP_CIPHER_CTX_ctrl(ctx_.get(), EVP_CTRL_AEAD_SET_TAG, kTagSize,
                            const_cast<uint8_t*>(in)) != 1)
    {
        LOG(WARNING) << "EVP_CIPHER_CTX_ctrl failed";
        return false;
    }

    uint8_t unused[16];
    int final_length = 0;
    // Authentication is decided only here, so the bytes already written to out must not be used
    // when this fails.
    if (EVP_DecryptFinal_ex(ctx_.get(), payload_size > 0 ? out + length : unused,
                            &final_length) <= 0)
    {
        LOG(WARNING) << "EVP_DecryptFinal_ex failed";
        return false;
    }

    // A rejected message returns earlier and leaves the nonce as it was for the next call.
    largeNumberIncrement(iv_.data(), iv_.size());
    return true;
}

} // namespace base
