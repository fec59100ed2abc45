/*
 * Checks the thread and core arithmetic through threadsFor() and coreShareFor(), which take the
 * hardware thread and encoder counts as arguments, so the expected numbers hold on a machine of
 * any size. The live count is tested separately, through Share objects and activeEncoders().
 */
#include "base/codec/encoder_thread_budget.h"

#include <gtest/gtest.h>

#include <optional>

namespace base {

// A thread per started |pixels_per_thread| of picture, out of the encoder's part of half the
// hardware threads, at least one.
TEST(EncoderThreadBudgetTest, ThreadsFollowPictureSizeAndEncoderCount)
{
    constexpr int64_t k1080p = 1920 * 1080;
    // |threads| is the expected result. With 3840x2160 on 8 hardware threads the picture wants 4
    // threads; 2 encoders cut the part of each to 4 / 2 = 2, and 3 encoders to 4 / 3 = 1.
    struct Case
    {
        Size size;
        int64_t pixels_per_thread;
        unsigned int hardware_threads;
        size_t encoders;
        unsigned int threads;
    } cases[] = {
        { Size(1920, 1080), k1080p, 8, 1, 1 },      { Size(1280, 720), k1080p, 16, 1, 1 },
        { Size(1921, 1080), k1080p, 8, 1, 2 },      { Size(2560, 1440), k1080p, 8, 1, 2 },
        { Size(3840, 2160), k1080p, 8, 1, 4 },      { Size(3840, 2160), k1080p, 4, 1, 2 },
        { Size(7680, 4320), k1080p, 8, 1, 4 },      { Size(3840, 2160), k1080p, 1, 1, 1 },
        { Size(3840, 2160), k1080p, 0, 1, 1 },      { Size(0, 0), k1080p, 8, 1, 1 },
        { Size(-5, 100), k1080p, 8, 1, 1 },         { Size(3840, 2160), k1080p, 8, 2, 2 },
        { Size(3840, 2160), k1080p, 8, 3, 1 },      { Size(3840, 2160), k1080p, 32, 2, 4 },
        { Size(3840, 2160), k1080p, 8, 0, 4 },      { Size(1920, 1080), k1080p / 2, 8, 1, 2 },
        { Size(1920, 1080), k1080p / 2, 8, 2, 2 },  { Size(1920, 1080), k1080p / 2, 8, 3, 1 },
        { Size(1920, 1080), k1080p / 2, 8, 10, 1 }, { Size(1920, 1080), k1080p / 2, 2, 1, 1 },
        { Size(1920, 1080), 0, 8, 1, 4 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.size.width() << "x" << c.size.height() << " by "
                                        << c.pixels_per_thread << " on " << c.hardware_threads
                                        << " for " << c.encoders);
        EXPECT_EQ(EncoderThreadBudget::threadsFor(c.size, c.pixels_per_thread, c.hardware_threads,
                                                  c.encoders),
                  c.threads);
    }
}

// Half the hardware threads (at least one core) shared out among the encoders, never more than a
// whole core each.
TEST(EncoderThreadBudgetTest, CoreShareFallsWhenEncodersOutnumberTheCores)
{
    // |share| is the expected part: 0 hardware threads count as one core, so 4 encoders get 0.25
    // each.
    struct Case
    {
        unsigned int hardware_threads;
        size_t encoders;
        double share;
    } cases[] = {
        { 8, 1, 1.0 },  { 8, 4, 1.0 },  { 8, 5, 0.8 },  { 8, 10, 0.4 }, { 2, 1, 1.0 },
        { 2, 10, 0.1 }, { 1, 2, 0.5 },  { 0, 4, 0.25 }, { 8, 0, 1.0 },  { 32, 20, 0.8 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.encoders << " encoders on " << c.hardware_threads);
        // Values such as 0.8 have no exact binary form, so the comparison allows a few units in
        // the last place.
        EXPECT_DOUBLE_EQ(EncoderThreadBudget::coreShareFor(c.hardware_threads, c.encoders),
                         c.share);
    }
}

TEST(EncoderThreadBudgetTest, SharesCountTheEncodersAlive)
{
    // The count is process-wide, so the checks are relative to its value at the start.
    const size_t before = EncoderThreadBudget::activeEncoders();
    {
        EncoderThreadBudget::Share first;
        // The optional lets the second share end before the first; Share cannot be copied, so
        // emplace() builds it in place.
        std::optional<EncoderThreadBudget::Share> second;
        second.emplace();
        EXPECT_EQ(EncoderThreadBudget::activeEncoders(), before + 2);
        second.reset();
        EXPECT_EQ(EncoderThreadBudget::activeEncoders(), before + 1);
    }
    EXPECT_EQ(EncoderThreadBudget::activeEncoders(), before);
}

} // namespace base
