/*
 * Checks the block differ on generated pictures and its two full-block comparisons on random
 * bytes. diff() builds a picture pair, changes single pixels and returns the rectangles found,
 * which the layout test compares with a table. The second test calls the comparison functions
 * directly, so both are exercised whichever one diffFunction() selects.
 */
#include "base/desktop/differ.h"

#include "base/desktop/region_test_util.h"
#include "base/desktop/synthetic_frame_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace base {

namespace {

// Runs the differ on a noise picture and a copy with the given pixels changed.
std::vector<Rect> diff(const Size& size, const std::vector<Point>& changes)
{
    std::unique_ptr<Frame> prev = test::createFrame(size);
    std::unique_ptr<Frame> curr = test::createFrame(size);
    test::fillNoise(prev.get(), Rect::makeSize(size), 1);
    // Starts from identical pictures, so the listed points are the only differences. The differ
    // steps by width x 4 bytes and takes no stride, so the frames must have rows without padding.
    memcpy(curr->frameData(), prev->frameData(), static_cast<size_t>(prev->stride()) * size.height());

    // Flipping the lowest bit of one byte is the smallest possible change. A point listed twice
    // would cancel itself out.
    for (const Point& point : changes)
        curr->frameDataAtPos(point)[0] ^= 0x01;

    Differ differ(size);
    Region region;
    region.addRect(Rect::makeXYWH(0, 0, 1, 1)); // Stale content must go.
    differ.calcDirtyRegion(prev->frameData(), curr->frameData(), &region);

    // The block map is clean again: a second run on equal pictures finds nothing.
    Region again;
    differ.calcDirtyRegion(prev->frameData(), prev->frameData(), &again);
    EXPECT_TRUE(again.isEmpty());

    return test::rects(region);
}

} // namespace

TEST(DifferTest, Layouts)
{
    struct Case
    {
        const char* name;
        Size size;
        std::vector<Point> changes;
        // Expected rectangles are whole blocks cut to the picture. Pixel (1365, 700) lies in
        // column 85 and row 43, giving 1360 to 1376 and 688 to 704, with the right side cut to
        // 1366.
        std::vector<Rect> expected;
    } cases[] = {
        { "identical", Size(1366, 768), {}, {} },
        { "one pixel", Size(1366, 768), { Point(17, 3) }, { Rect::makeLTRB(16, 0, 32, 16) } },
        { "run grown down, rest left over", Size(64, 64),
          { Point(0, 0), Point(16, 0), Point(0, 16), Point(16, 16), Point(32, 16) },
          { Rect::makeLTRB(0, 0, 32, 32), Rect::makeLTRB(32, 16, 48, 32) } },
        { "partial column ends at the edge", Size(1366, 768), { Point(1365, 700) },
          { Rect::makeLTRB(1360, 688, 1366, 704) } },
        { "partial row and corner", Size(100, 70), { Point(0, 69), Point(99, 69) },
          { Rect::makeLTRB(0, 64, 16, 70), Rect::makeLTRB(96, 64, 100, 70) } },
        { "block edges", Size(64, 64), { Point(15, 15), Point(16, 16) },
          { Rect::makeLTRB(0, 0, 16, 16), Rect::makeLTRB(16, 16, 32, 32) } },
        { "last pixel of a full block row", Size(64, 64), { Point(63, 15) },
          { Rect::makeLTRB(48, 0, 64, 16) } },
        { "vertical band", Size(48, 48), { Point(20, 1), Point(20, 17), Point(20, 40) },
          { Rect::makeLTRB(16, 0, 32, 48) } },
        { "tiny picture", Size(5, 3), { Point(4, 2) }, { Rect::makeLTRB(0, 0, 5, 3) } },
    };

    // Compared as pixel sets: the region keeps its rectangles in pixman's banded form.
    for (const Case& c : cases)
    {
        Region expected;
        for (const Rect& rect : c.expected)
            expected.addRect(rect);

        Region actual;
        for (const Rect& rect : diff(c.size, c.changes))
            actual.addRect(rect);

        EXPECT_TRUE(actual.equals(expected)) << c.name;
    }
}

TEST(DifferTest, ComparatorsAgree)
{
    std::mt19937 random(7);
    // One full block: 16 rows of 64 bytes, hence the stride of 64 passed below.
    std::vector<uint8_t> a(64 * 16), b;

    for (int round = 0; round < 2000; ++round)
    {
        for (uint8_t& byte : a)
            byte = static_cast<uint8_t>(random());
        b = a;
        // Odd rounds change one byte. The XOR value lies between 1 and 255, never 0, so the
        // buffers are sure to differ, while even rounds compare equal ones.
        if (round % 2)
            b[random() % b.size()] ^= static_cast<uint8_t>(1 + random() % 255);

        const uint8_t expected = (a != b) ? 1 : 0;
        EXPECT_EQ(Differ::diffFullBlockC(a.data(), b.data(), 64), expected);
        EXPECT_EQ(Differ::diffFullBlockSSE2(a.data(), b.data(), 64), expected);
    }
}

} // namespace base
