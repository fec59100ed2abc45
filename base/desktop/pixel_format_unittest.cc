#include "base/desktop/pixel_format.h"

#include "proto/desktop_session.pb.h"

#include <gtest/gtest.h>

namespace base {

TEST(PixelFormatTest, Validity)
{
    struct Case
    {
        PixelFormat format;
        bool valid;
    } cases[] = {
        { PixelFormat::ARGB(), true },
        { PixelFormat::RGB565(), true },
        { PixelFormat::RGB332(), true },
        { PixelFormat::RGB222(), true },
        { PixelFormat::RGB111(), true },
        { PixelFormat(), false },                               // Configuration without a format.
        { PixelFormat(24, 255, 255, 255, 16, 8, 0), false },    // Unsupported depth.
        { PixelFormat(16, 31, 0, 31, 11, 5, 0), false },        // Zero maximum.
        { PixelFormat(16, 31, 63, 31, 12, 5, 0), false },       // Red reaches bit 16.
        { PixelFormat(8, 7, 7, 3, 200, 2, 0), false },          // Shift far past the pixel.
        { PixelFormat(32, 255, 255, 255, 24, 16, 8), true },    // Top byte, still inside.
        { PixelFormat(32, 65535, 255, 255, 17, 8, 0), false },  // 17 + 16 bits > 32.
        { PixelFormat(8, 255, 1, 1, 0, 0, 0), true },           // Overlap is allowed.
    };

    for (const Case& c : cases)
        EXPECT_EQ(c.format.isValid(), c.valid) << c.format;
}

TEST(PixelFormatTest, FromProtoRefusesValuesThatWouldBeCut)
{
    proto::PixelFormat message;
    PixelFormat::RGB565().toProto(&message);
    EXPECT_EQ(PixelFormat::fromProto(message), PixelFormat::RGB565());

    // 65536 + 31 would be cut to 31 and look valid.
    proto::PixelFormat wide = message;
    wide.set_red_max(65536 + 31);
    EXPECT_FALSE(PixelFormat::fromProto(wide).isValid());

    // 256 + 16 bits would be cut to 16.
    proto::PixelFormat bits = message;
    bits.set_bits_per_pixel(256 + 16);
    EXPECT_FALSE(PixelFormat::fromProto(bits).isValid());

    EXPECT_FALSE(PixelFormat::fromProto(proto::PixelFormat()).isValid());
}

} // namespace base
