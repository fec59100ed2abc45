#include "base/codec/video_encoder_vpx.h"

#include "base/desktop/region.h"
#include "base/desktop/synthetic_frame_test_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/logging.h"

#include <gtest/gtest.h>
#include <libyuv/convert.h>
#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace base {

namespace {

// Luma PSNR of |rect| between the decoded picture and the source frame.
double lumaPsnr(const vpx_image_t& image, const Frame& frame, const Rect& rect)
{
    const int w = frame.size().width();
    const int h = frame.size().height();
    std::vector<uint8_t> y(static_cast<size_t>(w) * h), u(w * h / 4 + w), v(w * h / 4 + w);
    libyuv::ARGBToI420(frame.frameData(), frame.stride(), y.data(), w, u.data(), (w + 1) / 2,
                       v.data(), (w + 1) / 2, w, h);

    double error = 0;
    for (int row = rect.top(); row < rect.bottom(); ++row)
    {
        for (int col = rect.left(); col < rect.right(); ++col)
        {
            const double d = static_cast<double>(
                image.planes[VPX_PLANE_Y][row * image.stride[VPX_PLANE_Y] + col]) -
                y[static_cast<size_t>(row) * w + col];
            error += d * d;
        }
    }

    const double mse = error / (static_cast<double>(rect.width()) * rect.height());
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

class Decoder
{
public:
    explicit Decoder(proto::VideoEncoding encoding)
    {
        vpx_codec_iface_t* iface = (encoding == proto::VIDEO_ENCODING_VP8) ? vpx_codec_vp8_dx()
                                                                           : vpx_codec_vp9_dx();
        EXPECT_EQ(vpx_codec_dec_init(&codec_, iface, nullptr, 0), VPX_CODEC_OK);
    }
    ~Decoder() { vpx_codec_destroy(&codec_); }

    const vpx_image_t* decode(const std::string& data)
    {
        EXPECT_EQ(vpx_codec_decode(&codec_, reinterpret_cast<const uint8_t*>(data.data()),
                                   static_cast<unsigned int>(data.size()), nullptr, 0),
                  VPX_CODEC_OK);
        vpx_codec_iter_t iter = nullptr;
        return vpx_codec_get_frame(&codec_, &iter);
    }

private:
    vpx_codec_ctx_t codec_;
};

bool isKeyFrame(proto::VideoEncoding encoding, const std::string& data)
{
    vpx_codec_stream_info_t info = {};
    info.sz = sizeof(info);
    vpx_codec_iface_t* iface = (encoding == proto::VIDEO_ENCODING_VP8) ? vpx_codec_vp8_dx()
                                                                       : vpx_codec_vp9_dx();
    if (vpx_codec_peek_stream_info(iface, reinterpret_cast<const uint8_t*>(data.data()),
                                   static_cast<unsigned int>(data.size()), &info) != VPX_CODEC_OK)
    {
        return false;
    }
    return info.is_kf != 0;
}

Rect toRect(const proto::Rect& rect)
{
    return Rect::makeXYWH(rect.x(), rect.y(), rect.width(), rect.height());
}

// Scrolls the page of text in |frame| up by |line| rows and writes a new line (|seed|) at the
// bottom; the whole picture counts as changed.
void scrollText(Frame* frame, int line, uint32_t seed)
{
    const Size& size = frame->size();
    memmove(frame->frameData(), frame->frameDataAtPos(0, line),
            static_cast<size_t>(frame->stride()) * (size.height() - line));
    test::drawText(frame, Rect::makeXYWH(0, size.height() - line, size.width(), line), seed);
    frame->updatedRegion()->clear();
    frame->updatedRegion()->addRect(Rect::makeSize(size));
}

constexpr double kPsnrFloor = 28.0;

} // namespace

class VideoEncoderVPXTest : public testing::TestWithParam<proto::VideoEncoding> {};

TEST_P(VideoEncoderVPXTest, StreamDecodesAboveFloor)
{
    const proto::VideoEncoding encoding = GetParam();
    VideoEncoderVPX encoder(encoding);
    Decoder decoder(encoding);

    const Size size(256, 160);
    std::unique_ptr<Frame> frame = test::createFrame(size);
    test::drawText(frame.get(), Rect::makeSize(size), 1);
    test::fillColor(frame.get(), Rect::makeXYWH(160, 100, 96, 60), 0xFF3366CC);

    proto::VideoPacket packet;
    ASSERT_TRUE(encoder.encode(frame.get(), &packet));
    EXPECT_EQ(packet.encoding(), encoding);
    ASSERT_TRUE(packet.has_format());
    EXPECT_EQ(packet.format().video_rect().width(), 256);
    EXPECT_EQ(packet.format().video_rect().height(), 160);
    EXPECT_FALSE(packet.format().has_pixel_format());
    ASSERT_EQ(packet.dirty_rect_size(), 1);
    EXPECT_EQ(toRect(packet.dirty_rect(0)), Rect::makeSize(size));
    ASSERT_FALSE(packet.data().empty());
    EXPECT_TRUE(isKeyFrame(encoding, packet.data()));

    const vpx_image_t* image = decoder.decode(packet.data());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->d_w, 256u);
    EXPECT_GT(lumaPsnr(*image, *frame, Rect::makeSize(size)), kPsnrFloor);

