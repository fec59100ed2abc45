/*
 * Runs a real ClientDesktop against a HostDouble on the loopback address and checks both of its
 * ends. What the core asks of its window is kept as texts in window_.events, and what it sends to
 * the host is kept in host_.messages. Client, host and window proxies share the task runner of one
 * message loop, so network traffic moves while a test runs that loop. A typical test calls
 * start(), queues messages with hostSends(), waits with sync() or hostReceived(), and then
 * compares the two records. Sound, clipboard and recording are checked from outside, through a
 * private sound server, a private X display and ffprobe.
 */
#include "client/client_desktop.h"

#include "base/audio/audio_encoder_opus.h"
#include "base/audio/log_capture_test_util.h"
#include "base/audio/tone_test_util.h"
#include "base/audio/pulse_audio_server_test_util.h"
#include "base/codec/cursor_encoder.h"
#include "base/codec/video_encoder_vpx.h"
#include "base/desktop/frame_aligned.h"
#include "base/desktop/mouse_cursor.h"
#include "base/files/scoped_temp_dir.h"
#include "base/run_program.h"
#include "base/task_runner.h"
#include "client/client_test_util.h"
#include "client/desktop_control_proxy.h"
#include "client/desktop_window_proxy.h"
#include "client/frame_factory_qimage.h"
#include "client/frame_qimage.h"
#include "client/status_window_proxy.h"
#include "common/clipboard/clipboard_monitor.h"
#include "common/clipboard/x_server_test_util.h"
#include "proto/serialization.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace client {

namespace {

using test::HostDouble;
using testing::HasSubstr;
using testing::Not;

// Writes down what the core asks of its window, as short texts.
class TestDesktopWindow final : public DesktopWindow
{
public:
    // The proxy kept here is the tests' way into the core, and start() takes its arrival as the
    // sign that the session runs.
    void showWindow(std::shared_ptr<DesktopControlProxy> desktop_control_proxy,
                    const base::Version& peer_version) final
    {
        control = std::move(desktop_control_proxy);
        events.push_back("showWindow");
    }
    void configRequired() final { events.push_back("configRequired"); }
    void setCapabilities(const std::string& extensions, uint32_t video_encodings) final
    {
        events.push_back("setCapabilities " + extensions + " " + std::to_string(video_encodings));
    }
    void setScreenList(const proto::ScreenList& screen_list) final
    {
        events.push_back("setScreenList " + std::to_string(screen_list.screen_size()));
    }
    void setCursorPosition(const proto::CursorPosition& position) final
    {
        events.push_back("setCursorPosition " + std::to_string(position.x()) + "," +
                         std::to_string(position.y()));
    }
    void setSystemInfo(const proto::system_info::SystemInfo& system_info) final
    {
        events.push_back("setSystemInfo " + system_info.footer().category());
    }
    void setMetrics(const Metrics& value) final
    {
        metrics = value;
        events.push_back("setMetrics");
    }
    // A real QImage factory, so that the frame given to setFrame() is a FrameQImage whose pixels a
    // test can read back.
    std::unique_ptr<FrameFactory> frameFactory() final
    {
        return std::make_unique<FrameFactoryQImage>();
    }
    // The text names the host's screen size first and the size of the frame second, as the two can
    // differ: "setFrame 1920x1080 96x64" is a large screen sent as a small picture. The frame is
    // moved into the member first, so its size has to be read from there.
    void setFrame(const base::Size& screen_size, std::shared_ptr<base::Frame> new_frame) final
    {
        frame = std::move(new_frame);
        events.push_back("setFrame " + std::to_string(screen_size.width()) + "x" +
                         std::to_string(screen_size.height()) + " " +
                         std::to_string(frame->size().width()) + "x" +
                         std::to_string(frame->size().height()));
    }
    void drawFrame() final { events.push_back("drawFrame"); }
    void setMouseCursor(std::shared_ptr<base::MouseCursor> mouse_cursor) final
    {
        events.push_back("setMouseCursor " + std::to_string(mouse_cursor->width()) + "x" +
                         std::to_string(mouse_cursor->height()));
    }
    void onRecordingError(const std::string& error_text) final
    {
        events.push_back("recordingError " + error_text);
    }

