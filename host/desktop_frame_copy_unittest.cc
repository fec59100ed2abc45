#include "host/desktop_frame_copy.h"

#include "base/desktop/frame_simple.h"
#include "base/desktop/pixel_format.h"
#include "host/desktop_session_ipc.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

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

// Whole pictures of one value each, one after another, through one copy.
struct WholePictures
{
    WholePictures() { source->updatedRegion()->addRect(base::Rect::makeSize(source->size())); }

    std::shared_ptr<const base::Frame> next()
    {
        fill(source.get(), base::Rect::makeSize(source->size()), value++);
        return copy.update(*source);
    }

    std::unique_ptr<base::FrameSimple> source =
        base::FrameSimple::create(base::Size(64, 32), base::PixelFormat::ARGB());
    DesktopFrameCopy copy;
    uint32_t value = 1;
};

} // namespace

TEST(DesktopFrameCopyTest, NoCopyBeyondTheLargestDesktop)
{
    constexpr int kMax = DesktopSessionIpc::kMaxDesktopSide;
    struct Case { int width; int height; bool copied; };
    const Case cases[] = {
        { kMax, 1, true }, { 1, kMax, true }, { kMax + 1, 1, false }, { 1, kMax + 1, false },
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(testing::Message() << test.width << "x" << test.height);
        auto source = base::FrameSimple::create(base::Size(test.width, test.height),
                                                base::PixelFormat::ARGB());
        ASSERT_TRUE(source);
        source->updatedRegion()->addRect(base::Rect::makeSize(source->size()));
        DesktopFrameCopy copy;
        EXPECT_EQ(copy.update(*source) != nullptr, test.copied);
    }
}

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

// Clients that each hold an older copy: a copy let go is written again, catching up on everything
// that changed since it was last written, rather than a new frame-sized buffer being made.
TEST(DesktopFrameCopyTest, ACopyLetGoIsReusedWithAllThatChangedSince)
{
    auto source = base::FrameSimple::create(base::Size(64, 32), base::PixelFormat::ARGB());
    fill(source.get(), base::Rect::makeSize(source->size()), 1);
    source->updatedRegion()->addRect(base::Rect::makeSize(source->size()));

    DesktopFrameCopy copy;
    std::vector<std::shared_ptr<const base::Frame>> held;
    held.push_back(copy.update(*source));

    const base::Rect changes[] = { base::Rect::makeXYWH(0, 0, 4, 4), base::Rect::makeXYWH(10, 10, 4, 4),
                                   base::Rect::makeXYWH(60, 28, 4, 4) };
    for (int i = 0; i < 2; ++i)
    {
        fill(source.get(), changes[i], static_cast<uint32_t>(i + 2));
        source->updatedRegion()->clear();
        source->updatedRegion()->addRect(changes[i]);
        held.push_back(copy.update(*source));
    }
    ASSERT_NE(held[0].get(), held[1].get());
    ASSERT_NE(held[1].get(), held[2].get());

    // The oldest reader lets go while the two others still read.
    const base::Frame* oldest = held[0].get();
    held.erase(held.begin());
    fill(source.get(), changes[2], 4);
    source->updatedRegion()->clear();
    source->updatedRegion()->addRect(changes[2]);
    std::shared_ptr<const base::Frame> newest = copy.update(*source);
    ASSERT_TRUE(newest);
    EXPECT_EQ(newest.get(), oldest);
    EXPECT_EQ(pixel(*newest, 0, 0), 2u);
    EXPECT_EQ(pixel(*newest, 10, 10), 3u);
    EXPECT_EQ(pixel(*newest, 63, 31), 4u);
    EXPECT_EQ(pixel(*newest, 30, 5), 1u);
    EXPECT_TRUE(newest->constUpdatedRegion().equals(base::Region(changes[2])));

    // Those still read are unchanged.
    EXPECT_EQ(pixel(*held[0], 63, 31), 1u);
    EXPECT_EQ(pixel(*held[1], 63, 31), 1u);
    EXPECT_EQ(pixel(*held[1], 10, 10), 3u);

    // Copies nobody reads for a while are given back.
    std::weak_ptr<const base::Frame> let_go = held[0];
    held.clear();
    newest.reset();
    source->updatedRegion()->clear();
    for (int i = 0; i <= DesktopFrameCopy::kKeepFreeCopyFor; ++i)
        EXPECT_FALSE(let_go.expired()) << i;
    for (int i = 0; i <= DesktopFrameCopy::kKeepFreeCopyFor + 1; ++i)
        copy.update(*source);
    EXPECT_TRUE(let_go.expired());
}