    // A rectangle moving over the text.
    for (int step = 0; step < 4; ++step)
    {
        const Rect old_rect = Rect::makeXYWH(20 + step * 24, 30, 48, 40);
        const Rect new_rect = Rect::makeXYWH(20 + (step + 1) * 24, 30, 48, 40);
        test::drawText(frame.get(), old_rect, 5);
        test::fillColor(frame.get(), new_rect, 0xFFE04020);

        frame->updatedRegion()->clear();
        frame->updatedRegion()->addRect(old_rect);
        frame->updatedRegion()->addRect(new_rect);

        packet.Clear();
        ASSERT_TRUE(encoder.encode(frame.get(), &packet));
        EXPECT_FALSE(packet.has_format());
        ASSERT_GT(packet.dirty_rect_size(), 0);

        Region dirty;
        for (const proto::Rect& rect : packet.dirty_rect())
            dirty.addRect(toRect(rect));
        Region uncovered(frame->constUpdatedRegion());
        uncovered.subtract(dirty);
        EXPECT_TRUE(uncovered.isEmpty()) << "every change travels";

        image = decoder.decode(packet.data());
        ASSERT_TRUE(image);
        Rect changed = old_rect;
        changed.unionWith(new_rect);
        EXPECT_GT(lumaPsnr(*image, *frame, changed), kPsnrFloor) << step;
    }

    // Nothing changed: no rectangle, whatever the codec returned.
    frame->updatedRegion()->clear();
    packet.Clear();
    ASSERT_TRUE(encoder.encode(frame.get(), &packet));
    EXPECT_EQ(packet.dirty_rect_size(), 0);
    if (!packet.data().empty())
    {
        ASSERT_TRUE(decoder.decode(packet.data()));
    }

    // A size change: format block, a new codec and a key picture of the new size.
    std::unique_ptr<Frame> other = test::createFrame(Size(130, 66));
    test::drawText(other.get(), Rect::makeXYWH(0, 0, 130, 66), 7);
    packet.Clear();
    ASSERT_TRUE(encoder.encode(other.get(), &packet));
    ASSERT_TRUE(packet.has_format());
    EXPECT_EQ(packet.format().video_rect().width(), 130);
    EXPECT_TRUE(isKeyFrame(encoding, packet.data()));
    image = decoder.decode(packet.data());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->d_w, 130u);
    EXPECT_EQ(image->d_h, 66u);
    EXPECT_GT(lumaPsnr(*image, *other, Rect::makeXYWH(0, 0, 130, 66)), kPsnrFloor);
}

