#include "host/client_session_desktop.h"

#include "base/audio/log_capture_test_util.h"
#include "base/codec/video_decoder.h"
#include "base/codec/video_encoder.h"
#include "base/codec/video_encoder_vpx.h"
#include "base/codec/video_encoder_zstd.h"
#include "base/desktop/frame_simple.h"
#include "base/desktop/mouse_cursor.h"
#include "base/desktop/pixel_format.h"
#include "base/desktop/synthetic_frame_test_util.h"
#include "base/task_runner.h"
#include "base/threading/thread_priority.h"
#include "host/client_budget.h"
#include "host/client_session_test_util.h"
#include "host/desktop_frame_copy.h"
#include "host/desktop_session_proxy.h"
#include "host/frame_backlog.h"
#include "host/recording_desktop_session_test_util.h"
#include "proto/common.pb.h"
#include "proto/desktop_extensions.pb.h"
#include "proto/desktop_internal.pb.h"
#include "proto/serialization.h"
#include "proto/system_info.pb.h"

#include <google/protobuf/wire_format_lite.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

namespace host {

namespace {

// A picture with edges and smooth areas, different for every |seed|.
std::shared_ptr<base::FrameSimple> makeFrame(int width, int height, int seed)
{
    std::shared_ptr<base::FrameSimple> frame = base::FrameSimple::create(base::Size(width, height), base::PixelFormat::ARGB());
    for (int y = 0; y < height; ++y)
    {
        uint32_t* row = reinterpret_cast<uint32_t*>(frame->frameDataAtPos(0, y));
        for (int x = 0; x < width; ++x)
        {
            const uint32_t r = static_cast<uint32_t>((x * 255) / width);
            const uint32_t g = static_cast<uint32_t>((y * 255) / height);
            const uint32_t b = static_cast<uint32_t>(((x / 64 + y / 64 + seed) % 2) * 200);
            row[x] = 0xFF000000u | (r << 16) | (g << 8) | b;
        }
    }
    frame->updatedRegion()->addRect(base::Rect::makeSize(frame->size()));
    frame->setCapturerType(base::ScreenCapturer::Type::FAKE);
    return frame;
}

// A whole frame of noise, different for every |seed|: it codes to about its own size.
std::shared_ptr<base::FrameSimple> noiseFrame(const base::Size& size, uint32_t seed)
{
    std::shared_ptr<base::FrameSimple> frame =
        base::FrameSimple::create(size, base::PixelFormat::ARGB());
    base::test::fillNoise(frame.get(), base::Rect::makeSize(size), seed);
    frame->updatedRegion()->addRect(base::Rect::makeSize(size));
    frame->setCapturerType(base::ScreenCapturer::Type::FAKE);
    return frame;
}

// A new frame with the pixels of |picture|, as a capture of an unchanged screen gives them.
std::shared_ptr<base::FrameSimple> capturedCopy(const base::Frame& picture)
{
    std::shared_ptr<base::FrameSimple> frame =
        base::FrameSimple::create(picture.size(), base::PixelFormat::ARGB());
    frame->copyPixelsFrom(picture.frameData(), picture.stride(),
                          base::Rect::makeSize(picture.size()));
    frame->setCapturerType(base::ScreenCapturer::Type::FAKE);
    return frame;
}

double psnr(const base::Frame& a, const base::Frame& b)
{
    double sum = 0;
    int64_t count = 0;
    for (int y = 0; y < a.size().height(); ++y)
    {
        const uint8_t* pa = a.frameDataAtPos(0, y);
        const uint8_t* pb = b.frameDataAtPos(0, y);
        for (int x = 0; x < a.size().width(); ++x)
        {
            for (int c = 0; c < 3; ++c)
            {
                const double d = static_cast<double>(pa[x * 4 + c]) - pb[x * 4 + c];
                sum += d * d;
                ++count;
            }
        }
    }
    const double mse = sum / static_cast<double>(count);
    return mse == 0 ? 100.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

proto::ClientToHost extension(const std::string& name, const std::string& data)
{
    proto::ClientToHost message;
    message.mutable_extension()->set_name(name);
    message.mutable_extension()->set_data(data);
    return message;
}

proto::ClientToHost preferredSize(int32_t width, int32_t height)
{
    proto::PreferredSize size;
    size.set_width(width);
    size.set_height(height);
    return extension("preferred_size", size.SerializeAsString());
}

proto::ClientToHost mouse(int32_t x, int32_t y)
{
    proto::ClientToHost message;
    message.mutable_mouse_event()->set_x(x);
    message.mutable_mouse_event()->set_y(y);
    message.mutable_mouse_event()->set_mask(1);
    return message;
}

// The nice value of thread |thread_id| of this process as the system shows it; 100 (beyond any
// nice) when it cannot be read.
int threadNice(pid_t thread_id)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(thread_id) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The fields after the program's name, which may hold spaces, in brackets: the nice is the
    // 17th of them.
    const size_t name_end = line.rfind(')');
    if (name_end == std::string::npos)
        return 100;
    std::istringstream fields(line.substr(name_end + 1));
    std::string field;
    for (int i = 0; i < 17; ++i)
        fields >> field;
    return fields ? std::stoi(field) : 100;
}

// Ten milliseconds of stereo silence at 48 kHz.
proto::AudioPacket silence()
{
    proto::AudioPacket audio;
    audio.set_encoding(proto::AUDIO_ENCODING_RAW);
    audio.set_sampling_rate(proto::AudioPacket::SAMPLING_RATE_48000);
    audio.set_bytes_per_sample(proto::AudioPacket::BYTES_PER_SAMPLE_2);
    audio.set_channels(proto::AudioPacket::CHANNELS_STEREO);
    audio.add_data(std::string(48 * 10 * 2 * 2, '\0'));
    return audio;
}

} // namespace

class ClientSessionDesktopTest : public testing::Test
{
protected:
    void SetUp() override
    {
        host_.addUser(u"ann", u"ann-pass", proto::SESSION_TYPE_ALL);
        host_.addUser(u"viewer", u"view-pass", proto::SESSION_TYPE_DESKTOP_VIEW);
        host_.on_session = [this](std::unique_ptr<ClientSession> session)
        {
            auto* desktop = static_cast<ClientSessionDesktop*>(session.get());
            desktop->setDesktopSessionProxy(proxy_);
            desktop->setSessionId(3);
            desktop->start(&delegate_);
            sessions_.push_back(std::move(session));
        };
        proxy_->attachAndStart(&desktop_);
    }

    void TearDown() override
    {
        proxy_->stopAndDettach();
        FrameBacklog::setServiceLimitsForTesting(0, 0);
        ClientSessionDesktop::setStalledLinkTimeForTesting(std::chrono::milliseconds(0));
    }

    std::unique_ptr<TestClient> connect(const char16_t* user, const char16_t* password,
                                        proto::SessionType type)
    {
        const size_t before = sessions_.size();
        auto client = std::make_unique<TestClient>(runner_, user, password, type);
        client->connect(host_.port());
        EXPECT_TRUE(runUntil(&loop_, [&]()
        {
            // The configuration request is the first message of every desktop session.
            return sessions_.size() > before && !client->messages.empty();
        }));
        return client;
    }

    ClientSessionDesktop* session(size_t index)
    {
        return static_cast<ClientSessionDesktop*>(sessions_.at(index).get());
    }

    // Sends |message| and runs until |done| holds.
    bool sendAndWait(TestClient* client, const proto::ClientToHost& message,
                     const std::function<bool()>& done)
    {
        client->send(message);
        return runUntil(&loop_, done);
    }

    static proto::ClientToHost configMessage(proto::VideoEncoding encoding, uint32_t flags,
                                             const base::PixelFormat& format,
                                             uint32_t compress_ratio)
    {
        proto::ClientToHost message;
        proto::DesktopConfig* config = message.mutable_config();
        config->set_video_encoding(encoding);
        config->set_flags(flags);
        config->set_compress_ratio(compress_ratio);
        config->set_audio_encoding(proto::AUDIO_ENCODING_OPUS);
        format.toProto(config->mutable_pixel_format());
        return message;
    }

    bool configure(TestClient* client, proto::VideoEncoding encoding, uint32_t flags,
                   const base::PixelFormat& format = base::PixelFormat::ARGB(),
                   uint32_t compress_ratio = 8)
    {
        const int before = delegate_.configured;
        return sendAndWait(client, configMessage(encoding, flags, format, compress_ratio),
                           [&]() { return delegate_.configured > before; });
    }

    // A manage client of "ann" and a view client of "viewer", both configured for zstd level 1;
    // the second is null where either failed.
    std::pair<std::unique_ptr<TestClient>, std::unique_ptr<TestClient>> connectTwoOnZstd()
    {
        auto manage = connect(u"ann", u"ann-pass", proto::SESSION_TYPE_DESKTOP_MANAGE);
        auto view = connect(u"viewer", u"view-pass", proto::SESSION_TYPE_DESKTOP_VIEW);
        const base::PixelFormat format = base::PixelFormat::ARGB();
        if (!configure(manage.get(), proto::VIDEO_ENCODING_ZSTD, 0, format, 1) ||
            !configure(view.get(), proto::VIDEO_ENCODING_ZSTD, 0, format, 1))
        {
            view.reset();
        }
        return { std::move(manage), std::move(view) };
    }

    // |client|, session |index|'s, reads nothing from now on, and its end takes in little.
    void stopReading(TestClient* client, size_t index)
    {
        client->fixReceiveBuffer(64 * 1024);
        client->pauseReading();
        // The read already under way takes one message more; this one.
        session(index)->setScreenList(proto::ScreenList());
    }

    // Frames of noise for session |index|, whose client reads nothing, until its link is full;
    // returns the newer frame that then waits.
    std::shared_ptr<base::FrameSimple> fillLink(size_t index, const base::Size& size,
                                                uint32_t* seed)
    {
        while (session(index)->unwrittenFrames() <= 2 || session(index)->isEncoding())
        {
            if (*seed >= 100)
            {
                ADD_FAILURE() << "The link took 100 frames";
                return nullptr;
            }
            session(index)->encodeScreen(noiseFrame(size, ++*seed), nullptr);
            if (!runUntil(&loop_, [&]() { return !session(index)->isEncoding(); }))
                return nullptr;
        }
        std::shared_ptr<base::FrameSimple> waiting = noiseFrame(size, ++*seed);
        session(index)->encodeScreen(waiting, nullptr);
        return waiting;
    }

