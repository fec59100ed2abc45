#ifndef BASE_CRYPTO_GENERIC_HASH_H
#define BASE_CRYPTO_GENERIC_HASH_H

#include "base/memory/byte_array.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

struct evp_md_ctx_st;
struct evp_md_st;

namespace base {

// Incremental message digest of a chosen type. One object per computation: construct, addData
// one or more times, result; reset starts over. Failures of the digest library are fatal.
class GenericHash
{
public:
    enum Type
    {
        SHA1 = 1,
        BLAKE2b512 = 2,
        BLAKE2s256 = 3,
        SHA224 = 4,
        SHA256 = 5,
        SHA384 = 6,
        SHA512 = 7
    };

    explicit GenericHash(Type type);
    ~GenericHash();

    GenericHash(const GenericHash&) = delete;
    GenericHash& operator=(const GenericHash&) = delete;

    void addData(const void* data, size_t size);
    void addData(const ByteArray& data) { addData(data.data(), data.size()); }
    void addData(std::string_view data) { addData(data.data(), data.size()); }

    // Finishes the digest; call reset before feeding it again.
    ByteArray result();
    void reset();

private:
    evp_md_ctx_st* ctxt_;
    const evp_md_st* md_;
};

} // namespace base

#endif // BASE_CRYPTO_GENERIC_HASH_H
