/*
 * Turns the class bits into an alphabet, shuffles it, and draws each password character from it
 * through randomIndex. Unusable arguments are replaced by defaults first, so the alphabet has at
 * least 10 characters and randomIndex never divides by zero.
 */
#include "host/one_time_password.h"

#include "base/crypto/random.h"

#include <string_view>
#include <utility>

namespace host {

namespace {

constexpr std::string_view kLowerCaseLetters = "abcdefghijklmnopqrstuvwxyz";
constexpr std::string_view kUpperCaseLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::string_view kDigits = "0123456789";

constexpr uint32_t kUpperCase = 1;
constexpr uint32_t kLowerCase = 2;
constexpr uint32_t kDigitsClass = 4;
constexpr uint32_t kDefaultLength = 8;

// A uniform index below |size| (at most 256): bytes at or above the largest multiple of |size|
// are drawn again, so no index is more likely than another.
uint32_t randomIndex(uint32_t size)
{
    // With all 62 characters, 256 % 62 is 8 and the limit 248: bytes 248 to 255 are redrawn, and
    // each index has exactly four bytes.
    const uint32_t limit = 256 - 256 % size;
    for (;;)
    {
        const uint32_t value = base::generateBuffer(1)[0];
        if (value < limit)
            return value % size;
    }
}

} // namespace

std::string generateOneTimePassword(uint32_t characters, uint32_t length)
{
    // Unknown bits are ignored: 9 means upper-case letters alone, while 8 holds no known class and
    // selects all three.
    if (!(characters & (kUpperCase | kLowerCase | kDigitsClass)))
        characters = kUpperCase | kLowerCase | kDigitsClass;
    if (!length)
        length = kDefaultLength;

    std::string alphabet;
    if (characters & kLowerCase)
        alphabet += kLowerCaseLetters;
    if (characters & kUpperCase)
        alphabet += kUpperCaseLetters;
    if (characters & kDigitsClass)
        alphabet += kDigits;

    const uint32_t size = static_cast<uint32_t>(alphabet.size());
    // Fisher-Yates shuffle: for the ten digits |count| runs from 10 down to 2, each time swapping
    // position count - 1 with a random one at or below it.
    for (uint32_t count = size; count >= 2; --count)
        std::swap(alphabet[randomIndex(count)], alphabet[count - 1]);

    std::string password;
    password.reserve(length);
    for (uint32_t i = 0; i < length; ++i)
        password.push_back(alphabet[randomIndex(size)]);
    return password;
}

} // namespace host