    // In order of arrival. sync() removes the last two entries, so nothing else may be added
    // behind them while it waits.
    std::vector<std::string> events;
    std::shared_ptr<DesktopControlProxy> control;
    std::shared_ptr<base::Frame> frame;
    Metrics metrics;
};

// A 32-bit picture of one colour.
std::unique_ptr<base::Frame> colourFrame(const base::Size& size, uint32_t argb)
{
    // The colour is one 32-bit number with alpha in the top byte: 0xFF2040E0 is opaque, with red
    // 0x20, green 0x40 and blue 0xE0.
    std::unique_ptr<base::Frame> frame = base::FrameAligned::create(size, base::PixelFormat::ARGB());
    for (int y = 0; y < size.height(); ++y)
    {
        // Asking for the address of each pixel keeps this right when the rows of the aligned frame
        // are longer than width * 4 bytes.
        for (int x = 0; x < size.width(); ++x)
            memcpy(frame->frameDataAtPos(x, y), &argb, sizeof(argb));
    }
    // The whole picture is marked as changed, so the encoder has all of it to encode.
    frame->updatedRegion()->addRect(base::Rect::makeSize(size));
    return frame;
}

// Builds a packet that can be decoded on its own. The encoder is new for each call, so its output
// starts a stream and carries the format, which the tests then alter to make special or broken
// packets.
proto::VideoPacket videoPacket(proto::VideoEncoding encoding, const base::Size& size, uint32_t argb)
{
    base::VideoEncoderVPX encoder(encoding);
    proto::VideoPacket packet;
    EXPECT_TRUE(encoder.encode(colourFrame(size, argb).get(), &packet));
    return packet;
}

// The caller owns the encoder, because what it remembers matters: the same encoder given the same
// picture again may answer with a reference to the earlier one.
proto::CursorShape cursorShape(base::CursorEncoder* encoder, int side)
{
    // Four bytes for a pixel, so a side of 16 takes 1024 bytes. The bytes are all equal and do not
    // vary between calls, which makes two cursors of the same side identical.
    base::ByteArray image(static_cast<size_t>(side) * side * 4, 0x80);
    base::MouseCursor cursor(std::move(image), base::Size(side, side), base::Point(1, 1));
    proto::CursorShape shape;
    EXPECT_TRUE(encoder->encode(cursor, &shape));
    return shape;
}

// The encoder lives for this call alone, so the shape holds its picture and needs nothing sent
// before it.
proto::CursorShape cursorShape()
{
    base::CursorEncoder encoder;
    return cursorShape(&encoder, 16);
}

// The name selects the handler in the client, and the data is whatever that handler parses. It is
// passed on unchecked, so tests can also send bytes that do not parse.
proto::HostToClient extensionMessage(const std::string& name, const std::string& data)
{
    proto::HostToClient message;
    message.mutable_extension()->set_name(name);
    message.mutable_extension()->set_data(data);
    return message;
}

// Holds both ends of a session and the loop that drives them. A test has no client until it calls
// start().
class ClientDesktopTest : public testing::Test
{
protected:
    ClientDesktopTest()
        : runner_(loop_.taskRunner()),
          host_(runner_)
    {
    }

    ~ClientDesktopTest() override
    {
        // The client goes first, while the proxies still lead to living windows. The proxies are
        // shared and hold plain pointers to window_ and status_, so they are detached before those
        // members are destroyed.
        client_.reset();
        if (window_proxy_)
            window_proxy_->dettach();
        if (status_proxy_)
            status_proxy_->dettach();
    }

    // Starts a session of |session_type|; |early_config| is set before the start.
    void start(proto::SessionType session_type,
               const std::optional<proto::DesktopConfig>& early_config = std::nullopt)
    {
        // The order matters here: both proxies and any early configuration have to be in place
        // before start() is called on the client. The early configuration goes to the client
        // directly, since there is no control proxy before showWindow().
        client_ = std::make_unique<ClientDesktop>(runner_);
        status_proxy_ = std::make_shared<StatusWindowProxy>(runner_, &status_);
        window_proxy_ = std::make_shared<DesktopWindowProxy>(runner_, &window_);
        client_->setStatusWindow(status_proxy_);
        client_->setDesktopWindow(window_proxy_);
        if (early_config)
            client_->setDesktopConfig(*early_config);

        Config config;
        config.address_or_id = u"127.0.0.1";
        config.port = host_.port();
        config.username = HostDouble::kUser;
        config.password = HostDouble::kPassword;
        config.session_type = session_type;
        // Recordings are named after the computer, so their file names begin with "office-".
        config.computer_name = u"office";
        client_->start(config);

        // Both ends must be ready: the control proxy for the test's calls, and the host's session
        // for hostSends(). A failed ASSERT leaves this helper but not the test that called it.
        ASSERT_TRUE(test::runUntil(&loop_, [&]() { return window_.control && host_.session; }));
    }

    // Needs the session that start() waited for. The message is queued here and handled later,
    // when the loop runs.
    void hostSends(const proto::HostToClient& message)
    {
        host_.session->send(base::serialize(message));
    }

    // Everything the host sent before has been handled once this returns.
    void sync()
    {
        // The number keeps one barrier from being taken for another: "sync1", then "sync2".
        const std::string marker = "sync" + std::to_string(++syncs_);
        proto::HostToClient message;
        // Messages are handled in the order sent, so an answer to this one shows that the earlier
        // ones are done. Its encoding mask is left at 0, which is why the window reports
        // "setCapabilities sync1 0".
        message.mutable_config_request()->set_extensions(marker);
        hostSends(message);
        ASSERT_TRUE(test::runUntil(&loop_, [&]()
        {
            return std::find(window_.events.begin(), window_.events.end(),
                             "setCapabilities " + marker + " 0") != window_.events.end();
        }));
        // The barrier's own traces.
        window_.events.erase(window_.events.end() - 2, window_.events.end());
    }

    // The messages the host has received, once there are |count|.
    std::vector<proto::ClientToHost> hostReceived(size_t count)
    {
        // Waits for at least |count| messages, so more may be returned and callers compare the
        // exact size themselves. After a timeout the test is marked as failed, but what has
        // arrived is still returned.
        EXPECT_TRUE(test::runUntil(&loop_, [&]() { return host_.messages.size() >= count; }));
        return parsedHostMessages();
    }

