/*
 * Tests the decoder in two ways: against a real encoder, to show that both caches number their
 * shapes alike, and with hand-made messages for input the encoder does not send. The decoder keeps
 * its cache between messages, so within a test the order of the calls decides which indexes and
 * counts are expected.
 */
#include "base/codec/cursor_decoder.h"

#include "base/codec/cursor_encoder.h"
#include "base/desktop/mouse_cursor.h"

#include <gtest/gtest.h>
#include <zstd.h>

namespace base {

namespace {

// The seed sets the first byte and the hotspot, so seeds 0 to 30 at width 32 give 31 different
// shapes, each with its hotspot inside the image.
MouseCursor makeCursor(int width, int height, uint8_t seed)
{
    ByteArray image(size_t(width) * height * 4);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>(seed * 31 + i * 13);
    return MouseCursor(std::move(image), Size(width, height), Point(seed % width, 1),
                       Point(120, 120));
}

std::string compress(const ByteArray& raw)
{
    // The bound is the worst case for one call; the string is then cut to the length of the frame.
    std::string out(ZSTD_compressBound(raw.size()), '\0');
    out.resize(ZSTD_compress(out.data(), out.size(), raw.data(), raw.size(), 3));
    return out;
}

// Sets the fields as given, with no checks, so that flags, size and data can contradict each
// other.
proto::CursorShape shape(uint32_t flags, int width, int height, const std::string& data,
                         int dpi_x = 96, int dpi_y = 96)
{
    proto::CursorShape result;
    result.set_flags(flags);
    result.set_width(width);
    result.set_height(height);
    result.set_hotspot_x(3);
    result.set_hotspot_y(4);
    result.set_data(data);
    result.set_dpi_x(dpi_x);
    result.set_dpi_y(dpi_y);
    return result;
}

constexpr uint32_t kReset30 = proto::CursorShape::RESET_CACHE | 30;
constexpr uint32_t kCache = proto::CursorShape::CACHE;

} // namespace

TEST(CursorDecoderTest, MirrorsTheEncodersCache)
{
    CursorEncoder encoder;
    CursorDecoder decoder;

    std::vector<MouseCursor> cursors;
    // One shape more than the cache holds, to force a single eviction. Heights run from 32 down to
    // 28, so the geometry varies along with the pixels.
    for (int i = 0; i < 31; ++i)
        cursors.push_back(makeCursor(32, 32 - i % 5, static_cast<uint8_t>(i)));

    for (size_t i = 0; i < cursors.size(); ++i)
    {
        // A fresh message each time: the encoder leaves the flags of an ordinary new shape unset,
        // and a reused message would repeat the reset.
        proto::CursorShape message;
        ASSERT_TRUE(encoder.encode(cursors[i], &message));
        if (i == 0)
        {
            EXPECT_EQ(message.flags(), kReset30);
        }

        std::shared_ptr<MouseCursor> decoded = decoder.decode(message);
        ASSERT_TRUE(decoded) << i;
        EXPECT_TRUE(decoded->equals(cursors[i])) << i;
        EXPECT_EQ(decoded->constDpi(), Point(120, 120));
        // Grows by one per shape and stops at 30: the 30th and the 31st both give 30.
        EXPECT_EQ(decoder.cachedCursors(), std::min<int>(static_cast<int>(i) + 1, 30));
    }
    EXPECT_EQ(decoder.takenCursorsFromCache(), 0);

    // The 31st pushed the first out: index 29 is the newest, index 0 the second shape.
    struct Case
    {
        size_t cursor;
        uint32_t index;
    } cases[] = { { 30, 29 }, { 1, 0 }, { 15, 14 } };
    // Hits do not reorder either cache, so the three can be asked for in any order. Cursor 15 was
    // stored at 15 and moved to 14 with the eviction.
    for (const Case& c : cases)
    {
        proto::CursorShape message;
        ASSERT_TRUE(encoder.encode(cursors[c.cursor], &message));
        EXPECT_EQ(message.flags(), kCache | c.index);

        std::shared_ptr<MouseCursor> decoded = decoder.decode(message);
        ASSERT_TRUE(decoded);
        EXPECT_TRUE(decoded->equals(cursors[c.cursor]));
    }
    EXPECT_EQ(decoder.takenCursorsFromCache(), 3);
    EXPECT_EQ(decoder.cachedCursors(), 30);
}

TEST(CursorDecoderTest, RefusesWhatItCannotBuild)
{
    const ByteArray image(32 * 32 * 4, 0x7F);
    const std::string data = compress(image);

    CursorDecoder decoder;

    // Nothing before the reset.
    EXPECT_FALSE(decoder.decode(shape(kCache | 0, 0, 0, "")));
    // A shape that decodes well is still refused, as there is no cache size to store it under.
    EXPECT_FALSE(decoder.decode(shape(0, 32, 32, data)));
    // The early reference was turned away before the counter, unlike the one past the end further
    // down.
    EXPECT_EQ(decoder.takenCursorsFromCache(), 0);

    // Cache sizes outside 2 ... 30.
    for (uint32_t size : { 31u, 1u, 0u })
        EXPECT_FALSE(decoder.decode(shape(proto::CursorShape::RESET_CACHE | size, 32, 32, data)));
    EXPECT_EQ(decoder.cachedCursors(), 0);

    // Each case is sent with a valid reset, so the refusal comes from its size or data alone. The
    // last one offers 4096 bytes to a 16x16 image, which has room for 1024.
    struct Case
    {
        const char* what;
        int width, height;
        std::string data;
    } cases[] = {
        { "wider than allowed", 16384, 1, data },
        { "larger than a cursor", MouseCursor::kMaxSide + 1, 1, data },
        { "negative", -32, 32, data },
        { "zero", 32, 0, data },
        { "no data", 32, 32, "" },
        { "garbage", 32, 32, std::string(40, '\x33') },
        { "more pixels than the shape", 16, 16, data },
    };
    for (const Case& c : cases)
        EXPECT_FALSE(decoder.decode(shape(kReset30, c.width, c.height, c.data))) << c.what;
    // None of the failed shapes was stored, although each carried a reset.
    EXPECT_EQ(decoder.cachedCursors(), 0);

    // The first shape accepted here. Its horizontal DPI of 0 is out of range, so the valid 120 is
    // dropped with it.
    std::shared_ptr<MouseCursor> first = decoder.decode(shape(kReset30, 32, 32, data, 0, 120));
    ASSERT_TRUE(first);
    EXPECT_EQ(decoder.cachedCursors(), 1);
    EXPECT_EQ(first->constDpi(), Point(96, 96));
    EXPECT_EQ(first->hotSpot(), Point(3, 4));
    EXPECT_EQ(first->constImage(), image);

    // Without a reset flag these join the cache behind the first shape, at 1 and 2.
    ASSERT_TRUE(decoder.decode(shape(0, 8, 8, compress(ByteArray(8 * 8 * 4, 1)))));
    ASSERT_TRUE(decoder.decode(shape(0, 4, 4, compress(ByteArray(4 * 4 * 4, 2)))));
    EXPECT_EQ(decoder.cachedCursors(), 3);

    // Three entries are cached, so index 5 is past the end; the reference is counted all the same.
    EXPECT_FALSE(decoder.decode(shape(kCache | 5, 0, 0, "")));
    EXPECT_EQ(decoder.takenCursorsFromCache(), 1);
    // Compares pointers: a hit hands out the very object made for the first message, not a copy.
    EXPECT_EQ(decoder.decode(shape(kCache | 0, 0, 0, "")), first);
    EXPECT_EQ(decoder.takenCursorsFromCache(), 2);

    // A new reset empties the cache before the shape that carries it is stored.
    ASSERT_TRUE(decoder.decode(shape(proto::CursorShape::RESET_CACHE | 2, 32, 32, data)));
    // Without the clearing it would be 2, the new limit, or more.
    EXPECT_EQ(decoder.cachedCursors(), 1);
    EXPECT_TRUE(first) << "a cursor the window holds lives on";
}

TEST(CursorDecoderTest, ShortDataLeavesTheLastRowsTransparent)
{
    const int width = 8;
    const int height = 6;
    // Four of the six rows: 128 bytes of the 192 that the shape needs.
    const ByteArray rows(width * 4 * 4, 0xEE);

    CursorDecoder decoder;
    std::shared_ptr<MouseCursor> cursor = decoder.decode(shape(kReset30, width, height,
                                                               compress(rows)));
    ASSERT_TRUE(cursor);
    const ByteArray& image = cursor->constImage();
    ASSERT_EQ(image.size(), size_t(width * height * 4));
    EXPECT_TRUE(std::all_of(image.begin(), image.begin() + rows.size(),
                            [](uint8_t b) { return b == 0xEE; }));
    // The last 64 bytes, for the two rows that were not sent.
    EXPECT_TRUE(std::all_of(image.begin() + rows.size(), image.end(),
                            [](uint8_t b) { return b == 0; }));
}

} // namespace base
