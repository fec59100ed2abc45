#ifndef BASE_UUID_H
#define BASE_UUID_H

#include <cstdint>
#include <string>

namespace base {

// A random (version 4) UUID; the first word holds the most significant 64 bits.
class Uuid
{
public:
    Uuid() = default;
    Uuid(uint64_t first, uint64_t second) : first_(first), second_(second) {}

    // Draws from a generator seeded from the system's random source.
    static Uuid random();
    // The UUID that random() makes from the given generator state; for tests.
    static Uuid fromGeneratorState(uint64_t state_high, uint64_t state_low);

    // 36 characters: lower-case hexadecimal in the groups 8-4-4-4-12.
    std::string toString() const;

    uint64_t first() const { return first_; }
    uint64_t second() const { return second_; }

private:
    uint64_t first_ = 0;
    uint64_t second_ = 0;
};

} // namespace base

#endif // BASE_UUID_H
