/*
 * Implements the ownership and byte conversion of OpenSSL numbers and calculation contexts. Each
 * object holds at most one pointer, and moving from it leaves null behind, so what it owns is
 * freed once. A failed allocation gives an object whose isValid is false.
 */
#include "base/crypto/big_num.h"

#include "base/logging.h"

#include <utility>

#include <openssl/bn.h>

namespace base {

BigNum::Context::Context(Context&& other) noexcept
    : ctx_(std::exchange(other.ctx_, nullptr))
{
}

BigNum::Context& BigNum::Context::operator=(Context&& other) noexcept
{
    if (this != &other)
    {
        BN_CTX_free(ctx_);
        ctx_ = std::exchange(other.ctx_, nullptr);
    }
    return *this;
}

BigNum::Context::~Context()
{
    BN_CTX_free(ctx_);
}

// static
BigNum::Context BigNum::Context::create()
{
    return Context(BN_CTX_new());
}

BigNum::BigNum(BigNum&& other) noexcept
    : num_(std::exchange(other.num_, nullptr))
{
}

BigNum& BigNum::operator=(BigNum&& other) noexcept
{
    if (this != &other)
    {
        // The old value is wiped here just as in the destructor, since assignment also ends its
        // life.
        BN_clear_free(num_);
        num_ = std::exchange(other.num_, nullptr);
    }
    return *this;
}

BigNum::~BigNum()
{
    // Secret exponents pass through here: wipe them.
    BN_clear_free(num_);
}

// static
BigNum BigNum::create()
{
    return BigNum(BN_new());
}

// static
BigNum BigNum::fromBuffer(std::span<const uint8_t> buffer)
{
    // BN_bin2bn would turn zero bytes into a valid number zero; returning early keeps missing
    // input distinguishable.
    if (buffer.empty())
        return BigNum();
    return BigNum(BN_bin2bn(buffer.data(), static_cast<int>(buffer.size()), nullptr));
}

// static
BigNum BigNum::fromByteArray(const ByteArray& array)
{
    return fromBuffer(array);
}

ByteArray BigNum::toByteArray() const
{
    if (!num_)
        return ByteArray();

    int length = BN_num_bytes(num_);
    if (length <= 0)
        return ByteArray();

    ByteArray result(static_cast<size_t>(length));
    BN_bn2bin(num_, result.data());
    return result;
}

// The string carries raw bytes, not digits: the number 256 gives the two bytes 1 and 0.
std::string BigNum::toByteString() const
{
    ByteArray bytes = toByteArray();
    return std::string(bytes.begin(), bytes.end());
}

} // namespace base
