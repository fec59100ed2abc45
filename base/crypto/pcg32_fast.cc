/*
 * Multiplies a 64-bit state at each draw and returns a permuted 32-bit part of the old state.
 */
#include "base/crypto/pcg32_fast.h"

#include <random>

namespace base {

namespace {

constexpr uint64_t kMultiplier = 6364136223846793005ULL;

} // namespace

pcg32_fast::pcg32_fast()
{
    std::random_device device;
    const uint64_t first = device();
    const uint64_t second = device();
    state_ = (second << 32) | (first | 3u);
}

pcg32_fast::pcg32_fast(uint64_t seed)
    : state_(seed | 3u)
{
    // Nothing
}

pcg32_fast::result_type pcg32_fast::operator()()
{
    const uint64_t s = state_;
    state_ = s * kMultiplier;
    // The top three bits add 0 to 7 to the shift, giving 22 to 29.
    return static_cast<result_type>((s ^ (s >> 22)) >> (22 + (s >> 61)));
}

uint32_t pcg32_fast::uniform(uint32_t range)
{
    if (range <= 1)
        return 0;

    // 2^32 mod range: values below it would make the low residues more likely.
    const uint32_t threshold = static_cast<uint32_t>(-range) % range;
    for (;;)
    {
        // For range 10 the threshold is 6, so values 0 to 5 are drawn again.
        const uint32_t value = (*this)();
        if (value >= threshold)
            return value % range;
    }
}

} // namespace base
