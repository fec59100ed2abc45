#include "host/service.h"

#include "base/codec/video_decoder.h"
#include "base/crypto/key_pair.h"
#include "base/crypto/random.h"
#include "base/desktop/frame_simple.h"
#include "base/desktop/pixel_format.h"
#include "base/desktop/synthetic_frame_test_util.h"
#include "base/desktop/x11/x_painter_test_util.h"
#include "base/desktop/x11/xvfb_test_util.h"
#include "base/net/network_channel_test_util.h"
#include "base/net/network_server.h"
#include "base/peer/login_throttle.h"
#include "base/peer/relay_double_test_util.h"
#include "base/peer/relay_peer.h"
#include "base/peer/server_authenticator.h"
#include "base/strings/unicode.h"
#include "base/task_runner.h"
#include "host/client_session_test_util.h"
#include "host/host_settings.h"
#include "host/router_double_test_util.h"
#include "host/service_process_test_util.h"
#include "proto/desktop_session.pb.h"
#include "proto/router_peer.pb.h"

#include <gtest/gtest.h>

// After gtest: its names must not meet the X macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

namespace host {

namespace {

constexpr uint64_t kHostId = 4242;
constexpr uint32_t kRed = 0xFF0000;
// Other than the test picture's size, so that its frames are told apart.
constexpr base::Size kScreenSize(1024, 768);
const base::Rect kRedRect = base::Rect::makeXYWH(100, 100, 200, 120);

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Hands the relayed channel of a client's half to the client.
class RelayedClient final : public base::RelayPeer::Delegate
{
public:
    explicit RelayedClient(TestClient* client) : client_(client) {}

    void onRelayConnectionReady(std::unique_ptr<base::NetworkChannel> channel) final
    {
        client_->authenticate(std::move(channel));
    }
    void onRelayConnectionError() final { failed = true; }

    bool failed = false;

private:
    TestClient* client_;
};

proto::ClientToHost desktopConfig()
{
    proto::ClientToHost message;
    proto::DesktopConfig* config = message.mutable_config();
    config->set_video_encoding(proto::VIDEO_ENCODING_ZSTD);
    config->set_compress_ratio(8);
    base::PixelFormat::ARGB().toProto(config->mutable_pixel_format());
    return message;
}

proto::ClientToHost mouseMove(int32_t x, int32_t y)
{
    proto::ClientToHost message;
    message.mutable_mouse_event()->set_x(x);
    message.mutable_mouse_event()->set_y(y);
    return message;
}

class HostServiceTest : public testing::Test
{
protected:
    void SetUp() override
    {
        const std::string reason = test::ServiceProcess::unsupportedReason();
        if (!reason.empty())
            GTEST_SKIP() << reason;

        xvfb_ = base::test::XvfbServer::start(kScreenSize);
        ASSERT_TRUE(xvfb_);
        painter_ = std::make_unique<base::test::Painter>();
        // A window of a program on the host's desktop; unlike a drawing on the root window it
        // keeps its picture whatever the session's programs do.
        Display* display = painter_->display();
        red_window_ = XCreateSimpleWindow(
            display, painter_->root(), kRedRect.x(), kRedRect.y(),
            static_cast<unsigned>(kRedRect.width()), static_cast<unsigned>(kRedRect.height()), 0,
            0, kRed);
        XMapRaised(display, red_window_);
        XSync(display, False);
    }

    void TearDown() override
    {
        service_.reset();
        painter_.reset();
        xvfb_.reset();
    }

    // With |router|, the service registers with that router double.
    test::ServiceProcess::Options options(const test::RouterDouble* router = nullptr)
    {
        test::ServiceProcess::Options result;
        result.ui_program = test::ServiceProcess::buildFolder() / "host_ui_double_test_program";
        if (router)
        {
            result.router =
                test::ServiceProcess::Router{ u"127.0.0.1", router->port(), router->publicKey() };
        }
        return result;
    }

    void startService(test::ServiceProcess::Options options)
    {
        service_ = std::make_unique<test::ServiceProcess>(std::move(options));
        std::string error;
        ASSERT_TRUE(service_->start(&error)) << error;
    }

