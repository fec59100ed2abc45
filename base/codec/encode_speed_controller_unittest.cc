#include "base/codec/encode_speed_controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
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
        { "frames within the pace", { 20, 39, 15, 40 }, 4 },
        { "frames within the pace without room", { 38, 39, 40, 39, 38, 40, 39, 40, 39, 38 }, 4 },
        { "one late frame keeps the speed", { 41 }, 4 },
        { "two late frames", { 41, 41 }, 5 },
        { "far over the pace", { 90, 90 }, 6 },
        { "stays late", { 50, 50, 50, 50, 50, 50 }, 7 },
        { "fastest is the end", { 90, 90, 90, 90, 90, 90, 90, 90, 90 }, 12 },
        { "room needs a run of quick frames", { 50, 50, 50, 50, 5, 5, 5, 5, 5, 5, 5 }, 6 },
        { "eight quick frames: a step down", { 50, 50, 50, 50, 5, 5, 5, 5, 5, 5, 5, 5 }, 5 },
        { "sixteen: two steps",
          { 50, 50, 50, 50, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5 }, 4 },
        { "a middling frame breaks the run", { 50, 50, 50, 50, 5, 5, 5, 5, 5, 5, 5, 20, 5, 5 }, 6 },
        { "a late frame breaks the run", { 41, 41, 5, 5, 5, 5, 5, 5, 5, 41, 5 }, 5 },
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

// Frame times as screens give them, frame after frame. Single frames vary widely: a scrolled
// page's frames at the speeds that find its move mostly take 17-25 ms, but every few frames one
// takes 30-60 ms; at the faster speeds that code the page anew they take half as long again.
int scrollMs(int speed, int frame)
{
    static const int kFrames[] = { 18, 22, 17, 25, 20, 31, 19, 23, 17, 42, 21, 24, 60, 20 };
    const int ms = kFrames[static_cast<size_t>(frame) % std::size(kFrames)];
    return speed >= 7 ? ms * 3 / 2 : ms;
}

struct Stream
{
    const char* what;
    bool after_heavy_scene; // Starts at the fastest speed 12, else at the slowest 4.
    int (*frame_ms)(int speed, int frame);
    int frames;
    // From this many frames on, the speed stays within [lowest, highest].
    int settled_after;
    int lowest;
    int highest;
};

TEST(EncodeSpeedControllerTest, SpeedFollowsWhatFramesTypicallyTake)
{
    const Stream streams[] = {
        { "scroll with single slow frames keeps the speeds that find its move", false, scrollMs,
          1000, 0, 4, 4 },
        { "the same scroll after a heavy scene goes back to them", true, scrollMs,
          1000, 120, 4, 4 },
        { "a first frame that codes the new page whole", false,
          [](int speed, int frame) { return frame == 0 ? 61 : scrollMs(speed, frame); },
          100, 0, 4, 4 },
        { "quiet screen with a larger change now and then", false,
          [](int, int frame) { return frame % 25 == 24 ? 45 : 3; }, 1000, 0, 4, 4 },
        { "sustained overload: a step within two frames", false, [](int, int) { return 45; }, 2, 2,
          5, 12 },
        { "whole screen of new detail: at the pace within ten frames", false,
          [](int speed, int) { return 28 + 16 * (12 - speed); }, 500, 10, 11, 12 },
        { "a heavy scene whose frames vary: raised, not held back", false,
          [](int speed, int frame)
          {
              static const int kSlowest[] = { 47, 71, 121, 69 };
              return speed == 4 ? kSlowest[frame % 4] : (speed == 5 ? 51 : 36);
          },
          200, 4, 5, 12 },
        { "far over the pace, the first frames at a faster speed slower still", false,
          [](int speed, int frame) { return frame < 4 ? 100 + 14 * frame : 214 - 17 * speed; },
          200, 10, 10, 12 },
        { "over the pace at slow speeds only", true,
          [](int speed, int frame) { return (speed >= 8 ? 15 : 34) + frame % 3; }, 500, 40, 7, 8 },
    };
    for (const Stream& stream : streams)
    {
        SCOPED_TRACE(stream.what);
        EncodeSpeedController controller(4, 12);
        if (stream.after_heavy_scene)
        {
            for (int i = 0; i < 8; ++i)
                controller.onFrameEncoded(milliseconds(90));
            ASSERT_EQ(controller.speed(), 12);
        }
        int speed = controller.speed();
        int outside = 0;
        int first_outside = -1;
        for (int i = 0; i < stream.frames; ++i)
        {
            speed = controller.onFrameEncoded(milliseconds(stream.frame_ms(speed, i)));
            if (i + 1 >= stream.settled_after && (speed < stream.lowest || speed > stream.highest))
            {
                if (!outside++)
                    first_outside = i;
            }
        }
        EXPECT_EQ(outside, 0) << "speed " << speed << ", first outside after frame "
                              << first_outside;
    }
}

