#ifndef BASE_PEER_ADDRESS_MARKS_H
#define BASE_PEER_ADDRESS_MARKS_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace base {

// Marks of addresses, by a keyed hash of each, that last from one to two periods: two
// generations of a bitmap, the older dropped when the newer is a period old. A mark sets
// |hashes| bits drawn from the key. Its memory is bounded however many addresses are marked; an
// address whose bits are all set by marks of others reads as marked too. A generation is
// allocated with its first mark.
class AddressMarks
{
public:
    using Clock = std::chrono::steady_clock;

    AddressMarks(size_t bits, size_t hashes, Clock::duration period);

    void mark(uint64_t key, Clock::time_point now);
    bool isMarked(uint64_t key, Clock::time_point now) const;
    // Frees the generations whose marks have all lapsed.
    void forgetLapsed(Clock::time_point now);

private:
    struct Generation
    {
        std::vector<uint64_t> bits;
        Clock::time_point since;
    };

    bool isLapsed(const Generation& generation, Clock::time_point now) const;
    // The |index|-th bit of |key|.
    size_t bitOf(uint64_t key, size_t index) const;

    const size_t bits_;
    const size_t hashes_;
    const Clock::duration period_;
    Generation generations_[2];
    size_t current_ = 0;
};

} // namespace base

#endif // BASE_PEER_ADDRESS_MARKS_H
