/*
 * Reads the pointer's position and image from the X server and turns the image into icon bitmaps.
 * Both server queries run under an error trap, so an X error becomes an empty result. readCursor
 * copies Xlib's image into a state of its own, whose size, hotspot and premultiplied pixels are in
 * the form iconInfoFromArgb takes.
 */
#include "base/desktop/x11/x_cursor.h"

#include "base/desktop/mouse_cursor.h"
#include "base/desktop/x11/x_display.h"
#include "base/desktop/x11/x_error_trap.h"
#include "base/logging.h"

#include <X11/extensions/Xfixes.h>

#include <algorithm>

namespace base::x11 {

std::optional<Point> queryPointer(XDisplay* display)
{
    Window root = 0;
    Window child = 0;
    int root_x = 0;
    int root_y = 0;
    int win_x = 0;
    int win_y = 0;
    unsigned int mask = 0;

    XErrorTrap trap(display->display());
    const Bool same_screen = XQueryPointer(display->display(), display->rootWindow(), &root,
                                           &child, &root_x, &root_y, &win_x, &win_y, &mask);
    if (trap.lastErrorAndDisable() || !same_screen)
        return std::nullopt;
    return Point(root_x, root_y);
}

std::optional<XCursorState> readCursor(XDisplay* display)
{
    if (!display->hasXFixes())
        return std::nullopt;

    XErrorTrap trap(display->display());
    XFixesCursorImage* image = XFixesGetCursorImage(display->display());
    const int error = trap.lastErrorAndDisable();
    if (!image || error)
    {
        LOG(WARNING) << "XFixesGetCursorImage failed";
        if (image)
            XFree(image);
        return std::nullopt;
    }

    XCursorState state;
    state.serial = image->cursor_serial;
    state.position = Point(image->x, image->y);

    // Guards the copy below and later users: the side limit bounds the pixel count, and the
    // hotspot must lie inside the image, so for a width of 24 its x may be 0 to 23.
    if (image->width < 1 || image->height < 1 || image->width > MouseCursor::kMaxSide ||
        image->height > MouseCursor::kMaxSide || image->xhot >= image->width ||
        image->yhot >= image->height)
    {
        LOG(WARNING) << "Cursor image with an unusable size: " << image->width << "x"
                     << image->height << " (hotspot " << image->xhot << "," << image->yhot << ")";
        XFree(image);
        return std::nullopt;
    }

    state.size = Size(image->width, image->height);
    state.hotspot = Point(image->xhot, image->yhot);

    // Xlib hands the 32-bit pixels out in longs.
    const size_t count = static_cast<size_t>(image->width) * image->height;
    // Where a long has 64 bits each pixel fills only half of its element, so the values are
    // narrowed one by one; a block copy would mix in the unused halves.
    state.pixels.resize(count);
    for (size_t i = 0; i < count; ++i)
        state.pixels[i] = static_cast<uint32_t>(image->pixels[i]);

    XFree(image);
    return state;
}

IconInfo iconInfoFromArgb(const Size& size, const Point& hotspot,
                          const std::vector<uint32_t>& pixels)
{
    IconInfo info;
    info.mask_size = size;
    info.hotspot = hotspot;
    info.mask.resize(pixels.size());
    info.color.resize(pixels.size());

    for (size_t i = 0; i < pixels.size(); ++i)
    {
        const uint32_t pixel = pixels[i];
        const uint32_t alpha = pixel >> 24;

        if (!alpha)
        {
            // A set mask with black colour leaves the screen as it is under the usual AND/XOR
            // drawing of icons.
            info.mask[i] = 0x00FFFFFF;
            info.color[i] = 0;
            continue;
        }

        // Rounding up makes the later premultiplication (rounding down) give the value back.
        uint32_t straight = alpha << 24;
        for (int shift = 0; shift <= 16; shift += 8)
        {
            // For alpha 128 and a premultiplied 64 this gives (64 * 255 + 127) / 128 = 128, and
            // 128 * 128 / 255 rounds down to 64 again. A channel above its alpha is not valid
            // premultiplied colour; without the cap its result would pass 255 and spill into the
            // next channel.
            const uint32_t value = std::min((pixel >> shift) & 0xFF, alpha);
            straight |= ((value * 255 + alpha - 1) / alpha) << shift;
        }
        info.mask[i] = 0;
        info.color[i] = straight;
    }

    return info;
}

} // namespace base::x11