// Frame times that depend on the speed, as a kind of screen content gives them.
struct Model
{
    const char* what;
    int (*frame_ms)(int speed);
    // The speed that the controller ends at, and the most frames over the pace that its tries of
    // slower speeds may cost in 1000 frames once there.
    int settles_at;
    int slow_frames;
};

TEST(EncodeSpeedControllerTest, FasterSpeedsThatAreNoQuickerGoBackDown)
{
    const Model models[] = {
        // A scrolled page: the slow speeds find the move, the fast ones code the page anew, which
        // takes longer, though still within the pace.
        { "scroll", [](int speed) { return speed >= 7 ? 19 : (speed >= 5 ? 14 : 10); }, 4, 0 },
        // The same time at every speed.
        { "flat", [](int) { return 15; }, 4, 0 },
        // Each slower step takes longer, within the pace: the time is not spent.
        { "costlier", [](int speed) { return 13 + (12 - speed) * 2; }, 12, 0 },
        // Grain everywhere: one step slower is over the pace.
        { "heavy", [](int speed) { return 26 + (12 - speed) * 5; }, 12,
          (1000 / EncodeSpeedController::kLongestTryRun + 1) *
              (EncodeSpeedController::kJudged / 2 + 1) },
        // A larger scrolled page: over the pace at the speeds that code it anew.
        { "scroll over the pace",
          [](int speed) { return speed >= 7 ? 35 : (speed >= 5 ? 25 : 15); }, 4, 0 },
        // Over the pace at any speed, and most at the slow ones: the fastest it is.
        { "over the pace", [](int speed) { return 35 + (12 - speed) * 2; }, 12, 1000 },
    };
    for (const Model& model : models)
    {
        SCOPED_TRACE(model.what);
        EncodeSpeedController controller(4, 12);
        // A change of scene too heavy for any speed takes it to the fastest.
        for (int i = 0; i < 8; ++i)
            controller.onFrameEncoded(milliseconds(90));
        ASSERT_EQ(controller.speed(), 12);

        int speed = controller.speed();
        for (int i = 0; i < 300; ++i)
            speed = controller.onFrameEncoded(milliseconds(model.frame_ms(speed)));
        EXPECT_EQ(speed, model.settles_at);

        int slow = 0;
        int away = 0;
        for (int i = 0; i < 1000; ++i)
        {
            const int ms = model.frame_ms(speed);
            if (milliseconds(ms) > EncodeSpeedController::kSlowFrame)
                ++slow;
            speed = controller.onFrameEncoded(milliseconds(ms));
            if (speed != model.settles_at)
                ++away;
        }
        EXPECT_LE(slow, model.slow_frames);
        // Tries once the run before them is the longest, each judged by a few frames.
        EXPECT_LE(away, (1000 / EncodeSpeedController::kLongestTryRun + 1) *
                            EncodeSpeedController::kJudged);
    }
}

// Frames over the pace at every speed, and slower at the faster ones (a scrolled page the fast
// speeds code anew): the speed stays at the slowest but for a few tries that come back.
TEST(EncodeSpeedControllerTest, FasterSpeedsThatAreSlowerAreLeft)
{
    auto frame_ms = [](int speed) { return speed >= 7 ? 64 : (speed >= 5 ? 51 : 46); };
    EncodeSpeedController controller(4, 12);
    int speed = controller.speed();
    int away = 0;
    for (int i = 0; i < 1000; ++i)
    {
        speed = controller.onFrameEncoded(milliseconds(frame_ms(speed)));
        if (speed != 4)
            ++away;
    }
    // A few tries, two frames each.
    EXPECT_LE(away, 2 * 10);

    // Where a faster speed is quicker, slow frames still raise it.
    EncodeSpeedController heavy(4, 12);
    speed = heavy.speed();
    for (int i = 0; i < 20; ++i)
        speed = heavy.onFrameEncoded(milliseconds(28 + (12 - speed) * 7));
    EXPECT_EQ(speed, 11);
}

