#include "client/frame_qimage.h"

#include "client/config.h"
#include "client/frame_factory_qimage.h"

#include <gtest/gtest.h>

#include <QPainter>

namespace client {

TEST(FrameFactoryQImageTest, AllocatesOnlySizesAHostMayAsk)
{
    FrameFactoryQImage factory;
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
    EXPECT_EQ(frame->stride(), 33 * 4);
    EXPECT_EQ(image.format(), QImage::Format_RGB32);
    EXPECT_EQ(frame->frameData(), image.constBits());

    // A painter reading the image (as the window does) shares it without copying.
    QImage target(33, 17, QImage::Format_RGB32);
    {
        std::unique_lock lock = qimage_frame->lock();
        *reinterpret_cast<uint32_t*>(frame->frameDataAtPos(5, 3)) = 0xFF102030;
        QPainter painter(&target);
        painter.drawImage(0, 0, image);
    }
    EXPECT_EQ(target.pixel(5, 3), 0xFF102030u);
    EXPECT_EQ(image.pixel(5, 3), 0xFF102030u);
    EXPECT_EQ(frame->frameData(), image.constBits()) << "the image never detaches";
}

TEST(ConfigTest, PasswordsAreWipedBeforeTheirMemoryIsFreed)
{
    // Long enough to live on the heap; the buffer is inspected through the string itself.
    const std::u16string secret(64, u'p');

    std::u16string text = secret;
    const char16_t* data = text.data();
    wipeString(&text);
    EXPECT_TRUE(text.empty());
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
