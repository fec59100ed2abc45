/*
 * Checks that UUID text and bits come out right: fixed generator states must give known strings,
 * and random UUIDs must carry the version and variant bits and differ from one another.
 */
#include "base/uuid.h"

#include <gtest/gtest.h>

namespace base {

TEST(UuidTest, KnownGeneratorStates)
{
    // Reference values computed independently from the generator's definition.
    EXPECT_EQ(Uuid::fromGeneratorState(0, 1000).toString(), "5acc7005-8622-4538-b551-04cd82667924");
    EXPECT_EQ(Uuid::fromGeneratorState(0x0123456789abcdefULL, 0xfedcba9876543210ULL).toString(),
              "303fe29e-ce48-430a-ad95-e5f634c88f6f");
}

TEST(UuidTest, FormatAndVersionBits)
{
    for (int i = 0; i < 200; ++i)
    {
        Uuid uuid = Uuid::random();
        EXPECT_EQ((uuid.first() >> 12) & 0xF, 4u);
        EXPECT_EQ(uuid.second() >> 62, 2u);

        std::string text = uuid.toString();
        ASSERT_EQ(text.size(), 36u);
        for (size_t pos = 0; pos < text.size(); ++pos)
        {
            if (pos == 8 || pos == 13 || pos == 18 || pos == 23)
                EXPECT_EQ(text[pos], '-');
            else
                EXPECT_TRUE(std::isdigit(text[pos]) || (text[pos] >= 'a' && text[pos] <= 'f'));
        }
        EXPECT_EQ(text[14], '4');
        // The top two bits of the second word are fixed at 10, so its first digit is 8 (1000) to b
        // (1011).
        EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos);
    }

    // The two-word constructor stores its words unchanged: the version digit here stays c, where
    // fromGeneratorState() would have forced a 4.
    EXPECT_EQ(Uuid(0x0123456789ABCDEFULL, 0x0FEDCBA987654321ULL).toString(),
              "01234567-89ab-cdef-0fed-cba987654321");
}

TEST(UuidTest, RandomUuidsDiffer)
{
    // Seeded from the system's random source, so back-to-back calls never collide.
    EXPECT_NE(Uuid::random().toString(), Uuid::random().toString());
}

} // namespace base
