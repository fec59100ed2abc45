#include "host/desktop_frame_copy.h"

#include "base/desktop/frame_simple.h"
#include "base/desktop/pixel_format.h"

#include <gtest/gtest.h>

namespace host {

namespace {

uint32_t pixel(const base::Frame& frame, int x, int y)
{
    return *reinterpret_cast<const uint32_t*>(frame.frameDataAtPos(x, y));
}

void fill(base::Frame* frame, const base::Rect& rect, uint32_t value)
{
    for (int y = rect.top(); y < rect.bottom(); ++y)
    {
        for (int x = rect.left(); x < rect.right(); ++x)
            *reinterpret_cast<uint32_t*>(frame->frameDataAtPos(x, y)) = value;
    }
}

} // namespace

TEST(DesktopFrameCopyTest, HeldCopiesNeverChange)
{
    auto source = base::FrameSimple::create(base::Size(64, 32), base::PixelFormat::ARGB());
    fill(source.get(), base::Rect::makeSize(source->size()), 1);
    source->updatedRegion()->addRect(base::Rect::makeSize(source->size()));
    source->setCapturerType(base::ScreenCapturer::Type::FAKE);

    DesktopFrameCopy copy;
    std::shared_ptr<const base::Frame> first = copy.update(*source);
    ASSERT_TRUE(first);
    EXPECT_EQ(pixel(*first, 63, 31), 1u);
    EXPECT_EQ(first->capturerType(), base::ScreenCapturer::Type::FAKE);
    EXPECT_TRUE(first->constUpdatedRegion().equals(source->constUpdatedRegion()));

    // An encoder still reads the first copy: the next picture goes elsewhere, whole.
    const base::Rect corner = base::Rect::makeXYWH(0, 0, 8, 8);
    fill(source.get(), corner, 2);
    source->updatedRegion()->clear();
    source->updatedRegion()->addRect(corner);
    std::shared_ptr<const base::Frame> second = copy.update(*source);
    ASSERT_TRUE(second);
    EXPECT_NE(second.get(), first.get());
    EXPECT_EQ(pixel(*first, 0, 0), 1u);
    EXPECT_EQ(pixel(*second, 0, 0), 2u);
    EXPECT_EQ(pixel(*second, 63, 31), 1u);
    EXPECT_TRUE(second->constUpdatedRegion().equals(base::Region(corner)));

    // Both let go: the newest copy takes only the changed rectangle, in place.
    const base::Frame* second_address = second.get();
    first.reset();
    second.reset();
    fill(source.get(), base::Rect::makeXYWH(60, 30, 4, 2), 3);
    fill(source.get(), base::Rect::makeXYWH(0, 0, 1, 1), 4); // Outside the region: not copied.
    source->updatedRegion()->clear();
    source->updatedRegion()->addRect(base::Rect::makeXYWH(60, 30, 4, 2));
    std::shared_ptr<const base::Frame> third = copy.update(*source);
    ASSERT_TRUE(third);
    EXPECT_EQ(third.get(), second_address);
    EXPECT_EQ(pixel(*third, 63, 31), 3u);
    EXPECT_EQ(pixel(*third, 0, 0), 2u);

    // Another size is a new copy.
    auto large = base::FrameSimple::create(base::Size(80, 40), base::PixelFormat::ARGB());
    fill(large.get(), base::Rect::makeSize(large->size()), 5);
    std::shared_ptr<const base::Frame> fourth = copy.update(*large);
    ASSERT_TRUE(fourth);
    EXPECT_EQ(fourth->size(), base::Size(80, 40));
    EXPECT_EQ(pixel(*fourth, 79, 39), 5u);
    EXPECT_EQ(pixel(*third, 63, 31), 3u);
}

} // namespace host
