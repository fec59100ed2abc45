/*
 * Holds what frames of different storage share: finding a pixel's address, copying rows in,
 * passing on the capture details and computing buffer sizes. It works on the memory given to the
 * constructor and neither allocates nor frees it.
 */
#include "base/desktop/frame.h"

#include <cstddef>
#include <cstring>
#include <limits>

namespace base {

Frame::Frame(const Size& size, const PixelFormat& format, int stride, uint8_t* data,
             SharedMemoryBase* shared_memory)
    : data_(data),
      shared_memory_(shared_memory),
      size_(size),
      format_(format),
      stride_(stride)
{
    // Nothing.
}

uint8_t* Frame::frameDataAtPos(const Point& pos) const
{
    return frameDataAtPos(pos.x(), pos.y());
}

uint8_t* Frame::frameDataAtPos(int x, int y) const
{
    // Both factors are widened before multiplying, so a large offset does not overflow int. With a
    // stride of 100 and 4 bytes per pixel, (3, 2) is 212 bytes in.
    return data_ + static_cast<ptrdiff_t>(y) * stride_ +
           static_cast<ptrdiff_t>(x) * format_.bytesPerPixel();
}

void Frame::copyPixelsFrom(const uint8_t* source, int source_stride, const Rect& rect)
{
    if (rect.isEmpty())
        return;

    uint8_t* target = frameDataAtPos(rect.topLeft());
    const size_t row_size = static_cast<size_t>(format_.bytesPerPixel()) * rect.width();

    for (int y = 0; y < rect.height(); ++y)
    {
        // Only the rectangle's own bytes are written; the rest of each row stays. Source and
        // target must not overlap, as memcpy() requires.
        memcpy(target, source, row_size);
        target += stride_;
        source += source_stride;
    }
}

void Frame::copyFrameInfoFrom(const Frame& other)
{
    updated_region_ = other.updated_region_;
    top_left_ = other.top_left_;
    aux_point_ = other.aux_point_;
    capturer_type_ = other.capturer_type_;
}

// static
size_t Frame::pixelBytes(const Size& size, int bytes_per_pixel)
{
    if (size.width() < 0 || size.height() < 0 || bytes_per_pixel <= 0)
        return 0;
    return static_cast<size_t>(size.width()) * static_cast<size_t>(size.height()) *
           static_cast<size_t>(bytes_per_pixel);
}

size_t Frame::calcMemorySize(const Size& size, int bytes_per_pixel)
{
    if (size.width() < 0 || size.height() < 0 || bytes_per_pixel <= 0)
        return 0;

    // The margin also applies to an empty size: 0 x 0 at 4 bytes per pixel gives 256 * 256 * 4 =
    // 262144, not zero.
    const uint64_t width = static_cast<uint64_t>(size.width()) + 256;
    const uint64_t height = static_cast<uint64_t>(size.height()) + 256;
    const uint64_t result = width * height * static_cast<uint64_t>(bytes_per_pixel);

    if (result > static_cast<uint64_t>(std::numeric_limits<ptrdiff_t>::max()))
        return 0;

    return static_cast<size_t>(result);
}

} // namespace base
