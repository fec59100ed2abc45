/*
 * Feeds packets to the decoders and inspects the target frame. Zstd streams must give exact
 * pixels, compared with a reference that went through the same pixel format, while VP8 and VP9
 * pictures only have to stay above a PSNR floor. Packets come from the real encoders or are built
 * or altered by hand to provoke refusals. Sentinel colours in the target show what was left
 * untouched, also after a failure partway through. Several tests keep one decoder across packets,
 * because a later packet can rely on the format or picture that an earlier one set up.
 */
#include "base/codec/video_decoder.h"

#include "base/codec/pixel_translator.h"
#include "base/codec/video_encoder_vpx.h"
#include "base/codec/video_decoder_zstd.h"
#include "base/codec/video_encoder_zstd.h"
#include "base/desktop/frame_aligned.h"
#include "base/desktop/synthetic_frame_test_util.h"

#include <gtest/gtest.h>
#include <zstd.h>

#include <cmath>
#include <fstream>
#include <string>
#include <limits>
#include <vector>

namespace base {

namespace {

// Painted into a target before decoding; a pixel that still reads this value afterwards was not
// written.
constexpr uint32_t kSentinel = 0xFF123456;
// In decibels. 30 means a mean squared error of 255 * 255 / 1000, about 65, or roughly 8 steps per
// colour channel.
constexpr double kPsnrFloor = 30.0;

Rect toRect(const proto::Rect& rect)
{
    return Rect::makeXYWH(rect.x(), rect.y(), rect.width(), rect.height());
}

void setDirty(Frame* frame, std::initializer_list<Rect> rects)
{
    frame->updatedRegion()->clear();
    for (const Rect& rect : rects)
        frame->updatedRegion()->addRect(rect);
}

// What the host's picture looks like after the trip through |format|: the exact pixels a
// lossless stream in that format must give back.
std::unique_ptr<Frame> roundTrip(const Frame& source, const PixelFormat& format)
{
    const Size& size = source.size();
    // Translates there and back, so bits that the narrow format drops are missing from the
    // expected picture too. Neither translator is checked for null, so |format| must be one that
    // PixelTranslator supports.
    std::unique_ptr<Frame> narrow = FrameAligned::create(size, format);
    std::unique_ptr<Frame> result = test::createFrame(size);
    PixelTranslator::create(PixelFormat::ARGB(), format)->translate(
        source.frameData(), source.stride(), narrow->frameData(), narrow->stride(),
        size.width(), size.height());
    PixelTranslator::create(format, PixelFormat::ARGB())->translate(
        narrow->frameData(), narrow->stride(), result->frameData(), result->stride(),
        size.width(), size.height());
    return result;
}

// The fourth byte carries nothing; only colour is compared.
uint32_t rgb(const Frame& frame, int x, int y)
{
    return test::pixelAt(frame, x, y) & 0x00FFFFFF;
}

int countDifferences(const Frame& a, const Frame& b, const Rect& rect)
{
    int count = 0;
    for (int y = rect.top(); y < rect.bottom(); ++y)
    {
        for (int x = rect.left(); x < rect.right(); ++x)
            count += rgb(a, x, y) != rgb(b, x, y);
    }
    return count;
}

double psnr(const Frame& a, const Frame& b, const Rect& rect)
{
    double error = 0;
    for (int y = rect.top(); y < rect.bottom(); ++y)
    {
        for (int x = rect.left(); x < rect.right(); ++x)
        {
            const uint32_t pa = test::pixelAt(a, x, y);
            const uint32_t pb = test::pixelAt(b, x, y);
            for (int shift = 0; shift < 24; shift += 8)
            {
                const double d = double((pa >> shift) & 0xFF) - double((pb >> shift) & 0xFF);
                error += d * d;
            }
        }
    }
    // Averages over three channels per pixel, so |rect| must not be empty or this becomes 0 / 0.
    const double mse = error / (3.0 * rect.width() * rect.height());
    // Identical pictures would divide by zero, so 99 is returned, a score above the limits used
    // here. An error of 5 in each channel gives 65025 / 25 = 2601, or about 34 dB.
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Mixes text with two flat patches and marks everything as changed. The lower patch begins 40 rows
// above the bottom and ends at column 68, so a smaller |size| does not hold it.
std::unique_ptr<Frame> screenPicture(const Size& size)
{
    std::unique_ptr<Frame> frame = test::createFrame(size);
    test::drawText(frame.get(), Rect::makeSize(size), 3);
    test::fillColor(frame.get(), Rect::makeXYWH(size.width() / 2, size.height() / 2,
                                                size.width() / 4, size.height() / 4),
                    0xFFC08040);
    test::fillColor(frame.get(), Rect::makeXYWH(8, size.height() - 40, 60, 30), 0xFF2060C0);
    setDirty(frame.get(), { Rect::makeSize(size) });
    return frame;
}

proto::VideoPacket zstdFormatPacket(int width, int height, const PixelFormat& format)
{
    proto::VideoPacket packet;
    packet.set_encoding(proto::VIDEO_ENCODING_ZSTD);
    packet.mutable_format()->mutable_video_rect()->set_width(width);
    packet.mutable_format()->mutable_video_rect()->set_height(height);
    format.toProto(packet.mutable_format()->mutable_pixel_format());
    return packet;
}

void addRect(proto::VideoPacket* packet, int x, int y, int width, int height)
{
    proto::Rect* rect = packet->add_dirty_rect();
    rect->set_x(x);
    rect->set_y(y);
    rect->set_width(width);
    rect->set_height(height);
}

std::string compress(const std::vector<uint8_t>& raw)
{
    // The bound covers the worst case, so compression cannot run out of room; the string is then
    // cut to the bytes written. The one-call API knows the input size and records it in the frame
    // header.
    std::string out(ZSTD_compressBound(raw.size()), '\0');
    out.resize(ZSTD_compress(out.data(), out.size(), raw.data(), raw.size(), 1));
    return out;
}

// A zstd frame that does not state its size, as a streaming compressor without a pledged size
// writes it.
std::string compressUnsized(const std::vector<uint8_t>& raw)
{
    ZSTD_CStream* stream = ZSTD_createCStream();
    ZSTD_initCStream(stream, 3);
    // The spare room matters for the flush loop below: with a full output buffer ZSTD_endStream
    // would never report 0 and the loop would not end.
    std::string out(ZSTD_compressBound(raw.size()) + 64, '\0');
    ZSTD_outBuffer output = { out.data(), out.size(), 0 };
    ZSTD_inBuffer input = { raw.data(), raw.size(), 0 };
    while (input.pos < input.size)
        ZSTD_compressStream(stream, &output, &input);
    while (ZSTD_endStream(stream, &output) != 0)
    {
    }
    ZSTD_freeCStream(stream);
    out.resize(output.pos);
    return out;
}

} // namespace

TEST(VideoDecoderTest, CreatePicksTheDecoderByEncoding)
{
    EXPECT_TRUE(VideoDecoder::create(proto::VIDEO_ENCODING_ZSTD));
    EXPECT_TRUE(VideoDecoder::create(proto::VIDEO_ENCODING_VP8));
    EXPECT_TRUE(VideoDecoder::create(proto::VIDEO_ENCODING_VP9));
    EXPECT_FALSE(VideoDecoder::create(proto::VIDEO_ENCODING_UNKNOWN));
    EXPECT_FALSE(VideoDecoder::create(static_cast<proto::VideoEncoding>(3)));
}

TEST(VideoDecoderTest, RectangleChecksNeverOverflow)
{
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    // The picture is 100 x 50. In 32 bits kMax + kMax wraps to -2 and 50 + (kMax - 10) to a large
    // negative number, and both would pass a plain comparison with 100. The second row is the last
    // pixel: 99 + 1 = 100 still fits.
    struct Case
    {
        int32_t x, y, width, height;
        bool inside;
    } cases[] = {
        { 0, 0, 100, 50, true },
        { 99, 49, 1, 1, true },
        { 0, 0, 101, 50, false },
        { 0, 0, 100, 51, false },
        { 0, 0, 0, 10, false },
        { 0, 0, 10, 0, false },
        { 10, 10, -5, 5, false },
        { -1, 0, 5, 5, false },
        { 0, -1, 5, 5, false },
        { kMax, 0, kMax, 1, false },
        { 1, 1, kMax, kMax, false },
        { 50, 0, kMax - 10, 1, false },
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(VideoDecoder::isRectInside(c.x, c.y, c.width, c.height, 100, 50), c.inside)
            << c.x << "," << c.y << " " << c.width << "x" << c.height;
    }
}

class VideoDecoderZstdTest : public testing::TestWithParam<PixelFormat> {};

TEST_P(VideoDecoderZstdTest, PixelExactAfterTranslation)
{
    const PixelFormat format = GetParam();
    // Both sides are odd, so neither divides evenly by a power-of-two block or vector width.
    const Size size(203, 121);
    std::unique_ptr<Frame> source = screenPicture(size);

    std::unique_ptr<VideoEncoderZstd> encoder = VideoEncoderZstd::create(format, 6);
    ASSERT_TRUE(encoder);
    std::unique_ptr<VideoDecoder> decoder = VideoDecoder::create(proto::VIDEO_ENCODING_ZSTD);
    std::unique_ptr<Frame> target = test::createFrame(size);

    proto::VideoPacket packet;
    ASSERT_TRUE(encoder->encode(source.get(), &packet));
    ASSERT_TRUE(packet.has_format());
    ASSERT_TRUE(decoder->decode(packet, target.get()));
    EXPECT_EQ(countDifferences(*target, *roundTrip(*source, format), Rect::makeSize(size)), 0);

    // Two changed areas; a sentinel outside them shows that nothing else is written.
    const Rect a = Rect::makeXYWH(7, 5, 40, 21);
    const Rect b = Rect::makeXYWH(150, 90, 53, 31);
    test::fillNoise(source.get(), a, 77);
    test::drawText(source.get(), b, 78);
    setDirty(source.get(), { a, b });
    test::fillColor(target.get(), Rect::makeXYWH(60, 40, 50, 30), kSentinel);

    // Empties the message first, so a format found in it below could come only from this encode
    // call.
    packet.Clear();
    ASSERT_TRUE(encoder->encode(source.get(), &packet));
    // The decoder has to go on with the format it took from the first packet.
    ASSERT_FALSE(packet.has_format());
    ASSERT_TRUE(decoder->decode(packet, target.get()));

    std::unique_ptr<Frame> expected = roundTrip(*source, format);
    for (const proto::Rect& rect : packet.dirty_rect())
        EXPECT_EQ(countDifferences(*target, *expected, toRect(rect)), 0);
    // The packet's own rectangles need not equal |a| and |b|, so both areas are checked as well: a
    // changed part that the packet failed to name would show up here.
    EXPECT_EQ(countDifferences(*target, *expected, a), 0);
    EXPECT_EQ(countDifferences(*target, *expected, b), 0);
    // Opposite corners of the sentinel patch, which spans columns 60 to 109 and rows 40 to 69,
    // between the two areas.
    EXPECT_EQ(test::pixelAt(*target, 60, 40), kSentinel);
    EXPECT_EQ(test::pixelAt(*target, 109, 69), kSentinel);
}

INSTANTIATE_TEST_SUITE_P(Formats, VideoDecoderZstdTest,
                         testing::Values(PixelFormat::ARGB(), PixelFormat::RGB565(),
                                         PixelFormat::RGB332()));

TEST(VideoDecoderZstdRefusalTest, PacketsThatCannotBeShownAreRefusedAndTheDecoderGoesOn)
{
    const PixelFormat format = PixelFormat::RGB565();
    const int width = 16;
    const int height = 8;
    // RGB565 takes 2 bytes per pixel: 16 * 8 * 2 = 256. Multiplying the index by the odd 7 makes
    // each byte value occur exactly once.
    std::vector<uint8_t> full(size_t(width) * height * 2);
    for (size_t i = 0; i < full.size(); ++i)
        full[i] = static_cast<uint8_t>(i * 7 + 1);

    VideoDecoderZstd decoder;
    std::unique_ptr<Frame> frame = test::createFrame(Size(width, height));
    test::fillColor(frame.get(), Rect::makeSize(Size(width, height)), kSentinel);

    // No format yet.
    proto::VideoPacket packet;
    packet.set_encoding(proto::VIDEO_ENCODING_ZSTD);
    addRect(&packet, 0, 0, width, height);
    packet.set_data(compress(full));
    EXPECT_FALSE(decoder.decode(packet, frame.get()));
    EXPECT_EQ(test::pixelAt(*frame, 0, 0), kSentinel);

    // 24 bits per pixel has no translator.
    packet = zstdFormatPacket(width, height, PixelFormat(24, 255, 255, 255, 16, 8, 0));
    addRect(&packet, 0, 0, width, height);
    packet.set_data(compress(std::vector<uint8_t>(width * height * 3, 1)));
    EXPECT_FALSE(decoder.decode(packet, frame.get()));
    EXPECT_EQ(test::pixelAt(*frame, 0, 0), kSentinel);

    // Sizes the host may not make us allocate.
    for (const auto& [w, h] : { std::pair(8193, 8193), std::pair(0, 10), std::pair(-4, 4),
                                std::pair(65536, 65536) })
    {
        // No rectangle or data is added, so the format alone must cause the refusal. 8193 * 8193 =
        // 67125249 is just above kMaxFramePixels, 67108864. 65536 * 65536 is 2^32, which a 32-bit
        // product would turn into 0 and let through an upper limit.
        packet = zstdFormatPacket(w, h, format);
        EXPECT_FALSE(decoder.decode(packet, frame.get())) << w << "x" << h;
    }

    struct Case
    {
        const char* what;
        std::vector<proto::Rect> rects;
        std::string data;
    };
    auto rect = [](int x, int y, int w, int h)
    {
        proto::Rect r;
        r.set_x(x);
        r.set_y(y);
        r.set_width(w);
        r.set_height(h);
        return r;
    };
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    const std::string good = compress(full);
    // Each case breaks one thing. The first five keep good data and send a bad rectangle: in the
    // first, 1 + 16 = 17 passes the 16 columns. The last three keep the rectangle valid and spoil
    // the data, such as 40 bytes where 256 are needed.
    const Case cases[] = {
        { "right edge", { rect(1, 0, width, 1) }, good },
        { "overflowing x", { rect(kMax, 0, kMax, 1) }, good },
        { "overflowing height", { rect(0, 1, 1, kMax) }, good },
        { "negative width", { rect(4, 0, -3, 1) }, good },
        { "empty", { rect(0, 0, 0, 1) }, good },
        { "truncated data", { rect(0, 0, width, height) }, good.substr(0, good.size() / 2) },
        { "too little data", { rect(0, 0, width, height) },
          compress(std::vector<uint8_t>(full.begin(), full.begin() + 40)) },
        { "garbage", { rect(0, 0, width, height) }, std::string(64, '\x5A') },
    };
    for (const Case& c : cases)
    {
        packet = zstdFormatPacket(width, height, format);
        for (const proto::Rect& r : c.rects)
            *packet.add_dirty_rect() = r;
        packet.set_data(c.data);
        EXPECT_FALSE(decoder.decode(packet, frame.get())) << c.what;
    }

    // A frame smaller than the host's picture is never written past its end.
    std::unique_ptr<Frame> small = test::createFrame(Size(4, 4));
    packet = zstdFormatPacket(width, height, format);
    // The rectangle fits the 16 x 8 picture of the format but not the 4 x 4 frame, so a check
    // against the format alone would not be enough.
    addRect(&packet, 0, 0, width, height);
    packet.set_data(good);
    EXPECT_FALSE(decoder.decode(packet, small.get()));

    // The second rectangle is outside: the first one is already in the frame.
    test::fillColor(frame.get(), Rect::makeSize(Size(width, height)), kSentinel);
    packet = zstdFormatPacket(width, height, format);
    addRect(&packet, 0, 0, width, 2);
    // Covers rows 7 and 8 of a picture whose last row is 7. The rectangle is refused as a whole,
    // not cut to fit, which is why row 7 keeps the sentinel.
    addRect(&packet, 0, 7, width, 2);
    packet.set_data(good);
    EXPECT_FALSE(decoder.decode(packet, frame.get()));
    EXPECT_NE(test::pixelAt(*frame, 0, 0), kSentinel);
    EXPECT_EQ(test::pixelAt(*frame, 0, 7), kSentinel);

    // Still usable: a packet without a rectangle changes nothing, a good one decodes.
    packet.Clear();
    packet.set_encoding(proto::VIDEO_ENCODING_ZSTD);
    packet.set_data(compress({}));
    EXPECT_TRUE(decoder.decode(packet, frame.get()));
    EXPECT_EQ(test::pixelAt(*frame, 0, 7), kSentinel);

    // The packet still carries no format: the 16 x 8 RGB565 one from the refused packet remains in
    // force.
    addRect(&packet, 0, 0, width, height);
    packet.set_data(good);
    EXPECT_TRUE(decoder.decode(packet, frame.get()));
    EXPECT_NE(test::pixelAt(*frame, 0, 7), kSentinel);
}

TEST(VideoDecoderZstdRefusalTest, FramesWithoutAStatedSizeDecodeRectangleByRectangle)
{
    const int width = 12;
    const int height = 6;
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>(i * 11 + 5);

    const std::string unsized = compressUnsized(pixels);
    ASSERT_EQ(ZSTD_getFrameContentSize(unsized.data(), unsized.size()), ZSTD_CONTENTSIZE_UNKNOWN);

    // Two rectangles: the top three rows, then the bottom three.
    auto packetFor = [&](const std::string& data)
    {
        proto::VideoPacket packet = zstdFormatPacket(width, height, PixelFormat::ARGB());
        addRect(&packet, 0, 0, width, 3);
        addRect(&packet, 0, 3, width, 3);
        packet.set_data(data);
        return packet;
    };

    VideoDecoderZstd sized_decoder;
    VideoDecoderZstd unsized_decoder;
    std::unique_ptr<Frame> expected = test::createFrame(Size(width, height));
    std::unique_ptr<Frame> frame = test::createFrame(Size(width, height));
    ASSERT_TRUE(sized_decoder.decode(packetFor(compress(pixels)), expected.get()));
    ASSERT_TRUE(unsized_decoder.decode(packetFor(unsized), frame.get()));
    EXPECT_EQ(countDifferences(*frame, *expected, Rect::makeSize(Size(width, height))), 0);
    // Ties the result to fixed numbers, since two decoders could agree and both be wrong. Pixel 1
    // starts at byte 4: 4 * 11 + 5 = 0x31, then 0x3C and 0x47, with the lowest byte first.
    EXPECT_EQ(test::pixelAt(*frame, 1, 0) & 0xFFFFFF, 0x473C31u);

    // Cut short: the first rectangle is written, the second is refused.
    std::vector<uint8_t> half(pixels.begin(), pixels.begin() + pixels.size() / 2);
    // Half of the 288 bytes is 144 = 12 * 3 * 4, exactly the first rectangle. The header states no
    // size, so nothing in it announces the shortage.
    test::fillColor(frame.get(), Rect::makeSize(Size(width, height)), kSentinel);
    EXPECT_FALSE(unsized_decoder.decode(packetFor(compressUnsized(half)), frame.get()));
    EXPECT_NE(test::pixelAt(*frame, 0, 0), kSentinel);
    EXPECT_EQ(test::pixelAt(*frame, 0, 3), kSentinel);
}

// The process's mapped memory in bytes, from /proc.
size_t mappedMemory()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
    {
        // VmSize is given in kB after a 7-character label; stoull skips the blanks and stops at
        // the unit.
        if (line.starts_with("VmSize:"))
            return std::stoull(line.substr(7)) * 1024;
    }
    return 0;
}

TEST(VideoDecoderZstdRefusalTest, ASizeThePacketOnlyClaimsIsNeverAllocated)
{
    // 22 bytes: a zstd frame header that states 256 MiB of content (the whole of an 8192x8192
    // picture), one RLE block and a few bytes of nothing.
    const uint64_t claimed = uint64_t(8192) * 8192 * 4;
    std::string data("\x28\xB5\x2F\xFD\xE0", 5);
    // Writes the size lowest byte first. 8192 * 8192 * 4 is 0x10000000, so the fourth byte is 0x10
    // and the other seven are zero.
    for (int i = 0; i < 8; ++i)
        data.push_back(static_cast<char>(claimed >> (8 * i)));
    const uint32_t block = 1 | (1 << 1) | (512 << 3); // Last, RLE, 512 bytes: half the rectangle.
    data.append({ char(block), char(block >> 8), char(block >> 16), '\x7F' });
    data.append(5, '\0');
    ASSERT_EQ(data.size(), 22u);
    ASSERT_EQ(ZSTD_getFrameContentSize(data.data(), data.size()), claimed);

    VideoDecoderZstd decoder;
    std::unique_ptr<Frame> frame = test::createFrame(Size(16, 16));
    proto::VideoPacket packet = zstdFormatPacket(8192, 8192, PixelFormat::ARGB());
    addRect(&packet, 0, 0, 16, 16);
    packet.set_data(data);

    // Mapped rather than resident memory is measured, because a large allocation that is never
    // touched may not raise the resident size. The 64 MiB allowance is a quarter of the 256 MiB
    // claimed.
    const size_t before = mappedMemory();
    EXPECT_FALSE(decoder.decode(packet, frame.get()));
    EXPECT_LT(mappedMemory(), before + 64 * 1024 * 1024);
    EXPECT_LE(decoder.bufferSize(), 16u * 16 * 4);

    // A buffer grown for a large picture goes with the next, smaller format.
    std::vector<uint8_t> pixels(512 * 512 * 4, 0x42);
    std::unique_ptr<Frame> large = test::createFrame(Size(512, 512));
    packet = zstdFormatPacket(512, 512, PixelFormat::ARGB());
    addRect(&packet, 0, 0, 512, 512);
    packet.set_data(compress(pixels));
    ASSERT_TRUE(decoder.decode(packet, large.get()));
    EXPECT_EQ(decoder.bufferSize(), pixels.size());

    packet = zstdFormatPacket(16, 16, PixelFormat::ARGB());
    addRect(&packet, 0, 0, 16, 16);
    packet.set_data(compress(std::vector<uint8_t>(16 * 16 * 4, 0x11)));
    ASSERT_TRUE(decoder.decode(packet, frame.get()));
    // Down from 512 * 512 * 4 = 1048576 to 1024 bytes: a buffer that only ever grew would fail
    // here.
    EXPECT_EQ(decoder.bufferSize(), 16u * 16 * 4);
}

class VideoDecoderVPXTest : public testing::TestWithParam<proto::VideoEncoding> {};

TEST_P(VideoDecoderVPXTest, DirtyRectanglesAboveQualityFloor)
{
    const proto::VideoEncoding encoding = GetParam();
    const Size size(320, 192);
    std::unique_ptr<Frame> source = screenPicture(size);

    VideoEncoderVPX encoder(encoding);
    std::unique_ptr<VideoDecoder> decoder = VideoDecoder::create(encoding);
    std::unique_ptr<Frame> target = test::createFrame(size);

    proto::VideoPacket packet;
    ASSERT_TRUE(encoder.encode(source.get(), &packet));
    ASSERT_TRUE(decoder->decode(packet, target.get()));
    EXPECT_GT(psnr(*target, *source, Rect::makeSize(size)), kPsnrFloor);

    for (int step = 0; step < 5; ++step)
    {
        // The area moves by 40 columns but is 64 wide, so each step overlaps the one before. The
        // first starts at (30, 20), which leaves the 16 x 16 sentinel corner free even if the area
        // is widened to 16-pixel blocks.
        const Rect changed = Rect::makeXYWH(30 + step * 40, 20 + step * 17, 64, 48);
        test::drawText(source.get(), changed, 100 + step);
        setDirty(source.get(), { changed });
        test::fillColor(target.get(), Rect::makeXYWH(0, 0, 16, 16), kSentinel);

        packet.Clear();
        ASSERT_TRUE(encoder.encode(source.get(), &packet));
        ASSERT_TRUE(decoder->decode(packet, target.get()));
        ASSERT_GT(packet.dirty_rect_size(), 0);
        for (const proto::Rect& rect : packet.dirty_rect())
            EXPECT_GT(psnr(*target, *source, toRect(rect)), kPsnrFloor) << step;
        // Outside the changed rectangles nothing is converted.
        EXPECT_EQ(test::pixelAt(*target, 0, 0), kSentinel);
    }
}

TEST_P(VideoDecoderVPXTest, RectangleAtAnOddRowTakesItsOwnChromaRows)
{
    const proto::VideoEncoding encoding = GetParam();
    const Size size(192, 96);
    // Vertical stripes of strong colours: the wrong chroma row offset shifts them sideways.
    std::unique_ptr<Frame> source = test::createFrame(size);
    const uint32_t colours[] = { 0xFFE02020, 0xFF20C040, 0xFF2040E0, 0xFFE0E020 };
    for (int i = 0; i < 12; ++i)
        test::fillColor(source.get(), Rect::makeXYWH(i * 16, 0, 16, 96), colours[i % 4]);
    setDirty(source.get(), { Rect::makeSize(size) });

    VideoEncoderVPX encoder(encoding);
    proto::VideoPacket packet;
    ASSERT_TRUE(encoder.encode(source.get(), &packet));

    std::unique_ptr<Frame> whole = test::createFrame(size);
    ASSERT_TRUE(VideoDecoder::create(encoding)->decode(packet, whole.get()));

    // Where chroma has half the rows of luma, as in VP8, row 33 is the second of the two rows that
    // share chroma row 16, so the rectangle starts in the middle of a chroma row.
    const Rect odd = Rect::makeXYWH(32, 33, 96, 41);
    // The compressed picture stays whole; only the list of rectangles to convert is swapped, so a
    // difference from |whole| comes from the conversion.
    packet.clear_dirty_rect();
    addRect(&packet, odd.x(), odd.y(), odd.width(), odd.height());
    std::unique_ptr<Frame> part = test::createFrame(size);
    ASSERT_TRUE(VideoDecoder::create(encoding)->decode(packet, part.get()));

    // Both sides come from the same compressed picture, so codec loss cancels out and the bar can
    // be higher than the floor.
    EXPECT_GT(psnr(*part, *whole, odd), 35.0);
    EXPECT_GT(psnr(*part, *source, odd), kPsnrFloor);
}

TEST_P(VideoDecoderVPXTest, BadPacketsAreRefusedAndTheDecoderGoesOn)
{
    const proto::VideoEncoding encoding = GetParam();
    const Size size(128, 64);
    std::unique_ptr<Frame> source = screenPicture(size);

    VideoEncoderVPX encoder(encoding);
    proto::VideoPacket key;
    ASSERT_TRUE(encoder.encode(source.get(), &key));

    std::unique_ptr<VideoDecoder> decoder = VideoDecoder::create(encoding);

    // Garbage data.
    proto::VideoPacket packet = key;
    // Format and rectangles stay those of the good packet, so only the data can cause the refusal.
    packet.set_data(std::string(100, '\x11'));
    EXPECT_FALSE(decoder->decode(packet, test::createFrame(size).get()));

    // Picture size differs from the frame: refused before libvpx takes the key picture, so a
    // following picture of the stream has nothing to build on.
    test::fillColor(source.get(), Rect::makeXYWH(10, 10, 30, 20), 0xFF00FF00);
    setDirty(source.get(), { Rect::makeXYWH(10, 10, 30, 20) });
    proto::VideoPacket delta;
    ASSERT_TRUE(encoder.encode(source.get(), &delta));
    {
        std::unique_ptr<VideoDecoder> fresh = VideoDecoder::create(encoding);
        std::unique_ptr<Frame> taller = test::createFrame(Size(128, 80));
        EXPECT_FALSE(fresh->decode(key, taller.get()));
        EXPECT_FALSE(fresh->decode(delta, test::createFrame(size).get()));
    }
    std::unique_ptr<Frame> taller = test::createFrame(Size(128, 80));
    EXPECT_FALSE(decoder->decode(key, taller.get()));

    // The picture is 128 x 64: 129 columns are one too many, and 63 + 2 = 65 passes the bottom by
    // one row.
    struct Case
    {
        int x, y, width, height;
    } cases[] = {
        { 0, 0, 129, 64 },
        { 0, 63, 128, 2 },
        { -2, 0, 4, 4 },
        { 4, 4, -4, 4 },
        { std::numeric_limits<int32_t>::max(), 0, std::numeric_limits<int32_t>::max(), 1 },
    };
    for (const Case& c : cases)
    {
        packet = key;
        packet.clear_dirty_rect();
        // A good rectangle goes first to show that rectangles are written in order and not undone
        // when a later one is refused.
        addRect(&packet, 0, 0, 8, 8);
        addRect(&packet, c.x, c.y, c.width, c.height);
        std::unique_ptr<Frame> frame = test::createFrame(size);
        test::fillColor(frame.get(), Rect::makeSize(size), kSentinel);
        EXPECT_FALSE(VideoDecoder::create(encoding)->decode(packet, frame.get()))
            << c.x << "," << c.y << " " << c.width << "x" << c.height;
        EXPECT_NE(test::pixelAt(*frame, 0, 0), kSentinel) << "the first rectangle stays written";
    }

    // No rectangle: true, nothing changes.
    std::unique_ptr<Frame> frame = test::createFrame(size);
    test::fillColor(frame.get(), Rect::makeSize(size), kSentinel);
    packet = key;
    packet.clear_dirty_rect();
    EXPECT_TRUE(VideoDecoder::create(encoding)->decode(packet, frame.get()));
    EXPECT_EQ(test::pixelAt(*frame, 64, 32), kSentinel);

    // The decoder that saw the garbage still decodes the key picture.
    EXPECT_TRUE(decoder->decode(key, frame.get()));
    // The reference is drawn anew because |source| has since received the green patch, while |key|
    // was encoded before that.
    EXPECT_GT(psnr(*frame, *screenPicture(size), Rect::makeSize(size)), kPsnrFloor);
}

INSTANTIATE_TEST_SUITE_P(Codecs, VideoDecoderVPXTest,
                         testing::Values(proto::VIDEO_ENCODING_VP8, proto::VIDEO_ENCODING_VP9));

} // namespace base