// Speeds that are no slower go down a step after each few frames; a try that is slower goes
// back up.
TEST(EncodeSpeedControllerTest, TriesFollowTheFramesAfterThem)
{
    EncodeSpeedController controller(4, 12);
    for (int i = 0; i < 8; ++i)
        controller.onFrameEncoded(milliseconds(90));
    ASSERT_EQ(controller.speed(), 12);
    auto frames = [&controller](std::initializer_list<int> frame_ms)
    {
        int speed = controller.speed();
        for (int ms : frame_ms)
            speed = controller.onFrameEncoded(milliseconds(ms));
        return speed;
    };

    // A run of frames within the pace, not quick: one step slower.
    int speed = 12;
    for (int i = 0; i < EncodeSpeedController::kTryRun; ++i)
        speed = controller.onFrameEncoded(milliseconds(20));
    EXPECT_EQ(speed, 11);
    // Judged on a window of frames, where they typically take no longer than at 12, slow frames
    // among them or not: on down.
    static_assert(EncodeSpeedController::kJudged == 8);
    EXPECT_EQ(frames({ 20, 30, 19, 31, 20, 18, 21 }), 11);
    EXPECT_EQ(frames({ 20 }), 10);
    EXPECT_EQ(frames({ 18, 21, 20, 22, 19, 20, 21, 20 }), 9);
    EXPECT_EQ(frames({ 21, 17, 20, 20, 19, 21, 20, 20 }), 8);
    // Slower than at 12 and not quick: back a step, and the next try waits twice as long.
    EXPECT_EQ(frames({ 23, 24, 23, 24, 23, 22, 23 }), 8);
    EXPECT_EQ(frames({ 23 }), 9);
    for (int i = 1; i < 2 * EncodeSpeedController::kTryRun; ++i)
        EXPECT_EQ(controller.onFrameEncoded(milliseconds(23)), 9) << i;
    EXPECT_EQ(controller.onFrameEncoded(milliseconds(23)), 8);
    // Quicker: on down.
    EXPECT_EQ(frames({ 15, 15, 15, 15, 15, 15, 15, 15 }), 7);
    // Late: back as soon as most of the first frames are.
    EXPECT_EQ(frames({ 45 }), 7);
    EXPECT_EQ(frames({ 45 }), 8);
}

// A scrolled page under other programs' work that comes and goes. Up to speed 6 the codec finds
// the move: about 13 KB a frame, in the times of scrollMs(). From 7 on it codes the page anew:
// 120 KB a frame, half as long again at 7 and a little quicker each step faster, at 12 about as
// quick as the slow speeds. Other work makes every frame take |load| times as long, whatever
// the speed; the bytes stay what the speed makes them.
struct Load
{
    const char* what;
    double (*load)(int frame);
    int frames;
    // Frames at the speeds that code the page anew that the controller may spend.
    int anew_frames;
};

// One frame of that page at |speed| under |load|; returns the speed for the next.
int scrollFrame(EncodeSpeedController* controller, int speed, int frame, double load)
{
    double ms = scrollMs(4, frame);
    if (speed >= 7)
        ms *= 1.5 * std::pow(0.92, speed - 7);
    ms *= load;
    const size_t bytes = speed >= 7 ? 120000 : 13000 + static_cast<size_t>(frame % 5) * 400;
    return controller->onFrameEncoded(std::chrono::microseconds(static_cast<int64_t>(ms * 1000)),
                                      bytes);
}

