/*
 * Creates X25519 keys through OpenSSL's EVP interface and computes shared secrets with them. A
 * KeyPair owns one EVP_PKEY, and publicKey and sessionKey leave it in place, so one pair can serve
 * several peers. Both methods first ask for the output length and then fill a buffer of that size.
 * Failures come back as an invalid pair or an empty array, so callers must check what they get.
 */
#include "base/crypto/key_pair.h"

#include "base/logging.h"

#include <memory>
#include <utility>

#include <openssl/evp.h>

namespace base {

namespace {

// Ties the freeing of the key to its scope, so the early returns in sessionKey do not leak it.
struct PkeyDeleter
{
    void operator()(EVP_PKEY* pkey) const { EVP_PKEY_free(pkey); }
};

struct PkeyCtxDeleter
{
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};

using EVP_PKEY_ptr = std::unique_ptr<EVP_PKEY, PkeyDeleter>;
using EVP_PKEY_CTX_ptr = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxDeleter>;

} // namespace

// The source is left without a key: its isValid turns false and its destructor frees nothing.
KeyPair::KeyPair(KeyPair&& other) noexcept
    : pkey_(std::exchange(other.pkey_, nullptr))
{
}

KeyPair& KeyPair::operator=(KeyPair&& other) noexcept
{
    if (this != &other)
    {
        // EVP_PKEY_free accepts null, so assigning to an empty pair needs no extra check.
        EVP_PKEY_free(pkey_);
        pkey_ = std::exchange(other.pkey_, nullptr);
    }
    return *this;
}

KeyPair::~KeyPair()
{
    EVP_PKEY_free(pkey_);
}

// static
KeyPair KeyPair::create()
{
    EVP_PKEY_CTX_ptr ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_X25519, nullptr));
    if (!ctx)
    {
        LOG(WARNING) << "EVP_PKEY_CTX_new_id failed";
        return KeyPair();
    }

    if (EVP_PKEY_keygen_init(ctx.get()) != 1)
    {
        LOG(WARNING) << "EVP_PKEY_keygen_init failed";
        return KeyPair();
    }

    // Starting from null makes EVP_PKEY_keygen allocate the key, which then belongs to the
    // returned pair.
    EVP_PKEY* pkey = nullptr;
    if (EVP_PKEY_keygen(ctx.get(), &pkey) != 1)
    {
        LOG(WARNING) << "EVP_PKEY_keygen failed";
        return KeyPair();
    }

    return KeyPair(pkey);
}

// static
KeyPair KeyPair::fromPrivateKey(const ByteArray& private_key)
{
    if (private_key.empty())
    {
        LOG(WARNING) << "EVP_PKEY_new_raw_private_key failed";
        return KeyPair();
    }

    // OpenSSL computes the public half itself, so the private bytes are enough. For X25519 it
    // accepts exactly 32 bytes; any other length ends in the null check below.
    EVP_PKEY* pkey = EVP_PKEY_new_raw_private_key(
        EVP_PKEY_X25519, nullptr, private_key.data(), private_key.size());
    if (!pkey)
    {
        LOG(WARNING) << "EVP_PKEY_new_raw_private_key failed";
        return KeyPair();
    }

    return KeyPair(pkey);
}

ByteArray KeyPair::publicKey() const
{
    if (!pkey_)
        return ByteArray();

    size_t length = 0;
    // With a null buffer the call only reports the length, 32 for X25519.
    if (EVP_PKEY_get_raw_public_key(pkey_, nullptr, &length) != 1)
    {
        LOG(WARNING) << "EVP_PKEY_get_raw_public_key failed";
        return ByteArray();
    }

    if (!length)
    {
        LOG(WARNING) << "Invalid public key size";
        return ByteArray();
    }

    ByteArray public_key(length);
    // This goes in as the buffer's capacity and comes back as the number of bytes written, so it
    // is kept apart from length for the comparison below.
    size_t written = length;
    if (EVP_PKEY_get_raw_public_key(pkey_, public_key.data(), &written) != 1)
    {
        LOG(WARNING) << "EVP_PKEY_get_raw_public_key failed";
        return ByteArray();
    }

    if (written != length)
    {
        LOG(WARNING) << "Invalid public key size";
        return ByteArray();
    }

    return public_key;
}

ByteArray KeyPair::sessionKey(const ByteArray& peer_public_key) const
{
    if (peer_public_key.empty())
    {
        LOG(ERROR) << "Empty peer public key";
        return ByteArray();
    }

    if (!pkey_)
        return ByteArray();

    // A peer key that is not 32 bytes long is refused here, before any derivation starts.
    EVP_PKEY_ptr peer_key(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_X25519, nullptr, peer_public_key.data(), peer_public_key.size()));
    if (!peer_key)
    {
        LOG(WARNING) << "EVP_PKEY_new_raw_public_key failed";
        return ByteArray();
    }

    // The context is bound to this pair's own key. The order below is fixed: initialize, set the
    // peer, then derive.
    EVP_PKEY_CTX_ptr ctx(EVP_PKEY_CTX_new(pkey_, nullptr));
    if (!ctx)
    {
        LOG(WARNING) << "EVP_PKEY_CTX_new failed";
        return ByteArray();
    }

    if (EVP_PKEY_derive_init(ctx.get()) != 1)
    {
        LOG(WARNING) << "EVP_PKEY_derive_init failed";
        return ByteArray();
    }

    if (EVP_PKEY_derive_set_peer(ctx.get(), peer_key.get()) != 1)
    {
        LOG(WARNING) << "EVP_PKEY_derive_set_pee failed";
        return ByteArray();
    }

    size_t length = 0;
    if (EVP_PKEY_derive(ctx.get(), nullptr, &length) != 1)
    {
        LOG(WARNING) << "EVP_PKEY_derive failed";
        return ByteArray();
    }

    if (!length)
    {
        LOG(WARNING) << "Invalid session key size";
        return ByteArray();
    }

    ByteArray session_key(length);
    size_t written = length;
    // This can fail even for a peer key of the right length: OpenSSL refuses an all-zero secret,
    // which some low-order public keys produce.
    if (EVP_PKEY_derive(ctx.get(), session_key.data(), &written) != 1)
    {
        LOG(WARNING) << "EVP_PKEY_derive failed";
        return ByteArray();
    }

    if (written != length)
    {
        LOG(WARNING) << "Invalid session key size";
        return ByteArray();
    }

    return session_key;
}

} // namespace base
