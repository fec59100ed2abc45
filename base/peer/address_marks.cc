/*
 * Remembers 64-bit keys approximately and for a limited time, in two bitmaps used in turn. mark()
 * sets a key's bits in the current bitmap and moves to the other, cleared, once the current one is
 * a period old. isMarked() accepts a key whose bits are all set within one bitmap that has not
 * lapsed. Callers pass the time in.
 */
#include "base/peer/address_marks.h"

#include "base/logging.h"

#include <algorithm>

namespace base {

AddressMarks::AddressMarks(size_t bits, size_t hashes, Clock::duration period)
    : bits_(bits),
      hashes_(hashes),
      period_(period)
{
    DCHECK(bits_ && hashes_);
}

void AddressMarks::mark(uint64_t key, Clock::time_point now)
{
    // The empty check covers the very first mark and one after forgetLapsed() has freed this
    // bitmap.
    if (generations_[current_].bits.empty() || now - generations_[current_].since >= period_)
    {
        // The other generation's marks are at least a period old: they make way.
        current_ ^= 1;
        Generation& generation = generations_[current_];
        // Rounds up to whole words: 100 bits take (100 + 63) / 64 = 2 words, so bit 99 has its
        // place in word 1.
        generation.bits.assign((bits_ + 63) / 64, 0);
        generation.since = now;
    }

    std::vector<uint64_t>& bits = generations_[current_].bits;
    for (size_t i = 0; i < hashes_; ++i)
    {
        const size_t bit = bitOf(key, i);
        bits[bit / 64] |= uint64_t{ 1 } << (bit % 64);
    }
}

bool AddressMarks::isMarked(uint64_t key, Clock::time_point now) const
{
    return std::any_of(std::begin(generations_), std::end(generations_),
                       [&](const Generation& generation)
    {
        if (generation.bits.empty() || isLapsed(generation, now))
            return false;
        for (size_t i = 0; i < hashes_; ++i)
        {
            const size_t bit = bitOf(key, i);
            if (!((generation.bits[bit / 64] >> (bit % 64)) & 1))
                return false;
        }
        return true;
    });
}

void AddressMarks::forgetLapsed(Clock::time_point now)
{
    for (Generation& generation : generations_)
    {
        // Swapping with an empty vector gives the memory back, which clear() would not.
        if (isLapsed(generation, now))
            std::vector<uint64_t>().swap(generation.bits);
    }
}

bool AddressMarks::isLapsed(const Generation& generation, Clock::time_point now) const
{
    // The last mark can enter just before its generation is one period old, so two periods from
    // the start leave it a full one.
    return now - generation.since >= 2 * period_;
}

size_t AddressMarks::bitOf(uint64_t key, size_t index) const
{
    // The first is the key's own; the others are drawn from its two halves (double hashing),
    // nearly as good as independent hashes.
    if (index == 0)
        return static_cast<size_t>(key % bits_);
    // The step is made odd so that it is not zero when the upper half is: key 5 in 100 bits gives
    // bits 5, 6, 7 instead of 5 each time.
    const uint64_t step = (key >> 32) | 1;
    return static_cast<size_t>((key + index * step) % bits_);
}

} // namespace base