    std::string uiReport(const std::string& subfolder = std::string())
    {
        return readFile(service_->folder() / subfolder / "ui_double.txt");
    }

    bool waitFor(const std::function<bool()>& done) { return runUntil(&loop_, done); }

    // The service manager's stop: exit code 0, nothing of the host left running, no sanitizer
    // report from any of its programs.
    void stopCleanly()
    {
        EXPECT_EQ(service_->stop(), 0) << service_->errorOutput();
        EXPECT_TRUE(service_->waitNoProcessLeft(std::chrono::seconds(30)))
            << testing::PrintToString(service_->processesLeft());
        EXPECT_TRUE(service_->sanitizerReports().empty()) << service_->errorOutput();
    }

    // The pointer of the host's screen.
    base::Point pointer()
    {
        Window root_return, child_return;
        int root_x = -1, root_y = -1, x = 0, y = 0;
        unsigned int mask = 0;
        XQueryPointer(painter_->display(), painter_->root(), &root_return, &child_return,
                      &root_x, &root_y, &x, &y, &mask);
        return base::Point(root_x, root_y);
    }

    // Logs the operator in to a desktop manage session of the running service.
    void logInOperator(std::unique_ptr<TestClient>* client)
    {
        *client = std::make_unique<TestClient>(runner_, u"operator", u"end to end secret 1",
                                               proto::SESSION_TYPE_DESKTOP_MANAGE);
        (*client)->connect(service_->port());
        ASSERT_TRUE(waitFor([&]() { return (*client)->isAuthenticated() || (*client)->isFailed(); }));
        ASSERT_TRUE((*client)->isAuthenticated());
    }

    // Decodes the video packets |client| got from |*next| on into |*frame|; true once the picture
    // is the whole screen with the red rectangle in it.
    static bool showsRedRectangle(TestClient* client, base::VideoDecoder* decoder,
                                  std::unique_ptr<base::FrameSimple>* frame, size_t* next)
    {
        for (; *next < client->messages.size(); ++*next)
        {
            const proto::HostToClient message = client->message<proto::HostToClient>(*next);
            if (!message.has_video_packet())
                continue;
            const proto::VideoPacket& packet = message.video_packet();
            if (packet.has_format())
            {
                const auto& size = packet.format().video_rect();
                *frame = base::FrameSimple::create(base::Size(size.width(), size.height()),
                                                   base::PixelFormat::ARGB());
            }
            if (*frame && !decoder->decode(packet, frame->get()))
                return false;
        }
        if (!*frame || (*frame)->size() != kScreenSize)
            return false;
        const uint32_t inside = *reinterpret_cast<const uint32_t*>((*frame)->frameDataAtPos(150, 150));
        return (inside & 0xFFFFFF) == kRed;
    }

    // Configures a logged-in desktop client, waits for the red rectangle in its decoded picture
    // and moves the host's pointer through it.
    void useDesktop(TestClient* client, const base::Point& target)
    {
        ASSERT_TRUE(waitFor([&]() { return !client->messages.empty(); }));
        ASSERT_TRUE(client->message<proto::HostToClient>(0).has_config_request());
        client->send(desktopConfig());

        auto decoder = base::VideoDecoder::create(proto::VIDEO_ENCODING_ZSTD);
        std::unique_ptr<base::FrameSimple> frame;
        size_t next = 1;
        // Without a notification area the session's interface keeps its window on the screen
        // (minimised, with no window manager to take it away): the test's window stays on top.
        XRaiseWindow(painter_->display(), red_window_);
        XSync(painter_->display(), False);
        ASSERT_TRUE(waitFor([&]() { return showsRedRectangle(client, decoder.get(), &frame, &next); }))
            << "no picture with the red rectangle";

        client->send(mouseMove(target.x(), target.y()));
        ASSERT_TRUE(waitFor([&]() { return pointer() == target; }))
            << "pointer at " << pointer().x() << "," << pointer().y();
    }