// A client slower than the stream holds its waiting frame alone while its link is behind, and
// that one with the frame being encoded once it catches up. Five seconds behind (125 frames at the
// capture pace) do not cost it the copy it needs again then: no frame-sized buffer is made, nor
// its memory given back and faulted in anew, each time the link falls behind.
TEST(DesktopFrameCopyTest, ASlowClientKeepsTheCopiesItNeedsAgain)
{
    WholePictures pictures;
    auto next = [&]() { return pictures.next(); };

    // Encoding one frame while the next waits, and a third comes in place of the waiting one.
    std::shared_ptr<const base::Frame> encoding = next();
    std::shared_ptr<const base::Frame> waiting = next();
    std::shared_ptr<const base::Frame> third = next();
    const std::vector<std::weak_ptr<const base::Frame>> made = { encoding, waiting, third };
    ASSERT_NE(encoding, third);
    ASSERT_NE(waiting, third);
    waiting = std::move(third);

    // Behind: only the newest frame waits.
    encoding.reset();
    constexpr int kBehindFrames = 125;
    for (int i = 0; i < kBehindFrames; ++i)
        waiting = next();

    // Caught up: the copies it had serve again.
    encoding = std::move(waiting);
    waiting = next();
    third = next();
    for (const std::weak_ptr<const base::Frame>& frame : made)
        EXPECT_FALSE(frame.expired());
    EXPECT_TRUE(third == made[0].lock() || third == made[1].lock() || third == made[2].lock());
    EXPECT_EQ(pixel(*third, 5, 5), pictures.value - 1);
}

// A capture that no client takes is not copied; the next picture, made in a copy reused from
// before it, carries what it changed.
TEST(DesktopFrameCopyTest, ASkippedCaptureIsCarriedIntoTheNextPicture)
{
    auto source = base::FrameSimple::create(base::Size(64, 32), base::PixelFormat::ARGB());
    const base::Rect whole = base::Rect::makeSize(source->size());
    const base::Rect skipped_band = base::Rect::makeXYWH(0, 0, 64, 8);
    const base::Rect next_band = base::Rect::makeXYWH(0, 16, 64, 8);
    auto capture = [&](const base::Rect& rect, uint32_t value)
    {
        fill(source.get(), rect, value);
        source->updatedRegion()->clear();
        source->updatedRegion()->addRect(rect);
    };

    DesktopFrameCopy copy;
    capture(whole, 1);
    ASSERT_TRUE(copy.update(*source));

    capture(skipped_band, 2);
    copy.skip(*source);
    EXPECT_EQ(copy.pictures(), 1u);

    capture(next_band, 3);
    std::shared_ptr<const base::Frame> next = copy.update(*source);
    ASSERT_TRUE(next);
    EXPECT_EQ(copy.pictures(), 2u);
    base::Region both(skipped_band);
    both.addRect(next_band);
    EXPECT_TRUE(next->constUpdatedRegion().equals(both));
    EXPECT_EQ(pixel(*next, 5, 5), 2u);
    EXPECT_EQ(pixel(*next, 5, 20), 3u);
    EXPECT_EQ(pixel(*next, 5, 30), 1u);

    // Carried once only.
    capture(next_band, 4);
    next = copy.update(*source);
    ASSERT_TRUE(next);
    EXPECT_TRUE(next->constUpdatedRegion().equals(base::Region(next_band)));
}

// Clients gone: the copies they used go at once, without waiting for updates a still screen never
// brings; a copy still read and the newest picture, which the next update is compared with, stay.
TEST(DesktopFrameCopyTest, CopiesOfClientsThatLeftGoAtOnce)
{
    WholePictures pictures;
    auto next = [&]() { return pictures.next(); };

    std::shared_ptr<const base::Frame> still_read = next();
    std::shared_ptr<const base::Frame> first_gone = next();
    std::shared_ptr<const base::Frame> second_gone = next();
    const std::weak_ptr<const base::Frame> first = first_gone;
    const std::weak_ptr<const base::Frame> newest = second_gone;
    first_gone.reset();
    second_gone.reset();

    pictures.copy.dropUnheld();
    EXPECT_TRUE(first.expired());
    EXPECT_FALSE(newest.expired());
    EXPECT_EQ(pixel(*still_read, 5, 5), 1u);

    // The next picture is still told apart from the newest one.
    base::FrameSimple* source = pictures.source.get();
    fill(source, base::Rect::makeXYWH(2, 2, 1, 1), pictures.value);
    source->updatedRegion()->clear();
    source->updatedRegion()->addRect(base::Rect::makeSize(source->size()));
    std::shared_ptr<const base::Frame> after = pictures.copy.update(*source);
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->constUpdatedRegion().equals(base::Region(base::Rect::makeXYWH(2, 2, 1, 1))));
    EXPECT_EQ(pixel(*after, 5, 5), pictures.value - 1);
}

