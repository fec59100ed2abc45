/*
 * Draws synthetic frames, encodes them and checks that the packets decode to exactly the source
 * pixels, then tests the pixel translator on its own. Low-depth packets are unpacked with zstd's
 * streaming calls and compared with a separately computed target pixel; the large ARGB packets go
 * through the real decoder into a second frame that is compared with the source. Within a test one
 * encoder lives through several frames, because the format block, the kept buffers and the answers
 * about grain depend on the packets before, so the order of the encode calls matters. Tests that
 * need workers skip themselves when the thread budget is too small.
 */
#include "base/codec/video_encoder_zstd.h"

#include "base/codec/pixel_translator.h"
#include "base/codec/video_decoder.h"
#include "base/desktop/region.h"
#include "base/desktop/synthetic_frame_test_util.h"

#include <gtest/gtest.h>
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace base {

namespace {

// Computes the target pixel with plain integer arithmetic, so that the translator's tables and
// vector code are checked against something independent of them. Alpha is left out, so the top
// byte of an ARGB result is 0.
uint32_t expectedPixel(uint32_t argb, const PixelFormat& format)
{
    // Adding 127 before the division rounds to the nearest step. With a maximum of 31, the value
    // 128 gives (3968 + 127) / 255 = 16; with a maximum of 3, the value 42 gives 253 / 255 = 0,
    // while 43 gives 256 / 255 = 1.
    auto channel = [](uint32_t value, uint32_t max, uint32_t shift)
    {
        return ((value * max + 127) / 255) << shift;
    };

    return channel((argb >> 16) & 0xFF, format.redMax(), format.redShift()) |
           channel((argb >> 8) & 0xFF, format.greenMax(), format.greenShift()) |
           channel(argb & 0xFF, format.blueMax(), format.blueShift());
}

// The encoder streams, so the frame does not carry its content size: decode as a client does.
std::string decompress(const std::string& data)
{
    ZSTD_DStream* stream = ZSTD_createDStream();
    ZSTD_initDStream(stream);

    std::string result;
    std::vector<char> chunk(ZSTD_DStreamOutSize());
    ZSTD_inBuffer input = { data.data(), data.size(), 0 };
    // Any value but 0 lets the loop start. ZSTD_decompressStream returns 0 only when a frame is
    // fully decoded and flushed, so reading ends with the first frame.
    size_t ret = 1;

    while (ret != 0)
    {
        ZSTD_outBuffer output = { chunk.data(), chunk.size(), 0 };
        ret = ZSTD_decompressStream(stream, &output, &input);
        EXPECT_FALSE(ZSTD_isError(ret));
        if (ZSTD_isError(ret))
            break;
        result.append(chunk.data(), output.pos);
        // With all input taken and room left in the output, the decoder has nothing more to flush,
        // so a result other than 0 means that it waits for bytes that will not come. Without this
        // exit a packet cut short would keep the loop running forever.
        if (input.pos == input.size && output.pos < output.size && ret != 0)
        {
            ADD_FAILURE() << "truncated frame";
            break;
        }
    }

    ZSTD_freeDStream(stream);
    return result;
}

// Decodes the packet and checks every pixel of every dirty rectangle against the source frame.
void expectPixelExact(const proto::VideoPacket& packet, const Frame& frame,
                      const PixelFormat& format)
{
    const std::string raw = decompress(packet.data());
    const size_t bpp = format.bytesPerPixel();
    // Runs on across rows and rectangles without a reset, because the packet holds the rectangles'
    // pixels back to back, with no padding at the end of a row.
    size_t pos = 0;

    for (const proto::Rect& rect : packet.dirty_rect())
    {
        for (int y = rect.y(); y < rect.y() + rect.height(); ++y)
        {
            for (int x = rect.x(); x < rect.x() + rect.width(); ++x)
            {
                ASSERT_LE(pos + bpp, raw.size());
                // Cleared for each pixel because memcpy fills only the format's own bytes, the low
                // ones on a little-endian machine; leftovers in the upper bytes would spoil the
                // comparison. For a four-byte format the comparison covers the top byte too, which
                // has to be 0.
                uint32_t value = 0;
                memcpy(&value, raw.data() + pos, bpp);
                pos += bpp;

                ASSERT_EQ(value, expectedPixel(test::pixelAt(frame, x, y), format))
                    << "at " << x << "," << y << " " << format;
            }
        }
    }

    // Every byte must belong to a rectangle: data left over after the last one is as wrong as data
    // missing, which the ASSERT_LE in the loop catches.
    EXPECT_EQ(pos, raw.size());
}

// Rebuilds the packet's rectangles as a Region, so that a test can compare them with the frame's
// updated region in one call to equals() instead of rectangle by rectangle.
Region regionOf(const proto::VideoPacket& packet)
{
    Region region;
    for (const proto::Rect& rect : packet.dirty_rect())
        region.addRect(Rect::makeXYWH(rect.x(), rect.y(), rect.width(), rect.height()));
    return region;
}

// Grain of |bits| random bits in every channel over a gradient that changes every |smooth|
// pixels, as film grain or a photo. The deeper searches save under 1 % on 5 bits over a steep
// gradient (grain) and several per cent on 3 bits over a smooth one.
void fillGrain(Frame* frame, const Rect& rect, int bits, int smooth, uint32_t seed)
{
    // The generator is seeded here and drawn from once per pixel in row order, so the same
    // rectangle and seed give the same picture on each run. The expected job counts and size
    // limits of the tests rely on that.
    std::mt19937 random(seed);
    // For 5 bits the mask is 31. The XOR below then changes only the low five bits of a channel
    // and leaves the gradient's upper bits as they are.
    const uint32_t mask = (1u << bits) - 1;
    for (int y = rect.top(); y < rect.bottom(); ++y)
    {
        uint32_t* row = reinterpret_cast<uint32_t*>(frame->frameDataAtPos(rect.left(), y));
        for (int x = rect.left(); x < rect.right(); ++x)
        {
            const uint32_t grain = static_cast<uint32_t>(random()) & mask;
            const uint32_t r = static_cast<uint32_t>(x / smooth) & 0x7F;
            const uint32_t g = static_cast<uint32_t>(y / smooth) & 0xFF;
            const uint32_t b = static_cast<uint32_t>((x + y) / 8) & 0x7F;
            // The gradient uses frame coordinates, but the row pointer already starts at the
            // rectangle's left edge, hence the subtraction in the index. One grain value goes into
            // all three channels, so the noise is in brightness rather than in independent
            // colours.
            row[x - rect.left()] = 0xFF000000u | (r ^ grain) << 16 | (g ^ grain) << 8 | (b ^ grain);
        }
    }
}

// Counts the pixels that differ instead of asserting on each, so that a broken frame yields one
// number and not millions of messages. The top byte is masked out because the translation to ARGB
// drops alpha. The shown frame must be at least as large as the other one, whose size bounds the
// loops.
int differingPixels(const Frame& shown, const Frame& frame)
{
    int differences = 0;
    for (int y = 0; y < frame.size().height(); ++y)
    {
        const uint32_t* a = reinterpret_cast<const uint32_t*>(shown.frameDataAtPos(0, y));
        const uint32_t* b = reinterpret_cast<const uint32_t*>(frame.frameDataAtPos(0, y));
        for (int x = 0; x < frame.size().width(); ++x)
        {
            if ((a[x] & 0xFFFFFF) != (b[x] & 0xFFFFFF))
                ++differences;
        }
    }
    return differences;
}

} // namespace

// One encoder per format goes through the states of a stream in order: first frame, small updates,
// no change, new size. The format block is expected only at the first frame and at the new size,
// so these steps cannot be reordered or given an encoder each.
TEST(VideoEncoderZstdTest, StreamDecodesPixelExactInEveryDepth)
{
    const PixelFormat formats[] = { PixelFormat::ARGB(), PixelFormat::RGB565(),
                                    PixelFormat::RGB332(), PixelFormat::RGB111() };

    for (const PixelFormat& format : formats)
    {
        SCOPED_TRACE(testing::Message() << format);

        std::unique_ptr<VideoEncoderZstd> encoder = VideoEncoderZstd::create(format, 8);
        ASSERT_TRUE(encoder);

        std::unique_ptr<Frame> frame = test::createFrame(Size(200, 120));
        test::drawText(frame.get(), Rect::makeXYWH(0, 0, 200, 60), 3);
        test::fillNoise(frame.get(), Rect::makeXYWH(0, 60, 200, 60), 4);

        // First frame: format block, the whole frame as one rectangle.
        proto::VideoPacket packet;
        ASSERT_TRUE(encoder->encode(frame.get(), &packet));
        EXPECT_EQ(packet.encoding(), proto::VIDEO_ENCODING_ZSTD);
        ASSERT_TRUE(packet.has_format());
        EXPECT_EQ(packet.format().video_rect().x(), 0);
        EXPECT_EQ(packet.format().video_rect().width(), 200);
        EXPECT_EQ(packet.format().video_rect().height(), 120);
        EXPECT_EQ(PixelFormat::fromProto(packet.format().pixel_format()), format);
        ASSERT_EQ(packet.dirty_rect_size(), 1);
        EXPECT_EQ(packet.dirty_rect(0).width(), 200);
        expectPixelExact(packet, *frame, format);

        // A moving rectangle: only the updated region travels.
        for (int step = 0; step < 3; ++step)
        {
            // The two rectangles overlap: at step 0 they cover columns 10 to 49 and 40 to 79, and
            // share rows 25 to 49. The colour is drawn after the text and wins in the shared part,
            // and the region sent has to equal the union of both.
            const Rect old_rect = Rect::makeXYWH(10 + step * 30, 20, 40, 30);
            const Rect new_rect = Rect::makeXYWH(10 + (step + 1) * 30, 25, 40, 30);
            test::drawText(frame.get(), old_rect, 10 + step);
            test::fillColor(frame.get(), new_rect, 0xFF3080C0);

            frame->updatedRegion()->clear();
            frame->updatedRegion()->addRect(old_rect);
            frame->updatedRegion()->addRect(new_rect);

            // The packet object is reused, so it is emptied first; the format block and rectangles
            // checked below can then come only from this call.
            packet.Clear();
            ASSERT_TRUE(encoder->encode(frame.get(), &packet));
            EXPECT_FALSE(packet.has_format());
            EXPECT_TRUE(regionOf(packet).equals(frame->constUpdatedRegion()));
            expectPixelExact(packet, *frame, format);
        }

        // Nothing changed: no rectangle, a zstd frame of empty input.
        frame->updatedRegion()->clear();
        packet.Clear();
        ASSERT_TRUE(encoder->encode(frame.get(), &packet));
        EXPECT_EQ(packet.dirty_rect_size(), 0);
        // Even with no input a zstd frame has a header, so the data is not empty although it
        // decompresses to nothing.
        EXPECT_FALSE(packet.data().empty());
        EXPECT_TRUE(decompress(packet.data()).empty());

        // A new size brings the format block back and the whole frame.
        std::unique_ptr<Frame> other = test::createFrame(Size(50, 33));
        test::fillNoise(other.get(), Rect::makeXYWH(0, 0, 50, 33), 9);
        packet.Clear();
        ASSERT_TRUE(encoder->encode(other.get(), &packet));
        ASSERT_TRUE(packet.has_format());
        EXPECT_EQ(packet.format().video_rect().width(), 50);
        EXPECT_EQ(PixelFormat::fromProto(packet.format().pixel_format()), format);
        expectPixelExact(packet, *other, format);
    }
}

// A whole screen of new detail at a high level goes to the library's workers (their threads
// start with the first such frame); what they make is one frame with its content size, which the
// client's decoder takes in one pass and shows exactly. Small changes and fast levels stay on the
// encoder's own thread.
TEST(VideoEncoderZstdTest, LargeFramesGoToWorkersAndDecodeExactly)
{
    const Size size(1920, 1080);
    if (VideoEncoderZstd::workersFor(8, size) < 2)
        GTEST_SKIP() << "no thread budget beyond one on this computer";
    // Either condition alone keeps the work on the calling thread: a fast level at full size, or a
    // high level on a small frame.
    EXPECT_EQ(VideoEncoderZstd::workersFor(1, size), 1u);
    EXPECT_EQ(VideoEncoderZstd::workersFor(8, Size(320, 200)), 1u);

    // Linux lists each thread of the process as an entry of this directory. The count covers the
    // whole process, so only the difference across a single encode call says something about the
    // encoder.
    auto threadCount = []()
    {
        size_t count = 0;
        for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
            ++count;
        return count;
    };

    struct Case
    {
        int level;
        bool workers;
    };
    for (const Case& c : { Case{ 8, true }, Case{ 1, false } })
    {
        SCOPED_TRACE(testing::Message() << "level " << c.level);
        std::unique_ptr<VideoEncoderZstd> encoder = VideoEncoderZstd::create(PixelFormat::ARGB(), c.level);
        std::unique_ptr<VideoDecoder> decoder = VideoDecoder::create(proto::VIDEO_ENCODING_ZSTD);
        std::unique_ptr<Frame> frame = test::createFrame(size);
        std::unique_ptr<Frame> shown = test::createFrame(size);
        test::fillNoise(frame.get(), Rect::makeXYWH(0, 0, 1920, 700), 11);
        test::drawText(frame.get(), Rect::makeXYWH(0, 700, 1920, 380), 12);

        // Compares the frames as they stand now, through the captured references. The decoder
        // paints each packet over the same shown frame, so checking the whole screen after a
        // partial update also proves that pixels outside the update were left alone.
        auto expectShownExactly = [&](const Rect& rect)
        {
            int differences = 0;
            for (int y = rect.top(); y < rect.bottom(); ++y)
            {
                for (int x = rect.left(); x < rect.right(); ++x)
                {
                    if ((test::pixelAt(*shown, x, y) & 0xFFFFFF) != (test::pixelAt(*frame, x, y) & 0xFFFFFF))
                        ++differences;
                }
            }
            EXPECT_EQ(differences, 0);
        };

        // Taken after the encoder exists but before its first frame, so that the difference below
        // shows threads started by that frame and not by creating the encoder.
        const size_t threads_before = threadCount();
        proto::VideoPacket packet;
        ASSERT_TRUE(encoder->encode(frame.get(), &packet));
        if (c.workers)
            EXPECT_GE(threadCount(), threads_before + 2);
        else
            EXPECT_EQ(threadCount(), threads_before);
        // The size is 1920 * 1080 * 4 = 8294400 bytes. zstd returns special huge values for a
        // frame with no stated size or a bad header, so the comparison fails for those too.
        EXPECT_EQ(ZSTD_getFrameContentSize(packet.data().data(), packet.data().size()),
                  static_cast<unsigned long long>(size.width()) * size.height() * 4);
        ASSERT_TRUE(decoder->decode(packet, shown.get()));
        expectShownExactly(Rect::makeSize(size));

        // Two large changed areas, then a small one.
        const Rect top = Rect::makeXYWH(0, 0, 1920, 300);
        const Rect side = Rect::makeXYWH(1000, 400, 600, 500);
        test::fillNoise(frame.get(), top, 13);
        test::drawText(frame.get(), side, 14);
        frame->updatedRegion()->clear();
        frame->updatedRegion()->addRect(top);
        frame->updatedRegion()->addRect(side);
        packet.Clear();
        ASSERT_TRUE(encoder->encode(frame.get(), &packet));
        ASSERT_TRUE(decoder->decode(packet, shown.get()));
        expectShownExactly(Rect::makeSize(size));

        const Rect line = Rect::makeXYWH(120, 1000, 540, 16);
        test::drawText(frame.get(), line, 15);
        frame->updatedRegion()->clear();
        frame->updatedRegion()->addRect(line);
        packet.Clear();
        ASSERT_TRUE(encoder->encode(frame.get(), &packet));
        ASSERT_TRUE(decoder->decode(packet, shown.get()));
        expectShownExactly(Rect::makeSize(size));
        // The whole screen's buffers are not kept for a line of text.
        EXPECT_LT(encoder->bufferBytesForTesting(), 1024u * 1024);

        // The whole screen again, in the buffers made anew for it.
        test::fillNoise(frame.get(), Rect::makeXYWH(0, 0, 1920, 1080), 16);
        frame->updatedRegion()->clear();
        frame->updatedRegion()->addRect(Rect::makeSize(size));
        packet.Clear();
        ASSERT_TRUE(encoder->encode(frame.get(), &packet));
        ASSERT_TRUE(decoder->decode(packet, shown.get()));
        expectShownExactly(Rect::makeSize(size));
    }
}

// Each worker's job is sampled first: grain, on which the level's searches find next to nothing,
// is compressed at a fast level, everything else at the encoder's level. The packet stays one
// zstd frame with the level's window and its content size, which the existing decoder shows
// exactly (in one pass, and a client that streams it row by row reads the same bytes); screen
// content and fine grain keep the level's ratio, and coarse grain costs little more.
TEST(VideoEncoderZstdTest, GrainJobsTakeAFastLevelAndTheFrameStaysOneExactFrame)
{
    const Size size(1920, 1080);
    // The expected counts below are written for a cut into four jobs, which needs at least four
    // workers.
    if (VideoEncoderZstd::workersFor(8, size) < 4)
        GTEST_SKIP() << "fewer than four workers on this computer";

    // Each half holds 1920 * 540 * 4 = 4147200 bytes, half of the packet's input. Of four jobs two
    // fall into each half, which is why the mixed pictures expect two jobs of grain.
    const Rect top = Rect::makeXYWH(0, 0, 1920, 540);
    const Rect bottom = Rect::makeXYWH(0, 540, 1920, 540);
    const Rect whole = Rect::makeSize(size);

    struct Case
    {
        const char* name;
        int level;
        std::function<void(Frame*)> draw;
        // The exact number of jobs that must be taken for grain. Both directions matter: a job
        // missed costs time, and a job wrongly taken costs size.
        int grain_jobs;
        // Most the packet may hold over a single-threaded compression at the level.
        double size_over_level;
    };
    // The mixed pictures come in both orders, so that neither a fast first job nor a fast last job
    // may spoil the frame around it. The levels 5, 8 and 12 vary the parameters that the jobs at
    // the encoder's level share with the frame header. The lambdas hold references to the
    // rectangles above, which outlive the array.
    const Case cases[] = {
        { "coarse grain", 8, [&](Frame* f) { fillGrain(f, whole, 5, 1, 1); }, 4, 1.02 },
        { "random pixels", 8, [&](Frame* f) { test::fillNoise(f, whole, 2); }, 4, 1.001 },
        { "fine grain", 8, [&](Frame* f) { fillGrain(f, whole, 3, 4, 3); }, 0, 1.005 },
        { "text", 8, [&](Frame* f) { test::drawText(f, whole, 4); }, 0, 1.01 },
        { "coarse grain above text", 8,
          [&](Frame* f) { fillGrain(f, top, 5, 1, 5); test::drawText(f, bottom, 6); }, 2, 1.02 },
        { "text above coarse grain", 5,
          [&](Frame* f) { test::drawText(f, top, 7); fillGrain(f, bottom, 5, 1, 8); }, 2, 1.02 },
        { "coarse grain above fine grain, a larger window", 12,
          [&](Frame* f) { fillGrain(f, top, 5, 1, 9); fillGrain(f, bottom, 3, 4, 10); }, 2, 1.02 },
    };

    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.name << ", level " << c.level);
        std::unique_ptr<VideoEncoderZstd> encoder =
            VideoEncoderZstd::create(PixelFormat::ARGB(), c.level);
        std::unique_ptr<VideoDecoder> decoder = VideoDecoder::create(proto::VIDEO_ENCODING_ZSTD);
        std::unique_ptr<Frame> frame = test::createFrame(size);
        std::unique_ptr<Frame> shown = test::createFrame(size);
        c.draw(frame.get());

        proto::VideoPacket packet;
        ASSERT_TRUE(encoder->encode(frame.get(), &packet));
        EXPECT_EQ(encoder->lastPacketPartsForTesting().total, 4);
        EXPECT_EQ(encoder->lastPacketPartsForTesting().grain, c.grain_jobs);

        const std::string& data = packet.data();
        const size_t input_size = static_cast<size_t>(size.width()) * size.height() * 4;
        // The function measures the first frame only. If the jobs had been written as separate
        // frames, or anything followed the frame, the result would be smaller than the data.
        EXPECT_EQ(ZSTD_findFrameCompressedSize(data.data(), data.size()), data.size());
        // This type and ZSTD_getCParams belong to the part of zstd.h that is visible only with
        // ZSTD_STATIC_LINKING_ONLY defined before the include. ZSTD_getFrameHeader returns 0 when
        // the header was read completely, and a count of needed bytes when the input is too short.
        ZSTD_frameHeader header;
        ASSERT_EQ(ZSTD_getFrameHeader(&header, data.data(), data.size()), 0u);
        EXPECT_EQ(header.frameContentSize, input_size);
        // The window is a promise to the decoder about how far back matches may reach, and it is
        // stated once for the whole frame. It has to be the one of the encoder's level even when
        // the first job is compressed at the fast level.
        EXPECT_EQ(header.windowSize,
                  1ull << ZSTD_getCParams(c.level, input_size, 0).windowLog);

        ASSERT_TRUE(decoder->decode(packet, shown.get()));
        EXPECT_EQ(differingPixels(*shown, *frame), 0);
        const std::string raw = decompress(data);
        ASSERT_EQ(raw.size(), input_size);
        int streamed_differences = 0;
        for (int y = 0; y < size.height(); ++y)
        {
            for (int x = 0; x < size.width(); ++x)
            {
                uint32_t pixel;
                memcpy(&pixel, raw.data() + (static_cast<size_t>(y) * size.width() + x) * 4, 4);
                if ((pixel & 0xFFFFFF) != (test::pixelAt(*frame, x, y) & 0xFFFFFF))
                    ++streamed_differences;
            }
        }
        EXPECT_EQ(streamed_differences, 0);

        // The reference compresses the very bytes that the packet carried, in one call and at one
        // level, so the ratio measures only what the cut into jobs and the fast level cost.
        // ZSTD_compressBound gives room for the worst case, so a lack of space cannot fail the
        // call.
        std::string reference(ZSTD_compressBound(input_size), '\0');
        const size_t level_size = ZSTD_compress(reference.data(), reference.size(), raw.data(),
                                                raw.size(), c.level);
        ASSERT_FALSE(ZSTD_isError(level_size));
        EXPECT_LE(static_cast<double>(data.size()),
                  static_cast<double>(level_size) * c.size_over_level)
            << "level alone " << level_size;

        // The same picture again: each job takes the answer its place had.
        frame->updatedRegion()->clear();
        frame->updatedRegion()->addRect(whole);
        packet.Clear();
        ASSERT_TRUE(encoder->encode(frame.get(), &packet));
        EXPECT_EQ(encoder->lastPacketPartsForTesting().grain, c.grain_jobs);
        // The input has the same size as the last packet, so each job finds the answer of its own
        // place. No sample is compressed at the encoder's level again, and the grain count must
        // still come out the same.
        EXPECT_EQ(encoder->lastPacketPartsForTesting().probed, 0);
        ASSERT_TRUE(decoder->decode(packet, shown.get()));
        EXPECT_EQ(differingPixels(*shown, *frame), 0);

        // A picture on which the level pays, in the same places: no answer of grain is kept.
        fillGrain(frame.get(), whole, 3, 4, 11);
        packet.Clear();
        ASSERT_TRUE(encoder->encode(frame.get(), &packet));
        EXPECT_EQ(encoder->lastPacketPartsForTesting().grain, 0);
        ASSERT_TRUE(decoder->decode(packet, shown.get()));
        EXPECT_EQ(differingPixels(*shown, *frame), 0);
    }
}

