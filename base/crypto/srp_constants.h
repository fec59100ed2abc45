#ifndef BASE_CRYPTO_SRP_CONSTANTS_H
#define BASE_CRYPTO_SRP_CONSTANTS_H

#include <cstdint>
#include <span>

namespace base {

// One SRP group: the prime N and the generator g as big-endian bytes.
struct SrpNgPair
{
    std::span<const uint8_t> N;
    std::span<const uint8_t> g;
};

extern const SrpNgPair kSrpNgPair_1024;
extern const SrpNgPair kSrpNgPair_1536;
extern const SrpNgPair kSrpNgPair_2048;
extern const SrpNgPair kSrpNgPair_3072;
extern const SrpNgPair kSrpNgPair_4096;
extern const SrpNgPair kSrpNgPair_6144;
extern const SrpNgPair kSrpNgPair_8192;

} // namespace base

#endif // BASE_CRYPTO_SRP_CONSTANTS_H