// The capturer reports damage as the X server does: a whole line's rectangle for a few glyphs, or a
// redraw of identical pixels. The copy's region is what differs from the picture before.
TEST(DesktopFrameCopyTest, RegionIsNarrowedToThePixelsThatChanged)
{
    auto source = base::FrameSimple::create(base::Size(200, 100), base::PixelFormat::ARGB());
    fill(source.get(), base::Rect::makeSize(source->size()), 1);
    source->updatedRegion()->addRect(base::Rect::makeSize(source->size()));

    DesktopFrameCopy copy;
    std::shared_ptr<const base::Frame> first = copy.update(*source);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->constUpdatedRegion().equals(base::Region(base::Rect::makeSize(source->size()))));

    struct Case
    {
        const char* what;
        std::vector<base::Rect> damage;
        std::vector<base::Rect> painted;
        base::Region changed;
    };
    const Case cases[] = {
        { "a line drawn into a wider damaged row", { base::Rect::makeXYWH(0, 20, 200, 18) },
          { base::Rect::makeXYWH(4, 22, 150, 15) }, base::Region(base::Rect::makeXYWH(4, 22, 150, 15)) },
        { "two glyphs: their bounds", { base::Rect::makeXYWH(0, 40, 100, 20) },
          { base::Rect::makeXYWH(10, 41, 1, 1), base::Rect::makeXYWH(20, 50, 3, 4) },
          base::Region(base::Rect::makeLTRB(10, 41, 23, 54)) },
        { "changes at both ends of rows, the widest in the middle",
          { base::Rect::makeXYWH(0, 60, 200, 12) },
          { base::Rect::makeXYWH(0, 61, 1, 1), base::Rect::makeXYWH(199, 62, 1, 1),
            base::Rect::makeXYWH(90, 64, 5, 1), base::Rect::makeXYWH(3, 70, 190, 1) },
          base::Region(base::Rect::makeLTRB(0, 61, 200, 71)) },
        { "one changed pixel deep inside a wide row", { base::Rect::makeXYWH(0, 74, 200, 4) },
          { base::Rect::makeXYWH(137, 76, 1, 1) }, base::Region(base::Rect::makeXYWH(137, 76, 1, 1)) },
        { "damage with no changed pixel", { base::Rect::makeXYWH(0, 0, 200, 100) }, {},
          base::Region() },
        { "painted outside the damage is not looked at", { base::Rect::makeXYWH(0, 0, 10, 10) },
          { base::Rect::makeXYWH(50, 50, 4, 4) }, base::Region() },
        { "one rectangle per damaged rectangle",
          { base::Rect::makeXYWH(0, 0, 50, 50), base::Rect::makeXYWH(100, 0, 100, 100) },
          { base::Rect::makeXYWH(1, 2, 3, 4), base::Rect::makeXYWH(199, 99, 1, 1) },
          [] {
              base::Region region(base::Rect::makeXYWH(1, 2, 3, 4));
              region.addRect(base::Rect::makeXYWH(199, 99, 1, 1));
              return region;
          }() },
    };
    uint32_t value = 10;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        for (const base::Rect& rect : c.painted)
            fill(source.get(), rect, ++value);
        source->updatedRegion()->clear();
        for (const base::Rect& rect : c.damage)
            source->updatedRegion()->addRect(rect);
        std::shared_ptr<const base::Frame> result = copy.update(*source);
        ASSERT_TRUE(result);
        EXPECT_TRUE(result->constUpdatedRegion().equals(c.changed));
        for (const base::Rect& rect : c.painted)
        {
            if (source->constUpdatedRegion().bounds().contains(rect))
            {
                EXPECT_EQ(pixel(*result, rect.left(), rect.top()),
                          pixel(*source, rect.left(), rect.top()));
            }
        }
    }
}

} // namespace host