// Jobs already with the workers when the output has no room: the packet is dropped without
// waiting for room that never comes, and the next frame is whole and exact.
TEST(VideoEncoderZstdTest, CompressionErrorInJobsSendsNothingAndNextFrameIsWhole)
{
    const Size size(1920, 1080);
    if (VideoEncoderZstd::workersFor(8, size) < 2)
        GTEST_SKIP() << "no thread budget beyond one on this computer";

    std::unique_ptr<VideoEncoderZstd> encoder = VideoEncoderZstd::create(PixelFormat::ARGB(), 8);
    std::unique_ptr<VideoDecoder> decoder = VideoDecoder::create(proto::VIDEO_ENCODING_ZSTD);
    std::unique_ptr<Frame> frame = test::createFrame(size);
    std::unique_ptr<Frame> shown = test::createFrame(size);
    // Coarse grain over the whole screen compresses badly, so the jobs have much output to place
    // when there is no room for it.
    fillGrain(frame.get(), Rect::makeSize(size), 5, 1, 21);

    encoder->failNextCompressionForTesting();
    proto::VideoPacket packet;
    EXPECT_FALSE(encoder->encode(frame.get(), &packet));
    // A size of 0 means that no field is set: no format block, rectangle or data of the failed
    // frame may stay in the packet.
    EXPECT_EQ(packet.ByteSizeLong(), 0u);

    test::drawText(frame.get(), Rect::makeXYWH(0, 0, 1920, 400), 22);
    frame->updatedRegion()->clear();
    // Only the top 400 rows are marked as changed, yet the shown frame has never received a
    // picture. It can match only if the encoder sends the other 680 rows as well, because the
    // failed packet never reached the client.
    frame->updatedRegion()->addRect(Rect::makeXYWH(0, 0, 1920, 400));
    packet.Clear();
    ASSERT_TRUE(encoder->encode(frame.get(), &packet));
    ASSERT_TRUE(packet.has_format());
    // The rows below the text still hold coarse grain, so this shows that sampling and the workers
    // go on working after the failure.
    EXPECT_GT(encoder->lastPacketPartsForTesting().grain, 0);
    ASSERT_TRUE(decoder->decode(packet, shown.get()));
    EXPECT_EQ(differingPixels(*shown, *frame), 0);
}