    // Parses the whole record again on each call, so an index in the result is the position in
    // host_.messages.
    std::vector<proto::ClientToHost> parsedHostMessages() const
    {
        std::vector<proto::ClientToHost> messages;
        for (const base::ByteArray& buffer : host_.messages)
        {
            proto::ClientToHost message;
            EXPECT_TRUE(base::parse(buffer, &message));
            messages.push_back(message);
        }
        return messages;
    }

    // Config flags for the session, sent once it runs.
    void setFlags(uint32_t flags)
    {
        // In a running session this sends a configuration, which counts as a message to the host.
        // Tests that count messages have to allow for it.
        proto::DesktopConfig config;
        config.set_flags(flags);
        config.set_video_encoding(proto::VIDEO_ENCODING_VP8);
        client_->setDesktopConfig(config);
    }

    // The machine's own sound server never plays a test's sound.
    base::ScopedNoPulseAudioServer no_sound_server_;
    // Declared before runner_ and host_, which the constructor builds from it. Members are
    // initialised in the order of declaration and destroyed in reverse, so the loop also outlives
    // them.
    base::MessageLoop loop_{ base::MessageLoop::TYPE_ASIO };
    std::shared_ptr<base::TaskRunner> runner_;
    HostDouble host_;
    test::RecordingStatusWindow status_;
    TestDesktopWindow window_;
    std::shared_ptr<StatusWindowProxy> status_proxy_;
    std::shared_ptr<DesktopWindowProxy> window_proxy_;
    std::unique_ptr<ClientDesktop> client_;
    int syncs_ = 0;
};

} // namespace

TEST_F(ClientDesktopTest, ConfigurationIsNormalisedAndSentOnlyWhileTheSessionRuns)
{
    struct Case
    {
        uint32_t compress_ratio;
        uint32_t sent_ratio;
    };
    // The accepted ratios run from 1 to 22. The cases take both ends and the values just outside;
    // 0 and 23 both become the default 8, so 23 is not merely cut down to 22.
    const Case cases[] = { { 0, 8 }, { 23, 8 }, { 22, 22 }, { 1, 1 } };

    proto::DesktopConfig early;
    early.set_video_encoding(proto::VIDEO_ENCODING_VP8);
    early.set_compress_ratio(0);
    early.set_audio_encoding(proto::AUDIO_ENCODING_DEFAULT);
    // A value that normalising has to overwrite: the 7 set here is read back as 30 below.
    early.set_reserved_4(7);
    start(proto::SESSION_TYPE_DESKTOP_MANAGE, early);

    // Stored, normalised, not sent.
    EXPECT_EQ(client_->desktopConfig().compress_ratio(), 8u);
    EXPECT_EQ(client_->desktopConfig().reserved_4(), 30u);
    EXPECT_EQ(client_->desktopConfig().reserved_6(), 100u);
    EXPECT_EQ(client_->desktopConfig().audio_encoding(), proto::AUDIO_ENCODING_OPUS);
    EXPECT_TRUE(host_.messages.empty());

    for (size_t i = 0; i < std::size(cases); ++i)
    {
        proto::DesktopConfig config;
        config.set_video_encoding(proto::VIDEO_ENCODING_VP9);
        config.set_compress_ratio(cases[i].compress_ratio);
        config.set_audio_encoding(proto::AUDIO_ENCODING_DEFAULT);
        // Through the window's proxy, as the window does.
        window_.control->setDesktopConfig(config);

        // One configuration is expected for each case, so after case i there are i + 1 messages
        // and the newest is at index i.
        const std::vector<proto::ClientToHost> received = hostReceived(i + 1);
        ASSERT_EQ(received.size(), i + 1);
        ASSERT_TRUE(received[i].has_config());
        EXPECT_EQ(received[i].config().compress_ratio(), cases[i].sent_ratio);
        EXPECT_EQ(received[i].config().reserved_4(), 30u);
        EXPECT_EQ(received[i].config().reserved_6(), 100u);
        EXPECT_EQ(received[i].config().audio_encoding(), proto::AUDIO_ENCODING_OPUS);
        EXPECT_EQ(received[i].config().video_encoding(), proto::VIDEO_ENCODING_VP9);
    }

    // The host asks: with VP9 among its encodings the config goes again; without, the user must
    // choose and nothing is sent.
    proto::HostToClient request;
    request.mutable_config_request()->set_extensions("select_screen;power_control");
    // VP8 is 2 and VP9 is 4, so the window is told 6 here and 2 for the second request.
    request.mutable_config_request()->set_video_encodings(proto::VIDEO_ENCODING_VP8 |
                                                          proto::VIDEO_ENCODING_VP9);
    hostSends(request);
    // Four configurations came from the cases, so the answer to the request is the fifth. The last
    // case left VP9 as the chosen encoding.
    const std::vector<proto::ClientToHost> received = hostReceived(5);
    ASSERT_EQ(received.size(), 5u);
    EXPECT_TRUE(received[4].has_config());

    request.mutable_config_request()->set_video_encodings(proto::VIDEO_ENCODING_VP8);
    hostSends(request);
    // That nothing was sent can be checked only after the request has been handled, and the
    // barrier itself draws no message from the client.
    sync();
    EXPECT_EQ(window_.events, (std::vector<std::string>{
        "showWindow", "setCapabilities select_screen;power_control 6",
        "setCapabilities select_screen;power_control 2", "configRequired" }));
    EXPECT_EQ(host_.messages.size(), 5u);
}