    // An "ann" manage client on zstd that reads nothing, as session |index|, its link filled with
    // frames; null where that failed.
    std::unique_ptr<TestClient> connectWithFullLink(size_t index)
    {
        auto client = connect(u"ann", u"ann-pass", proto::SESSION_TYPE_DESKTOP_MANAGE);
        if (!configure(client.get(), proto::VIDEO_ENCODING_ZSTD, 0, base::PixelFormat::ARGB(), 1))
            return nullptr;
        client->pauseReading();
        uint32_t seed = 0;
        if (!fillLink(index, base::Size(1280, 720), &seed))
            return nullptr;
        return client;
    }

    // Lets the loop run until everything in flight has arrived.
    void settle()
    {
        bool done = false;
        runner_->postDelayedTask([&]() { done = true; }, std::chrono::milliseconds(100));
        runUntil(&loop_, [&]() { return done; });
    }

    // Decodes what |client| receives into |video| until it shows |picture|, calling |meanwhile|
    // before every look; false on a packet that does not decode, or when the picture never comes.
    bool readUntilShown(const TestClient& client, const base::Frame& picture, ReceivedVideo* video,
                        const std::function<void()>& meanwhile = nullptr)
    {
        bool same = false;
        return runUntil(&loop_, [&]()
        {
            if (meanwhile)
                meanwhile();
            if (video->readNew(client))
                same = samePixels(picture, video->picture());
            return !video->ok() || same;
        }) && video->ok() && same;
    }

    // The same, answering each capture that session |index| asks for meanwhile with the picture
    // as it is.
    bool readUntilShown(size_t index, const TestClient& client, const base::Frame& picture,
                        ReceivedVideo* video)
    {
        int captures = desktop_.captures;
        return readUntilShown(client, picture, video, [&]()
        {
            if (desktop_.captures > captures)
            {
                captures = desktop_.captures;
                session(index)->encodeScreen(capturedCopy(picture), nullptr);
            }
        });
    }

    // Encodes |frame| for session |index| and returns the packet the client received.
    proto::VideoPacket frameThrough(size_t index, TestClient* client,
                                    const std::shared_ptr<base::FrameSimple>& frame)
    {
        const size_t before = client->messages.size();
        session(index)->encodeScreen(frame, nullptr);
        EXPECT_TRUE(runUntil(&loop_, [&]() { return client->messages.size() > before; }));
        return client->message<proto::HostToClient>(client->messages.size() - 1).video_packet();
    }

