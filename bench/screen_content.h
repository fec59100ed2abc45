#ifndef BENCH_SCREEN_CONTENT_H
#define BENCH_SCREEN_CONTENT_H

// The synthetic 1920x1080 screen the codec benchmarks encode and decode: a desktop with a title
// bar, a page of text and a small video area. The same state always gives the same pixels, so
// both benchmarks and their bare baselines see identical frames.

#include "base/desktop/differ.h"
#include "base/desktop/frame_aligned.h"
#include "base/desktop/region.h"

#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace bench {

constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;

// What one frame shows.
struct ScreenState
{
    uint32_t desktop = 0xFFD8DCE0; // Background colour.
    int scroll = 0;                // Lines the page has scrolled by.
    int typed_line = -1;           // The line being typed into; it holds |typed| characters.
    int typed = 0;
    int video_step = -1;           // Frame of the video in the corner; none when negative.
};

inline void setPixel(base::Frame* frame, int x, int y, uint32_t argb)
{
    memcpy(frame->frameDataAtPos(x, y), &argb, sizeof(argb));
}

inline void fillRect(base::Frame* frame, const base::Rect& rect, uint32_t argb)
{
    for (int y = rect.top(); y < rect.bottom(); ++y)
        for (int x = rect.left(); x < rect.right(); ++x)
            setPixel(frame, x, y, argb);
}

// A 6x14 glyph whose ink is picked by the bits of |shape|.
inline void drawGlyph(base::Frame* frame, int left, int top, uint32_t shape)
{
    for (int y = 0; y < 14; ++y)
        for (int x = 0; x < 6; ++x)
            if ((shape >> ((x + y * 3) % 32)) & 1)
                setPixel(frame, left + x, top + y, 0xFF202020);
}

inline std::unique_ptr<base::Frame> drawScreen(const ScreenState& state)
{
    static const std::vector<uint32_t>* glyphs = []()
    {
        std::mt19937 random(1);
        auto* shapes = new std::vector<uint32_t>(4000);
        for (uint32_t& shape : *shapes)
            shape = static_cast<uint32_t>(random());
        return shapes;
    }();

    const base::Rect page = base::Rect::makeLTRB(40, 60, 1400, 1040);
    const base::Rect video = base::Rect::makeXYWH(1500, 700, 320, 180);

    std::unique_ptr<base::Frame> frame = base::FrameAligned::create(
        base::Size(kScreenWidth, kScreenHeight), base::PixelFormat::ARGB());

    fillRect(frame.get(), base::Rect::makeSize(frame->size()), state.desktop);
    fillRect(frame.get(), base::Rect::makeLTRB(0, 0, kScreenWidth, 40), 0xFF2B5797); // Title bar.
    fillRect(frame.get(), page, 0xFFFFFFFF);

    for (int line = 0; line < 54; ++line)
    {
        const int top = page.top() + 4 + line * 18;
        const int chars = (line == state.typed_line) ? state.typed : 150 - (line * 37) % 60;
        for (int c = 0; c < chars && c < 168; ++c)
            drawGlyph(frame.get(), page.left() + 4 + c * 8, top,
                      (*glyphs)[((line + state.scroll) * 168 + c) % glyphs->size()]);
    }

    if (state.video_step >= 0)
    {
        const int step = state.video_step;
        std::mt19937 noise(100 + static_cast<uint32_t>(step));
        for (int y = video.top(); y < video.bottom(); ++y)
            for (int x = video.left(); x < video.right(); ++x)
                setPixel(frame.get(), x, y,
                         0xFF000000 | ((x * 3 + step * 9) & 0xFF) << 16 |
                         ((y * 2 + step * 5) & 0xFF) << 8 | (noise() & 0x3F));
    }
    return frame;
}

// Marks the first frame whole and every later one by the blocks that differ from the one before,
// as the capturer would.
inline void markChanges(const std::vector<std::unique_ptr<base::Frame>>& frames)
{
    if (frames.empty())
        return;
    base::Differ differ(frames[0]->size());
    frames[0]->updatedRegion()->addRect(base::Rect::makeSize(frames[0]->size()));
    for (size_t i = 1; i < frames.size(); ++i)
    {
        differ.calcDirtyRegion(frames[i - 1]->frameData(), frames[i]->frameData(),
                               frames[i]->updatedRegion());
    }
}

} // namespace bench

#endif // BENCH_SCREEN_CONTENT_H
