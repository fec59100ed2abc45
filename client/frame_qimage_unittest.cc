/*
 * Checks that a frame made for the desktop window is a view of its QImage's own buffer, and that
 * colours decoded into it come out of that image. One pixel written through the frame is read back
 * through a painter, then a four-coloured picture goes through three encoders and their decoders.
 * Sizes the factory has to refuse are tried first. The last test turns to the client's config and
 * checks that passwords are gone after wiping, resetting and moving.
 */
#include "client/frame_qimage.h"

#include "base/codec/video_decoder.h"
#include "base/codec/video_encoder_vpx.h"
#include "base/codec/video_encoder_zstd.h"
#include "base/desktop/frame_aligned.h"
#include "client/config.h"
#include "client/frame_factory_qimage.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <cstring>

namespace client {

TEST(FrameFactoryQImageTest, AllocatesOnlySizesAHostMayAsk)
{
    FrameFactoryQImage factory;
    // 65535 x 65535 is 4,294,836,225 pixels; cut to 32 bits that would be -131,071 and pass the
    // limit, so this size also covers the 64-bit product.
    for (const base::Size& size : { base::Size(0, 10), base::Size(10, 0), base::Size(-1, 10),
                                    base::Size(8193, 8193), base::Size(65535, 65535) })
    {
        EXPECT_FALSE(factory.allocateFrame(size)) << size;
    }
    EXPECT_TRUE(factory.allocateFrame(base::Size(1, 1)));
}

TEST(FrameFactoryQImageTest, DecodedPixelsAreTheImagesPixels)
{
    FrameFactoryQImage factory;
    std::shared_ptr<base::Frame> frame = factory.allocateFrame(base::Size(33, 17));
    ASSERT_TRUE(frame);
    auto* qimage_frame = static_cast<FrameQImage*>(frame.get());
    const QImage& image = qimage_frame->image();

    EXPECT_EQ(frame->format(), base::PixelFormat::ARGB());
    // At four bytes a pixel a row needs no padding, even with an odd width: 33 * 4 = 132 bytes.
    EXPECT_EQ(frame->stride(), 33 * 4);
    EXPECT_EQ(image.format(), QImage::Format_RGB32);
    EXPECT_EQ(frame->frameData(), image.constBits());

    // A painter reading the image (as the window does) shares it without copying.
    QImage target(33, 17, QImage::Format_RGB32);
    {
        // Covers the write and the painting. The painter is declared later, so it finishes before
        // the lock is released.
        std::unique_lock lock = qimage_frame->lock();
        *reinterpret_cast<uint32_t*>(frame->frameDataAtPos(5, 3)) = 0xFF102030;
        QPainter painter(&target);
        painter.drawImage(0, 0, image);
    }
    EXPECT_EQ(target.pixel(5, 3), 0xFF102030u);
    EXPECT_EQ(image.pixel(5, 3), 0xFF102030u);
    EXPECT_EQ(frame->frameData(), image.constBits()) << "the image never detaches";
}

// Colours survive the whole road: host frame, encoder, decoder, the QImage the window paints.
TEST(FrameFactoryQImageTest, DecodedColoursReachTheImage)
{
    const base::Size size(96, 64);
    std::unique_ptr<base::Frame> source =
        base::FrameAligned::create(size, base::PixelFormat::ARGB());
    const uint32_t colours[] = { 0xFFE02020, 0xFF20C040, 0xFF2040E0, 0xFFF0F0F0 };
    for (int y = 0; y < size.height(); ++y)
    {
        for (int x = 0; x < size.width(); ++x)
        {
            // Four blocks of 48 x 32 pixels, numbered row by row: (50, 40) gives 1 + 2 * 1 = 3,
            // the light grey one.
            const uint32_t colour = colours[(x / 48) + 2 * (y / 32)];
            memcpy(source->frameDataAtPos(x, y), &colour, sizeof(colour));
        }
    }
    source->updatedRegion()->addRect(base::Rect::makeSize(size));

    std::unique_ptr<base::VideoEncoder> encoders[] = {
        base::VideoEncoderZstd::create(base::PixelFormat::RGB565(), 6),
        std::make_unique<base::VideoEncoderVPX>(proto::VIDEO_ENCODING_VP8),
        std::make_unique<base::VideoEncoderVPX>(proto::VIDEO_ENCODING_VP9),
    };

    FrameFactoryQImage factory;
    for (auto& encoder : encoders)
    {
        proto::VideoPacket packet;
        ASSERT_TRUE(encoder->encode(source.get(), &packet));
        // A new frame for each encoder, so pixels left by the previous decoder cannot pass for
        // this one's.
        std::shared_ptr<base::Frame> frame = factory.allocateFrame(size);
        ASSERT_TRUE(frame);
        auto* qimage_frame = static_cast<FrameQImage*>(frame.get());
        {
            std::unique_lock lock = qimage_frame->lock();
            ASSERT_TRUE(base::VideoDecoder::create(packet.encoding())->decode(packet, frame.get()));
        }

        const QImage& image = qimage_frame->image();
        for (int i = 0; i < 4; ++i)
        {
            const QColor expected(colours[i]);
            // The middle of block i, away from edges where lossy coding mixes colours: i = 3 gives
            // (72, 48). The tolerance of 12 also leaves room for RGB565, which keeps just five
            // bits of red and blue.
            const QColor actual = image.pixelColor(24 + 48 * (i % 2), 16 + 32 * (i / 2));
            EXPECT_NEAR(actual.red(), expected.red(), 12) << packet.encoding() << " " << i;
            EXPECT_NEAR(actual.green(), expected.green(), 12) << packet.encoding() << " " << i;
            EXPECT_NEAR(actual.blue(), expected.blue(), 12) << packet.encoding() << " " << i;
        }

        // The EXPECT checks above do not end the test, so a mismatch still leaves its picture
        // here, enlarged to 384 x 256.
        const QByteArray shot = qgetenv("ORVEL_SCREENSHOT_DIR");
        if (!shot.isEmpty())
        {
            image.scaled(size.width() * 4, size.height() * 4)
                .save(QString::fromLocal8Bit(shot) + "/decoded_" +
                      QString::number(packet.encoding()) + ".png");
        }
    }
}

TEST(ConfigTest, PasswordsAreWipedBeforeTheirMemoryIsFreed)
{
    // Long enough to live on the heap; the buffer is inspected through the string itself.
    const std::u16string secret(64, u'p');

    std::u16string text = secret;
    const char16_t* data = text.data();
    wipeString(&text);
    EXPECT_TRUE(text.empty());
    // An unchanged address shows that the string kept its buffer, so the loop reads the memory
    // that held the password.
    EXPECT_EQ(text.data(), data);
    for (size_t i = 0; i < secret.size(); ++i)
        EXPECT_EQ(data[i], u'\0');

    Config config;
    config.password = secret;
    RouterConfig router;
    router.password = secret;
    config.router_config = router;

    // Copies carry everything; assigning one without router config resets (and wipes) ours.
    Config copy = config;
    EXPECT_EQ(copy.password, secret);
    ASSERT_TRUE(copy.router_config);
    EXPECT_EQ(copy.router_config->password, secret);
    copy = Config();
    EXPECT_FALSE(copy.router_config);
    EXPECT_TRUE(copy.password.empty());

    // A moved-from config keeps no password, even a short one stored inline.
    Config small;
    small.password = u"short";
    Config moved = std::move(small);
    EXPECT_EQ(moved.password, u"short");
    EXPECT_TRUE(small.password.empty()); // NOLINT(bugprone-use-after-move)
}

} // namespace client