    base::MessageLoop loop_{ base::MessageLoop::TYPE_ASIO };
    std::shared_ptr<base::TaskRunner> runner_ = loop_.taskRunner();
    LoopbackHost host_{ runner_ };
    TestClientDelegate delegate_;
    RecordingDesktopSession desktop_;
    base::local_shared_ptr<DesktopSessionProxy> proxy_ =
        base::make_local_shared<DesktopSessionProxy>();
    std::vector<std::unique_ptr<ClientSession>> sessions_;
};

TEST_F(ClientSessionDesktopTest, ConfigRequestPerSessionTypeAndAccount)
{
    host_.addUser(u"watcher", u"w-pass",
                  proto::SESSION_TYPE_DESKTOP_VIEW | proto::SESSION_TYPE_SYSTEM_INFO);

    struct Case
    {
        const char16_t* user;
        const char16_t* password;
        proto::SessionType type;
        const char* extensions;
    };
    const Case cases[] = {
        { u"ann", u"ann-pass", proto::SESSION_TYPE_DESKTOP_MANAGE,
          "select_screen;preferred_size;power_control;remote_update;system_info;video_recording" },
        { u"watcher", u"w-pass", proto::SESSION_TYPE_DESKTOP_VIEW,
          "select_screen;preferred_size;system_info;video_recording" },
        // An account that may not read system information is not offered the report.
        { u"viewer", u"view-pass", proto::SESSION_TYPE_DESKTOP_VIEW,
          "select_screen;preferred_size;video_recording" },
    };

    for (const Case& test : cases)
    {
        auto client = connect(test.user, test.password, test.type);
        const proto::HostToClient first = client->message<proto::HostToClient>(0);
        ASSERT_TRUE(first.has_config_request());
        EXPECT_EQ(first.config_request().extensions(), test.extensions);
        EXPECT_EQ(first.config_request().video_encodings(), 7u);
        EXPECT_EQ(first.config_request().audio_encodings(), 3u);
    }
}

TEST_F(ClientSessionDesktopTest, ZstdFramesScalingAndPointerMapping)
{
    auto client = connect(u"ann", u"ann-pass", proto::SESSION_TYPE_DESKTOP_MANAGE);

    // Before a configuration frames are ignored and the mouse is dropped.
    auto frame = makeFrame(1000, 600, 0);
    session(0)->encodeScreen(frame, nullptr);
    client->send(mouse(10, 10));
    settle();
    EXPECT_EQ(client->messages.size(), 1u);
    EXPECT_TRUE(desktop_.mice.empty());

    ASSERT_TRUE(configure(client.get(), proto::VIDEO_ENCODING_ZSTD,
                          proto::DesktopConfig::BLOCK_REMOTE_INPUT |
                          proto::DesktopConfig::CURSOR_POSITION));
    EXPECT_TRUE(session(0)->desktopConfig().block_input);
    EXPECT_TRUE(session(0)->desktopConfig().cursor_position);
    EXPECT_FALSE(session(0)->desktopConfig().disable_font_smoothing);

    // Full size: the client decodes the very pixels of the source.
    proto::VideoPacket packet = frameThrough(0, client.get(), frame);
    ASSERT_TRUE(packet.has_format());
    EXPECT_EQ(packet.format().screen_size().width(), 1000);
    EXPECT_EQ(packet.format().screen_size().height(), 600);
    EXPECT_EQ(packet.format().capturer_type(),
              static_cast<uint32_t>(base::ScreenCapturer::Type::FAKE));
    auto decoder = base::VideoDecoder::create(proto::VIDEO_ENCODING_ZSTD);
    auto decoded = base::FrameSimple::create(base::Size(1000, 600), base::PixelFormat::ARGB());
    ASSERT_TRUE(decoder->decode(packet, decoded.get()));
    EXPECT_TRUE(samePixels(*frame, *decoded));

    struct PointerCase
    {
        int32_t preferred_width;
        int32_t preferred_height;
        int32_t client_x;
        int32_t expected_x;
        int32_t video_width;
    };
    const PointerCase cases[] = {
        { 0, 0, 500, 500, 1000 },       // 100 %: unchanged.
        { 500, 300, 500, 1000, 500 },   // 50 %.
        { 300, 180, 1, 3, 300 },        // 30 %: 3.33 truncated.
        { 2000, 1200, 400, 400, 1000 }, // Larger than the screen: no scaling up.
        { 500, 0, 400, 400, 1000 },     // A zero side: the full size.
    };
    for (const PointerCase& test : cases)
    {
        const int captures = desktop_.captures;
        ASSERT_TRUE(sendAndWait(client.get(),
                                preferredSize(test.preferred_width, test.preferred_height),
                                [&]() { return desktop_.captures > captures; }));
        frame->updatedRegion()->addRect(base::Rect::makeSize(frame->size()));
        packet = frameThrough(0, client.get(), frame);
        if (packet.has_format())
        {
            EXPECT_EQ(packet.format().video_rect().width(), test.video_width);
        }

        const size_t mice = desktop_.mice.size();
        ASSERT_TRUE(sendAndWait(client.get(), mouse(test.client_x, 0),
                                [&]() { return desktop_.mice.size() > mice; }));
        EXPECT_EQ(desktop_.mice.back().x(), test.expected_x) << test.preferred_width;
        EXPECT_EQ(desktop_.mice.back().mask(), 1u);
    }

    // Cursor position at 50 %: (1000, 500) reaches the client as (500, 250).
    const int captures = desktop_.captures;
    ASSERT_TRUE(sendAndWait(client.get(), preferredSize(500, 300),
                            [&]() { return desktop_.captures > captures; }));
    frameThrough(0, client.get(), frame);
    proto::CursorPosition position;
    position.set_x(1000);
    position.set_y(500);
    const size_t before = client->messages.size();
    session(0)->setCursorPosition(position);
    ASSERT_TRUE(runUntil(&loop_, [&]() { return client->messages.size() > before; }));
    const proto::HostToClient cursor = client->message<proto::HostToClient>(before);
    EXPECT_EQ(cursor.cursor_position().x(), 500);
    EXPECT_EQ(cursor.cursor_position().y(), 250);

    // A new screen size forgets the preferred size.
    auto other = makeFrame(800, 600, 1);
    packet = frameThrough(0, client.get(), other);
    ASSERT_TRUE(packet.has_format());
    EXPECT_EQ(packet.format().video_rect().width(), 800);
    EXPECT_EQ(packet.format().video_rect().height(), 600);
}

TEST_F(ClientSessionDesktopTest, PreferredSizeBounds)
{
    auto client = connect(u"ann", u"ann-pass", proto::SESSION_TYPE_DESKTOP_MANAGE);

    struct Case
    {
        int32_t width;
        int32_t height;
        bool accepted;
    };
    const Case cases[] = {
        { 32767, 32767, true }, { 32768, 100, false }, { -1, 100, false }, { 100, -5, false },
        { 0, 0, true },
    };
    for (const Case& test : cases)
    {
        const int captures = desktop_.captures;
        client->send(preferredSize(test.width, test.height));
        settle();
        EXPECT_EQ(desktop_.captures, captures + (test.accepted ? 1 : 0)) << test.width;
    }
}

TEST_F(ClientSessionDesktopTest, BadConfigurationsLeaveNoEncoder)
{
    auto client = connect(u"ann", u"ann-pass", proto::SESSION_TYPE_DESKTOP_MANAGE);

    // A pixel format that cannot be translated (24 bits) and an unknown encoding.
    proto::ClientToHost message;
    message.mutable_config()->set_video_encoding(proto::VIDEO_ENCODING_ZSTD);
    proto::PixelFormat* format = message.mutable_config()->mutable_pixel_format();
    format->set_bits_per_pixel(24);
    format->set_red_max(255);
    format->set_green_max(255);
    format->set_blue_max(255);
    format->set_red_shift(16);
    format->set_green_shift(8);
    client->send(message);
    message.mutable_config()->set_video_encoding(static_cast<proto::VideoEncoding>(3));
    client->send(message);
    settle();
    EXPECT_EQ(delegate_.configured, 0);

    auto frame = makeFrame(320, 200, 0);
    session(0)->encodeScreen(frame, nullptr);
    settle();
    EXPECT_EQ(client->messages.size(), 1u);

    // 8-bit frames decode to the source's colours cut to the client's depth.
    ASSERT_TRUE(configure(client.get(), proto::VIDEO_ENCODING_ZSTD, 0,
                          base::PixelFormat::RGB332(), 30));
    const proto::VideoPacket packet = frameThrough(0, client.get(), frame);
    EXPECT_TRUE(packet.has_format());
    EXPECT_GT(packet.data().size(), 0u);
}

TEST_F(ClientSessionDesktopTest, VpxFramesAboveQualityFloor)
{
    for (proto::VideoEncoding encoding : { proto::VIDEO_ENCODING_VP8, proto::VIDEO_ENCODING_VP9 })
    {
        auto client = connect(u"ann", u"ann-pass", proto::SESSION_TYPE_DESKTOP_MANAGE);
        const size_t index = sessions_.size() - 1;
        ASSERT_TRUE(configure(client.get(), encoding, 0));

        auto frame = makeFrame(640, 480, 0);
        auto decoder = base::VideoDecoder::create(encoding);
        auto decoded = base::FrameSimple::create(base::Size(640, 480), base::PixelFormat::ARGB());
        const proto::VideoPacket packet = frameThrough(index, client.get(), frame);
        ASSERT_TRUE(decoder->decode(packet, decoded.get())) << encoding;
        EXPECT_GT(psnr(*frame, *decoded), 30.0) << encoding;
    }
}

TEST_F(ClientSessionDesktopTest, ClientThatStopsReadingGetsFewFreshFrames)
{
    auto client = connect(u"ann", u"ann-pass", proto::SESSION_TYPE_DESKTOP_MANAGE);
    ASSERT_TRUE(configure(client.get(), proto::VIDEO_ENCODING_ZSTD, 0,
                          base::PixelFormat::ARGB(), 1));
    client->pauseReading();

    // Whole frames of noise fill the link; then one band after another changes, each frame
    // carrying only its band.
    constexpr int kWidth = 1280;
    constexpr int kHeight = 720;
    constexpr int kFullFrames = 12;
    constexpr int kBands = 24;
    constexpr int kBandHeight = kHeight / kBands;
    std::shared_ptr<base::FrameSimple> picture =
        base::FrameSimple::create(base::Size(kWidth, kHeight), base::PixelFormat::ARGB());
    size_t most_unwritten = 0;
    for (int step = 0; step < kFullFrames + kBands; ++step)
    {
        const base::Rect rect = step < kFullFrames
            ? base::Rect::makeSize(picture->size())
            : base::Rect::makeXYWH(0, (step - kFullFrames) * kBandHeight, kWidth, kBandHeight);

        // A frame handed out is never written again: every step paints a new one.
        std::shared_ptr<base::FrameSimple> frame = capturedCopy(*picture);
        base::test::fillNoise(frame.get(), rect, static_cast<uint32_t>(step + 1));
        frame->updatedRegion()->addRect(rect);
        picture = frame;

        session(0)->encodeScreen(frame, nullptr);
        ASSERT_TRUE(runUntil(&loop_, [&]() { return !session(0)->isEncoding(); }));
        most_unwritten = std::max(most_unwritten, session(0)->unwrittenFrames());
    }

    // The link holds at most a couple of frames beyond the one being written.
    EXPECT_LE(most_unwritten, 3u);

    // Reading again, the client gets a few frames, and the last one shows the whole picture. On a
    // busy machine the steps above can outlast the stalled-link time: the session then asks the
    // desktop for a capture when the link moves.
    client->resumeReading();
    ReceivedVideo video(proto::VIDEO_ENCODING_ZSTD, picture->size());
    ASSERT_TRUE(readUntilShown(0, *client, *picture, &video));
    EXPECT_TRUE(samePixels(*picture, video.picture()));
    EXPECT_LT(video.packets(), static_cast<size_t>(kFullFrames + kBands) / 2);
    EXPECT_FALSE(client->isDisconnected());
}

// A link that writes nothing for a while lets the video encoder and the picture it waited with
// go, and holds no later picture either; when it moves again, the desktop is asked for a capture
// and a new encoder sends the whole picture as it is then.
TEST_F(ClientSessionDesktopTest, StalledLinkLetsItsEncoderGoUntilItMoves)
{
    auto client = connect(u"ann", u"ann-pass", proto::SESSION_TYPE_DESKTOP_MANAGE);
    ASSERT_TRUE(configure(client.get(), proto::VIDEO_ENCODING_ZSTD, 0,
                          base::PixelFormat::ARGB(), 1));
    client->pauseReading();

    const base::Size size(1280, 720);
    uint32_t seed = 0;
    auto noise = [&]() { return noiseFrame(size, ++seed); };

    // Frames of noise until the link is full and a newer frame waits.
    std::shared_ptr<base::FrameSimple> waiting = fillLink(0, size, &seed);
    ASSERT_TRUE(waiting);
    EXPECT_GT(waiting.use_count(), 1);

    ASSERT_TRUE(runUntil(&loop_, [&]() { return !session(0)->hasVideoEncoder(); }));
    EXPECT_EQ(waiting.use_count(), 1);
    std::shared_ptr<base::FrameSimple> later = noise();
    session(0)->encodeScreen(later, nullptr);
    EXPECT_EQ(later.use_count(), 1);
    EXPECT_FALSE(session(0)->hasVideoEncoder());

    // The capture gives the picture as it is; nothing in it changed since the last one.
    const int captures = desktop_.captures;
    client->resumeReading();
    ASSERT_TRUE(runUntil(&loop_, [&]() { return desktop_.captures > captures; }));
    EXPECT_TRUE(session(0)->hasVideoEncoder());
    session(0)->encodeScreen(capturedCopy(*later), nullptr);

    ReceivedVideo video(proto::VIDEO_ENCODING_ZSTD, size);
    ASSERT_TRUE(readUntilShown(*client, *later, &video));
    EXPECT_TRUE(video.ok());
    EXPECT_FALSE(client->isDisconnected());
}

// A stalled link keeps only the frame it has begun: those queued behind it leave the service's
// backlog at once and never reach the client, which gets the new encoder's whole picture next.
// A cursor shape one of them carried comes again, with a new cache on both ends.
TEST_F(ClientSessionDesktopTest, StalledLinkKeepsOnlyTheFrameItHasBegun)
{
    auto client = connect(u"ann", u"ann-pass", proto::SESSION_TYPE_DESKTOP_MANAGE);
    ASSERT_TRUE(configure(client.get(), proto::VIDEO_ENCODING_ZSTD,
                          proto::DesktopConfig::ENABLE_CURSOR_SHAPE, base::PixelFormat::ARGB(), 1));
    client->fixReceiveBuffer(64 * 1024);
    client->pauseReading();
    const size_t first_message = client->messages.size();

    // A 1080p frame of noise is more than the socket's buffers take: of the frames not written,
    // the first is begun and the others wait behind it.
    const base::Size size(1920, 1080);
    auto cursor = [](int side, uint8_t value)
    {
        return base::MouseCursor(base::ByteArray(size_t(side) * side * 4, value),
                                 base::Size(side, side), base::Point(0, 0));
    };
    const base::MouseCursor arrow = cursor(16, 0x40);
    const base::MouseCursor beam = cursor(24, 0x80);
    uint32_t seed = 0;
    std::shared_ptr<base::FrameSimple> latest;
    auto encode = [&](const base::MouseCursor* shape)
    {
        latest = noiseFrame(size, ++seed);
        session(0)->encodeScreen(latest, shape);
        return runUntil(&loop_, [&]() { return !session(0)->isEncoding(); });
    };
    // The paused client still takes the message it has begun whole, and then nothing: once the
    // first frame is written, the frames behind it stay unwritten however slowly it got there.
    ASSERT_TRUE(encode(&arrow));
    ASSERT_TRUE(runUntil(&loop_, [&]() { return session(0)->unwrittenFrames() == 0; }));
    while (session(0)->unwrittenFrames() < 2)
    {
        ASSERT_LT(seed, 20u);
        ASSERT_TRUE(encode(nullptr));
    }
    // The last frame the link takes carries a new shape.
    ASSERT_TRUE(encode(&beam));
    ASSERT_EQ(session(0)->unwrittenFrames(), 3u);
    FrameBacklog& backlog = FrameBacklog::service();
    const size_t queued = backlog.bytes();

    ASSERT_TRUE(runUntil(&loop_, [&]() { return !session(0)->hasVideoEncoder(); }));
    EXPECT_EQ(backlog.stalledHolders(), 1u);
    EXPECT_EQ(backlog.stalledBytes(), backlog.bytes());
    EXPECT_GT(backlog.stalledBytes(), 0u);
    EXPECT_LT(backlog.stalledBytes() * 2, queued);

    client->resumeReading();
    ReceivedVideo video(proto::VIDEO_ENCODING_ZSTD, size);
    ASSERT_TRUE(readUntilShown(0, *client, *latest, &video));
    // All but the two that waited behind the begun one, and the whole picture.
    EXPECT_EQ(video.packets(), seed - 1);

    std::vector<proto::CursorShape> shapes;
    for (size_t i = first_message; i < client->messages.size(); ++i)
    {
        const auto message = client->message<proto::HostToClient>(i);
        if (message.has_cursor_shape())
            shapes.push_back(message.cursor_shape());
    }
    ASSERT_EQ(shapes.size(), 2u);
    EXPECT_EQ(shapes[0].width(), 16);
    EXPECT_EQ(shapes[1].width(), 24);
    EXPECT_TRUE(shapes[1].flags() & proto::CursorShape::RESET_CACHE);
    EXPECT_FALSE(client->isDisconnected());
    EXPECT_EQ(backlog.bytes(), 0u);
    EXPECT_EQ(backlog.stalledHolders(), 0u);
}

// A client that holds the service's budget with a clipboard its link never writes is dropped the
// moment a client of another account waits for room, once its link was found taking nothing:
// whether the waiter comes after that or was there first. No look at its link is needed.
TEST_F(ClientSessionDesktopTest, HolderFoundStalledGoesTheMomentAnotherAccountWaits)
{
    constexpr size_t kCapacity = 4 * ClientSession::kUnwrittenBound;
    // Beyond the client's own bound, and two do not fit the budget.
    constexpr size_t kClipboardSize = kCapacity * 3 / 4;
    // The looks at a holder's link never come within the test.
    ClientSession::setHeldBudgetCheckForTesting(std::chrono::hours(1), 1000000);
    ClientBudget::setServiceLimitsForTesting(kCapacity, kCapacity);
    std::shared_ptr<void> restore(nullptr, [](void*)
    {
        ClientSession::setHeldBudgetCheckForTesting(std::chrono::milliseconds(0));
        ClientBudget::setServiceLimitsForTesting(0, 0);
    });
    ClientBudget& budget = ClientBudget::service();
    host_.addUser(u"bob", u"bob-pass", proto::SESSION_TYPE_ALL);

    auto clipboardOf = [&](char fill)
    {
        proto::ClipboardEvent event;
        event.set_mime_type("text/plain");
        event.set_data(std::string(kClipboardSize, fill));
        return ClientSessionDesktop::serializeClipboardEvent(event);
    };

    for (bool waiter_first : { false, true })
    {
        SCOPED_TRACE(waiter_first ? "the waiter came first" : "the holder was found first");
        const int finished = delegate_.finished;
        const size_t reading = sessions_.size();
        const size_t holder = reading + 1;
        auto reader = connect(u"bob", u"bob-pass", proto::SESSION_TYPE_DESKTOP_MANAGE);
        const size_t first_message = reader->messages.size();

        auto stalled = connectWithFullLink(holder);
        ASSERT_TRUE(stalled);
        if (!waiter_first)
        {
            ASSERT_TRUE(runUntil(&loop_, [&]() { return !session(holder)->hasVideoEncoder(); }));
        }

        // Nobody waits: the client takes the budget, and keeps it.
        session(holder)->injectClipboardEvent(clipboardOf('a'));
        EXPECT_GT(budget.usedBy("ann"), kClipboardSize);
        EXPECT_EQ(session(holder)->heldBytes(), 0u);
        if (!waiter_first)
        {
            settle();
            EXPECT_EQ(session(holder)->state(), ClientSession::State::STARTED);
        }

        // Another account's clipboard waits for room until the holder is dropped for it.
        session(reading)->injectClipboardEvent(clipboardOf('b'));
        ASSERT_EQ(budget.waiting(), 1u);
        if (waiter_first)
        {
            settle();
            EXPECT_TRUE(session(holder)->hasVideoEncoder());
            EXPECT_EQ(session(holder)->state(), ClientSession::State::STARTED);
            EXPECT_EQ(budget.waiting(), 1u);
        }
        ASSERT_TRUE(runUntil(&loop_, [&]() { return reader->messages.size() > first_message; }));
        EXPECT_EQ(session(holder)->state(), ClientSession::State::FINISHED);
        EXPECT_EQ(delegate_.finished, finished + 1);
        EXPECT_TRUE(reader->message<proto::HostToClient>(first_message).clipboard_event().data() ==
                    std::string(kClipboardSize, 'b'));
        EXPECT_FALSE(reader->isDisconnected());

        sessions_.clear();
        EXPECT_EQ(budget.used(), 0u);
    }
}

// A client whose end has shown that it reads asks for the budget's room ahead of clients of
// other accounts not known to read, though they waited first; a holder that has never read is
// dropped for a waiter at the first look at its link.
TEST_F(ClientSessionDesktopTest, ReadersClipboardGoesBeforeThoseOfClientsThatNeverRead)
{
    // More than the sockets of a client that reads nothing take: a holder keeps its bytes.
    constexpr size_t kClipboardSize = 6 * 1024 * 1024;
    // One clipboard at a time.
    ClientBudget::setServiceLimitsForTesting(kClipboardSize + 1, kClipboardSize + 1);
    // Looks come often, and a link that writes now and then would be spared all of them.
    ClientSession::setHeldBudgetCheckForTesting(std::chrono::milliseconds(50), 1000000);
    std::shared_ptr<void> restore(nullptr, [](void*)
    {
        ClientSession::setHeldBudgetCheckForTesting(std::chrono::milliseconds(0));
        ClientBudget::setServiceLimitsForTesting(0, 0);
    });
    ClientBudget& budget = ClientBudget::service();
    auto clipboardOf = [](char fill)
    {
        proto::ClipboardEvent event;
        event.set_mime_type("text/plain");
        event.set_data(std::string(kClipboardSize, fill));
        return ClientSessionDesktop::serializeClipboardEvent(event);
    };
    auto clipboards = [](const TestClient& client)
    {
        size_t count = 0;
        for (size_t i = 0; i < client.messages.size(); ++i)
            count += client.message<proto::HostToClient>(i).has_clipboard_event();
        return count;
    };

    // Ann reads a first clipboard whole.
    auto reader = connect(u"ann", u"ann-pass", proto::SESSION_TYPE_DESKTOP_MANAGE);
    session(0)->injectClipboardEvent(clipboardOf('a'));
    ASSERT_TRUE(runUntil(&loop_, [&]() { return clipboards(*reader) == 1 && !budget.used(); }));

    // Two clients of accounts of their own that read nothing: one holds the room, the other
    // waits; then Ann's next clipboard waits too.
    std::vector<std::unique_ptr<TestClient>> silent;
    for (const char16_t* name : { u"bob", u"carol" })
    {
        host_.addUser(name, u"pass", proto::SESSION_TYPE_ALL);
        silent.push_back(connect(name, u"pass", proto::SESSION_TYPE_DESKTOP_MANAGE));
        stopReading(silent.back().get(), sessions_.size() - 1);
    }
    const int finished = delegate_.finished;
    session(1)->injectClipboardEvent(clipboardOf('b'));
    session(2)->injectClipboardEvent(clipboardOf('c'));
    session(0)->injectClipboardEvent(clipboardOf('d'));
    ASSERT_EQ(budget.waiting(), 2u);

    // The room Bob's client is dropped for goes to Ann's.
    ASSERT_TRUE(runUntil(&loop_, [&]() { return delegate_.finished > finished; }));
    EXPECT_EQ(session(1)->state(), ClientSession::State::FINISHED);
    EXPECT_EQ(budget.usedBy("carol"), 0u);
    ASSERT_TRUE(runUntil(&loop_, [&]() { return clipboards(*reader) == 2; }));
    EXPECT_TRUE(reader->message<proto::HostToClient>(reader->messages.size() - 1)
                    .clipboard_event().data() == std::string(kClipboardSize, 'd'));
    EXPECT_FALSE(reader->isDisconnected());
    EXPECT_EQ(delegate_.finished, finished + 1);
}

// A client waiting for the budget's room when its link is found taking nothing goes behind a
// waiter of an account granted more: the room freed next goes to that waiter.
TEST_F(ClientSessionDesktopTest, WaiterFoundStalledGoesBehindThoseThatRead)
{
    constexpr size_t kClipboardSize = 2 * ClientSession::kUnwrittenBound;
    // One clipboard at a time.
    constexpr size_t kCapacity = kClipboardSize + kClipboardSize / 4;
    ClientBudget::setServiceLimitsForTesting(kCapacity, kCapacity);
    ClientBudget& budget = ClientBudget::service();
    GrantRecorder carol, dave;
    std::shared_ptr<void> restore(nullptr, [&](void*)
    {
        budget.cancel(&dave);
        for (const char* account : { "carol", "dave" })
            budget.give(account, budget.usedBy(account));
        ClientBudget::setServiceLimitsForTesting(0, 0);
    });

    // Carol holds all the budget but a byte; Dave's account is granted a turn with that byte
    // meanwhile, so that it ranks behind Ann's.
    ASSERT_TRUE(budget.take(&carol, "carol", kCapacity - 1));
    ASSERT_TRUE(budget.take(&dave, "dave", 1));
    budget.give("dave", 1);

    // Ann's client, whose link is full but not yet found stalled, asks first; then Dave.
    auto stalled = connectWithFullLink(0);
    ASSERT_TRUE(stalled);
    proto::ClipboardEvent event;
    event.set_mime_type("text/plain");
    event.set_data(std::string(kClipboardSize, 'a'));
    session(0)->injectClipboardEvent(ClientSessionDesktop::serializeClipboardEvent(event));
    ASSERT_FALSE(budget.take(&dave, "dave", kClipboardSize));
    ASSERT_EQ(budget.waiting(), 2u);

    // Once Ann's link is found stalled, the room Carol gives back goes to Dave.
    ASSERT_TRUE(runUntil(&loop_, [&]() { return !session(0)->hasVideoEncoder(); }));
    budget.give("carol", kCapacity - 1);
    EXPECT_TRUE(dave.granted);
    EXPECT_EQ(budget.usedBy("ann"), 0u);
    EXPECT_EQ(budget.waiting(), 1u);
    EXPECT_EQ(session(0)->state(), ClientSession::State::STARTED);
}

// New video encoders are made one at a time over the service. A client that reads nothing holds
// back the next new encoder only until its link is found to take nothing, when its own is let
// go; the client next in line then codes the picture it waited with, and once its link has kept
// up for a while lets the next one go on, its encoder kept.
TEST_F(ClientSessionDesktopTest, NewEncodersWaitUntilTheLinkBeforeIsFoundToMove)
{
    auto [stalled, reader] = connectTwoOnZstd();
    ASSERT_TRUE(reader);
    stopReading(stalled.get(), 0);
    ClientBudget& places = ClientBudget::newEncoders();

    // A first picture of noise, far more than the client's receive buffer takes.
    const base::Size size(1280, 720);
    session(0)->encodeScreen(noiseFrame(size, 1), nullptr);
    EXPECT_EQ(places.used(), 1u);

    std::shared_ptr<base::FrameSimple> picture = makeFrame(640, 480, 3);
    session(1)->encodeScreen(picture, nullptr);
    EXPECT_EQ(places.waiting(), 1u);
    EXPECT_FALSE(session(1)->isEncoding());

    // The reader's picture comes with the stalled client's encoder let go, not before.
    auto decoder = base::VideoDecoder::create(proto::VIDEO_ENCODING_ZSTD);
    auto decoded = base::FrameSimple::create(picture->size(), base::PixelFormat::ARGB());
    size_t next = 1;
    bool got = false;
    bool decode_ok = false;
    bool stalled_encoder = true;
    ASSERT_TRUE(runUntil(&loop_, [&]()
    {
        for (; next < reader->messages.size() && !got; ++next)
        {
            const proto::HostToClient message = reader->message<proto::HostToClient>(next);
            if (!message.has_video_packet())
                continue;
            got = true;
            stalled_encoder = session(0)->hasVideoEncoder();
            decode_ok = decoder->decode(message.video_packet(), decoded.get());
        }
        return got;
    }));
    EXPECT_FALSE(stalled_encoder);
    EXPECT_TRUE(decode_ok);
    EXPECT_TRUE(samePixels(*picture, *decoded));

    ASSERT_TRUE(runUntil(&loop_, [&]() { return places.used() == 0; }));
    EXPECT_TRUE(session(1)->hasVideoEncoder());
    EXPECT_FALSE(reader->isDisconnected());
}

// A new encoder whose client reads gives the service's place back once the client has taken its
// first picture: the next client's first picture follows at once, not when the place's time is
// over.
TEST_F(ClientSessionDesktopTest, ReadingClientPassesTheTurnAtItsFirstPicture)
{
    // The place's time would be over only long after the test.
    ClientSessionDesktop::setStalledLinkTimeForTesting(std::chrono::hours(1));
    auto [first, second] = connectTwoOnZstd();
    ASSERT_TRUE(second);
    ClientBudget& places = ClientBudget::newEncoders();

    // Noise: more bytes than a client that reads nothing acknowledges.
    std::shared_ptr<base::FrameSimple> picture = noiseFrame(base::Size(640, 480), 1);
    session(0)->encodeScreen(picture, nullptr);
    session(1)->encodeScreen(picture, nullptr);
    EXPECT_EQ(places.waiting(), 1u);

    ReceivedVideo video(proto::VIDEO_ENCODING_ZSTD, picture->size());
    ASSERT_TRUE(readUntilShown(*second, *picture, &video));
    ASSERT_TRUE(runUntil(&loop_, [&]() { return places.used() == 0; }));
    EXPECT_TRUE(session(0)->hasVideoEncoder());
    EXPECT_TRUE(session(1)->hasVideoEncoder());
    EXPECT_FALSE(first->isDisconnected());
}

// A first picture smaller than what a client that reads nothing acknowledges: the client that
// reads shows it with the room it advertises once it has read, at the next message's
// acknowledgement, and passes the turn then.
TEST_F(ClientSessionDesktopTest, ReadingClientShowsItReadWithTheRoomItAdvertises)
{
    ClientSessionDesktop::setStalledLinkTimeForTesting(std::chrono::hours(1));
    auto [first, second] = connectTwoOnZstd();
    ASSERT_TRUE(second);
    first->fixReceiveBuffer(64 * 1024);
    ClientBudget& places = ClientBudget::newEncoders();

    // About 135 KB of noise: less than the client's end must acknowledge to show that it reads.
    std::shared_ptr<base::FrameSimple> picture = noiseFrame(base::Size(200, 200), 1);
    std::shared_ptr<base::FrameSimple> next = makeFrame(64, 64, 2);
    const size_t messages_before = first->messages.size();
    session(0)->encodeScreen(picture, nullptr);
    session(1)->encodeScreen(next, nullptr);
    EXPECT_EQ(places.waiting(), 1u);

    ReceivedVideo video(proto::VIDEO_ENCODING_ZSTD, picture->size());
    ASSERT_TRUE(readUntilShown(*first, *picture, &video));
    // Any message after it: the desktop's next change, here its screen list.
    session(0)->setScreenList(proto::ScreenList());
    ReceivedVideo next_video(proto::VIDEO_ENCODING_ZSTD, next->size());
    ASSERT_TRUE(readUntilShown(*second, *next, &next_video));

    size_t bytes = 0;
    for (size_t i = messages_before; i < first->messages.size(); ++i)
        bytes += first->messages[i].size();
    EXPECT_LT(bytes, ClientSession::kReadingLinkBytes);
}

// A client that reads nothing acknowledges a first picture within its receive buffer whole all
// the same, and a message after it: its new encoder keeps the place for the stalled-link time,
// and the next client's first picture waits.
TEST_F(ClientSessionDesktopTest, ClientThatReadsNothingKeepsTheTurnForTheStalledLinkTime)
{
    constexpr std::chrono::milliseconds kPlaceTime{ 500 };
    struct Case
    {
        const char* name;
        std::shared_ptr<base::FrameSimple> picture;
        // All it is sent fits its receive buffer: the encoder is kept, as for a client that
        // reads.
        bool kept;
    };
    const Case cases[] = {
        { "a few kilobytes", makeFrame(64, 64, 1), true },
        { "about 95 KB", noiseFrame(base::Size(170, 160), 1), false },
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        ClientSessionDesktop::setStalledLinkTimeForTesting(kPlaceTime);
        auto [stalled, reader] = connectTwoOnZstd();
        ASSERT_TRUE(reader);
        const size_t index = sessions_.size() - 2;
        stopReading(stalled.get(), index);
        ClientBudget& places = ClientBudget::newEncoders();

        const auto start = std::chrono::steady_clock::now();
        session(index)->encodeScreen(test.picture, nullptr);
        std::shared_ptr<base::FrameSimple> next = makeFrame(64, 64, 3);
        session(index + 1)->encodeScreen(next, nullptr);
        EXPECT_EQ(places.waiting(), 1u);
        ASSERT_TRUE(runUntil(&loop_, [&]() { return !session(index)->isEncoding(); }));
        session(index)->setScreenList(proto::ScreenList());

        ReceivedVideo video(proto::VIDEO_ENCODING_ZSTD, next->size());
        ASSERT_TRUE(readUntilShown(*reader, *next, &video));
        EXPECT_GE(std::chrono::steady_clock::now() - start, kPlaceTime);
        if (test.kept)
        {
            EXPECT_TRUE(session(index)->hasVideoEncoder());
        }
        EXPECT_FALSE(reader->isDisconnected());
        ASSERT_TRUE(runUntil(&loop_, [&]() { return places.used() == 0; }));
    }
}

// The encode thread of the place's holder runs ahead of the other threads while it holds the
// place, and at its own priority again once the place has gone to the next client; so do the
// threads its codec started meanwhile.
TEST_F(ClientSessionDesktopTest, PlaceHolderEncodesAheadUntilItLeavesThePlace)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "Raising a thread's priority needs root";

