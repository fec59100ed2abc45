#include <gtest/gtest.h>
// After gtest: Xlib defines macros (None, Bool) that its headers use as names.
#include "base/desktop/x11/x_server_pixel_buffer.h"

#include <X11/Xutil.h>

#include <cstring>
#include <vector>

namespace base::x11 {

namespace {

// An image in a layout that the X server may use, with XGetPixel/XPutPixel working on it.
struct TestImage
{
    TestImage(int bits_per_pixel, int depth, unsigned long red, unsigned long green,
              unsigned long blue, int byte_order)
    {
        memset(&image, 0, sizeof(image));
        image.width = 3;
        image.height = 2;
        image.format = ZPixmap;
        image.byte_order = byte_order;
        image.bitmap_unit = 32;
        image.bitmap_bit_order = MSBFirst;
        image.bitmap_pad = 32;
        image.depth = depth;
        image.bits_per_pixel = bits_per_pixel;
        image.bytes_per_line = ((image.width * bits_per_pixel + 31) / 32) * 4 + 4; // Padded rows.
        image.red_mask = red;
        image.green_mask = green;
        image.blue_mask = blue;
        bytes.resize(static_cast<size_t>(image.bytes_per_line) * image.height);
        image.data = reinterpret_cast<char*>(bytes.data());
        XInitImage(&image);
    }

    XImage image;
    std::vector<uint8_t> bytes;
};

std::vector<uint32_t> convert(XImage* image)
{
    std::vector<uint32_t> result(static_cast<size_t>(image->width) * image->height, 0xDEADBEEF);
    convertImageToArgb(image, reinterpret_cast<uint8_t*>(result.data()), image->width * 4);
    return result;
}

} // namespace

TEST(XServerPixelBufferTest, OtherPixelLayoutsBecomeArgb)
{
    // 16-bit 5-6-5: full components scale to 255, half ones round down.
    TestImage rgb565(16, 16, 0xF800, 0x07E0, 0x001F, LSBFirst);
    XPutPixel(&rgb565.image, 0, 0, 0xF800);
    XPutPixel(&rgb565.image, 1, 0, 0x07E0);
    XPutPixel(&rgb565.image, 2, 0, 0x001F);
    XPutPixel(&rgb565.image, 0, 1, 0xFFFF);
    XPutPixel(&rgb565.image, 1, 1, (16u << 11) | (32u << 5) | 16u);
    XPutPixel(&rgb565.image, 2, 1, 0);
    EXPECT_EQ(convert(&rgb565.image),
              (std::vector<uint32_t>{ 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x838183, 0 }));

    // 24-bit packed pixels and 32-bit pixels with the components swapped (BGR), big-endian.
    TestImage packed(24, 24, 0xFF0000, 0xFF00, 0xFF, LSBFirst);
    TestImage bgr(32, 24, 0xFF, 0xFF00, 0xFF0000, MSBFirst);
    for (TestImage* test : { &packed, &bgr })
    {
        const bool swapped = test == &bgr;
        for (int y = 0; y < 2; ++y)
        {
            for (int x = 0; x < 3; ++x)
            {
                const unsigned long rgb = 0x102030u * static_cast<unsigned long>(x + 3 * y + 1);
                const unsigned long pixel =
                    swapped ? ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF) : rgb;
                XPutPixel(&test->image, x, y, pixel);
            }
        }
        EXPECT_EQ(convert(&test->image),
                  (std::vector<uint32_t>{ 0x102030, 0x204060, 0x306090, 0x4080C0, 0x50A0F0,
                                          0x60C120 }))
            << test->image.bits_per_pixel;
    }

    // The server's own ARGB layout is copied row by row, padding left out.
    TestImage argb(32, 24, 0xFF0000, 0xFF00, 0xFF, LSBFirst);
    for (int i = 0; i < 6; ++i)
        XPutPixel(&argb.image, i % 3, i / 3, 0x010203u * static_cast<unsigned long>(i + 1));
    EXPECT_EQ(convert(&argb.image),
              (std::vector<uint32_t>{ 0x010203, 0x020406, 0x030609, 0x04080C, 0x050A0F,
                                      0x060C12 }));
}

} // namespace base::x11