TEST_F(ClientDesktopTest, VideoIsDecodedWithTheDecoderOfItsEncoding)
{
    start(proto::SESSION_TYPE_DESKTOP_VIEW);
    const base::Size size(96, 64);

    base::ScopedLogCapture log;
    proto::HostToClient message;
    *message.mutable_video_packet() = videoPacket(proto::VIDEO_ENCODING_VP8, size, 0xFF2040E0);
    // With no screen size in the format, the client takes the size of the picture, hence "setFrame
    // 96x64 96x64".
    message.mutable_video_packet()->mutable_format()->clear_screen_size();
    hostSends(message);
    *message.mutable_video_packet() = videoPacket(proto::VIDEO_ENCODING_VP9, size, 0xFFE02020);
    // A screen larger than its picture: the window gets both sizes and the frame stays at 96x64.
    message.mutable_video_packet()->mutable_format()->mutable_screen_size()->set_width(1920);
    message.mutable_video_packet()->mutable_format()->mutable_screen_size()->set_height(1080);
    hostSends(message);
    sync();

    EXPECT_EQ(window_.events, (std::vector<std::string>{
        "showWindow", "setFrame 96x64 96x64", "drawFrame", "setFrame 1920x1080 96x64", "drawFrame" }));
    const std::string text = log.text();
    EXPECT_THAT(text, HasSubstr("Video encoding changed to: 2"));
    // The first and the last match are at the same place, so the text occurs at most once. Both
    // searches would also agree when there is no match, which the next check rules out.
    EXPECT_EQ(text.find("Video encoding changed to: 4"), text.rfind("Video encoding changed to: 4"));
    EXPECT_NE(text.find("Video encoding changed to: 4"), std::string::npos);

    // The window's frame holds the VP9 picture.
    FrameQImage* frame = dynamic_cast<FrameQImage*>(window_.frame.get());
    ASSERT_TRUE(frame);
    // The centre of the 96x64 picture, away from its edges.
    const QColor colour = frame->image().pixelColor(48, 32);
    // Lossy coding and the colour conversion move the values a little. Red 224 may come back as
    // 212 to 236, while the 0x20 of the earlier VP8 picture would be far outside.
    EXPECT_NEAR(colour.red(), 0xE0, 12);
    EXPECT_NEAR(colour.green(), 0x20, 12);
    EXPECT_NEAR(colour.blue(), 0x20, 12);
}

TEST_F(ClientDesktopTest, BadVideoPacketsAreDroppedWithTheirReason)
{
    struct Case
    {
        const char* name;
        // Spoils one thing in a packet that is otherwise good, so the logged reason belongs to
        // that change.
        std::function<void(proto::VideoPacket*)> change;
        const char* expected_log;
    };
    // The first case depends on its place. All cases share a session, and a packet without a
    // format is refused for a missing frame only while no earlier packet has set one up.
    const Case cases[] = {
        { "no format yet", [](proto::VideoPacket* p) { p->clear_format(); },
          "The desktop frame is not initialized" },
        { "width 0", [](proto::VideoPacket* p) { p->mutable_format()->mutable_video_rect()->set_width(0); },
          "Wrong video frame size" },
        { "height 65535", [](proto::VideoPacket* p) { p->mutable_format()->mutable_video_rect()->set_height(65535); },
          "Wrong video frame size" },
        { "screen width 0", [](proto::VideoPacket* p) {
              // The screen size is present here, so the client does not fall back to the picture's
              // size as it does for a missing one. A size of 0x10 is refused.
              p->mutable_format()->mutable_screen_size()->set_width(0);
              p->mutable_format()->mutable_screen_size()->set_height(10); },
          "Wrong screen size" },
        { "unknown encoding", [](proto::VideoPacket* p) { p->set_encoding(static_cast<proto::VideoEncoding>(8)); },
          "Video decoder not initialized" },
        { "undecodable data", [](proto::VideoPacket* p) { p->set_data("not a picture"); },
          "The video packet could not be decoded" },
    };

    // One session serves all the cases, so each sync() also shows that the client still handles
    // messages after dropping a packet.
    start(proto::SESSION_TYPE_DESKTOP_MANAGE);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        proto::HostToClient message;
        *message.mutable_video_packet() = videoPacket(proto::VIDEO_ENCODING_VP8, base::Size(32, 32), 0xFF000000);
        c.change(message.mutable_video_packet());

        // A new capture for each case: two cases share the reason "Wrong video frame size", and
        // the text of the first must not satisfy the second.
        base::ScopedLogCapture log;
        hostSends(message);
        sync();
        EXPECT_THAT(log.text(), HasSubstr(c.expected_log));
        // The events pile up over the cases, so this covers the earlier packets as well.
        EXPECT_THAT(window_.events, Not(testing::Contains("drawFrame")));
    }
}