TEST(VideoEncoderZstdTest, InvalidFormatsAreRefused)
{
    // In order: a format with no values set, 24 bits per pixel, a blue maximum of 0, a blue
    // channel that runs past the pixel (five bits from bit 14 end at bit 18 of 16), and a red
    // shift far outside the pixel. The encoder and the translator must both refuse each of them.
    const PixelFormat invalid[] = {
        PixelFormat(),
        PixelFormat(24, 255, 255, 255, 16, 8, 0),
        PixelFormat(16, 31, 63, 0, 11, 5, 0),
        PixelFormat(16, 31, 63, 31, 11, 5, 14),
        PixelFormat(8, 7, 7, 3, 250, 2, 0),
    };

    for (const PixelFormat& format : invalid)
    {
        EXPECT_FALSE(VideoEncoderZstd::create(format, 8)) << format;
        EXPECT_FALSE(PixelTranslator::create(PixelFormat::ARGB(), format)) << format;
    }
}

// zstd itself gives 0 and negative numbers a meaning, the default level and faster modes, so the
// lower bound is checked with both. The value 22 must pass unchanged, which shows that the upper
// bound is inclusive.
TEST(VideoEncoderZstdTest, CompressionLevelIsClamped)
{
    EXPECT_EQ(VideoEncoderZstd::create(PixelFormat::ARGB(), 0)->compressionLevel(), 1);
    EXPECT_EQ(VideoEncoderZstd::create(PixelFormat::ARGB(), -7)->compressionLevel(), 1);
    EXPECT_EQ(VideoEncoderZstd::create(PixelFormat::ARGB(), 100)->compressionLevel(), 22);
    EXPECT_EQ(VideoEncoderZstd::create(PixelFormat::ARGB(), 22)->compressionLevel(), 22);
}

