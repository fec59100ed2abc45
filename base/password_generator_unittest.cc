/*
 * Checks the generator in two ways: exact passwords from fixed seeds, and general properties of
 * passwords from self-seeded engines. The first catches any change in the order of classes,
 * shuffle or draws; the second checks length, allowed characters and that two calls differ.
 */
#include "base/password_generator.h"

#include "base/crypto/pcg32_fast.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

namespace base {

TEST(PasswordGeneratorTest, FixedSeedEngine)
{
    // Reference values computed independently from the shuffle and draw rules.
    struct Case
    {
        uint32_t characters;
        uint32_t length;
        uint64_t seed;
        const char* password;
    } const cases[] = {
        { PasswordGenerator::DIGITS, 6, 1, "385611" },
        { PasswordGenerator::UPPER_CASE | PasswordGenerator::LOWER_CASE, 10, 2, "FqEukWgiBJ" },
        { 0, 0, 3, "4ShGeCW6" },
        { 7, 16, 0x123456789abcdef0ULL, "qlimJj2pGhodiVq9" },
    };

    // The row with 0, 0 goes through both fallbacks and so expects 8 characters; 7 is all three
    // classes combined, 1 + 2 + 4.
    for (const auto& test : cases)
    {
        PasswordGenerator generator;
        generator.setCharacters(test.characters);
        generator.setLength(test.length);
        pcg32_fast engine(test.seed);
        EXPECT_EQ(generator.result(&engine), test.password);
    }
}

TEST(PasswordGeneratorTest, CharacterClasses)
{
    struct Case
    {
        uint32_t characters;
        uint32_t length;
        int (*allowed)(int);
        // Kept apart from |length| because a requested 0 yields 8 characters.
        size_t expected_length;
    } const cases[] = {
        { PasswordGenerator::DIGITS, 6, isdigit, 6 },
        { PasswordGenerator::UPPER_CASE | PasswordGenerator::LOWER_CASE, 40, isalpha, 40 },
        { PasswordGenerator::UPPER_CASE, 40, isupper, 40 },
        { 0, 0, isalnum, 8 },
        // No known class: falls back to all three instead of an empty alphabet.
        { 8, 12, isalnum, 12 },
    };

    for (const auto& test : cases)
    {
        PasswordGenerator generator;
        generator.setCharacters(test.characters);
        generator.setLength(test.length);
        std::string password = generator.result();
        EXPECT_EQ(password.size(), test.expected_length);
        // The ctype functions are undefined for negative values other than EOF, hence the cast
        // from a possibly signed char.
        auto allowed = [&](char ch) { return test.allowed(static_cast<unsigned char>(ch)) != 0; };
        EXPECT_TRUE(std::all_of(password.begin(), password.end(), allowed))
            << password;
    }
}

TEST(PasswordGeneratorTest, EveryCallSeedsAfresh)
{
    PasswordGenerator generator;
    generator.setLength(32);
    // With 32 characters out of 62, two equal passwords by chance are practically impossible, so a
    // match would mean repeated engine output.
    EXPECT_NE(generator.result(), generator.result());
}

} // namespace base
