/*
 * Checks which frame the reducer returns, which regions it reports and which pixels it writes.
 * Results are compared by pointer to tell a passed-through source from the reducer's own frame,
 * and by region to tell a full rescale from a partial one. Pixel checks rescale the same source
 * from scratch as a reference. One reducer serves a whole test, so its remembered sizes and frame
 * carry over from call to call.
 */
#include "base/codec/scale_reducer.h"

#include "base/desktop/region_test_util.h"
#include "base/desktop/synthetic_frame_test_util.h"

#include <gtest/gtest.h>
#include <libyuv/scale_argb.h>

#include <cstdlib>
#include <vector>

namespace base {

namespace {

std::unique_ptr<Frame> sourceFrame()
{
    std::unique_ptr<Frame> frame = test::createFrame(Size(400, 300));
    test::drawText(frame.get(), Rect::makeXYWH(0, 0, 400, 300), 1);
    return frame;
}

// Every pixel of |rect| in |scaled| matches a complete rescale of |source| (clipped scaling may
// round one step differently).
void expectSameAsFullScale(const Frame& source, const Frame& scaled, const Rect& rect)
{
    std::unique_ptr<Frame> full = test::createFrame(scaled.size());
    libyuv::ARGBScale(source.frameData(), source.stride(), source.size().width(),
                      source.size().height(), full->frameData(), full->stride(),
                      scaled.size().width(), scaled.size().height(), libyuv::kFilterBox);

    for (int y = rect.top(); y < rect.bottom(); ++y)
    {
        for (int x = rect.left(); x < rect.right(); ++x)
        {
            const uint32_t a = test::pixelAt(scaled, x, y);
            const uint32_t b = test::pixelAt(*full, x, y);
            for (int shift = 0; shift < 32; shift += 8)
            {
                // The four bytes are compared one by one as signed ints; subtracting whole pixels
                // would let a borrow between channels distort the error.
                const int diff = static_cast<int>((a >> shift) & 0xFF) -
                                 static_cast<int>((b >> shift) & 0xFF);
                // A fatal assertion leaves only this helper, at the first bad pixel; the calling
                // test runs on.
                ASSERT_LE(std::abs(diff), 1) << x << "," << y;
            }
        }
    }
}

} // namespace

TEST(ScaleReducerTest, SameSizePassesTheSourceThrough)
{
    ScaleReducer reducer;
    std::unique_ptr<Frame> source = sourceFrame();

    EXPECT_EQ(reducer.scaleFrame(source.get(), Size(400, 300)), source.get());
    // The first call counts as a size change, so the source is marked whole even though no scaling
    // happens.
    EXPECT_EQ(test::rects(source->constUpdatedRegion()), std::vector<Rect>{ Rect::makeXYWH(0, 0, 400, 300) });

    source->updatedRegion()->clear();
    EXPECT_EQ(reducer.scaleFrame(source.get(), Size(400, 300)), source.get());
    EXPECT_TRUE(source->constUpdatedRegion().isEmpty());
}

TEST(ScaleReducerTest, ClientSizesAreBounded)
{
    // One bad direction discards the whole request: 401 x 100 fits in height but is one pixel too
    // wide, so 400 x 300 comes back and not 400 x 100.
    struct Case
    {
        Size target;
        Size expected;
    } cases[] = {
        { Size(0, 0), Size(400, 300) },
        { Size(200, 0), Size(400, 300) },
        { Size(-10, 100), Size(400, 300) },
        { Size(800, 5000), Size(400, 300) },
        { Size(401, 100), Size(400, 300) },
        { Size(32767, 32767), Size(400, 300) },
        { Size(200, 150), Size(200, 150) },
        { Size(400, 300), Size(400, 300) },
    };

    ScaleReducer reducer;
    std::unique_ptr<Frame> source = sourceFrame();
    for (const Case& c : cases)
    {
        const Frame* result = reducer.scaleFrame(source.get(), c.target);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->size(), c.expected) << c.target;
        EXPECT_EQ(result == source.get(), c.expected == source->size()) << c.target;
    }
}

TEST(ScaleReducerTest, ScalesWholeFrameThenClippedRects)
{
    ScaleReducer reducer;
    std::unique_ptr<Frame> source = sourceFrame();
    const Size target(200, 150);

    const Frame* scaled = reducer.scaleFrame(source.get(), target);
    ASSERT_TRUE(scaled);
    ASSERT_NE(scaled, source.get());
    EXPECT_EQ(scaled->format(), PixelFormat::ARGB());
    EXPECT_EQ(test::rects(scaled->constUpdatedRegion()), std::vector<Rect>{ Rect::makeSize(target) });
    expectSameAsFullScale(*source, *scaled, Rect::makeSize(target));

    // Nothing changed: the same frame with an empty region.
    source->updatedRegion()->clear();
    EXPECT_EQ(reducer.scaleFrame(source.get(), target), scaled);
    EXPECT_TRUE(scaled->constUpdatedRegion().isEmpty());

    // At 50 percent the edges are halved, then moved out by one at the start and two at the end,
    // within the target. The last case gives 190 - 1 = 189 and 145 - 1 = 144, while 200 + 2 and
    // 150 + 2 are cut to 200 and 150.
    struct Case
    {
        Rect changed;
        Rect clip;
    } cases[] = {
        { Rect::makeLTRB(100, 100, 140, 120), Rect::makeLTRB(49, 49, 72, 62) },
        { Rect::makeLTRB(0, 0, 1, 1), Rect::makeLTRB(0, 0, 2, 2) },
        { Rect::makeLTRB(380, 290, 400, 300), Rect::makeLTRB(189, 144, 200, 150) },
    };

    for (const Case& c : cases)
    {
        test::fillNoise(source.get(), c.changed, 42);
        source->updatedRegion()->clear();
        source->updatedRegion()->addRect(c.changed);

        EXPECT_EQ(reducer.scaleFrame(source.get(), target), scaled);
        EXPECT_EQ(test::rects(scaled->constUpdatedRegion()), std::vector<Rect>{ c.clip }) << c.changed;
        expectSameAsFullScale(*source, *scaled, c.clip);
    }

    // A new target with the same source: everything again.
    source->updatedRegion()->clear();
    // The size change frees the frame behind |scaled|, so only |smaller| may be read from here on.
    const Frame* smaller = reducer.scaleFrame(source.get(), Size(100, 75));
    ASSERT_TRUE(smaller);
    EXPECT_EQ(test::rects(source->constUpdatedRegion()), std::vector<Rect>{ Rect::makeXYWH(0, 0, 400, 300) });
    EXPECT_EQ(test::rects(smaller->constUpdatedRegion()), std::vector<Rect>{ Rect::makeXYWH(0, 0, 100, 75) });
}

} // namespace base