// Lines typed into a terminal cost what their text needs: each replaces one line of a page of
// text, off the 16-pixel grid as a terminal's lines are, and decodes above the floor. The old
// settings spent 7.3 (VP8) and 5.9 KB (VP9) on such a line of dense dotted text.
TEST(VideoEncoderVPXTypingTest, TypedLinesCostWhatTextNeeds)
{
    struct Case
    {
        proto::VideoEncoding encoding;
        size_t max_bytes_per_line;
    } cases[] = {
        { proto::VIDEO_ENCODING_VP8, 7000 },
        { proto::VIDEO_ENCODING_VP9, 5500 },
    };

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.encoding);
        VideoEncoderVPX encoder(c.encoding);
        Decoder decoder(c.encoding);

        // One encoder thread whatever the computer, so that the bytes are the same everywhere.
        const Size size(960, 540);
        constexpr int kTop = 40;
        constexpr int kLineHeight = 18;
        constexpr int kRows = (540 - kTop) / kLineHeight;
        std::unique_ptr<Frame> frame = test::createFrame(size);
        test::fillColor(frame.get(), Rect::makeSize(size), 0xFF3A6EA5);
        test::drawText(frame.get(), Rect::makeXYWH(0, kTop, size.width(), kRows * kLineHeight), 1);
        proto::VideoPacket packet;
        ASSERT_TRUE(encoder.encode(frame.get(), &packet));
        ASSERT_TRUE(decoder.decode(packet.data()));
        ASSERT_EQ(encoder.threads(), 1u);

        constexpr int kLines = 24;
        size_t bytes = 0;
        for (int i = 0; i < kLines; ++i)
        {
            // A line of 30 to 110 characters where the oldest line was.
            const Rect line = Rect::makeXYWH(0, kTop + ((i * 7) % kRows) * kLineHeight,
                                             size.width(), kLineHeight);
            const int characters = 30 + (i * 37) % 81;
            test::fillColor(frame.get(), line, 0xFFF0F0F0);
            test::drawText(frame.get(), Rect::makeXYWH(0, line.y(), 4 + 8 * characters, kLineHeight),
                           static_cast<uint32_t>(100 + i));
            frame->updatedRegion()->clear();
            frame->updatedRegion()->addRect(line);

            packet.Clear();
            ASSERT_TRUE(encoder.encode(frame.get(), &packet));
            bytes += packet.data().size();
            const vpx_image_t* image = decoder.decode(packet.data());
            ASSERT_TRUE(image);
            EXPECT_GT(lumaPsnr(*image, *frame, line), kPsnrFloor) << "line " << i;
        }
        EXPECT_LT(bytes / kLines, c.max_bytes_per_line);
    }
}

// A changed rectangle is sent as it is, on the even coordinates the chroma planes need.
TEST_P(VideoEncoderVPXTest, DirtyRectsAreTheChangesOnEvenCoordinates)
{
    const proto::VideoEncoding encoding = GetParam();
    VideoEncoderVPX encoder(encoding);

    std::unique_ptr<Frame> frame = test::createFrame(Size(64, 64));
    proto::VideoPacket packet;
    ASSERT_TRUE(encoder.encode(frame.get(), &packet));

    frame->updatedRegion()->addRect(Rect::makeLTRB(5, 5, 6, 6));
    packet.Clear();
    ASSERT_TRUE(encoder.encode(frame.get(), &packet));
    ASSERT_EQ(packet.dirty_rect_size(), 1);

    EXPECT_EQ(toRect(packet.dirty_rect(0)), Rect::makeXYWH(4, 4, 2, 2));

    // A line of text.
    frame->updatedRegion()->clear();
    frame->updatedRegion()->addRect(Rect::makeXYWH(2, 20, 60, 15));
    packet.Clear();
    ASSERT_TRUE(encoder.encode(frame.get(), &packet));
    ASSERT_EQ(packet.dirty_rect_size(), 1);
    EXPECT_EQ(toRect(packet.dirty_rect(0)), Rect::makeXYWH(2, 20, 60, 16));

    // At the far edge the rectangle stays within the picture.
    frame->updatedRegion()->clear();
    frame->updatedRegion()->addRect(Rect::makeLTRB(62, 62, 64, 64));
    packet.Clear();
    ASSERT_TRUE(encoder.encode(frame.get(), &packet));
    ASSERT_EQ(packet.dirty_rect_size(), 1);
    EXPECT_EQ(toRect(packet.dirty_rect(0)).right(), 64);
    EXPECT_EQ(toRect(packet.dirty_rect(0)).bottom(), 64);
}

