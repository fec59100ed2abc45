#ifndef BASE_DESKTOP_SYNTHETIC_FRAME_TEST_UTIL_H
#define BASE_DESKTOP_SYNTHETIC_FRAME_TEST_UTIL_H

#include "base/desktop/frame.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace base::test {

// Deterministic ARGB pictures for the capture and codec tests.
std::unique_ptr<Frame> createFrame(const Size& size);
void fillColor(Frame* frame, const Rect& rect, uint32_t argb);
void fillNoise(Frame* frame, const Rect& rect, uint32_t seed);
// Dark glyph-like strokes on a light background, as text on a screen.
void drawText(Frame* frame, const Rect& rect, uint32_t seed);
uint32_t pixelAt(const Frame& frame, int x, int y);
void setPixel(Frame* frame, int x, int y, uint32_t argb);
// The pixels of |rect| row by row without their alpha byte, as an X server's picture gives them.
std::vector<uint32_t> framePixels(const Frame& frame, const Rect& rect);

} // namespace base::test

#endif // BASE_DESKTOP_SYNTHETIC_FRAME_TEST_UTIL_H