    // Neither client gives the place up by its time while the test runs.
    ClientSessionDesktop::setStalledLinkTimeForTesting(std::chrono::hours(1));
    auto [first, second] = connectTwoOnZstd();
    ASSERT_TRUE(second);
    // From level 4 on, zstd cuts a large screen into jobs for workers of its own.
    ASSERT_TRUE(configure(first.get(), proto::VIDEO_ENCODING_ZSTD, 0, base::PixelFormat::ARGB(),
                          8));
    stopReading(first.get(), 0);
    stopReading(second.get(), 1);
    ClientBudget& places = ClientBudget::newEncoders();
    const std::array<pid_t, 2> threads = { session(0)->encodeThreadId(),
                                           session(1)->encodeThreadId() };
    const std::array<int, 2> own = { threadNice(threads[0]), threadNice(threads[1]) };
    const std::vector<pid_t> before = base::processThreadIds();
    // The threads started since the first picture was given, but the second client's encode
    // thread: they all run at the first one's own priority once it has left the place.
    auto startedAtOwnNice = [&]()
    {
        for (pid_t thread : base::processThreadIds())
        {
            if (thread != threads[1] && !std::binary_search(before.begin(), before.end(), thread) &&
                threadNice(thread) != own[0])
            {
                return false;
            }
        }
        return true;
    };