TEST_F(ClientDesktopTest, CursorScreenAndSystemMessagesReachTheWindow)
{
    start(proto::SESSION_TYPE_DESKTOP_MANAGE);

    // Cursor shape and position are refused until the user's config asks for them.
    {
        base::ScopedLogCapture log;
        proto::HostToClient shape;
        *shape.mutable_cursor_shape() = cursorShape();
        hostSends(shape);
        proto::HostToClient position;
        position.mutable_cursor_position()->set_x(5);
        hostSends(position);
        // Both messages must be handled before the flags change. setFlags() takes effect at once,
        // and messages still under way would then be accepted.
        sync();
        EXPECT_THAT(log.text(), HasSubstr("Cursor shape received not disabled in client"));
        EXPECT_THAT(log.text(), HasSubstr("Cursor position received not disabled in client"));
    }

    setFlags(proto::DesktopConfig::ENABLE_CURSOR_SHAPE | proto::DesktopConfig::CURSOR_POSITION);

    // Video and cursor in one message: both, video first. Video and audio: only the video.
    proto::HostToClient both;
    *both.mutable_video_packet() = videoPacket(proto::VIDEO_ENCODING_VP8, base::Size(32, 32), 0xFF000000);
    *both.mutable_cursor_shape() = cursorShape();
    hostSends(both);
    proto::HostToClient video_and_audio;
    *video_and_audio.mutable_video_packet() =
        videoPacket(proto::VIDEO_ENCODING_VP8, base::Size(32, 32), 0xFF000000);
    video_and_audio.mutable_audio_packet()->set_encoding(proto::AUDIO_ENCODING_OPUS);
    hostSends(video_and_audio);

    proto::HostToClient position;
    position.mutable_cursor_position()->set_x(5);
    position.mutable_cursor_position()->set_y(6);
    hostSends(position);

    proto::ScreenList screens;
    screens.add_screen()->set_id(1);
    screens.add_screen()->set_id(2);
    hostSends(extensionMessage("select_screen", screens.SerializeAsString()));
    proto::system_info::SystemInfo system_info;
    system_info.mutable_footer()->set_category("{GUID}");
    hostSends(extensionMessage("system_info", system_info.SerializeAsString()));

    // Starts before the loop runs again, so it covers the handling of the messages already queued
    // above as well as the broken ones below.
    base::ScopedLogCapture log;
    // Both bytes have the top bit set, which in the wire format says that the number goes on. The
    // data ends inside its first tag and cannot be parsed.
    hostSends(extensionMessage("select_screen", "\xff\xff"));
    hostSends(extensionMessage("system_info", "\xff\xff"));
    hostSends(extensionMessage("something_new", ""));
    // A field this client does not know (number 9).
    host_.session->send(base::ByteArray{ 0x48, 0x01 });
    sync();

    // Two pictures but one cursor. The shape and position refused at the start, the ignored audio
    // and the broken extensions leave no entry.
    EXPECT_EQ(window_.events, (std::vector<std::string>{
        "showWindow", "setFrame 32x32 32x32", "drawFrame", "setMouseCursor 16x16",
        "setFrame 32x32 32x32", "drawFrame", "setCursorPosition 5,6", "setScreenList 2",
        "setSystemInfo {GUID}" }));
    const std::string text = log.text();
    EXPECT_THAT(text, HasSubstr("Unable to parse select screen extension data"));
    EXPECT_THAT(text, HasSubstr("Unable to parse system info extension data"));
    EXPECT_THAT(text, HasSubstr("Unknown extension: something_new"));
    EXPECT_THAT(text, HasSubstr("Unhandled message from host"));

    // The statistics count what came.
    window_.control->onMetricsRequest();
    // No wait is needed: the request and its answer have passed through both proxies when
    // onMetricsRequest() returns.
    EXPECT_EQ(window_.events.back(), "setMetrics");
    EXPECT_EQ(window_.metrics.video_packet_count, 2);
    // The shape and the position refused before setFlags() are not counted, so each count is 1 and
    // not 2.
    EXPECT_EQ(window_.metrics.cursor_shape_count, 1);
    EXPECT_EQ(window_.metrics.cursor_pos_count, 1);
}

TEST_F(ClientDesktopTest, EveryCursorTheHostSendsIsShown)
{
    start(proto::SESSION_TYPE_DESKTOP_MANAGE);
    setFlags(proto::DesktopConfig::ENABLE_CURSOR_SHAPE);

    // The host caches what it sends: the shape and a later reference to it both show.
    base::CursorEncoder encoder;
    // Both turns use one encoder and equal pictures, which lets the second message be a reference.
    // With an encoder for each turn the picture would be sent twice, and the client's own cache
    // would go untested.
    for (int i = 0; i < 2; ++i)
    {
        proto::HostToClient shape;
        *shape.mutable_cursor_shape() = cursorShape(&encoder, 300);
        hostSends(shape);
    }
    sync();
    EXPECT_EQ(window_.events, (std::vector<std::string>{ "showWindow", "setMouseCursor 300x300",
                                                         "setMouseCursor 300x300" }));
}

TEST_F(ClientDesktopTest, ACursorShapeInAViewSessionIsIgnored)
{
    start(proto::SESSION_TYPE_DESKTOP_VIEW);
    // The shape is enabled, so the session type is the one reason left for refusing it.
    setFlags(proto::DesktopConfig::ENABLE_CURSOR_SHAPE);

    base::ScopedLogCapture log;
    proto::HostToClient shape;
    *shape.mutable_cursor_shape() = cursorShape();
    hostSends(shape);
    sync();
    EXPECT_THAT(log.text(), HasSubstr("Cursor shape received not session type not desktop manage"));
    EXPECT_EQ(window_.events, std::vector<std::string>{ "showWindow" });
}

