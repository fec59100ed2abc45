#include "base/crypto/message_encryptor_openssl.h"

#include "base/logging.h"

#include <limits>

namespace base {

namespace {

constexpr int kTagSize = 16;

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
    if (in_size > static_cast<size_t>(std::numeric_limits<int>::max() - kTagSize))
    {
        LOG(WARNING) << "EVP_EncryptUpdate failed";
        return false;
    }

    if (EVP_EncryptInit_ex(ctx_.get(), nullptr, nullptr, nullptr, iv_.data()) != 1)
    {
        LOG(WARNING) << "EVP_EncryptInit_ex failed";
        return false;
    }

    int length = 0;
    if (in_size > 0 &&
        EVP_EncryptUpdate(ctx_.get(), out + kTagSize, &length, in,
                          static_cast<int>(in_size)) != 1)
    {
        LOG(WARNING) << "EVP_EncryptUpdate failed";
        return false;
    }

    int final_length = 0;
    if (EVP_EncryptFinal_ex(ctx_.get(), out + kTagSize + length, &final_length) != 1)
    {
        LOG(WARNING) << "EVP_EncryptFinal_ex failed";
        return false;
    }

    if (EVP_CIPHER_CTX_ctrl(ctx_.get(), EVP_CTRL_AEAD_GET_TAG, kTagSize, out) != 1)
    {
        LOG(WARNING) << "EVP_CIPHER_CTX_ctrl failed";
        return false;
    }

    largeNumberIncrement(iv_.data(), iv_.size());
    return true;
}

} // namespace base
