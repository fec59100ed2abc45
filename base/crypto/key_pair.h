#ifndef BASE_CRYPTO_KEY_PAIR_H
#define BASE_CRYPTO_KEY_PAIR_H

#include "base/memory/byte_array.h"

struct evp_pkey_st;

namespace base {

// One X25519 key. Gives its raw public key and the raw shared secret with a peer's public key;
// deriving a session key from the secret is up to the caller.
class KeyPair
{
public:
    KeyPair() = default;
    KeyPair(KeyPair&& other) noexcept;
    KeyPair& operator=(KeyPair&& other) noexcept;
    ~KeyPair();

    KeyPair(const KeyPair&) = delete;
    KeyPair& operator=(const KeyPair&) = delete;

    // A freshly generated key, or an invalid pair.
    static KeyPair create();
    // The pair of a raw 32-byte private key, or an invalid pair.
    static KeyPair fromPrivateKey(const ByteArray& private_key);

    bool isValid() const { return pkey_ != nullptr; }

    ByteArray publicKey() const;
    ByteArray sessionKey(const ByteArray& peer_public_key) const;

private:
    explicit KeyPair(evp_pkey_st* pkey) : pkey_(pkey) {}

    evp_pkey_st* pkey_ = nullptr;
};

} // namespace base

#endif // BASE_CRYPTO_KEY_PAIR_H