TEST_F(ClientDesktopTest, InputAndPowerControlLeaveOnlyAManageSession)
{
    struct Case
    {
        proto::SessionType session_type;
        std::vector<std::string> expected; // What the host receives, in order.
    };
    // The view session lacks key, text, mouse and power_control. Choosing a screen, the preferred
    // size, system information and the update request remain open to it.
    const Case cases[] = {
        { proto::SESSION_TYPE_DESKTOP_MANAGE,
          { "config", "key", "text", "mouse", "extension power_control", "extension select_screen",
            "extension preferred_size", "extension system_info", "extension remote_update" } },
        { proto::SESSION_TYPE_DESKTOP_VIEW,
          { "config", "extension select_screen", "extension preferred_size", "extension system_info",
            "extension remote_update" } },
    };

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.session_type);
        // The host double serves both rounds, and hostReceived() counts from the start of its
        // record.
        host_.messages.clear();
        start(c.session_type);
        // Sends the "config" that heads both expected lists.
        setFlags(0);

        proto::KeyEvent key;
        key.set_keycode(0x70004);
        key.set_flags(proto::KeyEvent::PRESSED);
        window_.control->onKeyEvent(key);
        proto::TextEvent text;
        text.set_text("hi");
        window_.control->onTextEvent(text);
        proto::MouseEvent mouse;
        mouse.set_x(100);
        mouse.set_y(100);
        window_.control->onMouseEvent(mouse);
        window_.control->onPowerControl(proto::PowerControl::ACTION_REBOOT);
        proto::Screen screen;
        screen.set_id(2);
        window_.control->setCurrentScreen(screen);
        window_.control->setPreferredSize(1280, 720);
        proto::system_info::SystemInfoRequest request;
        request.set_category("{GUID}");
        window_.control->onSystemInfoRequest(request);
        window_.control->onRemoteUpdate();

        // The update request is the last call, so an input message that slipped through in a view
        // session would arrive before it and show up in the list.
        const std::vector<proto::ClientToHost> received = hostReceived(c.expected.size());
        std::vector<std::string> kinds;
        for (const proto::ClientToHost& message : received)
        {
            if (message.has_config())
                kinds.push_back("config");
            else if (message.has_key_event())
                kinds.push_back("key");
            else if (message.has_text_event())
                kinds.push_back("text");
            else if (message.has_mouse_event())
                kinds.push_back("mouse");
            else if (message.has_extension())
                kinds.push_back("extension " + message.extension().name());
        }
        EXPECT_EQ(kinds, c.expected);

        // A message without an extension yields an empty default one, whose name matches no
        // branch, so it is passed over.
        for (const proto::ClientToHost& message : received)
        {
            const proto::DesktopExtension& extension = message.extension();
            if (extension.name() == "power_control")
            {
                proto::PowerControl power;
                ASSERT_TRUE(power.ParseFromString(extension.data()));
                EXPECT_EQ(power.action(), proto::PowerControl::ACTION_REBOOT);
            }
            else if (extension.name() == "preferred_size")
            {
                proto::PreferredSize preferred;
                ASSERT_TRUE(preferred.ParseFromString(extension.data()));
                EXPECT_EQ(preferred.width(), 1280);
                EXPECT_EQ(preferred.height(), 720);
            }
            else if (extension.name() == "select_screen")
            {
                proto::Screen sent;
                ASSERT_TRUE(sent.ParseFromString(extension.data()));
                EXPECT_EQ(sent.id(), 2);
            }
            else if (extension.name() == "remote_update")
            {
                // The name is the whole request.
                EXPECT_TRUE(extension.data().empty());
            }
        }

        // The fixture's destructor cleans up after the last round only, so this round is ended by
        // hand and in the same order: the client first, then the window's proxy.
        client_.reset();
        window_proxy_->dettach();
        // Drops the old control proxy along with the events. start() would otherwise take it for
        // the sign that the new session is ready.
        window_ = TestDesktopWindow();
        // The other half of the condition in start(), which must wait for the new session.
        host_.session.reset();
    }
}

TEST_F(ClientDesktopTest, TheHostsSoundIsPlayedOnTheDefaultDevice)
{
    base::PulseAudioServerForTest server;
    ASSERT_TRUE(server.isRunning());
    // A null sink plays to nowhere, but its monitor source "speakers.monitor" gives back what was
    // played. A negative result means that the sink was not added.
    ASSERT_GE(server.addNullSink("speakers", 48000, 2), 0);
    ASSERT_TRUE(server.setDefaultSink("speakers"));

    start(proto::SESSION_TYPE_DESKTOP_VIEW);

    // What reaches the speakers while the host sends a 1 kHz tone in real time, until a second of
    // it has sounded at the host's level in both channels (a busy machine may start late or drop a
    // piece; a minute of recording is the failure guard).
    std::vector<int16_t> recorded;
    std::atomic<bool> recording{ true };
    std::thread recorder([&]()
    {
        server.record("speakers.monitor", 48000, 2, 48000 * 60, &recorded,
                      [](const std::vector<int16_t>& samples)
        {
            // Recording ends early at 50 loud windows. They make up the one second asked for, so a
            // window stands for 20 ms.
            return base::loudToneWindows(samples, 1000) >= 50;
        });
        recording = false;
    });

    base::AudioEncoderOpus encoder;
    // The position in the tone where the next packet starts, so that the wave runs on without a
    // break from packet to packet. A packet has 960 frames, which is 20 ms at 48 kHz.
    int64_t frame = 0;
    // Sends a packet and posts itself again, on the loop's thread. It refers to the locals around
    // it, so they have to stay alive for as long as the loop runs.
    std::function<void()> send_packet = [&]()
    {
        if (!recording)
            return;
        proto::HostToClient message;
        // The encoder may give no packet for a piece of sound. Nothing is sent then, but the
        // position still moves on.
        if (encoder.encode(base::makeRawPacket(48000, 2, base::makeTone(48000, 2, 960, 1000, 0.5, frame)),
                           message.mutable_audio_packet()))
        {
            hostSends(message);
        }
        frame += 960;
        runner_->postDelayedTask(send_packet, std::chrono::milliseconds(20));
    };
    send_packet();
    EXPECT_TRUE(test::runUntil(&loop_, [&]() { return !recording; }));
    // After this the samples can be read without a lock.
    recorder.join();

    // The recorder also ends when its minute is over, so the amount of tone is checked once more.
    EXPECT_GE(base::loudToneWindows(recorded, 1000), 50);
    // The samples of the two channels alternate, so 9600 of them are 4800 frames, the last 100 ms.
    const std::vector<int16_t> tail(recorded.end() - 9600, recorded.end());
    EXPECT_EQ(base::dominantFrequency(tail, 2, 0, 48000), 1000);
    EXPECT_EQ(base::dominantFrequency(tail, 2, 1, 48000), 1000);

    // The sound server is a local and would be gone before the fixture's destructor runs, so the
    // client that plays on it is ended here.
    client_.reset();
}