// A page of text scrolled by a line per frame is mostly a move of what the last picture had: the
// encoder finds it instead of coding every scrolled block anew.
TEST_P(VideoEncoderVPXTest, ScrolledTextCostsLittle)
{
    const proto::VideoEncoding encoding = GetParam();
    VideoEncoderVPX encoder(encoding);

    const Size size(640, 480);
    constexpr int kLine = 16;
    std::unique_ptr<Frame> frame = test::createFrame(size);
    test::drawText(frame.get(), Rect::makeSize(size), 1);
    frame->updatedRegion()->addRect(Rect::makeSize(size));
    proto::VideoPacket packet;
    ASSERT_TRUE(encoder.encode(frame.get(), &packet));
    const size_t first = packet.data().size();
    ASSERT_GT(first, 0u);

    std::vector<size_t> scrolled;
    for (int step = 0; step < 8; ++step)
    {
        scrollText(frame.get(), kLine, static_cast<uint32_t>(step + 2));
        packet.Clear();
        ASSERT_TRUE(encoder.encode(frame.get(), &packet));
        scrolled.push_back(packet.data().size());
    }

    std::sort(scrolled.begin(), scrolled.end());
    const size_t median = scrolled[scrolled.size() / 2];
    EXPECT_LT(median, first / 4) << "first picture " << first << " bytes";
}

// After a change of scene took the speed to the fastest, a scrolling page whose frames fit the
// pace brings it back to the slowest, where the codec finds the move again: the scrolled frames
// cost little next to a whole picture.
TEST_P(VideoEncoderVPXTest, ScrollingAfterAHeavySceneGoesBackToTheSlowestSpeed)
{
    const proto::VideoEncoding encoding = GetParam();
    VideoEncoderVPX encoder(encoding);

    const Size size(640, 480);
    constexpr int kLine = 16;
    std::unique_ptr<Frame> frame = test::createFrame(size);
    test::drawText(frame.get(), Rect::makeSize(size), 1);
    proto::VideoPacket packet;
    ASSERT_TRUE(encoder.encode(frame.get(), &packet));
    const size_t whole = packet.data().size();
    const int slowest = encoder.speed();

    int seed = 2;
    auto scroll = [&]()
    {
        scrollText(frame.get(), kLine, static_cast<uint32_t>(seed++));
        packet.Clear();
        EXPECT_TRUE(encoder.encode(frame.get(), &packet));
        return packet.data().size();
    };

    // The heavy scene: new grain everywhere in every frame.
    encoder.setEncodeTimeForTesting(std::chrono::milliseconds(100));
    for (uint32_t i = 0; i < 8; ++i)
    {
        test::fillNoise(frame.get(), Rect::makeSize(size), i + 1);
        frame->updatedRegion()->clear();
        frame->updatedRegion()->addRect(Rect::makeSize(size));
        packet.Clear();
        ASSERT_TRUE(encoder.encode(frame.get(), &packet));
    }
    ASSERT_GE(encoder.speed(), slowest + 4);
    test::drawText(frame.get(), Rect::makeSize(size), 1);
    frame->updatedRegion()->addRect(Rect::makeSize(size));

    // Within the pace, not quick: what the frames of a scrolled page take at any speed. Each step
    // down is judged by a window of frames.
    encoder.setEncodeTimeForTesting(std::chrono::milliseconds(20));
    const int steps = encoder.speed() - slowest;
    for (int i = 0; i < EncodeSpeedController::kTryRun + steps * EncodeSpeedController::kJudged + 4; ++i)
        scroll();
    EXPECT_EQ(encoder.speed(), slowest);

    std::vector<size_t> scrolled;
    for (int i = 0; i < 7; ++i)
        scrolled.push_back(scroll());
    std::sort(scrolled.begin(), scrolled.end());
    EXPECT_LT(scrolled[scrolled.size() / 2], whole / 4) << "whole picture " << whole << " bytes";
}

