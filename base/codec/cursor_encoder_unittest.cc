/*
 * Runs cursors through the encoder and checks what each message carries: a full shape, a cache
 * index or nothing. The cache lives as long as the encoder, so the steps of a test build on each
 * other and cannot be reordered. Full shapes are decompressed with zstd directly, without the
 * decoder. Where debug checks are on, the binding to one thread is tested as well.
 */
#include "base/codec/cursor_encoder.h"

#include "base/desktop/mouse_cursor.h"
#include "base/logging.h"

#include <gtest/gtest.h>
#include <zstd.h>

#include <string>
#include <thread>

namespace base {

namespace {

// The first byte is id * 7, at most 203 for the ids up to 29 used here, so each id gives different
// pixels.
MouseCursor makeCursor(int id, const Point& hotspot = Point(0, 0), int width = 4, int height = 4,
                       const Point& dpi = Point(96, 96))
{
    ByteArray image(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>(id * 7 + i);
    return MouseCursor(std::move(image), Size(width, height), hotspot, dpi);
}

enum class Sent { FULL, CACHED, NOTHING };

} // namespace

TEST(CursorEncoderTest, CacheSequence)
{
    struct Step
    {
        const char* what;
        MouseCursor cursor;
        Sent sent;
        uint32_t flags;
    };

    std::vector<Step> steps;
    // The flags are written as plain numbers, apart from the encoder's constants: 94 is the reset
    // flag, 64, plus the size 30; 128 is the cache flag with index 0.
    steps.push_back({ "first: reset with the cache size", makeCursor(0), Sent::FULL, 94 });
    steps.push_back({ "same again: hit at 0", makeCursor(0), Sent::CACHED, 128 });
    steps.push_back({ "same pixels, other hotspot: new", makeCursor(0, Point(2, 1)), Sent::FULL, 0 });
    steps.push_back({ "hit at 1", makeCursor(0, Point(2, 1)), Sent::CACHED, 129 });
    // 28 shapes on top of the two stored above fill the cache to exactly 30.
    for (int i = 1; i <= 28; ++i)
        steps.push_back({ "fill", makeCursor(i), Sent::FULL, 0 });
    // 30 entries now; the next new shape evicts the oldest (cursor 0).
    steps.push_back({ "evicts the oldest", makeCursor(29), Sent::FULL, 0 });
    steps.push_back({ "second shape moved to 0", makeCursor(0, Point(2, 1)), Sent::CACHED, 128 });
    // A full cache ends at index 29. The hit before this one changed nothing in the order.
    steps.push_back({ "newest at 29", makeCursor(29), Sent::CACHED, 128 + 29 });
    // Stored a second time, at the end, with no reset flag: the cache is not empty.
    steps.push_back({ "evicted one is new again", makeCursor(0), Sent::FULL, 0 });
    steps.push_back({ "width 16384", makeCursor(1, Point(), 16384, 1), Sent::NOTHING, 0 });
    steps.push_back({ "wider than a client builds",
                      makeCursor(1, Point(), MouseCursor::kMaxSide + 1, 1), Sent::NOTHING, 0 });
    steps.push_back({ "height 0", makeCursor(1, Point(), 1, 0), Sent::NOTHING, 0 });

    // One encoder for all the steps, as each expects the cache the earlier ones left.
    CursorEncoder encoder;
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.what);

        // A new message per step, since the encoder writes no flags for a full shape after the
        // first.
        proto::CursorShape shape;
        const bool result = encoder.encode(step.cursor, &shape);
        ASSERT_EQ(result, step.sent != Sent::NOTHING);
        if (!result)
            continue;

        EXPECT_EQ(shape.flags(), step.flags);

        if (step.sent == Sent::CACHED)
        {
            // A hit carries the flags alone; the receiver takes size and pixels from its own
            // cache.
            EXPECT_EQ(shape.width(), 0);
            EXPECT_TRUE(shape.data().empty());
            continue;
        }

        EXPECT_EQ(shape.width(), step.cursor.width());
        EXPECT_EQ(shape.height(), step.cursor.height());
        EXPECT_EQ(shape.hotspot_x(), step.cursor.hotSpot().x());
        EXPECT_EQ(shape.hotspot_y(), step.cursor.hotSpot().y());
        EXPECT_EQ(shape.dpi_x(), 96);

        // Exactly the size of the original, so a frame that holds more is reported by zstd as an
        // error.
        std::string image(step.cursor.constImage().size(), '\0');
        const size_t size = ZSTD_decompress(image.data(), image.size(), shape.data().data(),
                                            shape.data().size());
        ASSERT_FALSE(ZSTD_isError(size));
        EXPECT_EQ(image, std::string(step.cursor.constImage().begin(),
                                     step.cursor.constImage().end()));
    }
}

TEST(CursorEncoderTest, DpiAndBrokenImages)
{
    CursorEncoder encoder;

    proto::CursorShape shape;
    // One axis is valid and one is 0: both must come out as the default.
    ASSERT_TRUE(encoder.encode(makeCursor(1, Point(), 4, 4, Point(120, 0)), &shape));
    EXPECT_EQ(shape.dpi_x(), 96);
    EXPECT_EQ(shape.dpi_y(), 96);

    // The first message carried the reset flag; left in place, it would fail the check for 0
    // below.
    shape.Clear();
    ASSERT_TRUE(encoder.encode(makeCursor(2, Point(), 4, 4, Point(144, 144)), &shape));
    EXPECT_EQ(shape.dpi_x(), 144);
    EXPECT_EQ(shape.flags(), 0u);

    // An image shorter than its size says is not sent, and does not enter the cache.
    MouseCursor broken(ByteArray(10, 1), Size(4, 4), Point());
    shape.Clear();
    // 10 bytes where 4x4 needs 64.
    EXPECT_FALSE(encoder.encode(broken, &shape));
    MouseCursor empty(ByteArray(), Size(4, 4), Point());
    EXPECT_FALSE(encoder.encode(empty, &shape));
}

#if DCHECK_IS_ON()

TEST(CursorEncoderDeathTest, EncodesOnTheThreadOfItsFirstCursorOnly)
{
    // Runs the death test in a freshly started process instead of a bare fork, which suits a test
    // that starts threads.
    testing::FLAGS_gtest_death_test_style = "threadsafe";

    // Made on one thread, used on another: that one owns it from then on.
    CursorEncoder encoder;
    // Joined before going on, so the encoder is bound to that thread by the time this one tries
    // it.
    std::thread([&]()
    {
        proto::CursorShape shape;
        EXPECT_TRUE(encoder.encode(makeCursor(1), &shape));
    }).join();

    proto::CursorShape shape;
    // The thread check comes first in encode(), ahead of the size check and the cache.
    EXPECT_DEATH(encoder.encode(makeCursor(2), &shape), "");
}

#endif // DCHECK_IS_ON()

} // namespace base
