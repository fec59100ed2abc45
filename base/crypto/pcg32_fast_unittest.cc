#include "base/crypto/pcg32_fast.h"

#include <gtest/gtest.h>

#include <set>

namespace base {

TEST(Pcg32FastTest, FixedSeedSequence)
{
    // Reference values computed independently from the generator's definition.
    pcg32_fast engine(0x853c49e6748fea9bULL);
    const uint32_t expected[] = { 1326644385u, 1871626829u, 4053020358u, 3998562791u, 2878000280u };
    for (uint32_t value : expected)
        EXPECT_EQ(engine(), value);

    // The low two seed bits are always set, so these seeds give one sequence.
    pcg32_fast a(0x1000);
    pcg32_fast b(0x1003);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(a(), b());
}

TEST(Pcg32FastTest, UniformStaysInRange)
{
    pcg32_fast engine(7);
    std::set<uint32_t> seen;
    for (int i = 0; i < 2000; ++i)
    {
        uint32_t value = engine.uniform(10);
        ASSERT_LT(value, 10u);
        seen.insert(value);
    }
    EXPECT_EQ(seen.size(), 10u);
    EXPECT_EQ(engine.uniform(1), 0u);
}

TEST(Pcg32FastTest, RandomSeedsDiffer)
{
    pcg32_fast a;
    pcg32_fast b;
    EXPECT_NE(std::make_pair(a(), a()), std::make_pair(b(), b()));
}

} // namespace base
