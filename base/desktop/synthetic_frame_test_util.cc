/*
 * Makes ARGB test pictures that repeat exactly: the seed drives std::mt19937, whose sequence the
 * C++ standard fixes. The drawing functions write through setPixel(), and framePixels() reads
 * through pixelAt(). Coordinates are not checked here, so a rectangle must lie within the frame,
 * whose pixels must be four bytes wide.
 */
#include "base/desktop/synthetic_frame_test_util.h"

#include "base/desktop/frame_aligned.h"

#include <cstring>
#include <random>

namespace base::test {

std::unique_ptr<Frame> createFrame(const Size& size)
{
    return FrameAligned::create(size, PixelFormat::ARGB());
}

void fillColor(Frame* frame, const Rect& rect, uint32_t argb)
{
    for (int y = rect.top(); y < rect.bottom(); ++y)
    {
        for (int x = rect.left(); x < rect.right(); ++x)
            setPixel(frame, x, y, argb);
    }
}

void fillNoise(Frame* frame, const Rect& rect, uint32_t seed)
{
    // Seed and rectangle size alone decide the noise; its alpha byte is forced to 0xFF.
    std::mt19937 random(seed);
    for (int y = rect.top(); y < rect.bottom(); ++y)
    {
        for (int x = rect.left(); x < rect.right(); ++x)
            setPixel(frame, x, y, static_cast<uint32_t>(random()) | 0xFF000000);
    }
}

void drawText(Frame* frame, const Rect& rect, uint32_t seed)
{
    std::mt19937 random(seed);
    fillColor(frame, rect, 0xFFF0F0F0);

    // Glyph cells of 8 x 14 pixels on lines of 18 pixels.
    for (int line = rect.top() + 2; line + 14 <= rect.bottom(); line += 18)
    {
        for (int cell = rect.left() + 2; cell + 8 <= rect.right(); cell += 8)
        {
            // One draw shapes the whole cell, so the glyphs depend on the order of the cells.
            const uint32_t shape = static_cast<uint32_t>(random());
            for (int y = 0; y < 14; ++y)
            {
                for (int x = 0; x < 6; ++x)
                {
                    // Pixel (5, 13) takes bit (5 + 39) % 32 = 12. Pixels (3, 0) and (0, 1) share
                    // bit 3, which makes slanted strokes.
                    if ((shape >> ((x + y * 3) % 32)) & 1)
                        setPixel(frame, cell + x, line + y, 0xFF202020);
                }
            }
        }
    }
}

uint32_t pixelAt(const Frame& frame, int x, int y)
{
    // memcpy() needs no alignment and breaks no aliasing rule, unlike a cast pointer.
    uint32_t value;
    memcpy(&value, frame.frameDataAtPos(x, y), sizeof(value));
    return value;
}

void setPixel(Frame* frame, int x, int y, uint32_t argb)
{
    memcpy(frame->frameDataAtPos(x, y), &argb, sizeof(argb));
}

std::vector<uint32_t> framePixels(const Frame& frame, const Rect& rect)
{
    std::vector<uint32_t> result;
    for (int y = rect.top(); y < rect.bottom(); ++y)
    {
        for (int x = rect.left(); x < rect.right(); ++x)
            result.push_back(pixelAt(frame, x, y) & 0xFFFFFF);
    }
    return result;
}

} // namespace base::test
