#include "base/desktop/icon_info.h"

#include "base/desktop/mouse_cursor.h"
#include "base/desktop/x11/x_cursor.h"

#include <gtest/gtest.h>

#include <cstring>

namespace base {

namespace {

uint32_t pixelAt(const MouseCursor& cursor, int x, int y)
{
    uint32_t value = 0;
    memcpy(&value, cursor.constImage().data() + (static_cast<size_t>(y) * cursor.width() + x) * 4,
           sizeof(value));
    return value;
}

} // namespace

TEST(IconInfoTest, MonochromeCursorUsesTheLowerHalfAsImage)
{
    // 32 x 64 mask: AND mask above, XOR mask below. Opaque white in the top-left corner, the rest
    // transparent.
    IconInfo info;
    info.mask_size = Size(32, 64);
    info.mask.assign(32 * 32, 0x00FFFFFF); // AND mask: transparent ...
    info.mask.resize(32 * 64, 0);          // ... over an empty XOR mask.
    info.mask[0] = 0;                      // AND clear: opaque ...
    info.mask[32 * 32] = 0x00FFFFFF;       // ... with XOR set: white.
    info.hotspot = Point(1, 2);

    std::unique_ptr<MouseCursor> cursor = mouseCursorFromIconInfo(info);
    ASSERT_TRUE(cursor);
    EXPECT_EQ(cursor->size(), Size(32, 32));
    EXPECT_EQ(cursor->hotSpot(), Point(1, 2));
    EXPECT_EQ(cursor->constDpi(), Point(96, 96));
    EXPECT_EQ(pixelAt(*cursor, 0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(pixelAt(*cursor, 1, 0), 0u);
}

TEST(IconInfoTest, InvertingPixelsBecomeBlackWithWhiteOutline)
{
    // A text-insertion cursor: a vertical bar of inverting pixels (AND set, XOR set) in a 5 x 5
    // field of transparent ones.
    IconInfo info;
    info.mask_size = Size(5, 10);
    info.mask.assign(5 * 10, 0x00FFFFFF);
    for (int y = 5; y < 10; ++y)
        for (int x = 0; x < 5; ++x)
            info.mask[y * 5 + x] = (x == 2 && y > 5 && y < 9) ? 0x00FFFFFF : 0;

    std::unique_ptr<MouseCursor> cursor = mouseCursorFromIconInfo(info);
    ASSERT_TRUE(cursor);

    const uint32_t B = 0xFF000000;
    const uint32_t W = 0xFFFFFFFF;
    const uint32_t expected[5][5] = {
        { 0, 0, W, 0, 0 },
        { 0, W, B, W, 0 },
        { 0, W, B, W, 0 },
        { 0, W, B, W, 0 },
        { 0, 0, W, 0, 0 },
    };
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(pixelAt(*cursor, x, y), expected[y][x]) << x << "," << y;
}

TEST(IconInfoTest, ColourCursorKeepsItsAlphaAndIsPremultiplied)
{
    IconInfo info;
    info.mask_size = Size(2, 1);
    info.mask = { 0, 0x00FFFFFF };
    info.color = { 0x80FF8040, 0x00000000 };

    std::unique_ptr<MouseCursor> cursor = mouseCursorFromIconInfo(info);
    ASSERT_TRUE(cursor);
    EXPECT_EQ(cursor->size(), Size(2, 1));
    EXPECT_EQ(pixelAt(*cursor, 0, 0), 0x80804020u); // 255*128/255, 128*128/255, 64*128/255.
    EXPECT_EQ(pixelAt(*cursor, 1, 0), 0u);

    // Without any alpha the mask decides: opaque where it is clear.
    info.color = { 0x00112233, 0x00000000 };
    cursor = mouseCursorFromIconInfo(info);
    ASSERT_TRUE(cursor);
    EXPECT_EQ(pixelAt(*cursor, 0, 0), 0xFF112233u);
    EXPECT_EQ(pixelAt(*cursor, 1, 0), 0u);
}

TEST(IconInfoTest, BitmapsThatDoNotMatchTheSizeAreRefused)
{
    struct Case
    {
        Size size;
        size_t mask;
        size_t color;
    };
    const Case cases[] = {
        { Size(0, 2), 0, 0 },                    // Empty.
        { Size(4, 4), 15, 0 },                   // Short mask.
        { Size(4, 4), 16, 15 },                  // Short colour.
        { Size(3, 3), 9, 0 },                    // Monochrome with an odd mask height.
        { Size(MouseCursor::kMaxSide + 1, 2), (MouseCursor::kMaxSide + 1) * 2, 0 }, // Too wide.
    };
    for (const Case& c : cases)
    {
        IconInfo info;
        info.mask_size = c.size;
        info.mask.assign(c.mask, 0);
        info.color.assign(c.color, 0xFF000000);
        EXPECT_FALSE(mouseCursorFromIconInfo(info)) << c.size;
    }
}

TEST(IconInfoTest, ArgbCursorsFromTheServerComeBackUnchanged)
{
    // Every premultiplied value for every alpha survives the trip through straight colour.
    std::vector<uint32_t> pixels;
    for (uint32_t alpha = 0; alpha < 256; ++alpha)
        for (uint32_t value = 0; value <= alpha; ++value)
            pixels.push_back((alpha << 24) | (value << 16) | ((alpha - value) << 8) | (value / 2));

    const Size size(static_cast<int>(pixels.size()) / 128, 128);
    ASSERT_EQ(static_cast<size_t>(size.width()) * size.height(), pixels.size());

    std::unique_ptr<MouseCursor> cursor =
        mouseCursorFromIconInfo(x11::iconInfoFromArgb(size, Point(3, 4), pixels));
    ASSERT_TRUE(cursor);
    EXPECT_EQ(cursor->hotSpot(), Point(3, 4));
    for (int y = 0; y < size.height(); ++y)
    {
        for (int x = 0; x < size.width(); ++x)
        {
            const uint32_t original = pixels[static_cast<size_t>(y) * size.width() + x];
            ASSERT_EQ(pixelAt(*cursor, x, y), (original >> 24) ? original : 0u)
                << std::hex << original;
        }
    }
}

} // namespace base