TEST(VideoEncoderZstdTest, CompressionErrorSendsNothingAndNextFrameIsWhole)
{
    std::unique_ptr<VideoEncoderZstd> encoder = VideoEncoderZstd::create(PixelFormat::RGB565(), 3);
    std::unique_ptr<Frame> frame = test::createFrame(Size(64, 48));
    test::fillNoise(frame.get(), Rect::makeXYWH(0, 0, 64, 48), 5);

    proto::VideoPacket packet;
    // This success uses up the format block of the first frame. As the size stays the same, a
    // format block in the third packet can only be due to the failure in between.
    ASSERT_TRUE(encoder->encode(frame.get(), &packet));

    frame->updatedRegion()->addRect(Rect::makeXYWH(8, 8, 4, 4));
    encoder->failNextCompressionForTesting();
    packet.Clear();
    EXPECT_FALSE(encoder->encode(frame.get(), &packet));
    EXPECT_EQ(packet.ByteSizeLong(), 0u);

    packet.Clear();
    ASSERT_TRUE(encoder->encode(frame.get(), &packet));
    ASSERT_TRUE(packet.has_format());
    ASSERT_EQ(packet.dirty_rect_size(), 1);
    EXPECT_EQ(packet.dirty_rect(0).width(), 64);
    EXPECT_EQ(packet.dirty_rect(0).height(), 48);
    expectPixelExact(packet, *frame, PixelFormat::RGB565());
}

