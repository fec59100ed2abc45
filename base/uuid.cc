#include "base/uuid.h"

#include <random>

namespace base {

namespace {

using uint128 = unsigned __int128;

// PCG multiplicative generator with 128-bit state and XSL-RR 64-bit output.
class Pcg64Fast
{
public:
    explicit Pcg64Fast(uint128 state) : state_(state | 3u) {}

    uint64_t operator()()
    {
        static constexpr uint128 kMultiplier =
            (static_cast<uint128>(0x2360ED051FC65DA4ULL) << 64) | 0x4385DF649FCCF645ULL;

        state_ *= kMultiplier;

        const uint64_t value = static_cast<uint64_t>(state_ >> 64) ^ static_cast<uint64_t>(state_);
        const unsigned rotation = static_cast<unsigned>(state_ >> 122);
        return (value >> rotation) | (value << ((64u - rotation) & 63u));
    }

private:
    uint128 state_;
};

} // namespace

// static
Uuid Uuid::random()
{
    // Seeded from the system's random source: identifiers made at the same instant, in one
    // process or in several, must still differ.
    std::random_device device;
    uint64_t high = (static_cast<uint64_t>(device()) << 32) | device();
    uint64_t low = (static_cast<uint64_t>(device()) << 32) | device();
    return fromGeneratorState(high, low);
}

// static
Uuid Uuid::fromGeneratorState(uint64_t state_high, uint64_t state_low)
{
    Pcg64Fast generator((static_cast<uint128>(state_high) << 64) | state_low);

    uint64_t first = generator();
    uint64_t second = generator();

    // Version 4 in bits 12 to 15 of the first word, variant 10 at the top of the second.
    first = (first & ~(uint64_t(0xF) << 12)) | (uint64_t(0x4) << 12);
    second = (second & ~(uint64_t(0x3) << 62)) | (uint64_t(0x2) << 62);

    return Uuid(first, second);
}

std::string Uuid::toString() const
{
    static constexpr char kDigits[] = "0123456789abcdef";

    std::string text;
    text.reserve(36);

    for (uint64_t value : { first_, second_ })
    {
        for (int shift = 60; shift >= 0; shift -= 4)
            text.push_back(kDigits[(value >> shift) & 0xF]);
    }

    // Groups of 8-4-4-4-12 digits; insert from the back so earlier positions stay valid.
    for (size_t position : { 20u, 16u, 12u, 8u })
        text.insert(position, 1, '-');

    return text;
}

} // namespace base