    // Noise: more bytes than a client that reads nothing acknowledges.
    session(0)->encodeScreen(noiseFrame(base::Size(1920, 1080), 1), nullptr);
    session(1)->encodeScreen(noiseFrame(base::Size(640, 480), 2), nullptr);
    ASSERT_EQ(places.waiting(), 1u);
    EXPECT_LT(threadNice(threads[0]), own[0]);
    EXPECT_EQ(threadNice(threads[1]), own[1]);
    ASSERT_TRUE(runUntil(&loop_, [&]() { return !session(0)->isEncoding(); }));

    // The first client takes its picture: the place, and the priority, go to the second.
    first->resumeReading();
    ASSERT_TRUE(runUntil(&loop_, [&]() { return places.waiting() == 0; }));
    EXPECT_EQ(threadNice(threads[0]), own[0]);
    EXPECT_TRUE(startedAtOwnNice());
    EXPECT_LT(threadNice(threads[1]), own[1]);

    second->resumeReading();
    ASSERT_TRUE(runUntil(&loop_, [&]() { return places.used() == 0; }));
    EXPECT_EQ(threadNice(threads[1]), own[1]);
}

// Once the frames of all links fill the service's backlog, a link that holds a frame gets no
// newer one until that one is written: a client that reads nothing holds one frame, and is still
// found to stall, while a client that reads gets every picture.
TEST_F(ClientSessionDesktopTest, LinksBehindHoldOneFrameEachOnceTheBacklogIsFull)
{
    // Any frame fills it.
    FrameBacklog::setServiceLimitsForTesting(1, 0);
    auto [stalled, reader] = connectTwoOnZstd();
    ASSERT_TRUE(reader);
    stalled->fixReceiveBuffer(64 * 1024);
    stalled->pauseReading();

    const base::Size size(1280, 720);
    ReceivedVideo video(proto::VIDEO_ENCODING_ZSTD, size);
    auto sendAndRead = [&](const std::vector<size_t>& sessions, uint32_t seed)
    {
        std::shared_ptr<base::FrameSimple> frame = noiseFrame(size, seed);
        for (size_t index : sessions)
            session(index)->encodeScreen(frame, nullptr);
        bool same = false;
        return runUntil(&loop_, [&]()
        {
            if (video.readNew(*reader))
                same = samePixels(*frame, video.picture());
            return (!video.ok() || same) && !session(0)->isEncoding();
        }) && video.ok();
    };

    // The reader's new encoder takes the service's place first and gives it back once found to
    // keep up; the other's comes with the first frame below.
    ASSERT_TRUE(sendAndRead({ 1 }, 100));
    ASSERT_TRUE(runUntil(&loop_, [&]() { return ClientBudget::newEncoders().used() == 0; }));

    constexpr uint32_t kFrames = 8;
    size_t most_unwritten = 0;
    for (uint32_t seed = 1; seed <= kFrames; ++seed)
    {
        ASSERT_TRUE(sendAndRead({ 0, 1 }, seed));
        most_unwritten = std::max(most_unwritten, session(0)->unwrittenFrames());
    }
    EXPECT_EQ(video.packets(), kFrames + 1);
    EXPECT_EQ(most_unwritten, 1u);

    ASSERT_TRUE(runUntil(&loop_, [&]() { return !session(0)->hasVideoEncoder(); }));
    EXPECT_TRUE(session(1)->hasVideoEncoder());
    EXPECT_FALSE(reader->isDisconnected());

    // What the links held leaves the backlog with them.
    EXPECT_GT(FrameBacklog::service().bytes(), 0u);
    sessions_.clear();
    EXPECT_EQ(FrameBacklog::service().bytes(), 0u);
    EXPECT_EQ(FrameBacklog::service().stalledHolders(), 0u);
}