// Fixed pixels with their results worked out by hand, at the points where rounding decides: red
// 0x80 becomes 16 of 31, and blue 0x2A becomes 0 of 3, being just below the half step.
TEST(PixelTranslatorTest, ChannelValues)
{
    struct Case
    {
        PixelFormat target;
        uint32_t source;
        uint32_t expected;
    } cases[] = {
        { PixelFormat::ARGB(), 0xAB123456, 0x00123456 },           // Alpha is dropped.
        { PixelFormat::RGB565(), 0xFFFF0000, 31u << 11 },
        { PixelFormat::RGB565(), 0x00800000, 16u << 11 },
        { PixelFormat::RGB332(), 0x000000FF, 3 },
        { PixelFormat::RGB332(), 0x0000002A, 0 },
        { PixelFormat::RGB111(), 0x00FFFFFF, 7 },
    };

    for (const Case& c : cases)
    {
        std::unique_ptr<PixelTranslator> translator =
            PixelTranslator::create(PixelFormat::ARGB(), c.target);
        ASSERT_TRUE(translator);

        // Cleared first because a narrow target writes only one or two bytes; the rest must be 0
        // for the comparison as a 32-bit number.
        uint32_t result = 0;
        translator->translate(reinterpret_cast<const uint8_t*>(&c.source), 4,
                              reinterpret_cast<uint8_t*>(&result), 4, 1, 1);
        EXPECT_EQ(result, c.expected) << c.target;
    }
}

