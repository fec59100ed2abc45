#ifndef BASE_DESKTOP_ICON_INFO_H
#define BASE_DESKTOP_ICON_INFO_H

#include "base/desktop/geometry.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace base {

class MouseCursor;

// A cursor as two bitmaps, the way cursors are drawn: an AND mask and a colour image. Pixels are
// 32-bit values, one per pixel, rows top-down.
struct IconInfo
{
    // Size of the mask. A monochrome cursor (no colour image) stacks the AND mask over the XOR
    // mask, so its mask is twice as high as the cursor.
    Size mask_size;
    // A set mask bit reads as 0x00FFFFFF, a clear one as 0.
    std::vector<uint32_t> mask;
    // Blue, green, red, alpha (not premultiplied); empty for a monochrome cursor.
    std::vector<uint32_t> color;
    Point hotspot;
};

// A premultiplied cursor image: the mask applied where the colour has no alpha of its own,
// inverting pixels drawn black with a white outline. Null when the bitmaps do not fit the sizes.
std::unique_ptr<MouseCursor> mouseCursorFromIconInfo(const IconInfo& info);

} // namespace base

#endif // BASE_DESKTOP_ICON_INFO_H