TEST(EncodeSpeedControllerTest, ScrollKeepsTheSpeedsThatFindItsMoveWhileLoadComesAndGoes)
{
    constexpr int kQuiet = 300;
    const Load loads[] = {
        { "no other work", [](int) { return 1.0; }, 2000, 0 },
        { "bursts of 2 s every 6 s", [](int frame) { return frame % 150 < 50 ? 1.6 : 1.0; },
          3000, 60 },
        { "a busy spell of 16 s", [](int frame) { return frame < 400 ? 1.8 : 1.0; }, 1000, 40 },
        { "another level every second",
          [](int frame)
          {
              const uint32_t block = static_cast<uint32_t>(frame / 25) * 2654435761u;
              return 1.0 + static_cast<double>((block >> 16) % 11) / 10;
          },
          3000, 90 },
        { "a spell far over the pace at any speed",
          [](int frame) { return frame < 100 ? 3.0 : 1.0; },
          1000, 100 + 2 * EncodeSpeedController::kTryRun + 2 * EncodeSpeedController::kJudged },
    };
    for (const Load& load : loads)
    {
        SCOPED_TRACE(load.what);
        EncodeSpeedController controller(4, 12);
        int speed = controller.speed();
        int anew = 0;
        int first_anew = -1;
        // A quiet end, where the speed must be back at the speeds that find the move.
        for (int i = 0; i < load.frames + kQuiet; ++i)
        {
            if (speed >= 7 && !anew++)
                first_anew = i;
            speed = scrollFrame(&controller, speed, i, i < load.frames ? load.load(i) : 1.0);
        }
        EXPECT_LE(anew, load.anew_frames) << "first at frame " << first_anew;
        EXPECT_LE(speed, 6);
    }
}

// A whole screen of grain over a moving gradient, as VP8 codes it at 1080p: new detail everywhere,
// so every speed makes about as many bytes (61-77 KB a frame), and the slow speeds take longest.
// Other work that comes and goes (5 s of every 10) makes the frames take 1.4 times as long.
int noiseMs(int speed, int frame)
{
    static const int kMs[] = { 71, 46, 41, 36, 36, 31, 31, 29, 29 };
    const int ms = kMs[static_cast<size_t>(speed - 4)];
    return frame % 250 < 125 ? ms * 7 / 5 : ms;
}

size_t noiseBytes(int speed, int frame)
{
    static const size_t kBytes[] = { 63000, 70000, 69000, 70000, 70000,
                                     71000, 71000, 76000, 77000 };
    const size_t bytes = kBytes[static_cast<size_t>(speed - 4)];
    return frame % 7 ? bytes : bytes * 6 / 7;
}

// What the screen showed before the grain, ending at the slowest speed: a scrolled page with a
// busy spell (that took the speed up to where the page is coded anew and back), perhaps followed
// by a video area, quick at any speed. The grain's first frames are far over the pace, and cost
// half as many bytes again as the later ones.
struct Before
{
    const char* what;
    int video_frames;
};

TEST(EncodeSpeedControllerTest, GrainAfterOtherContentIsJudgedByItsOwnFrames)
{
    const Before befores[] = {
        // The step up from the page's window, whose bytes were still mostly the page's, doubles
        // them; the speed must not be held back for that.
        { "right after a scrolled page", 0 },
        // The page's few bytes at the slow speeds must not send a try straight down to them.
        { "after a scrolled page and a video area", 600 },
    };
    for (const Before& before : befores)
    {
        SCOPED_TRACE(before.what);
        EncodeSpeedController controller(4, 12);
        int speed = controller.speed();
        int highest = speed;
        for (int i = 0; i < 700; ++i)
        {
            speed = scrollFrame(&controller, speed, i, i < 400 ? 1.8 : 1.0);
            highest = std::max(highest, speed);
        }
        for (int i = 0; i < before.video_frames; ++i)
            speed = controller.onFrameEncoded(milliseconds(7),
                                              2400 + static_cast<size_t>(i % 3) * 100);
        ASSERT_GE(highest, 7);
        ASSERT_EQ(speed, 4);

        // The bytes tell nothing here: time alone moves the speed, a try goes one step down, and
        // the slowest speed, where a frame takes twice the pace, sees only the first few.
        int jumps = 0;
        int first_jump = -1;
        int slowest = 0;
        for (int i = 0; i < 3000; ++i)
        {
            const int ms = i < 8 ? 86 : noiseMs(speed, i);
            const size_t bytes = i < 100 ? noiseBytes(speed, i) * 3 / 2 : noiseBytes(speed, i);
            if (speed == 4)
                ++slowest;
            const int next = controller.onFrameEncoded(milliseconds(ms), bytes);
            if (next < speed - 1 && !jumps++)
                first_jump = i;
            speed = next;
        }
        EXPECT_EQ(jumps, 0) << "first after frame " << first_jump;
        EXPECT_LE(slowest, EncodeSpeedController::kJudged);
    }
}