// Every row length (vector body and tail), padded strides, all source bytes random: the vector
// paths (AVX2 where the CPU has it, and SSE2) must give exactly the pixels of the tables and
// write nothing past each row.
TEST(PixelTranslatorTest, EveryPathMatchesTheTablesOnAnyWidth)
{
    const PixelFormat targets[] = {
        PixelFormat::ARGB(), PixelFormat::RGB565(), PixelFormat::RGB332(),
        PixelFormat::RGB222(), PixelFormat::RGB111(),
        PixelFormat(32, 255, 255, 255, 0, 8, 16),   // Channels swapped.
        PixelFormat(32, 1023, 1023, 1023, 20, 10, 0), // Wider than the source.
        PixelFormat(16, 31, 31, 31, 10, 5, 0),
        PixelFormat(16, 1023, 15, 1, 6, 2, 0),
    };

    std::mt19937 random(7);
    constexpr int kHeight = 3;
    constexpr int kMaxWidth = 37;
    // Rows are 42 pixels apart although at most 37 are read, so a translator that mixed up width
    // and stride would read wrong pixels. The one extra pixel makes room for starting 4 bytes into
    // the buffer, which moves the rows away from the allocation's own alignment.
    std::vector<uint32_t> source((kMaxWidth + 5) * kHeight + 1);
    for (uint32_t& pixel : source)
        pixel = static_cast<uint32_t>(random());
    const int source_stride = (kMaxWidth + 5) * 4;

    // The switch is static and outlives the test. A failed ASSERT returns from the middle of the
    // loops, so the destructor is what turns AVX2 back on for the tests that follow.
    struct AllowAvx2Again
    {
        ~AllowAvx2Again() { PixelTranslator::setAvx2AllowedForTesting(true); }
    } allow_avx2_again;

    for (const bool avx2 : { true, false })
    {
        for (const PixelFormat& target : targets)
        {
            SCOPED_TRACE(avx2 ? "AVX2 allowed" : "SSE2 only");
            PixelTranslator::setAvx2AllowedForTesting(avx2);
            std::unique_ptr<PixelTranslator> translator =
                PixelTranslator::create(PixelFormat::ARGB(), target);
            ASSERT_TRUE(translator) << target;
            const int bpp = target.bytesPerPixel();

            // An AVX2 register holds eight 32-bit pixels and an SSE2 register four. Widths up to
            // 37 therefore cover rows shorter than a register, exact multiples and each length of
            // tail, up to four AVX2 registers with five pixels left.
            for (int width = 1; width <= kMaxWidth; ++width)
            {
                // Three spare bytes after each row act as a guard. A row of five 16-bit pixels has
                // a stride of 13, and its bytes 10 to 12 must still hold the fill value
                // afterwards. The odd stride also puts rows at unaligned addresses.
                const int target_stride = width * bpp + 3;
                std::vector<uint8_t> result(static_cast<size_t>(target_stride) * kHeight, 0xA5);
                translator->translate(reinterpret_cast<const uint8_t*>(source.data()) + 4,
                                      source_stride, result.data(), target_stride, width, kHeight);

                for (int y = 0; y < kHeight; ++y)
                {
                    const uint8_t* row = result.data() + static_cast<size_t>(y) * target_stride;
                    for (int x = 0; x < width; ++x)
                    {
                        uint32_t argb;
                        memcpy(&argb, reinterpret_cast<const uint8_t*>(source.data()) + 4 +
                                          y * source_stride + x * 4, 4);
                        uint32_t value = 0;
                        memcpy(&value, row + x * bpp, bpp);
                        // The mask keeps the bits that fit into the target pixel, 0xFFFF for two
                        // bytes. Four bytes are handled apart because shifting a 32-bit value by
                        // 32 is undefined.
                        const uint32_t expected = expectedPixel(argb, target) &
                                                  (bpp == 4 ? 0xFFFFFFFFu : (1u << (bpp * 8)) - 1);
                        ASSERT_EQ(value, expected) << target << " width " << width << " at " << x
                                                   << "," << y;
                    }
                    for (int i = width * bpp; i < target_stride; ++i)
                        ASSERT_EQ(row[i], 0xA5) << target << " width " << width;
                }
            }
        }
    }
}

