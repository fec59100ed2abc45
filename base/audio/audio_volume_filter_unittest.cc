#include "base/audio/audio_volume_filter.h"

#include <gtest/gtest.h>

#include <vector>

namespace base {

namespace {

class FixedLevelFilter final : public AudioVolumeFilter
{
public:
    FixedLevelFilter() : AudioVolumeFilter(2) {}

    float level = 1;

protected:
    float audioLevel() final { return level; }
};

} // namespace

TEST(AudioVolumeFilterTest, SilenceLongerThanOneSecondIsDropped)
{
    FixedLevelFilter filter;
    filter.initialize(48000, 2);

    // 1.5 s of samples no louder than the threshold, in 10 ms packets: the first second goes out.
    std::vector<int16_t> quiet(960);
    for (size_t i = 0; i < quiet.size(); ++i)
        quiet[i] = static_cast<int16_t>(static_cast<int>(i % 5) - 2);

    int sent = 0;
    for (int i = 0; i < 150; ++i)
        sent += filter.apply(quiet.data(), 480);
    EXPECT_EQ(sent, 100);

    // One sample above the threshold is sound, and the count starts over.
    std::vector<int16_t> sound(quiet);
    sound[777] = -3;
    EXPECT_TRUE(filter.apply(sound.data(), 480));
    for (int i = 0; i < 100; ++i)
        EXPECT_TRUE(filter.apply(quiet.data(), 480)) << i;
    EXPECT_FALSE(filter.apply(quiet.data(), 480));

    // Hours of silence stay dropped.
    for (int i = 0; i < 100000; ++i)
        ASSERT_FALSE(filter.apply(quiet.data(), 480));

    EXPECT_FALSE(filter.apply(sound.data(), 0));
}

TEST(AudioVolumeFilterTest, SamplesFollowTheLevel)
{
    struct Case
    {
        float level;
        bool sent;
        std::vector<int16_t> expected;
    };
    const std::vector<int16_t> input = { 1000, -1000, 32767, -32768, 3, -3 };
    const Case cases[] = {
        { 1.0f, true, input },
        // Factor 32768 with an arithmetic shift: negative odd values round down.
        { 0.5f, true, { 500, -500, 16383, -16384, 1, -2 } },
        { 0.25f, true, { 250, -250, 8191, -8192, 0, -1 } },
        { 0.0f, false, input },
        // Out-of-range levels are held to the range.
        { 1.5f, true, input },
        { -0.5f, false, input },
    };

    for (const Case& c : cases)
    {
        FixedLevelFilter filter;
        filter.initialize(48000, 2);
        filter.level = c.level;
        std::vector<int16_t> samples = input;
        EXPECT_EQ(filter.apply(samples.data(), 3), c.sent) << c.level;
        EXPECT_EQ(samples, c.expected) << c.level;
    }
}

} // namespace base
