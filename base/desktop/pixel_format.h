#ifndef BASE_DESKTOP_PIXEL_FORMAT_H
#define BASE_DESKTOP_PIXEL_FORMAT_H

#include <cstdint>
#include <iosfwd>

namespace proto {
class PixelFormat;
} // namespace proto

namespace base {

// Layout of one packed RGB pixel: component c of a pixel value is (value >> c_shift) & c_max.
// Capture always produces ARGB; other formats are targets of the lossless encoder.
#pragma pack(push, 1)
class PixelFormat
{
public:
    PixelFormat() = default;
    PixelFormat(uint8_t bits_per_pixel,
                uint16_t red_max, uint16_t green_max, uint16_t blue_max,
                uint8_t red_shift, uint8_t green_shift, uint8_t blue_shift);

    static PixelFormat ARGB();   // 32 bits, 255/255/255, 16/8/0.
    static PixelFormat RGB565(); // 16 bits, 31/63/31, 11/5/0.
    static PixelFormat RGB332(); // 8 bits, 7/7/3, 5/2/0.
    static PixelFormat RGB222(); // 8 bits, 3/3/3, 4/2/0.
    static PixelFormat RGB111(); // 8 bits, 1/1/1, 2/1/0.

    // A format from a peer. Values that do not fit the fields give an invalid format instead of
    // being cut to a different (possibly valid) one.
    static PixelFormat fromProto(const proto::PixelFormat& format);
    void toProto(proto::PixelFormat* format) const;

    // True for 8, 16 or 32 bits per pixel where every component has a non-zero maximum and lies
    // within the pixel's bits. Anything else cannot be translated safely.
    bool isValid() const;

    uint8_t bitsPerPixel() const { return bits_per_pixel_; }
    uint8_t bytesPerPixel() const { return bytes_per_pixel_; }
    uint16_t redMax() const { return red_max_; }
    uint16_t greenMax() const { return green_max_; }
    uint16_t blueMax() const { return blue_max_; }
    uint8_t redShift() const { return red_shift_; }
    uint8_t greenShift() const { return green_shift_; }
    uint8_t blueShift() const { return blue_shift_; }

    bool operator==(const PixelFormat& other) const = default;

private:
    uint8_t bits_per_pixel_ = 0;
    uint8_t bytes_per_pixel_ = 0;
    uint16_t red_max_ = 0;
    uint16_t green_max_ = 0;
    uint16_t blue_max_ = 0;
    uint8_t red_shift_ = 0;
    uint8_t green_shift_ = 0;
    uint8_t blue_shift_ = 0;
};
#pragma pack(pop)

static_assert(sizeof(PixelFormat) == 11);

std::ostream& operator<<(std::ostream& stream, const PixelFormat& format);

} // namespace base

#endif // BASE_DESKTOP_PIXEL_FORMAT_H