// Frames a stalled link has begun cannot be taken back: once the stalled links hold more than
// the service keeps for them, the one stalled longest is disconnected. A link that stalls alone
// is kept, whatever its frames weigh.
TEST_F(ClientSessionDesktopTest, StalledLinksBeyondTheirBoundGoLongestStalledFirst)
{
    FrameBacklog::setServiceLimitsForTesting(0, 1);
    auto [first, second] = connectTwoOnZstd();
    ASSERT_TRUE(second);
    for (TestClient* client : { first.get(), second.get() })
    {
        client->fixReceiveBuffer(64 * 1024);
        client->pauseReading();
    }

    const base::Size size(1280, 720);
    uint32_t seed = 0;
    // Frames of noise until the link is full; then its encoder is let go.
    auto stall = [&](size_t index)
    {
        while (session(index)->unwrittenFrames() <= 2 || session(index)->isEncoding())
        {
            ASSERT_LT(seed, 200u);
            session(index)->encodeScreen(noiseFrame(size, ++seed), nullptr);
            ASSERT_TRUE(runUntil(&loop_, [&]() { return !session(index)->isEncoding(); }));
        }
        ASSERT_TRUE(runUntil(&loop_, [&]() { return !session(index)->hasVideoEncoder(); }));
    };

    stall(0);
    FrameBacklog& backlog = FrameBacklog::service();
    EXPECT_EQ(backlog.stalledHolders(), 1u);
    EXPECT_GT(backlog.stalledBytes(), 1u);
    EXPECT_NE(session(0)->state(), ClientSession::State::FINISHED);
    EXPECT_EQ(delegate_.finished, 0);

    stall(1);
    EXPECT_EQ(session(0)->state(), ClientSession::State::FINISHED);
    EXPECT_NE(session(1)->state(), ClientSession::State::FINISHED);
    EXPECT_EQ(delegate_.finished, 1);
    EXPECT_EQ(backlog.stalledHolders(), 1u);
}

// Frames through the service's shared copy as the capturer delivers them: damage that changed no
// pixel sends nothing, and a line typed into a damaged row goes as the line's rectangle.
TEST_F(ClientSessionDesktopTest, OnlyChangedPixelsAreSent)
{
    struct Case
    {
        proto::VideoEncoding encoding;
        base::Rect sent; // For the line at (4, 201) of 600 x 15.
    };
    const Case cases[] = {
        { proto::VIDEO_ENCODING_ZSTD, base::Rect::makeXYWH(4, 201, 600, 15) },
        // The chroma planes need even coordinates.
        { proto::VIDEO_ENCODING_VP8, base::Rect::makeXYWH(4, 200, 600, 16) },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.encoding);
        auto client = connect(u"ann", u"ann-pass", proto::SESSION_TYPE_DESKTOP_MANAGE);
        const size_t index = sessions_.size() - 1;
        ASSERT_TRUE(configure(client.get(), c.encoding, 0));

        DesktopFrameCopy copy;
        std::shared_ptr<base::FrameSimple> picture = makeFrame(640, 480, 0);
        const size_t first = client->messages.size();
        session(index)->encodeScreen(copy.update(*picture), nullptr);
        ASSERT_TRUE(runUntil(&loop_, [&]() { return client->messages.size() > first; }));
        const size_t after_first = client->messages.size();

        // A row redrawn with the same pixels.
        picture->updatedRegion()->clear();
        picture->updatedRegion()->addRect(base::Rect::makeXYWH(0, 100, 640, 18));
        session(index)->encodeScreen(copy.update(*picture), nullptr);

        // A line of text drawn into a cleared row.
        const base::Rect line = base::Rect::makeXYWH(4, 201, 600, 15);
        base::test::fillNoise(picture.get(), line, 7);
        picture->updatedRegion()->clear();
        picture->updatedRegion()->addRect(base::Rect::makeXYWH(0, 200, 640, 18));
        session(index)->encodeScreen(copy.update(*picture), nullptr);

        ASSERT_TRUE(runUntil(&loop_, [&]() { return client->messages.size() > after_first; }));
        settle();
        std::vector<proto::VideoPacket> packets;
        for (size_t i = after_first; i < client->messages.size(); ++i)
        {
            const proto::HostToClient message = client->message<proto::HostToClient>(i);
            if (message.has_video_packet())
                packets.push_back(message.video_packet());
        }
        ASSERT_EQ(packets.size(), 1u);
        ASSERT_EQ(packets[0].dirty_rect_size(), 1);
        const proto::Rect& rect = packets[0].dirty_rect(0);
        EXPECT_EQ(base::Rect::makeXYWH(rect.x(), rect.y(), rect.width(), rect.height()), c.sent);

        // A new size for the client: the capture gives the same picture again, which goes whole.
        const int captures = desktop_.captures;
        client->send(preferredSize(320, 240));
        ASSERT_TRUE(runUntil(&loop_, [&]() { return desktop_.captures > captures; }));
        picture->updatedRegion()->clear();
        picture->updatedRegion()->addRect(base::Rect::makeSize(picture->size()));
        const size_t before_resize = client->messages.size();
        session(index)->encodeScreen(copy.update(*picture), nullptr);
        ASSERT_TRUE(runUntil(&loop_, [&]() { return client->messages.size() > before_resize; }));
        const proto::VideoPacket resized =
            client->message<proto::HostToClient>(client->messages.size() - 1).video_packet();
        EXPECT_EQ(resized.format().video_rect().width(), 320);
        EXPECT_EQ(resized.format().video_rect().height(), 240);
    }
}

TEST_F(ClientSessionDesktopTest, ReconfigurationWhileFramesAreWrittenKeepsTheSession)
{
    auto client = connect(u"ann", u"ann-pass", proto::SESSION_TYPE_DESKTOP_MANAGE);
    ASSERT_TRUE(configure(client.get(), proto::VIDEO_ENCODING_ZSTD, 0,
                          base::PixelFormat::ARGB(), 1));
    client->pauseReading();

    // Frames of noise until the link holds unwritten ones: a write is in flight.
    std::shared_ptr<base::FrameSimple> frame;
    for (uint32_t seed = 1; session(0)->unwrittenFrames() == 0; ++seed)
    {
        ASSERT_LT(seed, 100u);
        frame = noiseFrame(base::Size(1280, 720), seed);
        session(0)->encodeScreen(frame, nullptr);
        ASSERT_TRUE(runUntil(&loop_, [&]() { return !session(0)->isEncoding(); }));
    }

    // The client chooses another codec while it does not read, then reads again.
    ASSERT_TRUE(configure(client.get(), proto::VIDEO_ENCODING_VP8, 0));
    const size_t before = client->messages.size();
    client->resumeReading();
    ASSERT_TRUE(runUntil(&loop_, [&]() { return session(0)->unwrittenFrames() == 0; }));
    EXPECT_EQ(delegate_.finished, 0);
    EXPECT_FALSE(client->isDisconnected());

    // The session goes on with the new codec, after the frames still in the link.
    session(0)->encodeScreen(makeFrame(640, 480, 3), nullptr);
    size_t seen = before;
    bool vp8 = false;
    ASSERT_TRUE(runUntil(&loop_, [&]()
    {
        for (; seen < client->messages.size(); ++seen)
        {
            const proto::HostToClient message = client->message<proto::HostToClient>(seen);
            vp8 = vp8 || message.video_packet().encoding() == proto::VIDEO_ENCODING_VP8;
        }
        return vp8 || client->isDisconnected();
    }));
    EXPECT_TRUE(vp8);
    EXPECT_EQ(delegate_.finished, 0);
}

// An encoder that holds the frame it was given until it is released.
class HeldEncoder final : public base::VideoEncoder
{
public:
    struct State
    {
        std::mutex lock;
        std::condition_variable changed;
        bool entered = false;
        bool released = false;
        std::atomic<bool> destroyed{ false };
    };

    explicit HeldEncoder(State* state)
        : base::VideoEncoder(proto::VIDEO_ENCODING_VP8), state_(state) {}
    ~HeldEncoder() final { state_->destroyed = true; }

    bool encode(const base::Frame*, proto::VideoPacket*) final
    {
        std::unique_lock lock(state_->lock);
        state_->entered = true;
        state_->changed.notify_all();
        state_->changed.wait(lock, [this]() { return state_->released; });
        return false;
    }

private:
    State* state_;
};

// A session deleted while its frame is being encoded goes at once; the encode thread finishes
// the frame on its own and ends.
TEST_F(ClientSessionDesktopTest, DeletingASessionNeverWaitsForItsEncoder)
{
    HeldEncoder::State state;
    ClientSessionDesktop::setVideoEncoderFactoryForTesting([&](const proto::DesktopConfig&)
    {
        return std::make_unique<HeldEncoder>(&state);
    });
    auto release = [&state]()
    {
        std::lock_guard lock(state.lock);
        state.released = true;
        state.changed.notify_all();
    };

    auto client = connect(u"ann", u"ann-pass", proto::SESSION_TYPE_DESKTOP_MANAGE);
    ASSERT_TRUE(configure(client.get(), proto::VIDEO_ENCODING_VP8, 0));
    ClientSessionDesktop::setVideoEncoderFactoryForTesting({});
    session(0)->encodeScreen(makeFrame(64, 48, 1), nullptr);
    {
        std::unique_lock lock(state.lock);
        ASSERT_TRUE(state.changed.wait_for(lock, std::chrono::seconds(60),
                                           [&]() { return state.entered; }));
    }

    // Should the deletion wait for the encoder, the guard releases it, late.
    std::atomic<bool> deleted{ false };
    std::atomic<bool> released_by_guard{ false };
    std::thread guard([&]()
    {
        std::unique_lock lock(state.lock);
        if (!state.changed.wait_for(lock, std::chrono::seconds(30), [&]() { return deleted.load(); }))
        {
            released_by_guard = true;
            state.released = true;
            state.changed.notify_all();
        }
    });
    sessions_.clear();
    {
        std::lock_guard lock(state.lock);
        deleted = true;
        state.changed.notify_all();
    }
    guard.join();
    EXPECT_FALSE(released_by_guard);
    EXPECT_FALSE(state.destroyed);

    release();
    EXPECT_TRUE(runUntil(&loop_, [&]() { return state.destroyed.load(); }));
}

// A real encoder that takes each frame only once the test opens its gate, and counts the
// encoders made.
class GatedEncoder final : public base::VideoEncoder
{
public:
    struct Gate
    {
        std::mutex lock;
        std::condition_variable changed;
        bool open = true;
        int entered = 0;
        std::atomic<int> made{ 0 };

        void setOpen(bool value)
        {
            std::lock_guard guard(lock);
            open = value;
            changed.notify_all();
        }
    };

