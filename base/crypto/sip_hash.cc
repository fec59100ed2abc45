/*
 * Mixes the input into a four-word state as little-endian 64-bit words, two rounds per word, then
 * runs four closing rounds.
 */
#include "base/crypto/sip_hash.h"

namespace base {

namespace {

uint64_t rotl(uint64_t x, int b)
{
    // b must be 1 to 63, as a shift by 64 is undefined.
    return (x << b) | (x >> (64 - b));
}

void sipRound(uint64_t* v)
{
    v[0] += v[1]; v[1] = rotl(v[1], 13); v[1] ^= v[0]; v[0] = rotl(v[0], 32);
    v[2] += v[3]; v[3] = rotl(v[3], 16); v[3] ^= v[2];
    v[0] += v[3]; v[3] = rotl(v[3], 21); v[3] ^= v[0];
    v[2] += v[1]; v[1] = rotl(v[1], 17); v[1] ^= v[2]; v[2] = rotl(v[2], 32);
}

} // namespace

uint64_t sipHash(const uint64_t key[2], std::string_view data)
{
    uint64_t v[4] = { key[0] ^ 0x736f6d6570736575ULL, key[1] ^ 0x646f72616e646f6dULL,
                      key[0] ^ 0x6c7967656e657261ULL, key[1] ^ 0x7465646279746573ULL };
    auto absorb = [&v](uint64_t m)
    {
        v[3] ^= m;
        sipRound(v);
        sipRound(v);
        v[0] ^= m;
    };

    size_t offset = 0;
    for (; offset + 8 <= data.size(); offset += 8)
    {
        uint64_t m = 0;
        for (size_t i = 0; i < 8; ++i)
            m |= uint64_t{ static_cast<uint8_t>(data[offset + i]) } << (8 * i);
        absorb(m);
    }
    // The last word holds the length's low byte on top and the 0 to 7 leftover bytes below. Ten
    // bytes give one full word, then 10 << 56 with bytes 8 and 9. Empty input still absorbs this
    // word.
    uint64_t last = uint64_t{ data.size() & 0xFF } << 56;
    for (size_t i = 0; offset + i < data.size(); ++i)
        last |= uint64_t{ static_cast<uint8_t>(data[offset + i]) } << (8 * i);
    absorb(last);

    v[2] ^= 0xFF;
    for (int i = 0; i < 4; ++i)
        sipRound(v);
    return v[0] ^ v[1] ^ v[2] ^ v[3];
}

} // namespace base
