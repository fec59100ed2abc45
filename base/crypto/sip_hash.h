#ifndef BASE_CRYPTO_SIP_HASH_H
#define BASE_CRYPTO_SIP_HASH_H

#include <cstdint>
#include <string_view>

namespace base {

// SipHash-2-4: a keyed hash made for hash tables whose keys a peer chooses, and cheap enough
// for every connection (the generic digests allocate a context each time).
uint64_t sipHash(const uint64_t key[2], std::string_view data);

} // namespace base

#endif // BASE_CRYPTO_SIP_HASH_H