// A panning picture on a busy computer, as VP9's speeds 6-10 code it: too slow for twenty frames a
// second up to speed 8, and from 8 on at twice the bytes and more, but quicker. Keeping the pace
// comes first: the speed goes where the frames fit, though the steps there double the bytes.
TEST(EncodeSpeedControllerTest, FasterSpeedsThatDoubleTheBytesButAreQuickerKeepThePace)
{
    constexpr int kMs[] = { 75, 65, 55, 24, 15 };
    constexpr size_t kBytes[] = { 2500, 2600, 6000, 7000, 9000 };
    EncodeSpeedController controller(6, 10);
    int speed = controller.speed();
    int over = 0;
    for (int i = 0; i < 1000; ++i)
    {
        const size_t index = static_cast<size_t>(speed - 6);
        if (i >= 300 && milliseconds(kMs[index]) > EncodeSpeedController::kSlowFrame)
            ++over;
        speed = controller.onFrameEncoded(milliseconds(kMs[index] + i % 3), kBytes[index]);
    }
    // Tries of the slower speeds, each judged by a few frames.
    EXPECT_LE(over, (700 / EncodeSpeedController::kLongestTryRun + 1) *
                        EncodeSpeedController::kJudged);
    EXPECT_GE(speed, 9);
}

// Content as VP8's speeds 4-12 code it, on a busy computer, with the costly speeds from 10 on.
struct Content
{
    const char* what;
    // By the speed from 4 to 12.
    std::array<int, 9> frame_ms;
    std::array<size_t, 9> bytes;
    // The most frames of 3000 at the speeds that make more than twice the bytes of the cheapest
    // one, and at the costly speeds; and the fewest at the costly speeds.
    int most_costly_bytes;
    int most_costly_speeds;
    int least_costly_speeds;
};

TEST(EncodeSpeedControllerTest, ManyMoreBytesOnlyWhereTheFramesWouldComeTooSeldom)
{
    constexpr int kCostly = 10;
    constexpr int kFrames = 3000;
    // Tries of a faster speed held back, each shown by a few frames, the holds twice as long
    // each time.
    constexpr int kTries = 2 * (kFrames / EncodeSpeedController::kLongestTryRun + 8) *
        EncodeSpeedController::kShownSlow;
    const Content contents[] = {
        // A bitmap font's page scrolled by a line every 17 ms: the speeds up to 6 find the move and
        // take 34-38 ms, over the limit but within twenty frames a second; from 7 on the page is
        // coded anew at seven times the bytes, a little quicker at each step.
        { "bitmap scroll at 60 lines a second",
          { 38, 36, 34, 31, 30, 29, 27, 26, 24 },
          { 31000, 30000, 30000, 210000, 210000, 212000, 214000, 216000, 218000 }, kTries, 0, 0 },
        // A bitmap font's page as the bench's busy computer showed it: each step faster makes a
        // half more bytes or so, less than a step held back for its bytes, but the speeds from 5
        // on find less and less of the move and from 7 on code the page anew, at five times the
        // bytes of speed 4. Speed 4 is over the limit but within twenty frames a second.
        { "bitmap scroll whose bytes grow a step at a time",
          { 32, 32, 31, 30, 29, 28, 27, 26, 25 },
          { 24000, 40000, 60000, 120000, 121000, 122000, 123000, 124000, 125000 }, kTries, 0, 0 },
        // The same page where the speeds that find the move are too slow for twenty frames a
        // second: the pace comes first.
        { "the same scroll too slow for 20 fps at the speeds that find the move",
          { 70, 66, 62, 55, 53, 52, 40, 30, 24 },
          { 31000, 30000, 30000, 210000, 210000, 212000, 214000, 216000, 218000 }, kFrames, kFrames,
          kFrames * 9 / 10 },
        // A whole screen of grain: about the same bytes at every speed; speed 9 keeps twenty frames
        // a second.
        { "grain, 20 fps at speed 9",
          { 70, 45, 41, 35, 35, 31, 31, 28, 28 },
          { 63000, 70000, 69000, 70000, 70000, 71000, 71000, 76000, 77000 }, 0, 0, 0 },
        { "grain too slow for 20 fps below speed 10",
          { 90, 80, 75, 70, 65, 60, 40, 30, 28 },
          { 63000, 70000, 69000, 70000, 70000, 71000, 71000, 76000, 77000 }, 0, kFrames,
          kFrames * 9 / 10 },
    };
    for (const Content& content : contents)
    {
        SCOPED_TRACE(content.what);
        EncodeSpeedController controller(4, 12, kCostly);
        const size_t cheapest = *std::min_element(content.bytes.begin(), content.bytes.end());
        int speed = controller.speed();
        int costly_bytes = 0;
        int costly_speeds = 0;
        for (int i = 0; i < kFrames; ++i)
        {
            const size_t index = static_cast<size_t>(speed - 4);
            if (content.bytes[index] > EncodeSpeedController::kBytesCliff * cheapest)
                ++costly_bytes;
            if (speed >= kCostly)
                ++costly_speeds;
            // Frames vary by a few milliseconds around what the speed typically takes.
            const int ms = content.frame_ms[index] + (i % 5) - 2;
            speed = controller.onFrameEncoded(
                milliseconds(ms), content.bytes[index] + static_cast<size_t>(i % 7) * 100);
        }
        EXPECT_LE(costly_bytes, content.most_costly_bytes);
        EXPECT_LE(costly_speeds, content.most_costly_speeds);
        EXPECT_GE(costly_speeds, content.least_costly_speeds);
    }
}

