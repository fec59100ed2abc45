/*
 * Builds pixel formats, checks them and carries them to and from protobuf messages. The
 * constructor stores what it is given without checking, so a format from outside passes two gates:
 * fromProto() refuses numbers too large for the fields, and isValid() decides whether the layout
 * makes sense. Callers of fromProto() learn of a refusal only through isValid(), as there is no
 * separate error.
 */
#include "base/desktop/pixel_format.h"

#include "proto/desktop_session.pb.h"

#include <bit>
#include <limits>
#include <ostream>

namespace base {

namespace {

// A component takes the bits from |shift| up to shift + bit_width(max). A maximum of 31 at shift
// 11 ends at 16 and fits 16 bits; at shift 12 it ends at 17 and does not. Zero needs its own test
// because its bit width is 0, which would pass the sum. Overlap between components is not looked
// at.
bool componentFits(uint32_t max, uint32_t shift, uint32_t bits)
{
    if (!max)
        return false;
    return shift + static_cast<uint32_t>(std::bit_width(max)) <= bits;
}

} // namespace

PixelFormat::PixelFormat(uint8_t bits_per_pixel,
                         uint16_t red_max, uint16_t green_max, uint16_t blue_max,
                         uint8_t red_shift, uint8_t green_shift, uint8_t blue_shift)
    : bits_per_pixel_(bits_per_pixel),
      bytes_per_pixel_(static_cast<uint8_t>(bits_per_pixel / 8)),
      red_max_(red_max),
      green_max_(green_max),
      blue_max_(blue_max),
      red_shift_(red_shift),
      green_shift_(green_shift),
      blue_shift_(blue_shift)
{
    // Nothing.
}

// static
PixelFormat PixelFormat::ARGB()
{
    return PixelFormat(32, 255, 255, 255, 16, 8, 0);
}

// static
PixelFormat PixelFormat::RGB565()
{
    // Red takes bits 11 to 15, green 5 to 10 and blue 0 to 4.
    return PixelFormat(16, 31, 63, 31, 11, 5, 0);
}

// static
PixelFormat PixelFormat::RGB332()
{
    return PixelFormat(8, 7, 7, 3, 5, 2, 0);
}

// static
PixelFormat PixelFormat::RGB222()
{
    // Six bits are used, so the top two of the byte belong to no component.
    return PixelFormat(8, 3, 3, 3, 4, 2, 0);
}

// static
PixelFormat PixelFormat::RGB111()
{
    return PixelFormat(8, 1, 1, 1, 2, 1, 0);
}

// static
PixelFormat PixelFormat::fromProto(const proto::PixelFormat& format)
{
    constexpr uint32_t kMaxBits = std::numeric_limits<uint8_t>::max();
    constexpr uint32_t kMaxValue = std::numeric_limits<uint16_t>::max();

    // Checked before the casts below, which would drop the high bits. Only the field widths matter
    // here: 24 bits per pixel passes and is left for isValid() to refuse.
    if (format.bits_per_pixel() > kMaxBits ||
        format.red_max() > kMaxValue || format.green_max() > kMaxValue ||
        format.blue_max() > kMaxValue || format.red_shift() > kMaxBits ||
        format.green_shift() > kMaxBits || format.blue_shift() > kMaxBits)
    {
        return PixelFormat();
    }

    return PixelFormat(static_cast<uint8_t>(format.bits_per_pixel()),
                       static_cast<uint16_t>(format.red_max()),
                       static_cast<uint16_t>(format.green_max()),
                       static_cast<uint16_t>(format.blue_max()),
                       static_cast<uint8_t>(format.red_shift()),
                       static_cast<uint8_t>(format.green_shift()),
                       static_cast<uint8_t>(format.blue_shift()));
}

// The byte count is not sent; the constructor derives it again from the bits on the other side.
void PixelFormat::toProto(proto::PixelFormat* format) const
{
    format->set_bits_per_pixel(bits_per_pixel_);
    format->set_red_max(red_max_);
    format->set_green_max(green_max_);
    format->set_blue_max(blue_max_);
    format->set_red_shift(red_shift_);
    format->set_green_shift(green_shift_);
    format->set_blue_shift(blue_shift_);
}

bool PixelFormat::isValid() const
{
    if (bits_per_pixel_ != 8 && bits_per_pixel_ != 16 && bits_per_pixel_ != 32)
        return false;

    if (bytes_per_pixel_ != bits_per_pixel_ / 8)
        return false;

    return componentFits(red_max_, red_shift_, bits_per_pixel_) &&
           componentFits(green_max_, green_shift_, bits_per_pixel_) &&
           componentFits(blue_max_, blue_shift_, bits_per_pixel_);
}

std::ostream& operator<<(std::ostream& stream, const PixelFormat& format)
{
    // The uint8_t values are cast to int because a stream would print them as characters; the
    // 16-bit maxima need no cast.
    return stream << "PixelFormat(bpp:" << static_cast<int>(format.bitsPerPixel())
                  << " max:" << format.redMax() << '/' << format.greenMax() << '/'
                  << format.blueMax()
                  << " shift:" << static_cast<int>(format.redShift()) << '/'
                  << static_cast<int>(format.greenShift()) << '/'
                  << static_cast<int>(format.blueShift()) << ')';
}

} // namespace base
