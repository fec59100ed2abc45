#include "host/one_time_password.h"

#include <gtest/gtest.h>

#include <array>
#include <set>

namespace host {

TEST(OneTimePasswordTest, ClassesAndLength)
{
    struct Case
    {
        uint32_t characters;
        uint32_t length;
        const char* alphabet;
        size_t expected_length;
    };
    const std::string lower = "abcdefghijklmnopqrstuvwxyz";
    const std::string upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const std::string digits = "0123456789";
    const std::string letters = lower + upper;
    const std::string all = letters + digits;
    const Case cases[] = {
        { 4, 6, digits.c_str(), 6 },
        { 3, 10, letters.c_str(), 10 },
        { 7, 16, all.c_str(), 16 },
        { 1, 6, upper.c_str(), 6 },
        { 0, 0, all.c_str(), 8 },
        { 8, 6, all.c_str(), 6 },
    };

    for (const Case& test : cases)
    {
        std::set<char> seen;
        for (int i = 0; i < 200; ++i)
        {
            const std::string password = generateOneTimePassword(test.characters, test.length);
            ASSERT_EQ(password.size(), test.expected_length) << test.characters;
            for (char c : password)
            {
                ASSERT_NE(std::string(test.alphabet).find(c), std::string::npos)
                    << test.characters << ": " << password;
                seen.insert(c);
            }
        }
        // Enough draws reach the whole alphabet: no class is left out or cut short.
        EXPECT_EQ(seen.size(), std::string(test.alphabet).size()) << test.characters;
    }
}

TEST(OneTimePasswordTest, DrawsAreUniform)
{
    // 60000 digits, each expected 6000 times; the bounds lie about five standard deviations out,
    // so a digit that is favoured or left out shows while chance alone practically never does.
    std::array<int, 10> counts = {};
    for (int i = 0; i < 10000; ++i)
    {
        for (char c : generateOneTimePassword(4, 6))
            ++counts[static_cast<size_t>(c - '0')];
    }
    for (int count : counts)
    {
        EXPECT_GT(count, 5640);
        EXPECT_LT(count, 6360);
    }
}

} // namespace host