namespace {

// Another application on the same X display: what it copies and what it sees copied.
class OtherApplication final : public common::Clipboard::Delegate
{
public:
    void onClipboardEvent(const proto::ClipboardEvent& event) final { seen.push_back(event.data()); }

    std::vector<std::string> seen;
};

proto::ClipboardEvent clipboardText(const std::string& text)
{
    proto::ClipboardEvent event;
    event.set_mime_type(common::Clipboard::kMimeTypeTextUtf8);
    event.set_data(text);
    return event;
}

} // namespace

TEST_F(ClientDesktopTest, ClipboardTextIsSharedOnlyWhenEnabledAndValid)
{
    // The session and the second application meet on this private display, so it has to run before
    // either of them opens a clipboard.
    common::TestXServer x_server;
    ASSERT_TRUE(x_server.start());

    start(proto::SESSION_TYPE_DESKTOP_MANAGE);

    OtherApplication application;
    common::ClipboardMonitor application_clipboard;
    application_clipboard.start(runner_, &application);

    proto::HostToClient message;
    *message.mutable_clipboard_event() = clipboardText("while disabled");
    hostSends(message);
    // The text has to be handled while the clipboard is still disabled. Without this wait it could
    // arrive after the flag is set.
    sync();

    setFlags(proto::DesktopConfig::ENABLE_CLIPBOARD);

    // Broken UTF-8 never reaches the local clipboard; the text after it does.
    *message.mutable_clipboard_event() = clipboardText("bad \xC3\x28 text");
    // 0xC3 opens a sequence of two bytes, but 0x28 cannot be the second one.
    hostSends(message);
    *message.mutable_clipboard_event() = clipboardText("copied on the host");
    hostSends(message);
    ASSERT_TRUE(test::runUntil(&loop_, [&]() { return !application.seen.empty(); }));
    // The whole list is compared, so neither the text sent while disabled nor the broken one may
    // have been seen.
    EXPECT_EQ(application.seen, std::vector<std::string>{ "copied on the host" });

    // What the user copies here goes to the host.
    application_clipboard.injectClipboardEvent(clipboardText("copied on the client"));
    std::vector<proto::ClientToHost> received;
    ASSERT_TRUE(test::runUntil(&loop_, [&]()
    {
        received = parsedHostMessages();
        // The list is empty until the first message arrives, and back() must not be called on it
        // then.
        return !received.empty() && received.back().has_clipboard_event();
    }));
    EXPECT_EQ(received.back().clipboard_event().data(), "copied on the client");
    // All messages but the last. This shows that the text which came from the host was not sent
    // back to it as a local change. Writing i + 1 < size() also avoids subtracting from an
    // unsigned size.
    for (size_t i = 0; i + 1 < received.size(); ++i)
        EXPECT_FALSE(received[i].has_clipboard_event()) << i;

    // The session's clipboard goes before its display.
    client_.reset();
}

namespace {

// Streams and duration of a file, as ffprobe reports them.
std::string probe(const std::filesystem::path& path)
{
    // Starts as a failure, so a program that did not run cannot pass for a success.
    int exit_code = -1;
    std::string output;
    // The output is plain key=value lines, with codec_name, width and height of a video stream one
    // below the other. The tests search for them as one text.
    EXPECT_TRUE(base::runProgram({ "ffprobe", "-v", "error", "-show_entries",
                                   "stream=codec_name,width,height", "-of",
                                   "default=noprint_wrappers=1", path.string() },
                                 &exit_code, &output));
    EXPECT_EQ(exit_code, 0) << output;
    return output;
}

std::vector<std::filesystem::path> filesIn(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> files;
    // With an error code, a folder that does not exist yet gives an empty list and no exception.
    // The recording test polls before the folder has been made.
    std::error_code error_code;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error_code))
        files.push_back(entry.path());
    // The system lists files in no fixed order. Sorted, the file ending in ".0.webm" comes before
    // the one ending in ".1.webm".
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

