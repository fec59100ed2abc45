#ifndef BASE_CRYPTO_BIG_NUM_H
#define BASE_CRYPTO_BIG_NUM_H

#include "base/memory/byte_array.h"

#include <cstdint>
#include <span>
#include <string>

struct bignum_st;
struct bignum_ctx;

namespace base {

// Owns one OpenSSL BIGNUM, or nothing (the empty number every SRP function returns on failure).
class BigNum
{
public:
    // Owns one OpenSSL BN_CTX for a single calculation.
    class Context
    {
    public:
        Context() = default;
        Context(Context&& other) noexcept;
        Context& operator=(Context&& other) noexcept;
        ~Context();

        Context(const Context&) = delete;
        Context& operator=(const Context&) = delete;

        static Context create();

        bool isValid() const { return ctx_ != nullptr; }
        bignum_ctx* get() const { return ctx_; }

    private:
        explicit Context(bignum_ctx* ctx) : ctx_(ctx) {}

        bignum_ctx* ctx_ = nullptr;
    };

    BigNum() = default;
    BigNum(BigNum&& other) noexcept;
    BigNum& operator=(BigNum&& other) noexcept;
    ~BigNum();

    BigNum(const BigNum&) = delete;
    BigNum& operator=(const BigNum&) = delete;

    // A new number of value zero; empty when allocation fails.
    static BigNum create();
    // Big-endian bytes; empty input gives the empty number.
    static BigNum fromBuffer(std::span<const uint8_t> buffer);
    static BigNum fromByteArray(const ByteArray& array);

    bool isValid() const { return num_ != nullptr; }
    bignum_st* get() const { return num_; }

    // Minimal big-endian bytes: no leading zeros, empty for zero or the empty number.
    ByteArray toByteArray() const;
    std::string toByteString() const;

private:
    explicit BigNum(bignum_st* num) : num_(num) {}

    bignum_st* num_ = nullptr;
};

} // namespace base

#endif // BASE_CRYPTO_BIG_NUM_H
