#include "base/codec/encode_speed_controller.h"

#include <gtest/gtest.h>

#include <vector>

namespace base {

namespace {

using std::chrono::milliseconds;

struct Case
{
    const char* what;
    std::vector<int> frame_ms;
    int speed; // After the frames, starting at the slowest speed 4 of 4-12.
};

} // namespace

TEST(EncodeSpeedControllerTest, SpeedFollowsTheTimeFramesTake)
{
    const Case cases[] = {
        { "fresh codec", {}, 4 },
        { "frames within the pace", { 20, 27, 15, 28 }, 4 },
        { "one slow frame", { 29 }, 5 },
        { "far over the limit", { 60 }, 6 },
        { "stays slow", { 40, 40, 40, 40, 40, 40 }, 10 },
        { "fastest is the end", { 90, 90, 90, 90, 90, 90, 90 }, 12 },
        { "room needs a run of quick frames", { 40, 40, 5, 5, 5, 5, 5, 5, 5 }, 6 },
        { "eight quick frames: a step down", { 40, 40, 5, 5, 5, 5, 5, 5, 5, 5 }, 5 },
        { "sixteen: two steps", { 40, 40, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5 }, 4 },
        { "a middling frame breaks the run", { 40, 40, 5, 5, 5, 5, 5, 5, 5, 20, 5, 5 }, 6 },
        { "a slow frame breaks the run", { 29, 5, 5, 5, 5, 5, 5, 5, 29, 5 }, 6 },
        { "never below the slowest", { 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5 }, 4 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EncodeSpeedController controller(4, 12);
        int speed = controller.speed();
        for (int ms : c.frame_ms)
            speed = controller.onFrameEncoded(milliseconds(ms));
        EXPECT_EQ(speed, c.speed);
        EXPECT_EQ(controller.speed(), c.speed);
    }
}

TEST(EncodeSpeedControllerTest, OneSpeedRangeHoldsItsSpeed)
{
    EncodeSpeedController controller(7, 7);
    EXPECT_EQ(controller.onFrameEncoded(milliseconds(100)), 7);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(controller.onFrameEncoded(milliseconds(1)), 7);
}

} // namespace base
