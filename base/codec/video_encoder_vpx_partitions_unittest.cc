#include "base/codec/video_encoder_vpx.h"

#include "base/codec/video_decoder.h"
#include "base/desktop/region.h"
#include "base/desktop/synthetic_frame_test_util.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

namespace base {

namespace {

// Reads the boolean-coded header of a VP8 frame's first partition.
class BoolReader
{
public:
    BoolReader(const uint8_t* data, size_t size) : next_(data), end_(data + size)
    {
        value_ = (static_cast<uint32_t>(nextByte()) << 8) | nextByte();
    }

    bool bit(int probability = 128)
    {
        const uint32_t split = 1 + (((range_ - 1) * static_cast<uint32_t>(probability)) >> 8);
        bool result = false;
        if (value_ >= (split << 8))
        {
            result = true;
            range_ -= split;
            value_ -= split << 8;
        }
        else
        {
            range_ = split;
        }
        while (range_ < 128)
        {
            value_ <<= 1;
            range_ <<= 1;
            if (++bit_count_ == 8)
            {
                bit_count_ = 0;
                value_ |= nextByte();
            }
        }
        return result;
    }

    uint32_t literal(int bits)
    {
        uint32_t value = 0;
        while (bits-- > 0)
            value = (value << 1) | (bit() ? 1u : 0u);
        return value;
    }

private:
    uint8_t nextByte() { return next_ < end_ ? *next_++ : 0; }

    const uint8_t* next_;
    const uint8_t* end_;
    uint32_t value_ = 0;
    uint32_t range_ = 255;
    int bit_count_ = 0;
};

// The token partitions a VP8 frame says it has, from its frame header; 0 for a malformed one.
int vp8Partitions(const std::string& frame)
{
    const auto* data = reinterpret_cast<const uint8_t*>(frame.data());
    if (frame.size() < 3)
        return 0;
    const uint32_t tag = data[0] | (data[1] << 8) | (data[2] << 16);
    const bool key = !(tag & 1);
    const size_t first_size = (tag >> 5) & 0x7FFFF;
    const size_t header = key ? 10 : 3;
    if (frame.size() < header + first_size)
        return 0;

    BoolReader reader(data + header, first_size);
    if (key)
        reader.literal(2); // Colour space and clamping.
    if (reader.bit()) // Segmentation.
    {
        const bool update_map = reader.bit();
        if (reader.bit()) // Segment data.
        {
            reader.bit();
            for (int bits : { 7, 6 })
            {
                for (int i = 0; i < 4; ++i)
                {
                    if (reader.bit())
                        reader.literal(bits + 1);
                }
            }
        }
        if (update_map)
        {
            for (int i = 0; i < 3; ++i)
            {
                if (reader.bit())
                    reader.literal(8);
            }
        }
    }
    reader.literal(1 + 6 + 3); // Filter type, level and sharpness.
    if (reader.bit() && reader.bit()) // Loop filter deltas and their update.
    {
        for (int i = 0; i < 8; ++i)
        {
            if (reader.bit())
                reader.literal(7);
        }
    }
    return 1 << reader.literal(2);
}

} // namespace

// A client's VP8 decoder runs its threads only on a picture in several partitions, where they
// cost a small change far more than they save: a 1080p stream sends a small change in one
// partition, a large change and a key picture in four; a smaller screen always in one. Every
// picture decodes.
TEST(VideoEncoderVPXPartitionsTest, SmallChangesGoInOnePartition)
{
    struct Change
    {
        const char* what;
        Rect rect;
        int partitions;
    };
    const Change changes[] = {
        { "a typed character", Rect::makeXYWH(300, 200, 9, 15), 1 },
        { "a line of text", Rect::makeXYWH(40, 400, 1800, 15), 1 },
        { "a video area", Rect::makeXYWH(320, 200, 640, 360), 4 },
        { "a typed character again", Rect::makeXYWH(900, 700, 9, 15), 1 },
        { "the whole screen", Rect::makeXYWH(0, 0, 1920, 1080), 4 },
        { "a character after it", Rect::makeXYWH(12, 1040, 9, 15), 1 },
    };

    for (const Size& size : { Size(1920, 1080), Size(1024, 600) })
    {
        SCOPED_TRACE(size.width());
        const bool large = size.width() >= 1280;
        VideoEncoderVPX encoder(proto::VIDEO_ENCODING_VP8);
        std::unique_ptr<VideoDecoder> decoder = VideoDecoder::create(proto::VIDEO_ENCODING_VP8);
        std::unique_ptr<Frame> frame = test::createFrame(size);
        std::unique_ptr<Frame> decoded = test::createFrame(size);
        test::drawText(frame.get(), Rect::makeSize(size), 1);

        proto::VideoPacket packet;
        ASSERT_TRUE(encoder.encode(frame.get(), &packet));
        EXPECT_EQ(vp8Partitions(packet.data()), large ? 4 : 1) << "key picture";
        ASSERT_TRUE(decoder->decode(packet, decoded.get()));

        uint32_t seed = 2;
        for (const Change& change : changes)
        {
            SCOPED_TRACE(change.what);
            Rect rect = change.rect;
            rect.intersectWith(Rect::makeSize(size));
            test::fillNoise(frame.get(), rect, seed++);
            frame->updatedRegion()->clear();
            frame->updatedRegion()->addRect(rect);
            packet.Clear();
            ASSERT_TRUE(encoder.encode(frame.get(), &packet));
            EXPECT_EQ(vp8Partitions(packet.data()), large ? change.partitions : 1);
            EXPECT_TRUE(decoder->decode(packet, decoded.get()));
        }
    }
}

} // namespace base