// The log has the speed when the encoder starts and a line for each change, not one per frame
// nor one for a new codec at the same speed.
TEST_P(VideoEncoderVPXTest, SpeedIsLoggedOncePerChange)
{
    const proto::VideoEncoding encoding = GetParam();
    const char* name = encoding == proto::VIDEO_ENCODING_VP8 ? "VP8" : "VP9";
    ScopedTempDir folder;
    LoggingSettings settings;
    settings.log_dir = folder.path();
    settings.min_log_level = LOG_INFO;
    ASSERT_TRUE(initLogging(settings));

    std::vector<int> changes;
    {
        VideoEncoderVPX encoder(encoding);
        std::unique_ptr<Frame> frame = test::createFrame(Size(64, 64));
        proto::VideoPacket packet;
        ASSERT_TRUE(encoder.encode(frame.get(), &packet));
        changes.push_back(encoder.speed());

        auto encodeChanges = [&](int count, std::chrono::milliseconds time)
        {
            encoder.setEncodeTimeForTesting(time);
            for (int i = 0; i < count; ++i)
            {
                test::fillNoise(frame.get(), Rect::makeXYWH(8, 8, 32, 32), static_cast<uint32_t>(i));
                frame->updatedRegion()->clear();
                frame->updatedRegion()->addRect(Rect::makeXYWH(8, 8, 32, 32));
                packet.Clear();
                ASSERT_TRUE(encoder.encode(frame.get(), &packet));
                if (encoder.speed() != changes.back())
                    changes.push_back(encoder.speed());
            }
        };
        encodeChanges(6, std::chrono::milliseconds(60));
        encodeChanges(20, std::chrono::milliseconds(20));
        encodeChanges(17, std::chrono::milliseconds(1));

        // Another size makes a new codec at the speed the encoder has.
        std::unique_ptr<Frame> other = test::createFrame(Size(96, 64));
        packet.Clear();
        ASSERT_TRUE(encoder.encode(other.get(), &packet));
        packet.Clear();
        other->updatedRegion()->addRect(Rect::makeXYWH(0, 0, 8, 8));
        ASSERT_TRUE(encoder.encode(other.get(), &packet));
    }
    shutdownLogging();
    // The default state again for the tests that follow.
    LoggingSettings restored;
    restored.log_dir = folder.path() / "restored";
    if (initLogging(restored))
        shutdownLogging();

    std::vector<int> logged;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
    {
        if (!entry.is_regular_file())
            continue;
        std::ifstream file(entry.path());
        std::string line;
        const std::string marker = std::string("] ") + name + " speed ";
        while (std::getline(file, line))
        {
            const size_t at = line.find(marker);
            if (at != std::string::npos)
                logged.push_back(std::atoi(line.c_str() + at + marker.size()));
        }
    }
    EXPECT_GE(changes.size(), 5u);
    EXPECT_EQ(logged, changes);
}

// A frame that keeps the pace for an encoder with a core of its own is late when encoders
// outnumber the cores and share them: the speed goes up.
TEST_P(VideoEncoderVPXTest, FramesCountAgainstTheEncodersPartOfTheCores)
{
    VideoEncoderVPX encoder(GetParam());
    std::unique_ptr<Frame> frame = test::createFrame(Size(64, 64));
    proto::VideoPacket packet;
    ASSERT_TRUE(encoder.encode(frame.get(), &packet));
    const int slowest = encoder.speed();

    auto encodeChange = [&](uint32_t seed)
    {
        test::fillNoise(frame.get(), Rect::makeXYWH(8, 8, 32, 32), seed);
        frame->updatedRegion()->clear();
        frame->updatedRegion()->addRect(Rect::makeXYWH(8, 8, 32, 32));
        packet.Clear();
        ASSERT_TRUE(encoder.encode(frame.get(), &packet));
    };

    // Between a quick and a late frame for a whole core.
    encoder.setEncodeTimeForTesting(std::chrono::milliseconds(25));
    for (uint32_t seed = 1; seed < 4; ++seed)
        encodeChange(seed);
    EXPECT_EQ(encoder.speed(), slowest);

    // Twice as many encoders as the budget's cores: each has half a core.
    const unsigned int cores = std::max(std::thread::hardware_concurrency() / 2, 1u);
    std::vector<std::unique_ptr<EncoderThreadBudget::Share>> others;
    while (EncoderThreadBudget::activeEncoders() < 2 * cores)
        others.push_back(std::make_unique<EncoderThreadBudget::Share>());
    // Once they are most of the frames at this speed.
    for (uint32_t seed = 4; seed < 7; ++seed)
        encodeChange(seed);
    EXPECT_EQ(encoder.speed(), slowest);
    encodeChange(7);
    EXPECT_EQ(encoder.speed(), slowest + 1);
}

// A 1080p VP9 stream of noise: each change fills an area anew, is encoded, decoded and keeps the
// quality floor there; the first is the key picture.
struct Vp9NoiseStream
{
    Vp9NoiseStream()
        : frame(test::createFrame(kSize))
    {
    }