    GatedEncoder(Gate* gate, std::unique_ptr<base::VideoEncoder> encoder,
                 proto::VideoEncoding encoding)
        : base::VideoEncoder(encoding),
          gate_(gate),
          encoder_(std::move(encoder))
    {
        ++gate_->made;
    }

    bool encode(const base::Frame* frame, proto::VideoPacket* packet) final
    {
        {
            std::unique_lock guard(gate_->lock);
            ++gate_->entered;
            gate_->changed.notify_all();
            gate_->changed.wait(guard, [this]() { return gate_->open; });
        }
        return encoder_->encode(frame, packet);
    }

private:
    Gate* gate_;
    std::unique_ptr<base::VideoEncoder> encoder_;
};

// A client that sends the same configuration again while a frame is being encoded keeps its
// encoder and gets that frame; another codec makes a new encoder.
TEST_F(ClientSessionDesktopTest, RepeatedConfigurationKeepsTheEncoderAndItsFrame)
{
    GatedEncoder::Gate gate;
    // Also when an assertion ends the test early: no later session uses this gate.
    struct Restore
    {
        ~Restore()
        {
            ClientSessionDesktop::setVideoEncoderFactoryForTesting({});
            gate->setOpen(true);
        }
        GatedEncoder::Gate* gate;
    } restore{ &gate };
    ClientSessionDesktop::setVideoEncoderFactoryForTesting([&](const proto::DesktopConfig& config)
        -> std::unique_ptr<base::VideoEncoder>
    {
        if (config.video_encoding() == proto::VIDEO_ENCODING_ZSTD)
        {
            return std::make_unique<GatedEncoder>(
                &gate, base::VideoEncoderZstd::create(base::PixelFormat::ARGB(), 1),
                proto::VIDEO_ENCODING_ZSTD);
        }
        return std::make_unique<GatedEncoder>(
            &gate, std::make_unique<base::VideoEncoderVPX>(config.video_encoding()),
            config.video_encoding());
    });

    auto client = connect(u"ann", u"ann-pass", proto::SESSION_TYPE_DESKTOP_MANAGE);
    ASSERT_TRUE(configure(client.get(), proto::VIDEO_ENCODING_ZSTD, 0));
    EXPECT_EQ(gate.made, 1);
    const int configured = delegate_.configured;

    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        gate.setOpen(false);
        const int entered = gate.entered;
        const size_t before = client->messages.size();
        session(0)->encodeScreen(makeFrame(320, 240, i), nullptr);
        {
            std::unique_lock guard(gate.lock);
            ASSERT_TRUE(gate.changed.wait_for(guard, std::chrono::seconds(60),
                                              [&]() { return gate.entered > entered; }));
        }

        // The same configuration again while the frame is with the encoder; the key behind it
        // shows that the session has read it.
        const size_t keys = desktop_.keys.size();
        client->send(configMessage(proto::VIDEO_ENCODING_ZSTD, 0, base::PixelFormat::ARGB(), 8));
        proto::ClientToHost key;
        key.mutable_key_event()->set_keycode(0x070004);
        ASSERT_TRUE(sendAndWait(client.get(), key, [&]() { return desktop_.keys.size() > keys; }));

        gate.setOpen(true);
        ASSERT_TRUE(runUntil(&loop_, [&]() { return client->messages.size() > before; }));
        const proto::HostToClient message =
            client->message<proto::HostToClient>(client->messages.size() - 1);
        EXPECT_EQ(message.video_packet().encoding(), proto::VIDEO_ENCODING_ZSTD);
    }
    EXPECT_EQ(gate.made, 1);
    // Nothing for the desktop changed: no settings, no whole picture asked again.
    EXPECT_EQ(delegate_.configured, configured);

    ASSERT_TRUE(configure(client.get(), proto::VIDEO_ENCODING_VP8, 0));
    EXPECT_EQ(gate.made, 2);
    const size_t before = client->messages.size();
    session(0)->encodeScreen(makeFrame(320, 240, 9), nullptr);
    ASSERT_TRUE(runUntil(&loop_, [&]() { return client->messages.size() > before; }));
    EXPECT_EQ(client->message<proto::HostToClient>(client->messages.size() - 1)
                  .video_packet().encoding(),
              proto::VIDEO_ENCODING_VP8);
}

TEST_F(ClientSessionDesktopTest, AudioEncodingZeroMeansNoAudio)
{
    struct Case
    {
        proto::AudioEncoding encoding;
        bool warned;
        bool audio;
    };
    const Case cases[] = {
        { proto::AUDIO_ENCODING_UNKNOWN, false, false },
        { proto::AUDIO_ENCODING_RAW, true, false },
        { proto::AUDIO_ENCODING_OPUS, false, true },
    };

    for (const Case& test : cases)
    {
        auto client = connect(u"ann", u"ann-pass", proto::SESSION_TYPE_DESKTOP_MANAGE);
        const size_t index = sessions_.size() - 1;

        base::ScopedLogCapture log;
        proto::ClientToHost message;
        message.mutable_config()->set_video_encoding(proto::VIDEO_ENCODING_ZSTD);
        message.mutable_config()->set_audio_encoding(test.encoding);
        base::PixelFormat::ARGB().toProto(message.mutable_config()->mutable_pixel_format());
        const int configured = delegate_.configured;
        ASSERT_TRUE(sendAndWait(client.get(), message,
                                [&]() { return delegate_.configured > configured; }));
        EXPECT_EQ(log.text().find("Unsupported audio encoding") != std::string::npos,
                  test.warned) << test.encoding;
        // The desktop captures sound only for a client that takes it.
        EXPECT_EQ(session(index)->desktopConfig().audio, test.audio) << test.encoding;

        const proto::AudioPacket audio = silence();
        const size_t before = client->messages.size();
        for (int i = 0; i < 10; ++i)
            session(index)->encodeAudio(audio);
        settle();
        EXPECT_EQ(client->messages.size() > before, test.audio) << test.encoding;
    }
}

TEST_F(ClientSessionDesktopTest, InputAndExtensionsByRights)
{
    auto manage = connect(u"ann", u"ann-pass", proto::SESSION_TYPE_DESKTOP_MANAGE);
    auto view = connect(u"viewer", u"view-pass", proto::SESSION_TYPE_DESKTOP_VIEW);
    ASSERT_TRUE(configure(manage.get(), proto::VIDEO_ENCODING_ZSTD, 0));
    ASSERT_TRUE(configure(view.get(), proto::VIDEO_ENCODING_ZSTD, 0));
    auto frame = makeFrame(320, 200, 0);
    frameThrough(0, manage.get(), frame);
    frameThrough(1, view.get(), frame);

    proto::ClientToHost key;
    key.mutable_key_event()->set_keycode(0x070004);
    proto::ClientToHost text;
    text.mutable_text_event()->set_text("abc");
    proto::ClientToHost clipboard;
    clipboard.mutable_clipboard_event()->set_mime_type("text/plain; charset=UTF-8");
    clipboard.mutable_clipboard_event()->set_data("copied");
    proto::PowerControl lock;
    lock.set_action(proto::PowerControl::ACTION_LOCK);

    // The view client's input and power requests go nowhere.
    for (const proto::ClientToHost& message :
         { mouse(5, 5), key, text, clipboard, extension("power_control", lock.SerializeAsString()),
           extension("remote_update", "") })
    {
        view->send(message);
    }
    settle();
    EXPECT_TRUE(desktop_.mice.empty());
    EXPECT_TRUE(desktop_.keys.empty());
    EXPECT_TRUE(desktop_.texts.empty());
    EXPECT_TRUE(desktop_.clipboards.empty());
    EXPECT_TRUE(desktop_.controls.empty());

    // The manage client's reach the desktop.
    for (const proto::ClientToHost& message :
         { mouse(5, 5), key, text, clipboard, extension("power_control", lock.SerializeAsString()) })
    {
        manage->send(message);
    }
    ASSERT_TRUE(runUntil(&loop_, [&]() { return !desktop_.controls.empty(); }));
    {
        // A manage client's update request goes to the updater launcher, which finds no user
        // in this test's session.
        base::ScopedLogCapture log;
        manage->send(extension("remote_update", ""));
        settle();
        const std::string& text = log.text();
        EXPECT_NE(text.find("Remote update requested"), std::string::npos) << text;
        EXPECT_NE(text.find("createLoggedOnUserToken failed"), std::string::npos) << text;
        EXPECT_EQ(text.find("Update can only be launched"), std::string::npos) << text;
    }
    EXPECT_EQ(desktop_.mice.size(), 1u);
    EXPECT_EQ(desktop_.keys.size(), 1u);
    EXPECT_EQ(desktop_.texts.size(), 1u);
    EXPECT_EQ(desktop_.clipboards.size(), 1u);
    EXPECT_EQ(desktop_.controls.back(), DesktopSession::Control::LOCK);

    // Paused: input, screen selection and captures stop; log-off and lock still go through.
    proxy_->setPaused(true);
    desktop_.controls.clear();
    proto::PowerControl logoff;
    logoff.set_action(proto::PowerControl::ACTION_LOGOFF);
    proto::Screen screen;
    screen.set_id(1);
    const int captures = desktop_.captures;
    for (const proto::ClientToHost& message :
         { mouse(6, 6), key, text, clipboard, extension("select_screen", screen.SerializeAsString()),
           preferredSize(100, 100), extension("power_control", logoff.SerializeAsString()) })
    {
        manage->send(message);
    }
    ASSERT_TRUE(runUntil(&loop_, [&]() { return !desktop_.controls.empty(); }));
    EXPECT_EQ(desktop_.controls.back(), DesktopSession::Control::LOGOFF);
    EXPECT_EQ(desktop_.mice.size(), 1u);
    EXPECT_EQ(desktop_.keys.size(), 1u);
    EXPECT_TRUE(desktop_.screens.empty());
    EXPECT_EQ(desktop_.captures, captures);
    proxy_->setPaused(false);

    // The host's clipboard reaches only the manage client.
    proto::ClipboardEvent host_clipboard;
    host_clipboard.set_mime_type("text/plain; charset=UTF-8");
    host_clipboard.set_data("from host");
    const size_t manage_before = manage->messages.size();
    const size_t view_before = view->messages.size();
    const auto serialized = ClientSessionDesktop::serializeClipboardEvent(host_clipboard);
    session(0)->injectClipboardEvent(serialized);
    session(1)->injectClipboardEvent(serialized);
    ASSERT_TRUE(runUntil(&loop_, [&]() { return manage->messages.size() > manage_before; }));
    settle();
    EXPECT_EQ(manage->message<proto::HostToClient>(manage_before).clipboard_event().data(),
              "from host");
    EXPECT_EQ(view->messages.size(), view_before);

    // System information: answered for an account that may read it, also with empty data.
    const size_t before = manage->messages.size();
    manage->send(extension("system_info", ""));
    view->send(extension("system_info", ""));
    ASSERT_TRUE(runUntil(&loop_, [&]() { return manage->messages.size() > before; }));
    settle();
    const proto::HostToClient reply = manage->message<proto::HostToClient>(before);
    EXPECT_EQ(reply.extension().name(), "system_info");
    proto::system_info::SystemInfo report;
    EXPECT_TRUE(report.ParseFromString(reply.extension().data()));
    EXPECT_EQ(view->messages.size(), view_before);

    // Video recording is reported by both kinds, with the client's own names.
    proto::VideoRecording recording;
    recording.set_action(proto::VideoRecording::ACTION_STARTED);
    view->send(extension("video_recording", recording.SerializeAsString()));
    recording.set_action(proto::VideoRecording::ACTION_STOPPED);
    manage->send(extension("video_recording", recording.SerializeAsString()));
    ASSERT_TRUE(runUntil(&loop_, [&]() { return delegate_.recordings.size() == 2; }));
    EXPECT_EQ(delegate_.recordings[0], session(1)->computerName() + "/viewer:1");
    EXPECT_EQ(delegate_.recordings[1], session(0)->computerName() + "/ann:0");
}