// The bitmap font's page scrolled at 60 lines a second on a busy computer, after a heavy scene
// (frames over twice the pace, more bytes than the page's) took the speed up. At 9 the frames
// about fill the pace, and each slower step to 7 is a little slower at about the same bytes: only
// 6 finds the move, at a seventh of them. Wherever the scene left the speed, it must find its way
// down there.
TEST(EncodeSpeedControllerTest, ScrollAfterAHeavySceneFindsTheSpeedsThatFindItsMove)
{
    constexpr int kCostly = 10;
    constexpr int kFrames = 3000;
    constexpr std::array<int, 9> kMs = { 38, 36, 34, 31, 30, 29, 27, 26, 24 };
    constexpr std::array<size_t, 9> kBytes = { 31000, 30000, 30000, 210000, 210000, 212000, 214000,
                                               216000, 218000 };
    for (int left_at = 7; left_at <= 12; ++left_at)
    {
        SCOPED_TRACE(left_at);
        EncodeSpeedController controller(4, 12, kCostly);
        int speed = controller.speed();
        for (int i = 0; i < 60 && speed < left_at; ++i)
            speed = controller.onFrameEncoded(milliseconds(70),
                                              300000 + static_cast<size_t>(i) * 1000);
        ASSERT_GE(speed, left_at);

        int coded_anew = 0;
        for (int i = 0; i < kFrames; ++i)
        {
            const size_t index = static_cast<size_t>(speed - 4);
            if (speed >= 7)
                ++coded_anew;
            const int ms = kMs[index] + (i % 5) - 2;
            speed = controller.onFrameEncoded(milliseconds(ms),
                                              kBytes[index] + static_cast<size_t>(i % 7) * 100);
        }
        // The way down, and tries of a faster speed held back, each shown by a few frames.
        EXPECT_LE(coded_anew, kFrames / 20);
        EXPECT_LE(speed, 6);
    }
}

// A scrolled page as VP8's speeds 4-12 code it: speed 4 finds the move, 5 and 6 find less of it
// at twice the bytes, and from 7 on the page is coded anew. Other work makes the frames of a busy
// spell take half as long again.
struct Pace
{
    const char* what;
    std::array<int, 9> frame_ms;
    // The first frames, busy.
    int busy_frames;
    // Where the speed is from the tenth frame of the spell on, but for tries of a slower speed,
    // and from a few frames after it.
    int busy_speed;
    int quiet_speed;
};

