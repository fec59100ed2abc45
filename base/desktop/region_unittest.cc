/*
 * Checks the region wrapper against exact rectangle lists for building, set operations, copies and
 * moves, then the geometry types' union, printing and ordering. Comparing through rects() makes
 * the order of the rectangles part of the expectation. Within a test the steps build on each
 * other, so moving one changes what the later ones see.
 */
#include "base/desktop/region.h"

#include "base/desktop/region_test_util.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace base {

namespace {

template <typename T>
std::string text(const T& value)
{
    std::ostringstream stream;
    stream << value;
    return stream.str();
}

} // namespace

TEST(RegionTest, FromRect)
{
    EXPECT_TRUE(Region(Rect::makeLTRB(10, 10, 10, 20)).isEmpty());

    Region region(Rect::makeLTRB(-5, -5, 5, 5));
    EXPECT_EQ(test::rects(region), std::vector<Rect>{ Rect::makeLTRB(-5, -5, 5, 5) });
    // A null data pointer is pixman's form for a single rectangle held in the extents alone.
    EXPECT_EQ(region.pixman()->data, nullptr);

    // Beyond 32767 the box wraps into negative 16-bit values.
    Region wrapped(Rect::makeLTRB(40000, 0, 40010, 10));
    // 40000 - 65536 = -25536 and 40010 - 65536 = -25526, so the width of 10 survives.
    EXPECT_EQ(test::rects(wrapped), std::vector<Rect>{ Rect::makeLTRB(-25536, 0, -25526, 10) });

    // A box that the cut turns inside out is not kept as a malformed region.
    EXPECT_TRUE(Region(Rect::makeLTRB(32760, 0, 32800, 10)).isEmpty());
}

TEST(RegionTest, AddIntersectSubtract)
{
    Region region(Rect::makeLTRB(0, 0, 10, 10));
    region.addRect(Rect::makeLTRB(0, 0, 0, 0));
    EXPECT_EQ(test::rects(region), std::vector<Rect>{ Rect::makeLTRB(0, 0, 10, 10) });

    region.addRect(Rect::makeLTRB(20, 0, 30, 10));
    // The gap from x = 10 to 20 keeps two rectangles apart, while the bounds span it.
    EXPECT_EQ(region.rectCount(), 2);
    EXPECT_EQ(region.bounds(), Rect::makeLTRB(0, 0, 30, 10));

    Region copy(region);
    copy.intersectWith(Rect::makeLTRB(5, 5, 25, 25));
    EXPECT_EQ(test::rects(copy), (std::vector<Rect>{ Rect::makeLTRB(5, 5, 10, 10),
                                               Rect::makeLTRB(20, 5, 25, 10) }));
    copy.intersectWith(Rect::makeLTRB(0, 0, 0, 0));
    EXPECT_TRUE(copy.isEmpty());

    Region far(Rect::makeLTRB(100, 100, 110, 110));
    Region before(region);
    region.subtract(far);
    EXPECT_TRUE(region.equals(before));

    // Takes x from 0 to 5 off the first rectangle, leaving 5 to 10.
    region.subtract(Region(Rect::makeLTRB(0, 0, 5, 10)));
    EXPECT_EQ(test::rects(region), (std::vector<Rect>{ Rect::makeLTRB(5, 0, 10, 10),
                                                 Rect::makeLTRB(20, 0, 30, 10) }));

    region.subtract(region);
    EXPECT_TRUE(region.isEmpty());
}

TEST(RegionTest, CopyAndMoveOwnBlocks)
{
    Region region;
    // The boxes step along a diagonal and share no rows, so pixman cannot merge them and needs an
    // allocated block for the ten.
    for (int i = 0; i < 10; ++i)
        region.addRect(Rect::makeXYWH(i * 20, i * 20, 10, 10));
    ASSERT_EQ(region.rectCount(), 10);

    Region copy = region;
    Region moved = std::move(region);
    EXPECT_TRUE(region.isEmpty());
    EXPECT_TRUE(moved.equals(copy));

    copy = moved;
    // This frees the block that |moved| held; |copy| must still count ten from its own.
    moved = Region(Rect::makeXYWH(0, 0, 1, 1));
    EXPECT_EQ(copy.rectCount(), 10);
    EXPECT_EQ(moved.rectCount(), 1);
}

TEST(GeometryTest, UnionWithAndTextForms)
{
    struct Case
    {
        Rect self;
        Rect other;
        Rect expected;
    } cases[] = {
        { Rect(), Rect::makeLTRB(3, 3, 3, 8), Rect::makeLTRB(3, 3, 3, 8) },
        { Rect::makeLTRB(0, 0, 10, 10), Rect::makeLTRB(5, 5, 20, 30), Rect::makeLTRB(0, 0, 20, 30) },
        { Rect::makeLTRB(0, 0, 10, 10), Rect(), Rect::makeLTRB(0, 0, 10, 10) },
    };

    for (const Case& c : cases)
    {
        Rect rect = c.self;
        rect.unionWith(c.other);
        EXPECT_EQ(rect, c.expected) << text(c.self) << " " << text(c.other);
    }

    EXPECT_EQ(text(Size(1920, 1080)), "Size(1920 1080)");
    EXPECT_EQ(text(Point(-1, 2)), "Point(-1 2)");
    EXPECT_EQ(text(Rect::makeLTRB(-1920, 0, 0, 1080)), "Rect(-1920 0 0 1080)");

    EXPECT_TRUE(Size(0, 5).isEmpty());
    // Width is compared first and height breaks ties, so 799x900 sorts before 800x600.
    EXPECT_TRUE(Size(800, 600) < Size(800, 601));
    EXPECT_TRUE(Size(799, 900) < Size(800, 600));
}

} // namespace base