// The desktop floods its clients with large clipboard events, screen lists, pointer positions
// and sound while one client reads nothing: what waits for that client stays within the bound
// and one message of each kind, the newest, while a second client of the desktop gets every
// frame. Reading again, the first client gets the newest clipboard and screen list.
TEST_F(ClientSessionDesktopTest, DesktopFloodForAClientThatReadsNothingStaysBounded)
{
    auto stalled = connect(u"ann", u"ann-pass", proto::SESSION_TYPE_DESKTOP_MANAGE);
    auto viewer = connect(u"viewer", u"view-pass", proto::SESSION_TYPE_DESKTOP_VIEW);
    ASSERT_TRUE(configure(stalled.get(), proto::VIDEO_ENCODING_ZSTD,
                          proto::DesktopConfig::CURSOR_POSITION));
    ASSERT_TRUE(configure(viewer.get(), proto::VIDEO_ENCODING_ZSTD,
                          proto::DesktopConfig::CURSOR_POSITION));
    frameThrough(0, stalled.get(), makeFrame(320, 200, 0));
    // Without this, the kernel grows the buffer while the client's last read takes a clipboard
    // event, and may then hold whole events more.
    stalled->fixReceiveBuffer(64 * 1024);
    stalled->pauseReading();

    constexpr int kEvents = 40;
    constexpr size_t kClipboardSize = 8 * 1024 * 1024;
    const proto::AudioPacket audio = silence();

    size_t most_waiting = 0;
    size_t viewer_next = viewer->messages.size();
    int viewer_frames = 0;
    for (int i = 0; i < kEvents; ++i)
    {
        proto::ClipboardEvent clipboard;
        clipboard.set_mime_type("text/plain");
        clipboard.set_data(std::string(kClipboardSize, static_cast<char>('a' + i % 26)));
        proto::ScreenList screens;
        screens.set_current_screen(i);
        proto::CursorPosition position;
        position.set_x(i);
        position.set_y(i);

        // As the user session hands the desktop's messages to every client of it.
        const auto serialized = ClientSessionDesktop::serializeClipboardEvent(clipboard);
        for (size_t index : { 0u, 1u })
        {
            session(index)->injectClipboardEvent(serialized);
            session(index)->setScreenList(screens);
            session(index)->setCursorPosition(position);
            session(index)->encodeAudio(audio);
        }
        session(0)->encodeScreen(makeFrame(320, 200, i + 1), nullptr);

        // The second client keeps getting its frames.
        session(1)->encodeScreen(makeFrame(320, 200, i + 1), nullptr);
        ASSERT_TRUE(runUntil(&loop_, [&]()
        {
            for (; viewer_next < viewer->messages.size(); ++viewer_next)
            {
                if (viewer->message<proto::HostToClient>(viewer_next).has_video_packet())
                    ++viewer_frames;
            }
            return viewer_frames == i + 1;
        })) << i;

        most_waiting = std::max(most_waiting,
                                session(0)->unwrittenBytes() + session(0)->heldBytes());
    }

    // The bound, a clipboard event being written and the newest of each kind held back.
    EXPECT_LE(most_waiting, ClientSession::kUnwrittenBound + 2 * (kClipboardSize + 4096));
    EXPECT_FALSE(viewer->isDisconnected());

    // Reading again, the client ends with the newest clipboard and screen list.
    stalled->resumeReading();
    const std::string last(kClipboardSize, static_cast<char>('a' + (kEvents - 1) % 26));
    int clipboards = 0;
    int last_screen = -1;
    size_t next = 0;
    bool newest = false;
    ASSERT_TRUE(runUntil(&loop_, [&]()
    {
        for (; next < stalled->messages.size(); ++next)
        {
            const proto::HostToClient message = stalled->message<proto::HostToClient>(next);
            if (message.has_clipboard_event())
            {
                ++clipboards;
                newest = message.clipboard_event().data() == last;
            }
            if (message.has_extension() && message.extension().name() == "select_screen")
            {
                proto::ScreenList screens;
                screens.ParseFromString(message.extension().data());
                last_screen = screens.current_screen();
            }
        }
        return newest && last_screen == kEvents - 1;
    }));
    // The one the client's last read took, the one being written, the newest held.
    EXPECT_LE(clipboards, 3);
    EXPECT_TRUE(runUntil(&loop_, [&]() { return session(0)->heldBytes() == 0; }));
    EXPECT_FALSE(stalled->isDisconnected());
}

namespace {

using WireFormat = google::protobuf::internal::WireFormatLite;

constexpr int kDesktopClipboard = proto::internal::DesktopToService::kClipboardEventFieldNumber;
constexpr int kDesktopCursor = proto::internal::DesktopToService::kCursorPositionFieldNumber;
constexpr int kMimeType = proto::ClipboardEvent::kMimeTypeFieldNumber;
constexpr int kData = proto::ClipboardEvent::kDataFieldNumber;

std::string clipboard(const std::string& event)
{
    return wireField(kDesktopClipboard, event);
}

} // namespace

// The agent's clipboard is handed to the clients as it came only when it is, byte for byte, the
// event's message as the service would serialize it; what else parses is left to the parse, and
// what does not parse is never taken.
TEST(ClientSessionDesktopClipboardTest, AgentsMessageIsTakenOnlyInTheSerializersOwnForm)
{
    enum class Expect { TAKEN, PARSED, REFUSED };
    struct Case { const char* name; std::string message; Expect expect; };

    const std::string mime = wireField(kMimeType, "text/plain");
    const std::string data = wireField(kData, std::string(300, '\x80'));
    const std::string event = mime + data;
    const std::string data_tag = wireTag(kData, WireFormat::WIRETYPE_LENGTH_DELIMITED);

    const Case cases[] = {
        { "mime type and data", clipboard(event), Expect::TAKEN },
        { "data alone", clipboard(data), Expect::TAKEN },
        { "mime type alone", clipboard(mime), Expect::TAKEN },
        { "multi-byte mime type",
          clipboard(wireField(kMimeType, "text/\xC3\xA9\xF0\x9F\x98\x80") + data), Expect::TAKEN },

        { "unknown field in the event",
          clipboard(event + wireTag(9, WireFormat::WIRETYPE_VARINT) + wireVarint(1)),
          Expect::PARSED },
        { "empty mime type written out", clipboard(wireField(kMimeType, "") + data),
          Expect::PARSED },
        { "data twice", clipboard(event + data), Expect::PARSED },
        { "data before mime type", clipboard(data + mime), Expect::PARSED },
        { "mime type with a fixed32 wire type",
          clipboard(wireTag(kMimeType, WireFormat::WIRETYPE_FIXED32) + "abcd" + data),
          Expect::PARSED },
        { "event's length in a longer varint than needed",
          wireTag(kDesktopClipboard, WireFormat::WIRETYPE_LENGTH_DELIMITED) +
              wirePaddedVarint(event.size()) + event,
          Expect::PARSED },
        { "data's length in a longer varint than needed",
          clipboard(mime + data_tag + wirePaddedVarint(3) + "abc"), Expect::PARSED },
        { "another field beside the event", clipboard(event) + wireField(kDesktopCursor, ""),
          Expect::PARSED },

        { "length past the end", wireField(kDesktopClipboard, event, event.size() + 1),
          Expect::REFUSED },
        { "length short of the end", wireField(kDesktopClipboard, event, event.size() - 1),
          Expect::REFUSED },
        { "truncated second field", clipboard(event) + clipboard(event).substr(0, 20),
          Expect::REFUSED },
        { "event with the group-end wire type",
          wireTag(kDesktopClipboard, WireFormat::WIRETYPE_END_GROUP) + wireVarint(event.size()) +
              event,
          Expect::REFUSED },
        { "mime type of an invalid byte", clipboard(wireField(kMimeType, "text/\xFF") + data),
          Expect::REFUSED },
        { "mime type of an overlong form", clipboard(wireField(kMimeType, "text/\xC0\xAF") + data),
          Expect::REFUSED },
        { "mime type of a surrogate", clipboard(wireField(kMimeType, "text/\xED\xA0\x80") + data),
          Expect::REFUSED },
        { "mime type beyond U+10FFFF",
          clipboard(wireField(kMimeType, "text/\xF4\x90\x80\x80") + data), Expect::REFUSED },
        { "mime type cut short", clipboard(wireField(kMimeType, "text/plain", 20)),
          Expect::REFUSED },
        { "data cut short", clipboard(mime + wireField(kData, "abc", 4)), Expect::REFUSED },
    };

    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        const base::ByteArray message(test.message.begin(), test.message.end());
        proto::internal::DesktopToService parsed;
        ASSERT_EQ(base::parse(message, &parsed), test.expect != Expect::REFUSED);
        ASSERT_EQ(ClientSessionDesktop::isPlainClipboardEvent(message),
                  test.expect == Expect::TAKEN);
        if (test.expect != Expect::TAKEN)
            continue;

        const auto serialized =
            ClientSessionDesktop::serializeClipboardEvent(parsed.clipboard_event());
        const auto taken =
            ClientSessionDesktop::clipboardEventFromDesktop(base::ByteArray(message));
        EXPECT_EQ(*taken, *serialized);
    }
}
} // namespace host
