/*
 * Converts the raw pointer shape left in the record into a cursor image with four bytes per pixel.
 * Writers fill the shape info and bytes through the accessors, and mouseCursor() consumes them:
 * success empties the bytes, so the next call returns null until a new shape is written.
 */
#include "base/desktop/dxgi_cursor.h"

#include "base/desktop/mouse_cursor.h"

#include <cstring>

namespace base {

DxgiCursor::DxgiCursor() = default;
DxgiCursor::~DxgiCursor() = default;

MouseCursor* DxgiCursor::mouseCursor()
{
    const ShapeInfo& info = pointer_shape_info_;
    if (pointer_shape_.empty() || !info.width || !info.height)
        return nullptr;

    const size_t width = info.width;
    size_t rows = 0;
    ByteArray image;

    if (info.type == MONOCHROME)
    {
        rows = info.height / 2;
        // Mask rows are padded to 16 bits: a width of 17 gives (32 / 16) x 2 = 4 bytes.
        const size_t mask_row = ((width + 15) / 16) * 2;
        const size_t xor_start = rows * info.pitch;
        // A shape shorter than its own description gives no cursor rather than a read beyond it.
        if (xor_start + rows * mask_row > pointer_shape_.size() ||
            rows * mask_row > pointer_shape_.size())
            return nullptr;

        image.resize(width * rows * 4);
        const uint8_t* and_mask = pointer_shape_.data();
        const uint8_t* xor_mask = pointer_shape_.data() + xor_start;
        for (size_t y = 0; y < rows; ++y)
        {
            for (size_t x = 0; x < width; ++x)
            {
                // The leftmost pixel is the highest bit: x = 10 reads byte 1 with 128 >> 2 = 32.
                const uint8_t bit = static_cast<uint8_t>(128 >> (x % 8));
                const bool and_bit = and_mask[y * mask_row + x / 8] & bit;
                const bool xor_bit = xor_mask[y * mask_row + x / 8] & bit;
                uint8_t* pixel = image.data() + (y * width + x) * 4;
                if (and_bit && !xor_bit)
                {
                    memset(pixel, 0, 4);
                }
                else if (!and_bit && xor_bit)
                {
                    memset(pixel, 0xFF, 4);
                }
                else
                {
                    // Both bits clear means black. Both bits set asks for inverting the screen,
                    // which a plain image cannot express, so it becomes black as well.
                    memset(pixel, 0, 3);
                    pixel[3] = 0xFF;
                }
            }
        }
    }
    else if (info.type == COLOR)
    {
        rows = info.height;
        const size_t bytes = width * rows * 4;
        if (bytes > pointer_shape_.size())
            return nullptr;
        image.assign(pointer_shape_.begin(), pointer_shape_.begin() + static_cast<ptrdiff_t>(bytes));
    }
    else
    {
        return nullptr;
    }

    mouse_cursor_ = std::make_unique<MouseCursor>(
        std::move(image), Size(static_cast<int32_t>(width), static_cast<int32_t>(rows)),
        info.hotspot);
    pointer_shape_.clear();
    // The record keeps ownership, and the next successful conversion destroys this cursor.
    return mouse_cursor_.get();
}

} // namespace base