    base::MessageLoop loop_{ base::MessageLoop::TYPE_ASIO };
    std::shared_ptr<base::TaskRunner> runner_ = loop_.taskRunner();
    std::unique_ptr<base::test::XvfbServer> xvfb_;
    Window red_window_ = 0;
    std::unique_ptr<base::test::Painter> painter_;
    std::unique_ptr<test::ServiceProcess> service_;
};

} // namespace

// The service registers with the router for a host ID; clients log in by SRP directly and through
// the relay, with a host user and with the host ID and the one-time password that the session's
// user interface shows. Each sees the host's screen and moves its pointer.
TEST_F(HostServiceTest, ClientsLogInDirectAndRelayedSeeTheScreenAndMoveThePointer)
{
    base::RelayDouble relay;
    test::RouterDouble router(runner_, kHostId, &relay);
    ASSERT_NO_FATAL_FAILURE(startService(options(&router)));

    // The user interface the service started in the session shows the host ID and the password.
    std::string password;
    ASSERT_TRUE(waitFor([&]()
    {
        const std::string report = uiReport();
        const std::string prefix = "credentials " + std::to_string(kHostId) + " ";
        const size_t at = report.find(prefix);
        if (at == std::string::npos)
            return false;
        password = report.substr(at + prefix.size(), report.find('\n', at) - at - prefix.size());
        return true;
    })) << uiReport();
    ASSERT_FALSE(password.empty());
    EXPECT_EQ(router.id_requests, 1);

    const std::u16string host_user = u"#" + base::utf16FromUtf8(std::to_string(kHostId));
    const std::u16string one_time = base::utf16FromUtf8(password);
    struct Case
    {
        const char* name;
        bool relayed;
        std::u16string user;
        std::u16string password;
        bool accepted;
        base::Point pointer;
    } cases[] = {
        { "direct host user", false, u"operator", u"end to end secret 1", true, { 10, 20 } },
        { "relayed host user", true, u"operator", u"end to end secret 1", true, { 400, 300 } },
        { "relayed one-time password", true, host_user, one_time, true, { 1023, 767 } },
        { "direct one-time password", false, host_user, one_time, true, { 33, 44 } },
        { "wrong one-time password", true, host_user, u"x" + one_time, false, {} },
        { "wrong password", false, u"operator", u"end to end secret 2", false, {} },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto client = std::make_unique<TestClient>(runner_, c.user, c.password,
                                                   proto::SESSION_TYPE_DESKTOP_MANAGE);
        RelayedClient relayed(client.get());
        base::RelayPeer peer;
        if (c.relayed)
            peer.start(router.connectClient(), &relayed);
        else
            client->connect(service_->port());

        ASSERT_TRUE(waitFor([&]()
        {
            return client->isAuthenticated() || client->isFailed() || relayed.failed;
        }));
        ASSERT_FALSE(relayed.failed);
        ASSERT_EQ(client->isAuthenticated(), c.accepted);
        if (c.accepted)
        {
            ASSERT_NO_FATAL_FAILURE(useDesktop(client.get(), c.pointer));
        }
    }

    // A clean stop through the service manager's signal leaves nothing running.
    ASSERT_NO_FATAL_FAILURE(stopCleanly());
}

// One user who logs in several times at once from one address gets in every time; as many
// wrong guesses at once from another address are tried no faster than one after another, and
// then that address is shut.
TEST_F(HostServiceTest, LoginsOfOneUserAtOnceGetInAndGuessesStayThrottled)
{
    ASSERT_NO_FATAL_FAILURE(startService(options()));
    ASSERT_TRUE(service_->waitForSessionInterface());

    // More than the free failures of a login.
    constexpr int kLogins = 12;
    auto loginsAtOnce = [&](const char* source, const std::u16string& password, int count)
    {
        std::vector<std::unique_ptr<TestClient>> clients;
        for (int i = 0; i < count; ++i)
        {
            clients.push_back(std::make_unique<TestClient>(runner_, u"operator", password,
                                                           proto::SESSION_TYPE_SYSTEM_INFO));
            std::unique_ptr<base::NetworkChannel> channel =
                base::connectChannelFrom(source, service_->port());
            EXPECT_TRUE(channel);
            if (channel)
                clients.back()->authenticate(std::move(channel));
        }
        EXPECT_TRUE(waitFor([&]()
        {
            return std::all_of(clients.begin(), clients.end(), [](const auto& client)
            {
                return client->isAuthenticated() || client->isFailed();
            });
        }));
        return std::count_if(clients.begin(), clients.end(),
                             [](const auto& client) { return client->isAuthenticated(); });
    };

    EXPECT_EQ(loginsAtOnce("127.0.0.1", u"end to end secret 1", kLogins), kLogins);

    EXPECT_EQ(loginsAtOnce("127.0.0.2", u"end to end secret 2", kLogins), 0);
    EXPECT_EQ(loginsAtOnce("127.0.0.2", u"end to end secret 1", 1), 0);
    // The free failures, five, were tried and locked the address (never the name); a sixth
    // would have doubled the lock.
    const std::string log = service_->log("ravlin_host_service");
    EXPECT_NE(log.find("locked for 30 seconds"), std::string::npos) << log;
    EXPECT_EQ(log.find("locked for 60 seconds"), std::string::npos) << log;
    EXPECT_EQ(log.find("locked for 2 seconds"), std::string::npos) << log;

    ASSERT_NO_FATAL_FAILURE(stopCleanly());
}

// A failed login with the one-time password replaces it at once, as its expiry would: the
// session's interface shows a new one, the old one is refused and the new one gets in. An
// address that guesses on and on never keeps the owner out: each login with the password shown
// at that moment gets in.
TEST_F(HostServiceTest, FailedOneTimeLoginReplacesThePasswordAndTheOwnerStillGetsIn)
{
    base::RelayDouble relay;
    test::RouterDouble router(runner_, kHostId, &relay);
    ASSERT_NO_FATAL_FAILURE(startService(options(&router)));

    // The password the interface shows now (its last credentials line).
    auto shown = [&]()
    {
        const std::string report = uiReport();
        const std::string prefix = "credentials " + std::to_string(kHostId) + " ";
        const size_t at = report.rfind(prefix);
        if (at == std::string::npos)
            return std::string();
        return report.substr(at + prefix.size(), report.find('\n', at) - at - prefix.size());
    };
    ASSERT_TRUE(waitFor([&]() { return !shown().empty(); })) << uiReport();

    const std::u16string host_user = u"#" + base::utf16FromUtf8(std::to_string(kHostId));
    auto login = [&](const char* source, const std::string& password)
    {
        auto client = std::make_unique<TestClient>(runner_, host_user,
                                                   base::utf16FromUtf8(password),
                                                   proto::SESSION_TYPE_SYSTEM_INFO);
        std::unique_ptr<base::NetworkChannel> channel =
            base::connectChannelFrom(source, service_->port());
        EXPECT_TRUE(channel);
        if (!channel)
            return false;
        client->authenticate(std::move(channel));
        EXPECT_TRUE(waitFor([&]() { return client->isAuthenticated() || client->isFailed(); }));
        return client->isAuthenticated();
    };

    const std::string first = shown();
    EXPECT_FALSE(login("127.0.7.1", first + "x"));
    ASSERT_TRUE(waitFor([&]() { return shown() != first; })) << uiReport();
    // The old one is refused, and that failure replaces the new one in turn.
    const std::string second = shown();
    EXPECT_FALSE(login("127.0.7.2", first));
    ASSERT_TRUE(waitFor([&]() { return shown() != second; })) << uiReport();
    EXPECT_TRUE(login("127.0.7.2", shown()));

    // One address guesses on; the owner logs in with what is shown after each guess. Guesses
    // after its free failures are not tried and change nothing.
    for (int guess = 0; guess < 8; ++guess)
    {
        SCOPED_TRACE(guess);
        const std::string before = shown();
        EXPECT_FALSE(login("127.0.7.3", "000000"));
        if (guess < base::LoginThrottle::kFreeFailures)
        {
            ASSERT_TRUE(waitFor([&]() { return shown() != before; })) << uiReport();
        }
        EXPECT_TRUE(login("127.0.7.4", shown()));
    }

    ASSERT_NO_FATAL_FAILURE(stopCleanly());
}

// Another program holding the port does not end the service: it starts, says why it does not
// listen, keeps its router link and its session, and serves direct clients once the port is free.
TEST_F(HostServiceTest, TakenPortKeepsTheServiceUntilItCanListen)
{
    test::RouterDouble router(runner_, kHostId);
    service_ = std::make_unique<test::ServiceProcess>(options(&router));
    std::string error;
    ASSERT_TRUE(service_->install(&error)) << error;
    const int taken = base::listenSocketOn(service_->port());
    ASSERT_GE(taken, 0);
    // The service must not inherit the other program's socket, or the port stays taken.
    ASSERT_EQ(fcntl(taken, F_SETFD, FD_CLOEXEC), 0);

    ASSERT_TRUE(service_->start(&error)) << error;
    ASSERT_TRUE(waitFor([&]()
    {
        return uiReport().find("credentials " + std::to_string(kHostId) + " ") != std::string::npos;
    })) << uiReport();
    EXPECT_TRUE(router.hasHost());
    const std::string log = service_->log("ravlin_host_service");
    EXPECT_NE(log.find("cannot listen on TCP port " + std::to_string(service_->port())),
              std::string::npos) << log;

    close(taken);
    ASSERT_TRUE(waitFor([&]()
    {
        const int fd = base::connectSocketFrom("127.0.0.1", service_->port());
        if (fd >= 0)
            close(fd);
        return fd >= 0;
    }));
    TestClient client(runner_, u"operator", u"end to end secret 1", proto::SESSION_TYPE_SYSTEM_INFO);
    client.connect(service_->port());
    ASSERT_TRUE(waitFor([&]() { return client.isAuthenticated() || client.isFailed(); }))
        << service_->log("ravlin_host_service");
    EXPECT_TRUE(client.isAuthenticated());
    EXPECT_TRUE(router.hasHost());
    ASSERT_NO_FATAL_FAILURE(stopCleanly());
}

// The tray program of the host's user interface in the session instead of the double: the host
// serves a client with it and takes it along when the service stops.
TEST_F(HostServiceTest, TrayInterfaceServesAndEndsWithTheService)
{
    test::ServiceProcess::Options settings = options();
    settings.ui_program = test::ServiceProcess::buildFolder() / "host_ui_entry_test_program";
    ASSERT_NO_FATAL_FAILURE(startService(settings));
    ASSERT_TRUE(service_->waitForSessionInterface()) << service_->log("ravlin");

    std::unique_ptr<TestClient> client;
    ASSERT_NO_FATAL_FAILURE(logInOperator(&client));
    ASSERT_NO_FATAL_FAILURE(useDesktop(client.get(), { 640, 480 }));

    ASSERT_NO_FATAL_FAILURE(stopCleanly());
    // Its rule went to the system's firewall: here a ufw stand-in that is off.
    const std::string log = service_->log("ravlin_host_service");
    EXPECT_NE(log.find("no firewall to configure"), std::string::npos) << log;
    EXPECT_EQ(log.find("Firewall rule recorded"), std::string::npos) << log;
}

// A plain desktop session as a user has it: the real program as the tray interface, an
// installation whose settings folder others may list (the settings file stays the service's own),
// a client that logs in and uses the desktop. No program writes an error line, and nothing normal on Linux (an
// account that may not raise its priority, no router and so no host ID, the settings only the
// service may read, no runtime folder, a client that ends its session) is a warning.
TEST_F(HostServiceTest, PlainDesktopSessionLogsNoErrorAndNoWarningOfNormalStates)
{
    test::ServiceProcess::Options settings = options();
    settings.ui_program = test::ServiceProcess::buildFolder() / "ravlin";
    settings.prepare = [](const std::filesystem::path& folder)
    {
        std::filesystem::permissions(folder / "etc",
                                     std::filesystem::perms::owner_all |
                                         std::filesystem::perms::group_read |
                                         std::filesystem::perms::group_exec |
                                         std::filesystem::perms::others_read |
                                         std::filesystem::perms::others_exec);
    };
    ASSERT_NO_FATAL_FAILURE(startService(settings));
    ASSERT_TRUE(service_->waitForSessionInterface()) << service_->log("ravlin");

    std::unique_ptr<TestClient> client;
    ASSERT_NO_FATAL_FAILURE(logInOperator(&client));
    ASSERT_NO_FATAL_FAILURE(useDesktop(client.get(), { 320, 240 }));
    client.reset();
    ASSERT_NO_FATAL_FAILURE(stopCleanly());

    const char* const normal_states[] = {
        "Failed to read config file", "SetPriorityClass failed", "Empty resolution",
        "Specified screen not found: -1", "Settings file unreadable", "XDG_RUNTIME_DIR not set",
        "Invalid host ID", "No capture scheduler", "REMOTE_HOST_CLOSED",
    };
    for (const char* program : { "ravlin_host_service", "ravlin_desktop_agent", "ravlin" })
    {
        SCOPED_TRACE(program);
        const std::string log = service_->log(program);
        EXPECT_FALSE(log.empty());
        std::istringstream lines(log);
        std::string line;
        while (std::getline(lines, line))
        {
            // "time thread severity place] text"
            std::istringstream fields(line);
            std::string time, thread, severity;
            fields >> time >> thread >> severity;
            EXPECT_NE(severity, "E") << line;
            if (severity != "W")
                continue;
            for (const char* normal : normal_states)
                EXPECT_EQ(line.find(normal), std::string::npos) << line;
        }
    }
}

// A desktop client that stops reading while the whole screen changes: once its link has written
// nothing for a while, the service lets the client's encoder go; reading again, the client gets the
// screen as it is then, whole, from a new encoder.
TEST_F(HostServiceTest, ClientThatStopsReadingGetsTheWholeScreenWhenItReadsAgain)
{
    ASSERT_NO_FATAL_FAILURE(startService(options()));
    ASSERT_TRUE(waitFor([&]() { return uiReport().find("router_state") != std::string::npos; }))
        << uiReport();
    std::unique_ptr<TestClient> client;
    ASSERT_NO_FATAL_FAILURE(logInOperator(&client));
    ASSERT_NO_FATAL_FAILURE(useDesktop(client.get(), { 640, 480 }));
    client->pauseReading();

    // A window of noise over the whole screen, painted anew about 30 times a second.
    Display* display = painter_->display();
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    const Window noise = XCreateWindow(
        display, painter_->root(), 0, 0, static_cast<unsigned>(kScreenSize.width()),
        static_cast<unsigned>(kScreenSize.height()), 0, CopyFromParent, InputOutput,
        CopyFromParent, CWOverrideRedirect, &attributes);
    XMapRaised(display, noise);
    std::unique_ptr<base::Frame> picture = base::test::createFrame(kScreenSize);
    XImage* image = XCreateImage(display, DefaultVisual(display, DefaultScreen(display)), 24,
                                 ZPixmap, 0, reinterpret_cast<char*>(picture->frameData()),
                                 static_cast<unsigned>(kScreenSize.width()),
                                 static_cast<unsigned>(kScreenSize.height()), 32,
                                 picture->stride());
    GC gc = XCreateGC(display, noise, 0, nullptr);
    uint32_t seed = 0;
    int polls = 0;
    bool seen = false;
    const bool let_go = waitFor([&]()
    {
        if (seen || ++polls % 16)
            return seen;
        base::test::fillNoise(picture.get(), base::Rect::makeSize(kScreenSize), ++seed);
        XPutImage(display, noise, gc, image, 0, 0, 0, 0,
                  static_cast<unsigned>(kScreenSize.width()),
                  static_cast<unsigned>(kScreenSize.height()));
        XSync(display, False);
        seen = service_->log("ravlin_host_service").find("video encoder is let go") !=
            std::string::npos;
        return seen;
    });
    image->data = nullptr;
    XDestroyImage(image);
    XFreeGC(display, gc);
    XDestroyWindow(display, noise);
    XSync(display, False);
    ASSERT_TRUE(let_go) << service_->log("ravlin_host_service");

    // What was queued before arrives first; then a picture whole again, with the red rectangle.
    const size_t before = client->messages.size();
    client->resumeReading();
    auto decoder = base::VideoDecoder::create(proto::VIDEO_ENCODING_ZSTD);
    std::unique_ptr<base::FrameSimple> frame;
    size_t next = before;
    ASSERT_TRUE(waitFor([&]() { return showsRedRectangle(client.get(), decoder.get(), &frame, &next); }))
        << "no whole picture after reading again";
    EXPECT_FALSE(client->isDisconnected());

    ASSERT_NO_FATAL_FAILURE(stopCleanly());
}

// A client that logs in while the session's user interface is still starting has no session to
// join: it is turned away, and the service serves the next one once the interface is there.
TEST_F(HostServiceTest, ClientBeforeTheSessionInterfaceIsTurnedAway)
{
    test::ServiceProcess::Options settings = options();
    settings.prepare = [](const std::filesystem::path& folder)
    {
        std::ofstream(folder / "ui_double.hold") << "starting";
    };
    ASSERT_NO_FATAL_FAILURE(startService(settings));

    auto early = std::make_unique<TestClient>(runner_, u"operator", u"end to end secret 1",
                                              proto::SESSION_TYPE_DESKTOP_MANAGE);
    early->connect(service_->port());
    ASSERT_TRUE(waitFor([&]() { return early->isDisconnected() || early->isFailed(); }));
    EXPECT_TRUE(early->messages.empty());

    std::filesystem::remove(service_->folder() / "ui_double.hold");
    ASSERT_TRUE(waitFor([&]() { return uiReport().find("router_state") != std::string::npos; }))
        << uiReport() << service_->errorOutput();

    std::unique_ptr<TestClient> client;
    ASSERT_NO_FATAL_FAILURE(logInOperator(&client));
    ASSERT_NO_FATAL_FAILURE(useDesktop(client.get(), { 77, 88 }));

    ASSERT_NO_FATAL_FAILURE(stopCleanly());
}

// With confirmation turned on, a desktop client waits for the person at the host, and gets in
// once it is accepted there.
TEST_F(HostServiceTest, ConfirmedClientGetsTheDesktop)
{
    test::ServiceProcess::Options settings = options();
    settings.prepare = [](const std::filesystem::path& folder)
    {
        HostSettings host_settings(folder / "etc" / "host.json");
        host_settings.setConnConfirm(true);
        ASSERT_TRUE(host_settings.writeFile());
    };
    ASSERT_NO_FATAL_FAILURE(startService(settings));
    ASSERT_TRUE(waitFor([&]() { return uiReport().find("router_state") != std::string::npos; }))
        << uiReport();

    std::unique_ptr<TestClient> client;
    ASSERT_NO_FATAL_FAILURE(logInOperator(&client));
    ASSERT_NO_FATAL_FAILURE(useDesktop(client.get(), { 123, 321 }));
    EXPECT_NE(uiReport().find("connect_confirmation_request 1 operator\n"), std::string::npos)
        << uiReport();

    ASSERT_NO_FATAL_FAILURE(stopCleanly());
}

// The session's user interface and the agent may die: a new interface takes the session over
// and hears of the clients still there, the desktop client sees the test picture in place of a
// lost agent, and the service stops cleanly.
TEST_F(HostServiceTest, LostInterfaceAndAgentLeaveTheServiceServing)
{
    ASSERT_NO_FATAL_FAILURE(startService(options()));
    ASSERT_TRUE(service_->waitForSessionInterface());

    auto desktop = std::make_unique<TestClient>(runner_, u"operator", u"end to end secret 1",
                                                proto::SESSION_TYPE_DESKTOP_MANAGE);
    desktop->connect(service_->port());
    ASSERT_TRUE(waitFor([&]() { return desktop->isAuthenticated() || desktop->isFailed(); }));
    ASSERT_NO_FATAL_FAILURE(useDesktop(desktop.get(), { 5, 5 }));
    auto files = std::make_unique<TestClient>(runner_, u"operator", u"end to end secret 1",
                                              proto::SESSION_TYPE_FILE_TRANSFER);
    files->connect(service_->port());
    ASSERT_TRUE(waitFor([&]() { return files->isAuthenticated() || files->isFailed(); }));
    ASSERT_TRUE(files->isAuthenticated());

    auto killProgram = [&](const std::string& name)
    {
        for (const std::string& entry : service_->processesLeft())
        {
            if (entry.ends_with("/" + name))
                kill(std::stoi(entry), SIGKILL);
        }
    };

    // Without its interface the session lets the file transfer go and keeps the desktop.
    killProgram("ravlin");
    ASSERT_TRUE(waitFor([&]() { return files->isDisconnected(); }));
    const pid_t ui = service_->spawn({ (service_->folder() / "ravlin").string() });
    ASSERT_GT(ui, 0);
    auto secondStart = [&]()
    {
        const std::string report = uiReport();
        const size_t first = report.find("connected\n");
        return first != std::string::npos && report.find("connected\n", first + 1) != std::string::npos
            ? report.substr(report.find("connected\n", first + 1))
            : std::string();
    };
    ASSERT_TRUE(waitFor([&]() { return secondStart().find("router_state") != std::string::npos; }))
        << uiReport();
    EXPECT_NE(secondStart().find("connect_event 1 "), std::string::npos) << uiReport();
    EXPECT_EQ(secondStart().find("connect_event 4 "), std::string::npos) << uiReport();
    // The agent may be re-attached for the new interface while the first move is under way, and
    // input without an agent is dropped: the user moves again, as a person at the client would.
    int polls = 0;
    ASSERT_TRUE(waitFor([&]()
    {
        if (pointer() == base::Point(300, 200))
            return true;
        if (polls++ % 250 == 0)
            desktop->send(mouseMove(300, 200));
        return false;
    })) << service_->log("ravlin_host_service");

    // The agent's place is taken by the test picture.
    const size_t before = desktop->messages.size();
    killProgram("ravlin_desktop_agent");
    ASSERT_TRUE(waitFor([&]()
    {
        for (size_t i = before; i < desktop->messages.size(); ++i)
        {
            const proto::HostToClient message = desktop->message<proto::HostToClient>(i);
            if (message.has_video_packet() && message.video_packet().has_format() &&
                message.video_packet().format().capturer_type() ==
                    static_cast<uint32_t>(base::ScreenCapturer::Type::FAKE))
            {
                return true;
            }
        }
        return false;
    }));
    EXPECT_FALSE(desktop->isDisconnected());

    ASSERT_NO_FATAL_FAILURE(stopCleanly());
    EXPECT_EQ(test::ServiceProcess::waitProcess(ui, std::chrono::seconds(60)), 0);
}

// Only the user-interface program of the installation, started as the session's user, gets the
// session's messages on the machine-wide channel; the same program from elsewhere is dropped.
TEST_F(HostServiceTest, UserInterfaceFromAnotherPathIsRefused)
{
    ASSERT_NO_FATAL_FAILURE(startService(options()));

    // The one the service started itself.
    ASSERT_TRUE(waitFor([&]() { return uiReport().find("router_state") != std::string::npos; }))
        << uiReport();

    const std::filesystem::path other = service_->folder() / "other";
    std::filesystem::create_directories(other);
    // The session's user writes its report there.
    std::filesystem::permissions(other, std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
    std::filesystem::copy_file(service_->folder() / "ravlin", other / "ravlin");
    const pid_t pid = service_->spawn({ (other / "ravlin").string() });
    ASSERT_GT(pid, 0);
    EXPECT_EQ(test::ServiceProcess::waitProcess(pid, std::chrono::seconds(60)), 0);
    EXPECT_EQ(uiReport("other"), "connected\ndisconnected\n");
    EXPECT_NE(service_->log("ravlin_host_service")
                  .find("An attempt was made to connect from an unknown application"),
              std::string::npos);

    // The accepted one stays connected until the service stops, and then goes too.
    EXPECT_EQ(uiReport().find("disconnected"), std::string::npos);
    ASSERT_NO_FATAL_FAILURE(stopCleanly());
    EXPECT_NE(uiReport().find("disconnected"), std::string::npos);

    const std::vector<std::string> notes = service_->notifications();
    bool ready = false;
    bool stopping = false;
    for (const std::string& note : notes)
    {
        ready |= note.find("READY=1") != std::string::npos;
        stopping |= note.find("STOPPING=1") != std::string::npos;
    }
    EXPECT_TRUE(ready);
    EXPECT_TRUE(stopping);
}

} // namespace host