TEST(EncodeSpeedControllerTest, SlowestSpeedsAreLeftOnlyWhileTheirFramesAreLate)
{
    constexpr std::array<size_t, 9> kBytes = { 30000, 60000, 66000, 200000, 200000, 202000,
                                               204000, 206000, 208000 };
    constexpr int kBusyFactor[2] = { 3, 2 };
    constexpr milliseconds kPace{ 40 };
    constexpr int kFrames = 1500;
    const Pace paces[] = {
        { "within the pace without room at the slowest: it stays", { 38, 30, 29, 28, 26, 25, 24,
          22, 20 }, 0, 4, 4 },
        { "a busy spell within the pace at the slowest: it stays", { 25, 21, 20, 19, 18, 17, 16,
          15, 14 }, 900, 4, 4 },
        { "late at the slowest: the next, which keeps the pace at the fewest bytes", { 30, 25, 24,
          19, 18, 17, 16, 15, 14 }, 900, 5, 4 },
        { "late at the two slowest: the third", { 36, 31, 25, 19, 18, 17, 16, 15, 14 }, 900, 6, 4 },
    };
    for (const Pace& pace : paces)
    {
        SCOPED_TRACE(pace.what);
        EncodeSpeedController controller(4, 12, 10);
        int speed = controller.speed();
        int away = 0;
        int first_away = -1;
        int late = 0;
        for (int i = 0; i < kFrames; ++i)
        {
            const bool busy = i < pace.busy_frames;
            const size_t index = static_cast<size_t>(speed - 4);
            int ms = pace.frame_ms[index] + (i % 5) - 2;
            if (busy)
                ms = ms * kBusyFactor[0] / kBusyFactor[1];
            if (milliseconds(ms) > kPace)
                ++late;
            const int expected = busy ? pace.busy_speed : pace.quiet_speed;
            // The spell's first frames find its speed; a quiet one's first frames show it is over.
            const bool settling =
                busy ? i < 10 : i < pace.busy_frames + EncodeSpeedController::kJudged;
            if (!settling && speed != expected && !away++)
                first_away = i;
            speed = controller.onFrameEncoded(milliseconds(ms),
                                              kBytes[index] + static_cast<size_t>(i % 7) * 100);
        }
        // Tries of the slower speed in the busy spell, the runs before them twice as long each
        // time, each shown late by a few frames.
        const int tries = pace.busy_speed == pace.quiet_speed ? 0 :
            pace.busy_frames / EncodeSpeedController::kLongestTryRun + 6;
        EXPECT_LE(away, tries * EncodeSpeedController::kShownSlow)
            << "first at frame " << first_away;
        EXPECT_LE(late, 3 + tries * EncodeSpeedController::kShownSlow);
    }
}

// A scrolled page on a computer so busy that most frames at the slowest speed are late. Every
// faster speed is slower still (a sixth at 5 and 6, half as long again from 7 on) at twice the
// bytes and more: single frames, which vary widely, must not lead the speed up there.
TEST(EncodeSpeedControllerTest, LateFramesStayWhereTheFasterSpeedsAreSlowerStill)
{
    constexpr int kFrames = 3000;
    EncodeSpeedController controller(4, 12, 10);
    int speed = controller.speed();
    int slowest = 0;
    int anew = 0;
    uint32_t noise = 12345;
    for (int i = 0; i < kFrames; ++i)
    {
        // Other work varies each frame's time by up to a third either way.
        noise = noise * 1664525u + 1013904223u;
        const double jitter = 0.67 + 0.66 * static_cast<double>(noise >> 8) / (1 << 24);
        const double factor = speed == 4 ? 1.0 : (speed <= 6 ? 7.0 / 6 : 1.5);
        const double ms = 42 * jitter * factor;
        const size_t bytes = speed == 4 ? 30000 : (speed <= 6 ? 66000 : 200000);
        if (speed == 4)
            ++slowest;
        if (speed >= 7)
            ++anew;
        speed = controller.onFrameEncoded(
            std::chrono::microseconds(static_cast<int64_t>(ms * 1000)),
            bytes + static_cast<size_t>(i % 7) * 100);
    }
    EXPECT_GE(slowest, kFrames * 9 / 10);
    EXPECT_LE(anew, 0);
}

TEST(EncodeSpeedControllerTest, OneSpeedRangeHoldsItsSpeed)
{
    EncodeSpeedController controller(7, 7);
    EXPECT_EQ(controller.onFrameEncoded(milliseconds(100)), 7);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(controller.onFrameEncoded(milliseconds(1)), 7);
}

} // namespace base