// Widening cuts the fraction off, while the way down from ARGB rounds: 16 of 31 gives 4080 / 31 =
// 131, not 132, and 32 of 63 gives 8160 / 63 = 129, not 130. A source without alpha must come out
// opaque, even for a pixel of 0.
TEST(PixelTranslatorTest, FromLowDepthToArgbTruncatesAndSetsAlpha)
{
    std::unique_ptr<PixelTranslator> from16 =
        PixelTranslator::create(PixelFormat::RGB565(), PixelFormat::ARGB());
    ASSERT_TRUE(from16);

    const uint16_t source[3] = { static_cast<uint16_t>(31u << 11),
                                 static_cast<uint16_t>(16u << 11 | 32u << 5 | 1u), 0 };
    uint32_t target[3] = {};
    from16->translate(reinterpret_cast<const uint8_t*>(source), 6,
                      reinterpret_cast<uint8_t*>(target), 12, 3, 1);
    EXPECT_EQ(target[0], 0xFFFF0000u);
    EXPECT_EQ(target[1], 0xFF000000u | (16u * 255 / 31) << 16 | (32u * 255 / 63) << 8 | 255 / 31);
    EXPECT_EQ(target[2], 0xFF000000u);

    std::unique_ptr<PixelTranslator> from8 =
        PixelTranslator::create(PixelFormat::RGB332(), PixelFormat::RGB565());
    ASSERT_TRUE(from8);
    // All bits set means 7, 7 and 3, the maximum of each channel, which must map to the maxima 31,
    // 63 and 31 and so fill all 16 bits.
    const uint8_t pixel = 0xFF;
    uint16_t result = 0;
    from8->translate(&pixel, 1, reinterpret_cast<uint8_t*>(&result), 2, 1, 1);
    EXPECT_EQ(result, 0xFFFF); // The alpha bits fall outside a 16-bit target.
}

} // namespace base
