/*
 * Builds an alphabet from the chosen classes, shuffles it, then draws each character from it
 * independently, so characters may repeat and a chosen class may be absent. Both steps take their
 * numbers from one engine, so the order of classes and draws decides which password a seed gives.
 */
#include "base/password_generator.h"

#include "base/crypto/pcg32_fast.h"

#include <limits>
#include <string_view>
#include <utility>

namespace base {

namespace {

constexpr std::string_view kLowerCaseLetters = "abcdefghijklmnopqrstuvwxyz";
constexpr std::string_view kUpperCaseLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::string_view kDigits = "0123456789";

// Redraws values from the incomplete last block, which would favour low indexes. With |size| 10,
// 4294967290 to 4294967295 are refused; with a power of two nothing is. |size| must not be 0.
uint32_t drawIndex(pcg32_fast* engine, uint32_t size)
{
    constexpr uint32_t kMax = std::numeric_limits<uint32_t>::max();

    for (;;)
    {
        const uint32_t value = (*engine)();
        if (value / size < kMax / size || kMax % size == size - 1)
            return value % size;
    }
}

} // namespace

void PasswordGenerator::setCharacters(uint32_t characters)
{
    // Keeps the alphabet from being empty, which would make drawIndex() divide by zero.
    if (!(characters & (UPPER_CASE | LOWER_CASE | DIGITS)))
        characters = kDefaultCharacters;
    characters_ = characters;
}

void PasswordGenerator::setLength(uint32_t length)
{
    length_ = length ? length : kDefaultLength;
}

std::string PasswordGenerator::result() const
{
    pcg32_fast engine;
    return result(&engine);
}

std::string PasswordGenerator::result(pcg32_fast* engine) const
{
    std::string alphabet;
    if (characters_ & LOWER_CASE)
        alphabet += kLowerCaseLetters;
    if (characters_ & UPPER_CASE)
        alphabet += kUpperCaseLetters;
    if (characters_ & DIGITS)
        alphabet += kDigits;

    for (size_t count = alphabet.size(); count >= 2; --count)
    {
        const uint32_t index = engine->uniform(static_cast<uint32_t>(count));
        std::swap(alphabet[index], alphabet[count - 1]);
    }

    const uint32_t size = static_cast<uint32_t>(alphabet.size());
    std::string password;
    password.reserve(length_);
    for (uint32_t i = 0; i < length_; ++i)
        password.push_back(alphabet[drawIndex(engine, size)]);

    return password;
}

} // namespace base