TEST_F(ClientDesktopTest, TheSessionIsRecordedWhileTheUserWants)
{
    base::ScopedTempDir temp;
    // Not created here: the recording has to make the folder itself.
    const std::filesystem::path folder = temp.path() / "videos";

    start(proto::SESSION_TYPE_DESKTOP_MANAGE);
    setFlags(0);

    proto::HostToClient message;
    *message.mutable_video_packet() = videoPacket(proto::VIDEO_ENCODING_VP8, base::Size(96, 64), 0xFF2040E0);
    hostSends(message);
    // The recording samples the current desktop frame, so a picture must have been decoded before
    // it starts.
    sync();

    window_.control->setVideoRecording(true, folder);
    // The first tick opens the first file.
    ASSERT_TRUE(test::runUntil(&loop_, [&]() { return filesIn(folder).size() == 1; }));

    // The remote screen changes its size: a second file.
    *message.mutable_video_packet() = videoPacket(proto::VIDEO_ENCODING_VP8, base::Size(128, 80), 0xFF20E040);
    hostSends(message);
    ASSERT_TRUE(test::runUntil(&loop_, [&]() { return filesIn(folder).size() == 2; }));

    // Sound that arrives while recording goes into the file; there is no sound device here, so
    // it is not played.
    proto::HostToClient audio;
    audio.mutable_audio_packet()->set_encoding(proto::AUDIO_ENCODING_OPUS);
    audio.mutable_audio_packet()->set_sampling_rate(proto::AudioPacket::SAMPLING_RATE_48000);
    audio.mutable_audio_packet()->set_channels(proto::AudioPacket::CHANNELS_STEREO);
    audio.mutable_audio_packet()->add_data(std::string("\xfc\xff\xfe", 3)); // 20 ms of silence.
    hostSends(audio);
    // The sound has to be handled before the recording is stopped, or it would miss the file.
    sync();

    window_.control->setVideoRecording(false, folder);

    // The configuration from setFlags(), then the start and the stop of the recording.
    const std::vector<proto::ClientToHost> received = hostReceived(3);
    std::vector<int> actions;
    for (const proto::ClientToHost& sent : received)
    {
        if (sent.extension().name() == "video_recording")
        {
            proto::VideoRecording recording;
            ASSERT_TRUE(recording.ParseFromString(sent.extension().data()));
            actions.push_back(recording.action());
        }
    }
    EXPECT_EQ(actions, (std::vector<int>{ proto::VideoRecording::ACTION_STARTED,
                                          proto::VideoRecording::ACTION_STOPPED }));

    const std::vector<std::filesystem::path> files = filesIn(folder);
    ASSERT_EQ(files.size(), 2u);
    // Both "office-" and ".0.webm" have seven characters. What lies between them differs from run
    // to run and is left unchecked.
    EXPECT_EQ(files[0].filename().string().substr(0, 7), "office-");
    EXPECT_EQ(files[0].filename().string().substr(files[0].filename().string().size() - 7), ".0.webm");
    EXPECT_EQ(files[1].filename().string().substr(files[1].filename().string().size() - 7), ".1.webm");
    // A file keeps the picture size it was opened with, which is why the change to 128x80 needed a
    // second one.
    EXPECT_THAT(probe(files[0]), HasSubstr("codec_name=vp8\nwidth=96\nheight=64"));
    EXPECT_THAT(probe(files[1]), HasSubstr("codec_name=vp8\nwidth=128\nheight=80"));
    // The sound arrived after the second file was opened, so it is looked for there.
    EXPECT_THAT(probe(files[1]), HasSubstr("codec_name=opus"));
    EXPECT_THAT(window_.events, Not(testing::Contains(testing::StartsWith("recordingError"))));
}

TEST_F(ClientDesktopTest, ARecordingThatCannotBeWrittenStopsWithAnError)
{
    base::ScopedTempDir temp;
    // A plain file stands where a folder is needed, so "blocked/videos" cannot be created whatever
    // rights the test runs with.
    const std::filesystem::path blocked = temp.path() / "blocked";
    FILE* file = fopen(blocked.c_str(), "w");
    ASSERT_TRUE(file);
    fclose(file);

    start(proto::SESSION_TYPE_DESKTOP_MANAGE);
    setFlags(0);
    proto::HostToClient message;
    *message.mutable_video_packet() = videoPacket(proto::VIDEO_ENCODING_VP8, base::Size(96, 64), 0xFF2040E0);
    hostSends(message);
    sync();

    window_.control->setVideoRecording(true, blocked / "videos");
    ASSERT_TRUE(test::runUntil(&loop_, [&]()
    {
        // There is an entry to look at from the start, since start() waited for showWindow.
        return window_.events.back().starts_with("recordingError");
    }));
    EXPECT_THAT(window_.events.back(), HasSubstr("Unable to create folder"));

    // Configuration, start and stop. The test did not ask for the stop; the client reports it to
    // the host itself once the folder cannot be made.
    const std::vector<proto::ClientToHost> received = hostReceived(3);
    ASSERT_EQ(received.size(), 3u);
    proto::VideoRecording recording;
    ASSERT_TRUE(recording.ParseFromString(received[2].extension().data()));
    EXPECT_EQ(recording.action(), proto::VideoRecording::ACTION_STOPPED);
}

} // namespace client