    void change(const Rect& area, uint32_t seed)
    {
        test::fillNoise(frame.get(), area, seed);
        frame->updatedRegion()->clear();
        frame->updatedRegion()->addRect(area);
        packet.Clear();
        ASSERT_TRUE(encoder.encode(frame.get(), &packet));
        const vpx_image_t* image = decoder.decode(packet.data());
        ASSERT_TRUE(image);
        EXPECT_GT(lumaPsnr(*image, *frame, area), kPsnrFloor) << "speed " << encoder.speed();
    }

    static constexpr Size kSize{ 1920, 1080 };
    VideoEncoderVPX encoder{ proto::VIDEO_ENCODING_VP9 };
    Decoder decoder{ proto::VIDEO_ENCODING_VP9 };
    std::unique_ptr<Frame> frame;
    proto::VideoPacket packet;
};

// A 1080p VP9 stream takes a thread per quarter of the picture, out of half the cores. When its
// frames take too long it goes past the codec's fastest speed by leaving out the screen-content
// tools, and back once they are quick; the stream decodes across both changes.
TEST(VideoEncoderVPXVp9Test, HeavyFramesGetThreadsAndTheFastestStep)
{
    Vp9NoiseStream stream;
    VideoEncoderVPX& encoder = stream.encoder;
    ASSERT_NO_FATAL_FAILURE(stream.change(Rect::makeSize(Vp9NoiseStream::kSize), 1));

    const unsigned int hardware = std::thread::hardware_concurrency();
    const size_t others = EncoderThreadBudget::activeEncoders() - 1;
    const unsigned int share = static_cast<unsigned int>((hardware / 2) / (others + 1));
    EXPECT_EQ(encoder.threads(), std::clamp(share, 1u, 4u)) << hardware << " hardware threads";

    const int slowest = encoder.speed();
    const Rect area = Rect::makeXYWH(320, 200, 640, 360);
    auto encodeChange = [&](uint32_t seed) { stream.change(area, seed); };

    encoder.setEncodeTimeForTesting(std::chrono::milliseconds(100));
    std::vector<int> speeds;
    for (uint32_t seed = 2; seed < 8; ++seed)
    {
        encodeChange(seed);
        speeds.push_back(encoder.speed());
    }
    // A step of two on every second frame.
    EXPECT_EQ(speeds, (std::vector<int>{ slowest, slowest + 2, slowest + 2, std::min(slowest + 4, 10), 10, 10 }));

    // Eight quick frames a step.
    encoder.setEncodeTimeForTesting(std::chrono::milliseconds(1));
    for (uint32_t seed = 8; seed < 8 + 16; ++seed)
        encodeChange(seed);
    EXPECT_EQ(encoder.speed(), 8);
}

// A VP9 frame takes the threads its changed blocks need, within its budget: a video area one, a
// change of the whole picture all of the budget; the stream decodes across the changes.
TEST(VideoEncoderVPXVp9Test, ThreadsFollowTheChangedArea)
{
    Vp9NoiseStream stream;
    const Size size = Vp9NoiseStream::kSize;
    ASSERT_NO_FATAL_FAILURE(stream.change(Rect::makeSize(size), 1));
    const unsigned int budget = stream.encoder.threads();
    EXPECT_EQ(budget, EncoderThreadBudget::threads(size, VideoEncoderVPX::pixelsPerThread(proto::VIDEO_ENCODING_VP9)));

    struct Change
    {
        Rect area;
        unsigned int threads;
    };
    const Change changes[] = {
        { Rect::makeXYWH(640, 360, 640, 360), 1u },
        { Rect::makeSize(size), budget },
        { Rect::makeXYWH(0, 80, 1920, 18), 1u },
        // Blocks of two quarters of the picture.
        { Rect::makeXYWH(0, 0, 960, 1024), std::min(budget, 2u) },
    };
    uint32_t seed = 2;
    for (const Change& change : changes)
    {
        ASSERT_NO_FATAL_FAILURE(stream.change(change.area, seed++));
        EXPECT_EQ(stream.encoder.threads(), change.threads) << change.area.width() << "x" << change.area.height();
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, VideoEncoderVPXTest,
                         testing::Values(proto::VIDEO_ENCODING_VP8, proto::VIDEO_ENCODING_VP9));

} // namespace base
