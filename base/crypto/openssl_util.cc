/*
 * Sets up OpenSSL cipher contexts for message sealing and opening, steps the message IV, and
 * reports whether the CPU has AES instructions. createMessageCipher() checks sizes and calls
 * createCipher(), which returns a context with cipher, direction and key set but no IV; the user
 * supplies one for each message. The AES answer comes from the CPU unless a
 * ScopedAesInstructionsOverride has stored a forced one in g_aes_override.
 */
#include "base/crypto/openssl_util.h"

#include "base/logging.h"

#include <atomic>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace base {

namespace {

constexpr int kIvLength = 12;
constexpr size_t kMessageKeySize = 32;

// -1: no override; 0 or 1: the forced answer.
std::atomic<int> g_aes_override{ -1 };

bool cpuHasAesInstructions()
{
#if defined(__x86_64__) || defined(__i386__)
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    // Leaf 1 holds the feature bits, so a CPU that does not offer it is taken to have none.
    if (__get_cpuid_max(0, nullptr) < 1)
        return false;
    __cpuid(1, eax, ebx, ecx, edx);
    return (ecx & (1u << 25)) != 0;
#else
    return false;
#endif
}

} // namespace

EVP_CIPHER_CTX_ptr createCipher(CipherType type, CipherMode mode, const ByteArray& key)
{
    EVP_CIPHER_CTX_ptr ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
    {
        LOG(WARNING) << "EVP_CIPHER_CTX_new failed";
        return nullptr;
    }

    const EVP_CIPHER* cipher =
        type == CipherType::AES256_GCM ? EVP_aes_256_gcm() : EVP_chacha20_poly1305();
    const int enc = mode == CipherMode::ENCRYPT ? 1 : 0;

    // The cipher is chosen before the key is given, because the key and IV lengths below can be
    // set only on a context that has a cipher.
    if (EVP_CipherInit_ex(ctx.get(), cipher, nullptr, nullptr, nullptr, enc) != 1)
    {
        LOG(WARNING) << "EVP_EncryptInit_ex failed";
        return nullptr;
    }

    if (EVP_CIPHER_CTX_set_key_length(ctx.get(), static_cast<int>(key.size())) != 1)
    {
        LOG(WARNING) << "EVP_CIPHER_CTX_set_key_length failed";
        return nullptr;
    }

    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_IVLEN, kIvLength, nullptr) != 1)
    {
        LOG(WARNING) << "EVP_CIPHER_CTX_ctrl failed";
        return nullptr;
    }

    if (EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, key.data(), nullptr, enc) != 1)
    {
        LOG(WARNING) << "EVP_EncryptInit_ex failed";
        return nullptr;
    }

    return ctx;
}

EVP_CIPHER_CTX_ptr createMessageCipher(CipherType type, CipherMode mode, const ByteArray& key,
                                       const ByteArray& iv)
{
    if (key.size() != kMessageKeySize || iv.size() != static_cast<size_t>(kIvLength))
    {
        LOG(ERROR) << "Key size: " << key.size() << " IV size: " << iv.size();
        return nullptr;
    }

    EVP_CIPHER_CTX_ptr ctx = createCipher(type, mode, key);
    if (!ctx)
        LOG(ERROR) << "createCipher failed";
    return ctx;
}

void largeNumberIncrement(uint8_t* buffer, size_t length)
{
    unsigned int carry = 1;
    // Runs from the last byte to the first. For 00 FF: FF + 1 is 0x100, so 00 is stored and 1
    // carried, then 00 becomes 01. A carry out of the first byte is dropped.
    for (size_t i = length; i-- > 0;)
    {
        carry += buffer[i];
        buffer[i] = static_cast<uint8_t>(carry & 0xFF);
        carry >>= 8;
    }
}

bool hasAesInstructions()
{
    int forced = g_aes_override.load(std::memory_order_relaxed);
    if (forced >= 0)
        return forced != 0;

    // The CPU is asked once, on the first call that finds no override.
    static const bool has_aes = cpuHasAesInstructions();
    return has_aes;
}

// Keeping the replaced value lets nested overrides undo themselves in reverse order.
ScopedAesInstructionsOverride::ScopedAesInstructionsOverride(bool has_aes)
    : previous_(g_aes_override.exchange(has_aes ? 1 : 0))
{
}

ScopedAesInstructionsOverride::~ScopedAesInstructionsOverride()
{
    g_aes_override.store(previous_);
}

} // namespace base
