#ifndef BASE_CRYPTO_PCG32_FAST_H
#define BASE_CRYPTO_PCG32_FAST_H

#include <cstdint>
#include <limits>

namespace base {

// Small, fast random engine (PCG family, 64-bit multiplicative state, 32-bit XSH-RS output).
// Not a cryptographic generator: it makes identifiers and one-time passwords that need to be
// unpredictable to an outsider only because every engine is seeded from the system's random source.
class pcg32_fast
{
public:
    using result_type = uint32_t;

    // Seeds from two 32-bit values of std::random_device.
    pcg32_fast();
    // Deterministic seed; the low two bits are forced on, as for a random seed.
    explicit pcg32_fast(uint64_t seed);

    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return std::numeric_limits<result_type>::max(); }

    result_type operator()();

    // Unbiased draw from [0, range): draws above the largest multiple of |range| are rejected.
    uint32_t uniform(uint32_t range);

private:
    uint64_t state_;
};

} // namespace base

#endif // BASE_CRYPTO_PCG32_FAST_H
