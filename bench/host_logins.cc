// The real host service under many clients at once: the service as tools/run.sh starts it (as
// root, in a mount namespace of its own, with its desktop agent and an interface on a private
// 1920x1080 Xvfb), every client speaking the real protocol over 127.0.0.1, each from a loopback
// address of its own as separate machines would.
//
// BM_ConcurrentLogins: 20 or 40 SRP logins started at once, with accounts of their own or all with
// one account, while 5 desktop clients (VP8) are connected and streaming a 640x360 video area:
// time from connecting until the session's first message, median and worst, and the logins that
// failed. The baseline is one login alone on the idle service in the same run.
// BM_MemoryUnderAttack: the service's resident memory while idle, then while one address holds
// 500 silent and 500 slowly dripping connections (reopened as the service drops them), or a
// desktop client that never reads asks for zstd level 1 with the whole screen changing (noise, or
// text-like lines), or both, then after they are gone; and the time a login from another address
// takes meanwhile. The baseline of the client that never reads is one that reads, on the same
// screen.
// BM_LoginFlood: connections that send one ClientHello and then nothing, reopened as the service
// drops them, from 64 addresses x 16, from 512 addresses x 1, or from one address as fast as it
// can (from one thread, or four); meanwhile 20 logins one after another from other addresses:
// how many got in within the time allowed (2 s, or 5 s against 512 addresses) and how long they
// took, the cores of the service, its resident memory idle, at its peak and after, and the bytes
// its log grew by per minute (at the level tools/run.sh sets). The baseline is one login alone
// on the idle service.
// BM_ManyViewers: 1, 10 or 30 desktop view clients (VP8) of the 640x360 video area at once: the
// time from each one's login to its first picture (median, longest), the service's resident
// memory at its peak, the frames per second each gets (median, lowest, highest) and the cores of
// the service and its agent; the run with one client is the baseline.
// BM_SessionFlood: what the session's own programs send to a client that reads nothing. The
// desktop's clipboard set to 40 texts of 8 MiB one after another (each read by the agent and
// passed to every manage client) while a desktop manage client reads nothing and a second one
// (VP8, the 640x360 video area) reads on; or the file worker answering 100 listings of a folder
// whose listing is about 15 MiB to a file-transfer client that reads nothing. The service's
// resident memory idle, with the clients in (before the flood) and at its peak, and the second
// client's frames per second; the baseline is the same two desktop clients without the flood.
// BM_ManyClientsFlood: many clients that read nothing at once: 8 desktop manage clients (VP8, or
// zstd) while the clipboard is set to 40 texts of 8 MiB, and 40 file-transfer clients that each
// ask for two listings of a folder of 60,000 names of 200 characters; all of one account, or each
// of its own; or the file-transfer clients alone. A desktop client and a file-transfer client of
// other accounts read on. The service's resident memory idle, at its peak while the desktop
// clients join (above idle and above the reading client's), at its peak during the flood and a
// minute after the clients left; the reading client's frames per second, its clipboards and the
// longest time one took to reach it, and a listing's time during the flood against one on the
// idle service.
// BM_BlindFileClients: 1 or 40 file-transfer clients of one account that ask for a listing of a
// folder of 60,000 names once a second, 150 times, read nothing and answer the keep-alive
// blindly: the service's and the file workers' resident memory above idle at their peak.
//
// BM_NamedAccountGuessing: 30 addresses guess the account's password at full speed, each login
// as soon as its last one ended, while its owner logs in 20 times from clean addresses: the
// owner's logins that got in and their time, the guesses answered and those the service tried
// (its log's line per failed login that saw the challenge) per address, and the guesses per hour
// one address gets at most from the service's own LoginThrottle on a simulated clock.
// BM_UnansweredProofs: 5 addresses send proofs and never answer the challenge, reopening as the
// service closes them, while the owner logs in 20 times: the owner's logins within the challenge's
// deadline plus 1 s. The baseline is one login alone on the idle service.
// BM_OneTimePassword: a second service, registered with a router double, whose session interface
// is the test double that writes down what it shows: after a failed login the shown password has
// changed and the old one is refused; then one address guesses it at full speed while the owner
// logs in 20 times, spread over the attack, each with the password shown at that moment. The
// attack's ten minutes are also run on the service's LoginThrottle on a simulated clock.
//
// BM_AddressChurn: hello-only connections from thousands of addresses, each reopened from the
// next address, while the owner logs in (see the function). BM_OneAddressBurst: 30 view clients
// from one address at once. BM_SrpWorkFlood: 128 or 256 addresses that name the account as fast
// as the service takes their connections. BM_LoginMatrix: an attacker that stops at each step of
// the login in each way, from 16 to 4,400 addresses; key work from 1,024 or 512 connections each
// from an address the service has never seen (of 65,536 or 4,400); 256 addresses x 16 that take
// each step 0.3 s late; and an owner on a slow link beside 600 or 4,400 addresses that wait for
// the key. In BM_SrpWorkFlood and BM_LoginMatrix the owner is both a known one, whose address
// logged in before the attack, and a new one, from addresses never seen (see the functions).
// These two, BM_LoginFlood and BM_AddressChurn also report the depth of the service listener's
// accept queue during the attack, sampled every 100 ms: its median (accept_queue), its largest
// and the kernel's limit.
//
// ORVEL_LOGINS_SECONDS (default 20) is the length of the attack, ORVEL_VIEWERS_SECONDS (default
// 15) that of the view clients' measured while, ORVEL_OTP_SECONDS (default 60) that of the attack
// on the one-time password. ORVEL_FLOOD_DESKTOPS (default 8, at most 64) is the number of desktop
// clients that read nothing in BM_ManyClientsFlood, and ORVEL_FLOOD_WHOLE_SCREEN=1 has its screen
// changed whole (1920x1080 of noise, 25 times a second) instead of the 640x360 area.
// ORVEL_MATRIX_THREADS sets the threads of BM_LoginMatrix's attacker in every cell (default 1,
// 4 for the fresh addresses). Needs root.

#include "base/desktop/x11/xvfb_test_util.h"
#include "base/desktop/pixel_format.h"
#include "base/message_loop/message_loop.h"
#include "base/net/network_channel.h"
#include "base/net/network_channel_test_util.h"
#include "base/net/network_server.h"
#include "base/peer/authenticator_test_util.h"
#include "base/peer/client_authenticator.h"
#include "base/peer/login_throttle.h"
#include "base/peer/relay_double_test_util.h"
#include "base/peer/server_authenticator.h"
#include "base/task_runner.h"
#include "base/threading/thread.h"
#include "common/clipboard/x11_clipboard.h"
#include "bench/bench_util.h"
#include "bench/host_bench_util.h"
#include "base/peer/user_list.h"
#include "base/strings/unicode.h"
#include "host/host_settings.h"
#include "host/router_double_test_util.h"
#include "proto/desktop_session.pb.h"
#include "proto/file_transfer.pb.h"
#include "proto/handshake.pb.h"
#include "proto/serialization.h"

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr char16_t kUser[] = u"bench";
constexpr int kStreamingClients = 5;
constexpr int kSilentConnections = 500;
constexpr int kDrippingConnections = 500;
constexpr int kMaxLogins = 40;
// The clients that read nothing in BM_ManyClientsFlood, and the accounts made for the benches.
constexpr int kStalledFileClients = 40;
constexpr int kStalledDesktopClients = 8;
constexpr int kMostStalledDesktopClients = 64;
constexpr int kAccounts = kStalledFileClients + kMostStalledDesktopClients + 2;

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Repaints an area of the screen 25 times a second, from our own X client: a full-size window
// with three pictures that take turns, of noise or of lines of text-like marks.
class ScreenChanger
{
public:
    explicit ScreenChanger(const std::string& display_name) : display_name_(display_name) {}
    ~ScreenChanger() { stop(); }

    void start(int x, int y, int width, int height, bool text = false)
    {
        stop();
        stop_ = false;
        thread_ = std::thread([=, this]() { run(x, y, width, height, text); });
    }

    void stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }

private:
    void run(int x, int y, int width, int height, bool text)
    {
        Display* display = XOpenDisplay(display_name_.c_str());
        if (!display)
            return;
        const int screen = DefaultScreen(display);
        XSetWindowAttributes attributes = {};
        attributes.override_redirect = True;
        const Window window = XCreateWindow(display, RootWindow(display, screen), 0, 0, kWidth,
                                            kHeight, 0, CopyFromParent, InputOutput, CopyFromParent,
                                            CWOverrideRedirect, &attributes);
        XMapRaised(display, window);
        const GC gc = XCreateGC(display, window, 0, nullptr);

        Pixmap pictures[3];
        uint32_t noise = 2463534242u;
        for (int index = 0; index < 3; ++index)
        {
            Pixmap& picture = pictures[index];
            picture = XCreatePixmap(display, window, kWidth, kHeight, 24);
            auto* data = static_cast<uint32_t*>(malloc(size_t(kWidth) * kHeight * 4));
            for (int i = 0; i < kWidth * kHeight; ++i)
            {
                noise ^= noise << 13;
                noise ^= noise >> 17;
                noise ^= noise << 5;
                if (!text)
                {
                    data[i] = noise & 0xFFFFFF;
                    continue;
                }
                // Dark marks on rows of 22 pixels, 16 of them a line of text, shifted per picture.
                const int row = (i / kWidth + index * 7) % 22;
                data[i] = (row < 16 && noise % 5 == 0) ? 0x1A1A1A : 0xF8F8F8;
            }
            XImage* image = XCreateImage(display, DefaultVisual(display, screen), 24, ZPixmap, 0,
                                         reinterpret_cast<char*>(data), kWidth, kHeight, 32, 0);
            XPutImage(display, picture, gc, image, 0, 0, 0, 0, kWidth, kHeight);
            XDestroyImage(image);
        }

        for (int step = 0; !stop_; ++step)
        {
            XCopyArea(display, pictures[step % 3], window, gc, x, y, static_cast<unsigned>(width),
                      static_cast<unsigned>(height), x, y);
            XSync(display, False);
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }

        for (Pixmap picture : pictures)
            XFreePixmap(display, picture);
        XFreeGC(display, gc);
        XDestroyWindow(display, window);
        XCloseDisplay(display);
    }

    const std::string display_name_;
    std::atomic<bool> stop_{ false };
    std::thread thread_;
};

// A desktop client: logs in by SRP from its own loopback address, answers the session's
// configuration request with its codec, and counts the frames (and clipboard events) it reads; or
// stops reading right after the request, or leaves once it is in. As a client of another session
// type it may send requests at login instead.
class DesktopClient final : public base::NetworkChannel::Listener
{
public:
    enum class Mode { STREAM, NEVER_READ, LOGIN_ONLY };

    DesktopClient(std::shared_ptr<base::TaskRunner> runner, const std::u16string& user_name,
                  const std::u16string& password, proto::VideoEncoding encoding, uint32_t level,
                  Mode mode, proto::SessionType session_type = proto::SESSION_TYPE_DESKTOP_MANAGE)
        : authenticator_(std::make_unique<base::ClientAuthenticator>(std::move(runner))),
          encoding_(encoding),
          level_(level),
          mode_(mode)
    {
        authenticator_->setUserName(user_name);
        authenticator_->setPassword(password);
        authenticator_->setSessionType(session_type);
    }

    ~DesktopClient() final
    {
        if (channel_)
            channel_->setListener(nullptr);
    }

    void start(const std::string& source, uint16_t port)
    {
        start_ = Clock::now();
        std::unique_ptr<base::NetworkChannel> channel =
            base::connectChannelFrom(source.c_str(), port);
        if (!channel)
        {
            failed_ = true;
            why_ = "could not connect";
            return;
        }
        authenticator_->start(std::move(channel), [this](base::Authenticator::ErrorCode code)
        {
            if (code != base::Authenticator::ErrorCode::SUCCESS)
            {
                failed_ = true;
                why_ = base::Authenticator::errorToString(code);
                return;
            }
            channel_ = authenticator_->takeChannel();
            channel_->setListener(this);
            channel_->resume();
            if (requests_ == 0)
                return;
            // A client of requests (a file-transfer one) sends them all, and reads no answer
            // unless it streams.
            for (int i = 0; i < requests_; ++i)
                channel_->send(base::ByteArray(request_.begin(), request_.end()));
            if (mode_ != Mode::STREAM)
                channel_->pause();
            sent_ = true;
        });
    }

    // Sends |count| copies of |request| once logged in, instead of waiting for a desktop's
    // configuration request, and then reads nothing.
    void sendAtLogin(std::string request, int count)
    {
        request_ = std::move(request);
        requests_ = count;
    }
    bool sent() const { return sent_; }

    // Seconds from connecting until the session asked for the configuration.
    std::optional<double> loginSeconds() const { return login_seconds_; }
    // Seconds from connecting until the first frame was read.
    std::optional<double> firstFrameSeconds() const { return first_frame_seconds_; }
    bool failed() const { return failed_ || ended_; }
    bool done() const { return login_seconds_ || failed(); }
    int64_t frames() const { return frames_; }
    int64_t clipboards() const { return clipboards_; }
    // Every message read, those of other session types too.
    int64_t messages() const { return messages_; }

    void onConnected() final {}
    void onDisconnected(base::NetworkChannel::ErrorCode code) final
    {
        ended_ = true;
        why_ = "disconnected after login: " + base::NetworkChannel::errorToString(code);
    }
    // Why the login did not complete, when it did not: the authenticator's error, or how the
    // connection ended; "pending" while neither came.
    const std::string& why() const { return why_; }
    void onMessageReceived(const base::ByteArray& buffer) final
    {
        ++messages_;
        if (requests_)
            return;
        message_.Clear();
        if (!message_.ParseFromArray(buffer.data(), static_cast<int>(buffer.size())))
            return;
        if (message_.has_video_packet() && !frames_++)
            first_frame_seconds_ = secondsSince(start_);
        if (message_.has_clipboard_event())
            ++clipboards_;
        if (!message_.has_config_request() || login_seconds_)
            return;

        login_seconds_ = secondsSince(start_);
        if (mode_ == Mode::LOGIN_ONLY)
            return;

        proto::ClientToHost reply;
        proto::DesktopConfig* config = reply.mutable_config();
        config->set_flags(proto::DesktopConfig::ENABLE_CURSOR_SHAPE);
        config->set_video_encoding(encoding_);
        config->set_compress_ratio(level_);
        base::PixelFormat::ARGB().toProto(config->mutable_pixel_format());
        const std::string bytes = reply.SerializeAsString();
        channel_->send(base::ByteArray(bytes.begin(), bytes.end()));
        if (mode_ == Mode::NEVER_READ)
            channel_->pause();
    }
    void onMessageWritten(size_t) final {}

private:
    std::unique_ptr<base::ClientAuthenticator> authenticator_;
    std::unique_ptr<base::NetworkChannel> channel_;
    const proto::VideoEncoding encoding_;
    const uint32_t level_;
    const Mode mode_;
    Clock::time_point start_;
    std::optional<double> login_seconds_;
    std::optional<double> first_frame_seconds_;
    bool failed_ = false;
    bool ended_ = false;
    std::string why_ = "pending";
    int64_t frames_ = 0;
    int64_t clipboards_ = 0;
    int64_t messages_ = 0;
    std::string request_;
    int requests_ = 0;
    bool sent_ = false;
    proto::HostToClient message_;
};

// Connections from one address that send nothing, or a byte now and then, reopened as the
// service drops them.
class Attack
{
public:
    Attack(uint16_t port, int silent, int dripping) : port_(port)
    {
        for (int i = 0; i < silent + dripping; ++i)
            connections_.push_back({ -1, i >= silent });
        refresh();
    }

    ~Attack()
    {
        for (const Connection& connection : connections_)
        {
            if (connection.fd >= 0)
                close(connection.fd);
        }
    }

    // Reopens what the service closed and lets every dripping one send a byte.
    void refresh()
    {
        for (Connection& connection : connections_)
        {
            if (connection.fd >= 0)
            {
                pollfd entry = { connection.fd, POLLIN | POLLRDHUP, 0 };
                if (poll(&entry, 1, 0) > 0)
                {
                    close(connection.fd);
                    connection.fd = -1;
                    ++dropped_;
                }
            }
            if (connection.fd < 0)
            {
                connection.fd = base::connectSocketFrom("127.0.0.1", port_);
                if (connection.fd < 0)
                    continue;
            }
            if (connection.drips)
            {
                // The start of a message's size prefix, one byte at a time.
                const uint8_t byte = 0x40;
                [[maybe_unused]] const bool sent = base::writeAll(connection.fd, &byte, 1);
            }
        }
    }

    int dropped() const { return dropped_; }

private:
    struct Connection
    {
        int fd;
        bool drips;
    };

    const uint16_t port_;
    std::vector<Connection> connections_;
    int dropped_ = 0;
};

// A non-blocking TCP connection from |source| (an address of 127.0.0.0/8) to the service's
// |port| on 127.0.0.1, under way: its descriptor, or -1.
int connectFrom(const std::string& source, uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int one = 1;
    setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof(one));
    sockaddr_in local = {};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, source.c_str(), &local.sin_addr);
    sockaddr_in remote = {};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0 ||
        (connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof(remote)) != 0 &&
         errno != EINPROGRESS))
    {
        close(fd);
        return -1;
    }
    return fd;
}

// Connections that each send one ClientHello and then nothing, |per_source| from each of
// |sources|, reopened as soon as the service drops them; on a thread of their own, so that they
// go on at full speed while the rig's loop serves the logins. With |churn_sockets|, that many
// connections instead, each reopened from the next of |sources| in turn.
class HelloFlood
{
public:
    HelloFlood(uint16_t port, std::vector<std::string> sources, int per_source,
               size_t churn_sockets = 0)
        : port_(port)
    {
        proto::ClientHello hello;
        hello.set_encryption(proto::ENCRYPTION_CHACHA20_POLY1305);
        hello.set_identify(proto::IDENTIFY_SRP);
        const std::string body = hello.SerializeAsString();
        for (size_t size = body.size();;)
        {
            uint8_t byte = size & 0x7F;
            size >>= 7;
            hello_.push_back(static_cast<char>(size ? (byte | 0x80) : byte));
            if (!size)
                break;
        }
        hello_ += body;

        for (const std::string& source : sources)
        {
            for (int i = 0; i < per_source; ++i)
                slots_.push_back({ -1, false, source });
        }
        if (churn_sockets)
        {
            churn_sources_ = std::move(sources);
            slots_.assign(churn_sockets, { -1, false, {} });
        }
        thread_ = std::thread([this]() { run(); });
    }

    ~HelloFlood()
    {
        stop_ = true;
        thread_.join();
        for (Slot& slot : slots_)
            drop(slot);
    }

    int64_t opened() const { return opened_; }

private:
    struct Slot
    {
        int fd;
        bool connected;
        std::string source;
    };

    void open(Slot& slot)
    {
        if (!churn_sources_.empty())
            slot.source = churn_sources_[next_source_++ % churn_sources_.size()];
        slot.fd = connectFrom(slot.source, port_);
        if (slot.fd < 0)
            return;
        slot.connected = false;
        ++opened_;
    }

    static void drop(Slot& slot)
    {
        if (slot.fd < 0)
            return;
        // A reset: no TIME_WAIT piles up on this side.
        const linger option = { 1, 0 };
        setsockopt(slot.fd, SOL_SOCKET, SO_LINGER, &option, sizeof(option));
        close(slot.fd);
        slot.fd = -1;
    }

    void run()
    {
        std::vector<pollfd> entries(slots_.size());
        char buffer[4096];
        while (!stop_)
        {
            for (size_t i = 0; i < slots_.size(); ++i)
            {
                Slot& slot = slots_[i];
                if (slot.fd < 0)
                    open(slot);
                entries[i] = { slot.fd, static_cast<short>(slot.connected ? (POLLIN | POLLRDHUP)
                                                                          : POLLOUT), 0 };
            }
            if (poll(entries.data(), entries.size(), 50) <= 0)
                continue;
            for (size_t i = 0; i < slots_.size(); ++i)
            {
                Slot& slot = slots_[i];
                const short events = entries[i].revents;
                if (slot.fd < 0 || !events)
                    continue;
                if (events & (POLLERR | POLLHUP | POLLRDHUP))
                {
                    drop(slot);
                    continue;
                }
                if (!slot.connected && (events & POLLOUT))
                {
                    slot.connected = true;
                    if (send(slot.fd, hello_.data(), hello_.size(), MSG_NOSIGNAL) !=
                        static_cast<ssize_t>(hello_.size()))
                    {
                        drop(slot);
                    }
                    continue;
                }
                if (events & POLLIN)
                {
                    const ssize_t read = recv(slot.fd, buffer, sizeof(buffer), 0);
                    if (read <= 0)
                        drop(slot);
                }
            }
        }
    }

    const uint16_t port_;
    std::string hello_;
    std::vector<Slot> slots_;
    std::vector<std::string> churn_sources_;
    size_t next_source_ = 0;
    std::atomic<bool> stop_{ false };
    std::atomic<int64_t> opened_{ 0 };
    std::thread thread_;
};

struct Rig
{
    std::unique_ptr<base::test::XvfbServer> xvfb;
    std::unique_ptr<ScreenChanger> screen;
    std::unique_ptr<host::test::ServiceProcess> host;
    std::u16string password;
    base::MessageLoop loop{ base::MessageLoop::TYPE_ASIO };
    bool ready = false;

    void runFor(std::chrono::milliseconds duration)
    {
        loop.taskRunner()->postDelayedTask([this]() { loop.quit(); }, duration);
        loop.run();
    }

    // Keeps in |peak| the service's resident memory now, where it is larger.
    void samplePeak(double* peak) const
    {
        *peak = std::max(*peak, bench::residentMiB(host->pid()));
    }

    // Runs the loop until |until|, keeping in |peak| the service's largest resident memory seen
    // every |step|.
    void runSampling(Clock::time_point until, std::chrono::milliseconds step, double* peak)
    {
        while (Clock::now() < until)
        {
            runFor(step);
            samplePeak(peak);
        }
    }

    // Runs the loop until |done| holds or |timeout| passed; false on the time-out.
    bool runUntil(const std::function<bool()>& done, std::chrono::seconds timeout)
    {
        const auto deadline = Clock::now() + timeout;
        while (!done())
        {
            if (Clock::now() >= deadline)
                return false;
            runFor(std::chrono::milliseconds(5));
        }
        return true;
    }

    // Every client of |clients| has a frame or failed; false after a minute without.
    bool waitFirstFrames(const std::vector<std::unique_ptr<DesktopClient>>& clients)
    {
        return runUntil([&]()
        {
            return std::all_of(clients.begin(), clients.end(), [](const auto& client)
            {
                return client->frames() > 0 || client->failed();
            });
        }, std::chrono::seconds(60));
    }

    std::unique_ptr<DesktopClient> client(proto::VideoEncoding encoding, uint32_t level,
                                          DesktopClient::Mode mode, const std::string& source,
                                          const std::u16string& user_name = kUser,
                                          proto::SessionType session_type =
                                              proto::SESSION_TYPE_DESKTOP_MANAGE)
    {
        auto client = std::make_unique<DesktopClient>(loop.taskRunner(), user_name, password,
                                                      encoding, level, mode, session_type);
        client->start(source, host->port());
        return client;
    }

    // The service's resident memory after it has had |settle| to release what it let go.
    double settledResidentMiB(std::chrono::milliseconds settle)
    {
        runFor(settle);
        return bench::residentMiB(host->pid());
    }
};

Rig* g_rig = nullptr;

// The rig, or null when the service did not start (the benchmark is then skipped).
Rig* readyRig(benchmark::State& state)
{
    if (g_rig->ready)
        return g_rig;
    state.SkipWithError("no host");
    return nullptr;
}

std::u16string ownAccount(int index)
{
    return std::u16string(kUser) + base::utf16FromUtf8(std::to_string(index));
}

bool setUp(Rig* rig)
{
    rig->xvfb = base::test::XvfbServer::start(base::Size(kWidth, kHeight));
    if (!rig->xvfb)
        return false;
    rig->screen = std::make_unique<ScreenChanger>(rig->xvfb->displayName());
    rig->password = bench::randomPassword();

    // Accounts of their own for the concurrent logins.
    rig->host = bench::startHostService(
        "host_logins", kUser, rig->password,
        [password = rig->password](const std::filesystem::path& folder)
    {
        host::HostSettings settings(folder / "etc" / "host.json");
        std::unique_ptr<base::UserList> users = settings.userList();
        for (int i = 1; i <= kAccounts; ++i)
        {
            base::User user = base::User::create(ownAccount(i), password);
            user.sessions = proto::SESSION_TYPE_ALL;
            user.flags = base::User::ENABLED;
            users->add(user);
        }
        settings.setUserList(*users);
        settings.writeFile();
    });
    rig->ready = rig->host != nullptr;
    return rig->ready;
}

std::string address(int network, int host)
{
    return "127.0." + std::to_string(network) + "." + std::to_string(host);
}

// Seconds of one login alone on the idle service.
std::optional<double> loneLogin(Rig* rig, const std::string& source)
{
    std::unique_ptr<DesktopClient> client = rig->client(
        proto::VIDEO_ENCODING_VP8, 0, DesktopClient::Mode::LOGIN_ONLY, source);
    rig->runUntil([&]() { return client->done(); }, std::chrono::seconds(90));
    std::optional<double> seconds = client->loginSeconds();
    client.reset();
    rig->runFor(std::chrono::milliseconds(200));
    return seconds;
}

// Milliseconds of three logins alone on the idle service, from 127.0.|network|.1 to .3, added to
// |lone| (a failed one adds nothing).
void addLoneLogins(Rig* rig, int network, std::vector<double>* lone)
{
    for (int i = 0; i < 3; ++i)
    {
        if (std::optional<double> seconds = loneLogin(rig, address(network, 1 + i)))
            lone->push_back(*seconds * 1000);
    }
}

void BM_ConcurrentLogins(benchmark::State& state)
{
    Rig* rig = readyRig(state);
    if (!rig)
        return;
    const int logins = static_cast<int>(state.range(0));
    const bool own_accounts = state.range(1) != 0;

    std::vector<double> lone;
    std::vector<double> times;
    int failed = 0;
    double fps = 0;
    double load = 0;
    double idle = 0;
    double after = 0;
    for (auto _ : state)
    {
        idle = rig->settledResidentMiB(std::chrono::seconds(1));
        addLoneLogins(rig, 2, &lone);

        rig->screen->start(640, 360, 640, 360);
        std::vector<std::unique_ptr<DesktopClient>> streaming;
        for (int i = 0; i < kStreamingClients; ++i)
        {
            streaming.push_back(rig->client(proto::VIDEO_ENCODING_VP8, 0,
                                            DesktopClient::Mode::STREAM, address(3, 1 + i)));
        }
        if (!rig->waitFirstFrames(streaming))
        {
            state.SkipWithError("the streaming clients got no frame");
            break;
        }
        rig->runFor(std::chrono::seconds(2));

        int64_t frames_before = 0;
        for (const auto& client : streaming)
            frames_before += client->frames();
        const auto start = Clock::now();

        std::vector<std::unique_ptr<DesktopClient>> clients;
        for (int i = 0; i < logins; ++i)
        {
            clients.push_back(rig->client(proto::VIDEO_ENCODING_VP8, 0,
                                          DesktopClient::Mode::LOGIN_ONLY, address(4, 1 + i),
                                          own_accounts ? ownAccount(1 + i) : kUser));
        }
        // The service gives a login 60 seconds; the guard lies beyond that.
        rig->runUntil([&]()
        {
            return std::all_of(clients.begin(), clients.end(),
                               [](const auto& client) { return client->done(); });
        }, std::chrono::seconds(90));
        load = bench::loadAverage();

        for (const auto& client : clients)
        {
            if (client->loginSeconds())
                times.push_back(*client->loginSeconds() * 1000);
            else
                ++failed;
        }
        int64_t frames_after = 0;
        for (const auto& client : streaming)
            frames_after += client->frames();
        fps = static_cast<double>(frames_after - frames_before) / secondsSince(start) /
              kStreamingClients;

        clients.clear();
        streaming.clear();
        rig->screen->stop();
        after = rig->settledResidentMiB(std::chrono::seconds(5));
    }

    bench::reportSpread(state, "login_ms", times);
    bench::reportSpread(state, "lone_login_ms", lone);
    if (!lone.empty() && !times.empty())
        state.counters["median_vs_lone"] = bench::median(times) / bench::median(lone);
    state.counters["failed"] = failed;
    state.counters["streaming_fps"] = fps;
    state.counters["idle_mib"] = idle;
    state.counters["after_mib"] = after;
    state.counters["load_avg"] = load;
}

// Lines of |text| that contain |needle|.
int countLines(const std::string& text, const std::string& needle)
{
    int count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++count;
    return count;
}

// Proofs one address gets tried in |span| on the service's LoginThrottle, simulated: at full
// speed (a guess every 100 ms whenever one may be), or with pauses that let its failures be
// forgotten (its free failures, then a wait for the lock and the quiet time), whichever gets
// more.
int simulatedGuesses(const std::string& account, std::chrono::seconds span)
{
    using Throttle = base::LoginThrottle;
    int best = 0;
    for (const bool pauses : { false, true })
    {
        Throttle throttle;
        const Throttle::Clock::time_point start;
        int tried = 0;
        int in_row = 0;
        for (auto at = start; at < start + span; at += std::chrono::milliseconds(100))
        {
            if (!throttle.startAttempt(account, "192.0.2.1", at))
                continue;
            throttle.finishAttempt(account, "192.0.2.1", false, at);
            ++tried;
            if (pauses && ++in_row == Throttle::kFreeFailures)
            {
                in_row = 0;
                at += Throttle::kFirstLock + Throttle::kMaxLock;
            }
        }
        best = std::max(best, tried);
    }
    return best;
}

// Guessers: one login after another from each address, each with a wrong password, on a thread
// and loop of their own so that their side of the arithmetic does not slow the owner's client.
class Guessers
{
public:
    Guessers(uint16_t port, int addresses, const std::u16string& user_name)
    {
        thread_ = std::thread([=, this]() { run(port, addresses, user_name); });
    }
    ~Guessers() { stop(); }

    void stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }

    int answered() const { return answered_; }
    int gotIn() const { return got_in_; }

private:
    void run(uint16_t port, int addresses, const std::u16string& user_name)
    {
        base::MessageLoop loop(base::MessageLoop::TYPE_ASIO);
        std::vector<std::unique_ptr<DesktopClient>> slots(static_cast<size_t>(addresses));
        while (!stop_)
        {
            for (size_t i = 0; i < slots.size(); ++i)
            {
                std::unique_ptr<DesktopClient>& slot = slots[i];
                if (slot && !slot->done())
                    continue;
                if (slot)
                {
                    ++answered_;
                    if (slot->loginSeconds())
                        ++got_in_;
                }
                slot = std::make_unique<DesktopClient>(
                    loop.taskRunner(), user_name, u"wrong guess", proto::VIDEO_ENCODING_VP8, 0,
                    DesktopClient::Mode::LOGIN_ONLY);
                slot->start(address(20, static_cast<int>(i) + 1), port);
            }
            loop.taskRunner()->postDelayedTask([&loop]() { loop.quit(); },
                                               std::chrono::milliseconds(5));
            loop.run();
        }
        slots.clear();
    }

    std::atomic<bool> stop_{ false };
    std::atomic<int> answered_{ 0 };
    std::atomic<int> got_in_{ 0 };
    std::thread thread_;
};

int envPositive(const char* name, int fallback)
{
    const char* value = getenv(name);
    const int number = value ? atoi(value) : 0;
    return number > 0 ? number : fallback;
}

int attackSeconds() { return envPositive("ORVEL_LOGINS_SECONDS", 20); }
int viewSeconds() { return envPositive("ORVEL_VIEWERS_SECONDS", 15); }
int oneTimeSeconds() { return envPositive("ORVEL_OTP_SECONDS", 60); }

constexpr int kOwnerLogins = 20;

void BM_NamedAccountGuessing(benchmark::State& state)
{
    Rig* rig = readyRig(state);
    if (!rig)
        return;
    constexpr int kAddresses = 30;

    std::vector<double> owner;
    std::vector<double> lone;
    int owner_failed = 0;
    int answered = 0;
    int tried = 0;
    double load = 0;
    for (auto _ : state)
    {
        addLoneLogins(rig, 21, &lone);
        const std::string log_before = rig->host->log("ravlin_host_service");

        Guessers guessers(rig->host->port(), kAddresses, kUser);
        const auto start = Clock::now();
        const auto span = std::chrono::seconds(attackSeconds());
        for (int login = 0; login < kOwnerLogins; ++login)
        {
            const auto next = start + span * (login + 1) / (kOwnerLogins + 1);
            if (Clock::now() < next)
                rig->runFor(
                    std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()));
            std::unique_ptr<DesktopClient> client = rig->client(
                proto::VIDEO_ENCODING_VP8, 0, DesktopClient::Mode::LOGIN_ONLY,
                address(22, 1 + login));
            rig->runUntil([&]() { return client->done(); }, std::chrono::seconds(90));
            if (client->loginSeconds())
                owner.push_back(*client->loginSeconds() * 1000);
            else
                ++owner_failed;
        }
        if (Clock::now() < start + span)
        {
            rig->runFor(std::chrono::duration_cast<std::chrono::milliseconds>(
                start + span - Clock::now()));
        }
        load = bench::loadAverage();
        guessers.stop();
        answered = guessers.answered();
        if (guessers.gotIn())
            state.SkipWithError("a wrong password got in");
        rig->runFor(std::chrono::seconds(2));

        const std::string log = rig->host->log("ravlin_host_service");
        const std::string needle = "after the challenge under its password";
        tried = countLines(log, needle) - countLines(log_before, needle);
    }

    bench::reportSpread(state, "owner_login_ms", owner);
    bench::reportSpread(state, "lone_login_ms", lone);
    if (!owner.empty() && !lone.empty())
        state.counters["owner_vs_lone"] = bench::median(owner) / bench::median(lone);
    state.counters["owner_in"] = static_cast<double>(owner.size());
    state.counters["owner_failed"] = owner_failed;
    state.counters["guesses_answered_per_address"] = static_cast<double>(answered) / kAddresses;
    state.counters["guesses_tried_per_address"] = static_cast<double>(tried) / kAddresses;
    state.counters["attack_s"] = attackSeconds();
    state.counters["sim_tried_per_address_first_hour"] =
        simulatedGuesses("bench", std::chrono::hours(1));
    state.counters["sim_tried_per_address_per_hour_24h"] =
        simulatedGuesses("bench", std::chrono::hours(24)) / 24.0;
    state.counters["load_avg"] = load;
}

void BM_UnansweredProofs(benchmark::State& state)
{
    Rig* rig = readyRig(state);
    if (!rig)
        return;
    constexpr int kAddresses = 5;

    std::vector<double> owner;
    std::vector<double> lone;
    int within = 0;
    int owner_failed = 0;
    std::atomic<int> proofs{ 0 };
    double load = 0;
    for (auto _ : state)
    {
        addLoneLogins(rig, 23, &lone);

        // Each address keeps one proof open, reopening it as soon as the service closes it.
        std::atomic<bool> stop{ false };
        std::vector<std::thread> attackers;
        const std::string user = base::utf8FromUtf16(kUser);
        const uint16_t port = rig->host->port();
        for (int i = 0; i < kAddresses; ++i)
        {
            attackers.emplace_back([&, source = address(24, 1 + i)]()
            {
                while (!stop)
                {
                    // Sends a proof and never answers the challenge.
                    const int fd = base::rawLogin(source.c_str(), port, user, true, false);
                    if (fd < 0)
                        continue;
                    ++proofs;
                    // The challenge is read and left unanswered until the service hangs up.
                    pollfd entry = { fd, POLLIN, 0 };
                    while (!stop)
                    {
                        if (poll(&entry, 1, 100) == 0)
                            continue;
                        uint8_t buffer[4096];
                        if (recv(fd, buffer, sizeof(buffer), 0) <= 0)
                            break;
                    }
                    close(fd);
                }
            });
        }
        rig->runUntil([&]() { return proofs >= kAddresses; }, std::chrono::seconds(30));

        const double limit_ms = std::chrono::duration<double, std::milli>(
            base::Authenticator::kStepTimeout + std::chrono::seconds(1)).count();
        for (int login = 0; login < kOwnerLogins; ++login)
        {
            std::unique_ptr<DesktopClient> client = rig->client(
                proto::VIDEO_ENCODING_VP8, 0, DesktopClient::Mode::LOGIN_ONLY,
                address(25, 1 + login));
            rig->runUntil([&]() { return client->done(); }, std::chrono::seconds(90));
            if (client->loginSeconds())
            {
                owner.push_back(*client->loginSeconds() * 1000);
                if (owner.back() <= limit_ms)
                    ++within;
            }
            else
            {
                ++owner_failed;
            }
            rig->runFor(std::chrono::milliseconds(300));
        }
        load = bench::loadAverage();
        stop = true;
        for (std::thread& attacker : attackers)
            attacker.join();
        rig->runFor(std::chrono::seconds(1));
    }

    bench::reportSpread(state, "owner_login_ms", owner);
    bench::reportSpread(state, "lone_login_ms", lone);
    if (!owner.empty() && !lone.empty())
        state.counters["owner_vs_lone"] = bench::median(owner) / bench::median(lone);
    state.counters["owner_within_deadline_plus_1s"] = within;
    state.counters["owner_failed"] = owner_failed;
    state.counters["unanswered_proofs"] = proofs.load();
    state.counters["load_avg"] = load;
}

// The one-time-password service: registered with the router double for its host ID, with the
// interface double that writes down the credentials it is shown.
struct OneTimeRig
{
    explicit OneTimeRig(Rig* rig) : rig(rig) {}

    bool start()
    {
        router = std::make_unique<host::test::RouterDouble>(rig->loop.taskRunner(), kHostId,
                                                             &relay);
        host::test::ServiceProcess::Options options;
        options.ui_program =
            host::test::ServiceProcess::buildFolder() / "host_ui_double_test_program";
        options.user_name = kUser;
        options.password = rig->password;
        options.router = host::test::ServiceProcess::Router{ u"127.0.0.1", router->port(),
                                                             router->publicKey() };
        service = std::make_unique<host::test::ServiceProcess>(std::move(options));
        std::string error;
        if (!service->start(&error))
        {
            fprintf(stderr, "host_logins: %s\n", error.c_str());
            return false;
        }
        return rig->runUntil([&]() { return !shown().empty(); }, std::chrono::seconds(60));
    }

    // The password the interface shows now.
    std::string shown() const
    {
        std::ifstream file(service->folder() / "ui_double.txt");
        const std::string prefix = "credentials " + std::to_string(kHostId) + " ";
        std::string line;
        std::string password;
        while (std::getline(file, line))
        {
            if (line.rfind(prefix, 0) == 0)
                password = line.substr(prefix.size());
        }
        return password;
    }

    // Seconds until a login from |source| got in, or nothing when it was refused.
    std::optional<double> login(const std::string& source, const std::string& password)
    {
        auto client = std::make_unique<DesktopClient>(
            rig->loop.taskRunner(), user(), base::utf16FromUtf8(password),
            proto::VIDEO_ENCODING_VP8, 0, DesktopClient::Mode::LOGIN_ONLY);
        client->start(source, service->port());
        rig->runUntil([&]() { return client->done(); }, std::chrono::seconds(90));
        return client->loginSeconds();
    }

    static std::u16string user() { return u"#" + base::utf16FromUtf8(std::to_string(kHostId)); }

    static constexpr uint64_t kHostId = 7070;
    Rig* rig;
    base::RelayDouble relay;
    std::unique_ptr<host::test::RouterDouble> router;
    std::unique_ptr<host::test::ServiceProcess> service;
};

void BM_OneTimePassword(benchmark::State& state)
{
    Rig* rig = readyRig(state);
    if (!rig)
        return;

    int changed = 0;
    int old_refused = 0;
    int new_accepted = 0;
    int attack_failures = 0;
    int renewals = 0;
    std::vector<double> owner;
    int owner_failed = 0;
    double load = 0;
    for (auto _ : state)
    {
        OneTimeRig otp(rig);
        if (!otp.start())
        {
            state.SkipWithError("the one-time-password service did not start");
            break;
        }

        const std::string first = otp.shown();
        if (!otp.login(address(26, 1), first + "x"))
        {
            changed = rig->runUntil([&]() { return otp.shown() != first; },
                                    std::chrono::seconds(10)) ? 1 : 0;
        }
        const std::string second = otp.shown();
        old_refused = otp.login(address(26, 2), first) ? 0 : 1;
        // That failure replaced it again.
        rig->runUntil([&]() { return otp.shown() != second; }, std::chrono::seconds(10));
        new_accepted = otp.login(address(26, 2), otp.shown()) ? 1 : 0;

        // One address guesses at full speed; the owner logs in now and then from another.
        const std::string shown_before = otp.shown();
        int shown_changes = 0;
        std::string last_shown = shown_before;
        std::unique_ptr<DesktopClient> guess;
        auto refresh = [&]()
        {
            if (guess && !guess->done())
                return;
            if (guess)
                ++attack_failures;
            guess = std::make_unique<DesktopClient>(
                rig->loop.taskRunner(), OneTimeRig::user(), u"000000", proto::VIDEO_ENCODING_VP8,
                0, DesktopClient::Mode::LOGIN_ONLY);
            guess->start(address(27, 1), otp.service->port());
        };
        const auto start = Clock::now();
        const auto span = std::chrono::seconds(oneTimeSeconds());
        for (int login = 0; login < kOwnerLogins; ++login)
        {
            const auto next = start + span * (login + 1) / (kOwnerLogins + 1);
            while (Clock::now() < next)
            {
                refresh();
                rig->runFor(std::chrono::milliseconds(5));
            }
            const std::string now_shown = otp.shown();
            if (now_shown != last_shown)
            {
                ++shown_changes;
                last_shown = now_shown;
            }
            auto client = std::make_unique<DesktopClient>(
                rig->loop.taskRunner(), OneTimeRig::user(), base::utf16FromUtf8(now_shown),
                proto::VIDEO_ENCODING_VP8, 0, DesktopClient::Mode::LOGIN_ONLY);
            client->start(address(28, 1 + login), otp.service->port());
            rig->runUntil([&]()
            {
                refresh();
                return client->done();
            }, std::chrono::seconds(90));
            if (client->loginSeconds())
                owner.push_back(*client->loginSeconds() * 1000);
            else
                ++owner_failed;
        }
        load = bench::loadAverage();
        guess.reset();
        const std::string log = otp.service->log("ravlin_host_service");
        renewals = countLines(log, "One-time password seen by a failed login: replaced");
        otp.service->stop();
    }

    // Ten minutes of one address guessing at full speed on the service's throttle, simulated:
    // the owner's proofs, one every 30 s, are each tried.
    using Throttle = base::LoginThrottle;
    Throttle throttle;
    const Throttle::Clock::time_point sim_start;
    int sim_guesses = 0;
    int sim_owner = 0;
    for (auto at = sim_start; at < sim_start + std::chrono::minutes(10);
         at += std::chrono::milliseconds(100))
    {
        if (throttle.startAttempt("#7070", "192.0.2.1", at))
        {
            throttle.finishAttempt("#7070", "192.0.2.1", false, at);
            ++sim_guesses;
        }
        if ((at - sim_start) % std::chrono::seconds(30) == std::chrono::seconds(0) &&
            throttle.startAttempt("#7070", "198.51.100.7", at))
        {
            throttle.finishAttempt("#7070", "198.51.100.7", true, at);
            ++sim_owner;
        }
    }

    state.counters["shown_changed_after_failure"] = changed;
    state.counters["old_refused"] = old_refused;
    state.counters["new_accepted"] = new_accepted;
    state.counters["attack_s"] = oneTimeSeconds();
    state.counters["attack_guesses_answered"] = attack_failures;
    state.counters["renewals"] = renewals;
    bench::reportSpread(state, "owner_login_ms", owner);
    state.counters["owner_in"] = static_cast<double>(owner.size());
    state.counters["owner_failed"] = owner_failed;
    state.counters["sim10min_guesses_tried"] = sim_guesses;
    state.counters["sim10min_owner_tried_of_20"] = sim_owner;
    state.counters["load_avg"] = load;
}

void BM_MemoryUnderAttack(benchmark::State& state)
{
    Rig* rig = readyRig(state);
    if (!rig)
        return;

    const int64_t scenario = state.range(0);
    const bool attacked = scenario == 0 || scenario == 2;
    const bool desktop_client = scenario != 0;
    double idle = 0;
    double peak = 0;
    double after = 0;
    std::vector<double> logins;
    int failed_logins = 0;
    int dropped = 0;
    double load = 0;
    for (auto _ : state)
    {
        idle = rig->settledResidentMiB(std::chrono::seconds(3));

        rig->screen->start(0, 0, kWidth, kHeight, scenario == 4);
        std::optional<Attack> attack;
        if (attacked)
            attack.emplace(rig->host->port(), kSilentConnections, kDrippingConnections);
        std::unique_ptr<DesktopClient> never_reads;
        if (desktop_client)
        {
            never_reads = rig->client(
                proto::VIDEO_ENCODING_ZSTD, 1,
                scenario == 3 ? DesktopClient::Mode::STREAM : DesktopClient::Mode::NEVER_READ,
                address(5, 1));
        }

        const auto end = Clock::now() + std::chrono::seconds(attackSeconds());
        int round = 0;
        while (Clock::now() < end)
        {
            rig->runFor(std::chrono::milliseconds(500));
            if (attack)
                attack->refresh();
            rig->samplePeak(&peak);
            // Now and then a login from another address.
            if (++round % 4 == 0)
            {
                if (std::optional<double> seconds = loneLogin(rig, address(6, round)))
                    logins.push_back(*seconds * 1000);
                else
                    ++failed_logins;
            }
        }
        load = bench::loadAverage();
        if (never_reads && never_reads->failed())
            state.SkipWithError("the desktop client was refused or dropped");

        if (attack)
            dropped = attack->dropped();
        attack.reset();
        never_reads.reset();
        rig->screen->stop();
        after = rig->settledResidentMiB(std::chrono::seconds(5));
    }

    state.counters["idle_mib"] = idle;
    state.counters["peak_mib"] = peak;
    state.counters["peak_above_idle_mib"] = peak - idle;
    state.counters["after_mib"] = after;
    bench::reportSpread(state, "login_ms", logins);
    state.counters["failed_logins"] = failed_logins;
    state.counters["dropped_by_service"] = dropped;
    state.counters["load_avg"] = load;
}

// The bytes of the service's own log files.
uintmax_t serviceLogBytes(const Rig& rig)
{
    uintmax_t total = 0;
    std::error_code error;
    const std::filesystem::path logs = rig.host->folder() / "logs";
    for (const auto& entry : std::filesystem::directory_iterator(logs, error))
    {
        if (entry.path().filename().string().starts_with("ravlin_host_service-"))
            total += entry.file_size(error);
    }
    return total;
}

// One login of the owner from |source|: its milliseconds, or none when it failed or took longer
// than |limit|. The service's resident memory is sampled into |peak| meanwhile.
std::optional<double> ownerLogin(Rig* rig, const std::string& source, double* peak,
                                 std::chrono::seconds limit = std::chrono::seconds(30))
{
    std::unique_ptr<DesktopClient> client = rig->client(
        proto::VIDEO_ENCODING_VP8, 0, DesktopClient::Mode::LOGIN_ONLY, source);
    const auto guard = Clock::now() + limit;
    while (!client->done() && Clock::now() < guard)
    {
        rig->runFor(std::chrono::milliseconds(20));
        rig->samplePeak(peak);
    }
    if (std::optional<double> seconds = client->loginSeconds())
        return *seconds * 1000;
    return std::nullopt;
}

// The owner's logins during an attack, counted within 5 s, and right after it, within 1 s.
class OwnerTally
{
public:
    void during(std::optional<double> ms) { add(ms, 5000, &during_, &during_within_); }
    void after(std::optional<double> ms)
    {
        if (!after_tries_++)
            first_after_ = ms.value_or(-1);
        add(ms, 1000, &after_, &after_within_);
    }

    // Its counters, each name after |prefix|: the logins' times (the slowest is _max), those in
    // at all and those within the time allowed, and the first login after the attack (-1: failed).
    void report(benchmark::State& state, const std::string& prefix = {}) const
    {
        bench::reportSpread(state, prefix + "during_login_ms", during_);
        bench::reportSpread(state, prefix + "after_login_ms", after_);
        state.counters[prefix + "during_in_of_20"] = static_cast<double>(during_.size());
        state.counters[prefix + "after_in_of_20"] = static_cast<double>(after_.size());
        state.counters[prefix + "during_within_5s_of_20"] = during_within_;
        state.counters[prefix + "after_within_1s_of_20"] = after_within_;
        state.counters[prefix + "first_after_login_ms"] = first_after_;
    }

private:
    static void add(std::optional<double> ms, double allowed, std::vector<double>* times,
                    int* within)
    {
        if (!ms)
            return;
        times->push_back(*ms);
        *within += *ms <= allowed ? 1 : 0;
    }

    std::vector<double> during_;
    std::vector<double> after_;
    int during_within_ = 0;
    int after_within_ = 0;
    int after_tries_ = 0;
    double first_after_ = -1;
};

// The client's end of a slow link: a relay on this computer that passes one connection on to the
// service's |port| from |source|, holding each piece the client sends for |delay| (the client
// writes a message whole, so each message waits that long) and passing on what the service sends
// at once. On a thread of its own.
class SlowLink
{
public:
    SlowLink(std::string source, uint16_t port, std::chrono::milliseconds delay)
        : listen_fd_(base::listenSocketOn(0, &port_))
    {
        if (listen_fd_ >= 0)
        {
            thread_ = std::thread([this, source = std::move(source), port, delay]()
            {
                run(source, port, delay);
            });
        }
    }

    ~SlowLink()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (listen_fd_ >= 0)
            close(listen_fd_);
    }

    // Where the client connects; 0 when the relay could not listen.
    uint16_t port() const { return listen_fd_ >= 0 ? port_ : 0; }

private:
    // The longest poll, so that the relay notices it is to stop.
    static constexpr int kPollMs = 20;

    struct Piece
    {
        Clock::time_point due;
        std::string bytes;
    };

    void run(const std::string& source, uint16_t port, std::chrono::milliseconds delay)
    {
        int client = -1;
        while (!stop_ && client < 0)
        {
            pollfd entry = { listen_fd_, POLLIN, 0 };
            if (poll(&entry, 1, kPollMs) > 0)
                client = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        }
        if (client < 0)
            return;
        // Not blocking while it connects: the service's queue may be full and the stop is due.
        const int service = connectFrom(source, port);
        bool connected = false;
        bool open = service >= 0;
        std::deque<Piece> held;
        char buffer[65536];
        while (!stop_ && open)
        {
            const auto now = Clock::now();
            while (connected && open && !held.empty() && held.front().due <= now)
            {
                const std::string& bytes = held.front().bytes;
                open = base::writeAll(service, bytes.data(), bytes.size());
                held.pop_front();
            }
            int timeout = kPollMs;
            if (connected && !held.empty())
            {
                const auto wait =
                    std::chrono::ceil<std::chrono::milliseconds>(held.front().due - now);
                timeout = std::clamp(static_cast<int>(wait.count()), 0, kPollMs);
            }
            const short service_events = connected ? POLLIN : POLLOUT;
            pollfd entries[2] = { { client, POLLIN, 0 }, { service, service_events, 0 } };
            if (!open || poll(entries, 2, timeout) <= 0)
                continue;
            if (entries[0].revents)
            {
                const ssize_t read = recv(client, buffer, sizeof(buffer), 0);
                if (read <= 0)
                    open = false;
                else
                    held.push_back({ Clock::now() + delay, std::string(buffer, size_t(read)) });
            }
            if (!connected && entries[1].revents)
            {
                int error = 0;
                socklen_t length = sizeof(error);
                getsockopt(service, SOL_SOCKET, SO_ERROR, &error, &length);
                connected = error == 0 && !(entries[1].revents & (POLLERR | POLLHUP));
                open = open && connected;
                // From here on the pieces go out whole with plain blocking writes.
                fcntl(service, F_SETFL, fcntl(service, F_GETFL) & ~O_NONBLOCK);
            }
            else if (entries[1].revents)
            {
                const ssize_t read = recv(service, buffer, sizeof(buffer), 0);
                open = open && read > 0 && base::writeAll(client, buffer, size_t(read));
            }
        }
        if (service >= 0)
            close(service);
        close(client);
    }

    uint16_t port_ = 0;
    const int listen_fd_;
    std::atomic<bool> stop_{ false };
    std::thread thread_;
};

// Before each of a slow-link owner's messages.
constexpr auto kSlowLinkDelay = std::chrono::milliseconds(350);

// The account's owner in two forms that try at once: the known owner, from one address that
// logged in before the attack; and a new owner, each time from an address the service has never
// seen. Over a slow link, each message of theirs waits kSlowLinkDelay on the way.
class Owners
{
public:
    explicit Owners(std::string known) : known_(std::move(known)) {}

    // The known owner's login on the quiet service; false when it failed.
    bool introduce(Rig* rig, double* peak)
    {
        const std::optional<double> ms = ownerLogin(rig, known_, peak);
        introduced_ms_ = ms.value_or(-1);
        return ms.has_value();
    }

    void during(Rig* rig, const std::string& fresh, double* peak, std::chrono::seconds limit,
                bool slow)
    {
        const auto [known, other] = tryBoth(rig, fresh, peak, limit, slow);
        known_tally_.during(known);
        new_tally_.during(other);
    }

    void after(Rig* rig, const std::string& fresh, double* peak, std::chrono::seconds limit,
               bool slow)
    {
        const auto [known, other] = tryBoth(rig, fresh, peak, limit, slow);
        known_tally_.after(known);
        new_tally_.after(other);
    }

    // Each tally's counters, known_... and new_..., and the known owner's login before the attack.
    void report(benchmark::State& state) const
    {
        known_tally_.report(state, "known_");
        new_tally_.report(state, "new_");
        state.counters["known_before_login_ms"] = introduced_ms_;
    }

private:
    // One login of each at once, the new owner's from |fresh|, given up after |limit|: their
    // milliseconds, or none where it failed. |peak| rises to the service's largest resident
    // memory meanwhile.
    std::pair<std::optional<double>, std::optional<double>> tryBoth(
        Rig* rig, const std::string& fresh, double* peak, std::chrono::seconds limit, bool slow)
    {
        const std::string* sources[2] = { &known_, &fresh };
        std::unique_ptr<SlowLink> links[2];
        std::unique_ptr<DesktopClient> clients[2];
        for (int i = 0; i < 2; ++i)
        {
            uint16_t port = rig->host->port();
            if (slow)
            {
                links[i] = std::make_unique<SlowLink>(*sources[i], port, kSlowLinkDelay);
                port = links[i]->port();
            }
            clients[i] = std::make_unique<DesktopClient>(
                rig->loop.taskRunner(), kUser, rig->password, proto::VIDEO_ENCODING_VP8, 0,
                DesktopClient::Mode::LOGIN_ONLY);
            clients[i]->start(*sources[i], port);
        }
        const auto guard = Clock::now() + limit;
        while (!(clients[0]->done() && clients[1]->done()) && Clock::now() < guard)
        {
            rig->runFor(std::chrono::milliseconds(20));
            rig->samplePeak(peak);
        }
        std::optional<double> ms[2];
        for (int i = 0; i < 2; ++i)
        {
            if (std::optional<double> seconds = clients[i]->loginSeconds())
                ms[i] = *seconds * 1000;
            else if (i == 0)
                explainFailure(*rig, clients[i]->why());
            // The client goes before its link.
            clients[i].reset();
        }
        return { ms[0], ms[1] };
    }

    // A known owner's login should not fail: why it did, with the service's log lines of his
    // address, goes to the error stream.
    void explainFailure(const Rig& rig, const std::string& why) const
    {
        std::fprintf(stderr, "The known owner %s did not get in: %s\n", known_.c_str(),
                     why.c_str());
        std::error_code error;
        const std::filesystem::path logs = rig.host->folder() / "logs";
        std::vector<std::string> lines;
        for (const auto& entry : std::filesystem::directory_iterator(logs, error))
        {
            std::ifstream file(entry.path());
            for (std::string line; std::getline(file, line);)
            {
                if (line.find(known_) != std::string::npos)
                    lines.push_back(std::move(line));
            }
        }
        // The newest lines of his address; log lines start with their time, so they sort.
        std::sort(lines.begin(), lines.end());
        const size_t from = lines.size() > 12 ? lines.size() - 12 : 0;
        for (size_t i = from; i < lines.size(); ++i)
            std::fprintf(stderr, "  %s\n", lines[i].c_str());
    }

    const std::string known_;
    OwnerTally known_tally_;
    OwnerTally new_tally_;
    double introduced_ms_ = -1;
};

// The owner logs in kOwnerLogins times from addresses 127.0.|network|.1 on, one every 3 s, while
// an attack runs: the logins' milliseconds go to |times|, those done within |allowed| seconds are
// counted in |within|, and |peak| rises to the service's highest resident memory meanwhile.
void ownerLogins(Rig* rig, int network, double allowed, std::vector<double>* times, int* within,
                 double* peak)
{
    constexpr auto kLoginSpacing = std::chrono::seconds(3);
    const auto start = Clock::now();
    for (int i = 0; i < kOwnerLogins; ++i)
    {
        if (std::optional<double> ms = ownerLogin(rig, address(network, 1 + i), peak))
        {
            times->push_back(*ms);
            if (*ms <= allowed * 1000)
                ++*within;
        }
        const auto next = start + kLoginSpacing * (i + 1);
        if (Clock::now() < next)
            rig->runFor(std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()));
    }
}

void BM_LoginFlood(benchmark::State& state)
{
    Rig* rig = readyRig(state);
    if (!rig)
        return;

    // 0: 64 addresses x 16, 1: 512 addresses x 1, 2: one address at full speed, 3: the same
    // from four threads.
    const int64_t scenario = state.range(0);
    const double allowed = scenario == 1 ? 5.0 : 2.0;

    std::vector<double> lone;
    std::vector<double> times;
    int within = 0;
    double idle = 0;
    double peak = 0;
    double after = 0;
    double cores = 0;
    double log_per_minute = 0;
    int64_t opened = 0;
    double attack_seconds = 0;
    double load = 0;
    std::unique_ptr<bench::AcceptQueueSampler> queue;
    for (auto _ : state)
    {
        idle = rig->settledResidentMiB(std::chrono::seconds(3));
        addLoneLogins(rig, 10, &lone);

        std::vector<std::string> sources;
        int per_source = 0;
        switch (scenario)
        {
            case 0:
                for (int i = 0; i < 64; ++i)
                    sources.push_back(address(11, 1 + i));
                per_source = 16;
                break;
            case 1:
                for (int i = 0; i < 512; ++i)
                    sources.push_back(address(12 + i / 200, 1 + i % 200));
                per_source = 1;
                break;
            default:
                sources.push_back(address(15, 1));
                // Enough in flight that the reconnects never wait for one another.
                per_source = 64;
                break;
        }

        // One flood a thread.
        std::vector<std::unique_ptr<HelloFlood>> floods;
        const int threads = scenario == 3 ? 4 : 1;
        for (int i = 0; i < threads; ++i)
            floods.push_back(std::make_unique<HelloFlood>(rig->host->port(), sources, per_source));
        queue = std::make_unique<bench::AcceptQueueSampler>(rig->host->port());
        const auto attack_start = Clock::now();
        // The attack takes hold before the first login.
        rig->runFor(std::chrono::seconds(3));
        peak = bench::residentMiB(rig->host->pid());

        // The logins are spread over a minute, over which the service's cores and log are read.
        const uintmax_t log_before = serviceLogBytes(*rig);
        const double cpu_before = bench::cpuSecondsOf(rig->host->pid());
        const auto start = Clock::now();
        ownerLogins(rig, 16, allowed, &times, &within, &peak);

        const double wall = secondsSince(start);
        cores = (bench::cpuSecondsOf(rig->host->pid()) - cpu_before) / wall;
        log_per_minute = static_cast<double>(serviceLogBytes(*rig) - log_before) / wall * 60;
        load = bench::loadAverage();
        for (const auto& flood : floods)
            opened += flood->opened();
        attack_seconds = secondsSince(attack_start);
        queue->stop();
        floods.clear();
        // The dropped handshakes run out of time and go.
        after = rig->settledResidentMiB(std::chrono::seconds(20));
    }

    bench::reportSpread(state, "login_ms", times);
    bench::reportSpread(state, "lone_login_ms", lone);
    state.counters["logins_within"] = within;
    state.counters["logins"] = kOwnerLogins;
    state.counters["service_cores"] = cores;
    state.counters["idle_mib"] = idle;
    state.counters["peak_above_idle_mib"] = peak - idle;
    state.counters["after_above_idle_mib"] = after - idle;
    state.counters["log_bytes_per_min"] = log_per_minute;
    state.counters["attack_connections"] = static_cast<double>(opened);
    state.counters["attack_connections_per_s"] = static_cast<double>(opened) / attack_seconds;
    state.counters["load_avg"] = load;
    if (queue)
        queue->report(state);
}

// View clients (VP8) of the video area, all at once and each with an account of its own (logins
// of one account at once are throttled): the time from each one's login to its first picture,
// the frames each gets per second, beside the same run with one client, the service's resident
// memory at its peak and the cores the service and its agent use.
void BM_ManyViewers(benchmark::State& state)
{
    Rig* rig = readyRig(state);
    if (!rig)
        return;
    const int viewers = static_cast<int>(state.range(0));

    std::vector<double> fps;
    std::vector<double> first_picture;
    double idle = 0;
    double peak = 0;
    double cores = 0;
    double agent_cores = 0;
    double load = 0;
    for (auto _ : state)
    {
        rig->screen->start(640, 360, 640, 360);
        idle = rig->settledResidentMiB(std::chrono::seconds(1));
        peak = idle;
        std::vector<std::unique_ptr<DesktopClient>> clients;
        for (int i = 0; i < viewers; ++i)
        {
            clients.push_back(rig->client(proto::VIDEO_ENCODING_VP8, 0, DesktopClient::Mode::STREAM,
                                          address(7, 1 + i), ownAccount(1 + i),
                                          proto::SESSION_TYPE_DESKTOP_VIEW));
        }
        const bool pictures = rig->runUntil([&]()
        {
            rig->samplePeak(&peak);
            return std::all_of(clients.begin(), clients.end(), [](const auto& client)
            {
                return client->frames() > 0 || client->failed();
            });
        }, std::chrono::seconds(90));
        for (const auto& client : clients)
        {
            if (client->loginSeconds() && client->firstFrameSeconds())
                first_picture.push_back(*client->firstFrameSeconds() - *client->loginSeconds());
        }
        if (!pictures)
        {
            state.SkipWithError("the view clients got no frame");
            break;
        }
        // The encoders' first frames and speed settle.
        rig->runSampling(Clock::now() + std::chrono::seconds(3), std::chrono::milliseconds(100),
                         &peak);

        std::vector<int64_t> before;
        for (const auto& client : clients)
            before.push_back(client->frames());
        const pid_t agent = bench::agentPid(*rig->host);
        const double service_cpu = bench::cpuSecondsOf(rig->host->pid());
        const double agent_cpu = bench::cpuSecondsOf(agent);
        const auto start = Clock::now();
        rig->runSampling(start + std::chrono::seconds(viewSeconds()),
                         std::chrono::milliseconds(100), &peak);
        const double wall = secondsSince(start);
        agent_cores = (bench::cpuSecondsOf(agent) - agent_cpu) / wall;
        cores = (bench::cpuSecondsOf(rig->host->pid()) - service_cpu) / wall + agent_cores;
        load = bench::loadAverage();

        for (size_t i = 0; i < clients.size(); ++i)
        {
            if (clients[i]->failed())
                state.SkipWithError("a view client was refused or dropped");
            fps.push_back(static_cast<double>(clients[i]->frames() - before[i]) / wall);
        }

        clients.clear();
        rig->screen->stop();
        rig->runFor(std::chrono::seconds(2));
    }

    bench::reportSpread(state, "client_fps", fps);
    bench::reportSpread(state, "first_picture_s", first_picture);
    state.counters["first_pictures"] = static_cast<double>(first_picture.size());
    state.counters["idle_mib"] = idle;
    state.counters["peak_mib"] = peak;
    state.counters["peak_above_idle_mib"] = peak - idle;
    state.counters["host_cores"] = cores;
    state.counters["agent_cores"] = agent_cores;
    state.counters["load_avg"] = load;
}

// The SRP work flood: connections that each send ClientHello and, once the service's hello is
// in, Identify for the account, then hang up (or, with |await_key|, hang up once the service's
// key exchange is in, so that every name costs its arithmetic); every address opens
// kAcceptsPerSecond a second, as many as the service accepts from it. On a thread of its own, so
// that it goes on at full pace while the rig's loop serves the owner's logins.
class SrpFlood
{
public:
    SrpFlood(uint16_t port, std::vector<std::string> sources, bool await_key)
        : port_(port),
          sources_(std::move(sources)),
          await_key_(await_key)
    {
        proto::SrpIdentify identify;
        identify.set_username(base::utf8FromUtf16(kUser));
        const base::ByteArray hello = base::frameOf(base::srpClientHello());
        const base::ByteArray name = base::frameOf(identify);
        hello_.assign(hello.begin(), hello.end());
        identify_.assign(name.begin(), name.end());
        thread_ = std::thread([this]() { run(); });
    }

    ~SrpFlood() { stop(); }

    void stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }

    int64_t identified() const { return identified_; }

private:
    static constexpr auto kSpacing =
        std::chrono::milliseconds(1000 / base::NetworkServer::kAcceptsPerSecond);
    // Connections of one address under way at once; one that waits longer for the service's
    // answer is given up.
    static constexpr size_t kMaxOpenPerSource = base::NetworkServer::kAcceptsPerSecond;
    static constexpr auto kAnswerWait = std::chrono::seconds(15);

    struct Connection
    {
        int fd;
        size_t source;
        bool connected;
        bool named;
        Clock::time_point opened;
    };

    bool open(size_t source, Clock::time_point now, Connection* connection)
    {
        const int fd = connectFrom(sources_[source], port_);
        if (fd < 0)
            return false;
        *connection = { fd, source, false, false, now };
        return true;
    }

    void run()
    {
        std::vector<Connection> connections;
        std::vector<size_t> open_count(sources_.size(), 0);
        // The addresses' turns spread over one spacing.
        std::vector<Clock::time_point> next(sources_.size());
        const auto start = Clock::now();
        for (size_t i = 0; i < sources_.size(); ++i)
            next[i] = start + kSpacing * i / sources_.size();

        std::vector<pollfd> entries;
        char buffer[4096];
        while (!stop_)
        {
            const auto now = Clock::now();
            for (size_t i = 0; i < sources_.size(); ++i)
            {
                if (next[i] > now)
                    continue;
                // Behind after a stall: the missed turns are not made up at once.
                next[i] = std::max(next[i] + kSpacing, now);
                Connection connection;
                if (open_count[i] < kMaxOpenPerSource && open(i, now, &connection))
                {
                    connections.push_back(connection);
                    ++open_count[i];
                }
            }

            entries.resize(connections.size());
            for (size_t i = 0; i < connections.size(); ++i)
            {
                entries[i] = { connections[i].fd,
                               static_cast<short>(connections[i].connected ? POLLIN : POLLOUT), 0 };
            }
            poll(entries.data(), entries.size(), 5);

            const auto polled = Clock::now();
            for (size_t i = connections.size(); i-- > 0;)
            {
                Connection& connection = connections[i];
                const short events = entries[i].revents;
                bool done = false;
                if (events & (POLLERR | POLLHUP))
                {
                    done = true;
                }
                else if (!connection.connected && (events & POLLOUT))
                {
                    connection.connected = true;
                    done = send(connection.fd, hello_.data(), hello_.size(), MSG_NOSIGNAL) !=
                           static_cast<ssize_t>(hello_.size());
                }
                else if ((events & POLLIN) && connection.named)
                {
                    // The key exchange: the name's arithmetic is done.
                    done = true;
                }
                else if (events & POLLIN)
                {
                    // The service's hello: the name goes out, and the connection with it.
                    if (recv(connection.fd, buffer, sizeof(buffer), 0) > 0 &&
                        send(connection.fd, identify_.data(), identify_.size(), MSG_NOSIGNAL) ==
                            static_cast<ssize_t>(identify_.size()))
                    {
                        ++identified_;
                        connection.named = await_key_;
                    }
                    done = !connection.named;
                }
                else if (polled - connection.opened > kAnswerWait)
                {
                    done = true;
                }

                if (done)
                {
                    close(connection.fd);
                    --open_count[connection.source];
                    connection = connections.back();
                    connections.pop_back();
                }
            }
        }
        for (const Connection& connection : connections)
            close(connection.fd);
    }

    const uint16_t port_;
    const std::vector<std::string> sources_;
    const bool await_key_;
    std::string hello_;
    std::string identify_;
    std::atomic<bool> stop_{ false };
    std::atomic<int64_t> identified_{ 0 };
    std::thread thread_;
};

// BM_SrpWorkFlood: 128 or 256 addresses run the SRP work flood for ORVEL_LOGINS_SECONDS while the
// owner logs in 20 times, spread over the attack; then, the moment it ends, 20 times more one
// after another. The owner is two at once (see Owners): known, from an address of this run that
// logged in on the quiet service, and new, from addresses never seen before. Besides the flood
// that hangs up after the name, one whose connections wait for the key exchange, so that the
// service computes every name. Reports each owner's logins within 5 s during the attack and
// within 1 s after it, their times, the service's resident memory at its peak above idle, its
// cores during the attack, the names the flood sent per second, and the depth of the listener's
// accept queue sampled every 100 ms during the flood. The baseline is one login alone on the idle
// service.
void BM_SrpWorkFlood(benchmark::State& state)
{
    Rig* rig = readyRig(state);
    if (!rig)
        return;
    const int addresses = static_cast<int>(state.range(0));
    const bool await_key = state.range(1) != 0;

    // The owners' addresses of each run are new to the service.
    static int run = 0;
    ++run;
    auto owner = [](int network, int index)
    {
        return "127." + std::to_string(network) + "." + std::to_string(run % 250) + "." +
               std::to_string(1 + index);
    };

    std::vector<double> lone;
    Owners owners(owner(5, 249));
    std::unique_ptr<bench::AcceptQueueSampler> queue;
    double idle = 0;
    double peak = 0;
    double settled = 0;
    double cores = 0;
    double names_per_second = 0;
    double load = 0;
    for (auto _ : state)
    {
        idle = rig->settledResidentMiB(std::chrono::seconds(3));
        peak = idle;
        addLoneLogins(rig, 60, &lone);
        owners.introduce(rig, &peak);

        std::vector<std::string> sources;
        for (int i = 0; i < addresses; ++i)
            sources.push_back(address(61 + i / 128, 1 + i % 128));
        auto flood = std::make_unique<SrpFlood>(rig->host->port(), std::move(sources), await_key);
        queue = std::make_unique<bench::AcceptQueueSampler>(rig->host->port());
        const auto start = Clock::now();
        const double cpu_before = bench::cpuSecondsOf(rig->host->pid());
        const auto span = std::chrono::seconds(attackSeconds());
        for (int login = 0; login < kOwnerLogins; ++login)
        {
            rig->runSampling(start + span * (login + 1) / (kOwnerLogins + 1),
                             std::chrono::milliseconds(200), &peak);
            owners.during(rig, owner(5, login), &peak, std::chrono::seconds(30), false);
        }
        while (Clock::now() < start + span)
            rig->runFor(std::chrono::milliseconds(100));
        const double wall = secondsSince(start);
        cores = (bench::cpuSecondsOf(rig->host->pid()) - cpu_before) / wall;
        names_per_second = static_cast<double>(flood->identified()) / wall;
        load = bench::loadAverage();
        queue->stop();
        flood.reset();

        for (int login = 0; login < kOwnerLogins; ++login)
            owners.after(rig, owner(6, login), &peak, std::chrono::seconds(30), false);
        settled = rig->settledResidentMiB(std::chrono::seconds(5));
    }

    bench::reportSpread(state, "lone_login_ms", lone);
    owners.report(state);
    if (queue)
        queue->report(state);
    state.counters["idle_mib"] = idle;
    state.counters["peak_above_idle_mib"] = peak - idle;
    state.counters["settled_above_idle_mib"] = settled - idle;
    state.counters["service_cores"] = cores;
    state.counters["names_per_s"] = names_per_second;
    state.counters["attack_s"] = attackSeconds();
    state.counters["load_avg"] = load;
}

// The attacker of the login matrix: from each of its addresses a few connections at once, each
// taking the login's steps in turn (ClientHello, Identify for the account, a ClientKeyExchange
// that costs it nothing, a proof of random bytes) up to a chosen one, and then resetting, or
// staying silent until the service gives up on it, or taking every step just inside the step's
// deadline, or every step 0.3 s late and then staying silent; a connection that ends is reopened
// at once. Without |await| a reset follows the last message at once; with it, only once the
// service has answered it (so the service has done its work first). Silent, slow and late
// connections read every answer anyway. With |fresh_sockets|, that many connections instead of
// |per_source| from each address, each reopened from the next of the addresses in turn, so that
// every address is new to the service for as long as the addresses last. On a thread of its own.
class StepAttack
{
public:
    enum class End { RESET = 0, SILENT = 1, SLOW = 2, LATE = 3 };

    StepAttack(uint16_t port, std::vector<std::string> sources, size_t per_source, int steps,
               End end, bool await, size_t fresh_sockets = 0)
        : port_(port),
          sources_(std::move(sources)),
          per_source_(per_source),
          steps_(steps),
          end_(end),
          await_(await),
          fresh_sockets_(fresh_sockets)
    {
        proto::SrpIdentify identify;
        identify.set_username(base::utf8FromUtf16(kUser));
        proto::SrpClientKeyExchange key_exchange;
        key_exchange.set_a(std::string(1, '\x02'));
        key_exchange.set_iv(std::string(12, '\x01'));
        // Not sealed under any key: the service cannot open it.
        proto::SessionResponse proof;
        proof.set_os_name(std::string(48, 'x'));
        for (const base::ByteArray& frame :
             { base::frameOf(base::srpClientHello()), base::frameOf(identify),
               base::frameOf(key_exchange), base::frameOf(proof) })
        {
            messages_.emplace_back(frame.begin(), frame.end());
        }
        thread_ = std::thread([this]() { run(); });
    }

    ~StepAttack()
    {
        stop_ = true;
        thread_.join();
    }

    int64_t opened() const { return opened_; }
    // Connections whose last message the service answered.
    int64_t answered() const { return answered_; }

private:
    // A slow step's message goes out this long after it became due.
    static constexpr auto kSlowDelay =
        base::Authenticator::kStepTimeout - std::chrono::milliseconds(750);
    static constexpr auto kLateDelay = std::chrono::milliseconds(300);

    struct Connection
    {
        int fd = -1;
        size_t source = 0;
        bool connected = false;
        // Messages sent; the service's answer to the last of them has come.
        int sent = 0;
        bool answered = false;
        // When the next message is due; max while it waits for an answer instead.
        Clock::time_point due = Clock::time_point::max();
    };

    void open(Connection* connection)
    {
        if (fresh_sockets_)
            connection->source = next_source_++ % sources_.size();
        connection->fd = connectFrom(sources_[connection->source], port_);
        connection->connected = false;
        connection->sent = 0;
        connection->answered = false;
        connection->due = Clock::time_point::max();
        if (connection->fd >= 0)
            ++opened_;
    }

    static void reset(Connection* connection)
    {
        const linger option = { 1, 0 };
        setsockopt(connection->fd, SOL_SOCKET, SO_LINGER, &option, sizeof(option));
        close(connection->fd);
        connection->fd = -1;
    }

    // The next message becomes due: at once, or just inside its deadline.
    void schedule(Connection* connection, Clock::time_point now) const
    {
        switch (end_)
        {
            case End::SLOW:
                connection->due = now + kSlowDelay;
                break;
            case End::LATE:
                connection->due = now + kLateDelay;
                break;
            default:
                connection->due = now;
                break;
        }
    }

    // What the connection does now; false when it has ended.
    bool step(Connection* connection, Clock::time_point now)
    {
        if (connection->sent < steps_ && connection->due <= now)
        {
            const std::string& message = messages_[static_cast<size_t>(connection->sent)];
            if (send(connection->fd, message.data(), message.size(), MSG_NOSIGNAL) !=
                static_cast<ssize_t>(message.size()))
            {
                return false;
            }
            ++connection->sent;
            connection->answered = false;
            connection->due = Clock::time_point::max();
        }
        if (connection->sent < steps_)
            return true;
        // Past its last step.
        return end_ != End::RESET || (await_ && connection->sent && !connection->answered);
    }

    void run()
    {
        std::vector<Connection> connections(fresh_sockets_ ? fresh_sockets_
                                                           : sources_.size() * per_source_);
        for (size_t i = 0; !fresh_sockets_ && i < connections.size(); ++i)
            connections[i].source = i / per_source_;

        std::vector<pollfd> entries(connections.size());
        char buffer[4096];
        while (!stop_)
        {
            Clock::time_point now = Clock::now();
            for (size_t i = 0; i < connections.size(); ++i)
            {
                Connection& connection = connections[i];
                if (connection.fd < 0)
                    open(&connection);
                if (connection.connected && !step(&connection, now))
                    reset(&connection);
                entries[i] = { connection.fd,
                               static_cast<short>(connection.connected ? (POLLIN | POLLRDHUP)
                                                                       : POLLOUT), 0 };
            }
            // Short, so that slow messages go out near their time.
            if (poll(entries.data(), entries.size(), 20) <= 0)
                continue;

            now = Clock::now();
            for (size_t i = 0; i < connections.size(); ++i)
            {
                Connection& connection = connections[i];
                const short events = entries[i].revents;
                if (connection.fd < 0 || !events)
                    continue;
                if (events & (POLLERR | POLLHUP | POLLRDHUP))
                {
                    reset(&connection);
                    continue;
                }
                if (!connection.connected)
                {
                    connection.connected = true;
                    schedule(&connection, now);
                    continue;
                }
                if (recv(connection.fd, buffer, sizeof(buffer), 0) <= 0)
                {
                    reset(&connection);
                    continue;
                }
                // The service has answered: the peer owes the next message.
                if (connection.sent == steps_ && !connection.answered)
                    ++answered_;
                connection.answered = true;
                if (connection.sent < steps_ && connection.due == Clock::time_point::max())
                    schedule(&connection, now);
            }
        }
        for (Connection& connection : connections)
        {
            if (connection.fd >= 0)
                reset(&connection);
        }
    }

    const uint16_t port_;
    const std::vector<std::string> sources_;
    const size_t per_source_;
    const int steps_;
    const End end_;
    const bool await_;
    const size_t fresh_sockets_;
    size_t next_source_ = 0;
    std::vector<std::string> messages_;
    std::atomic<bool> stop_{ false };
    std::atomic<int64_t> opened_{ 0 };
    std::atomic<int64_t> answered_{ 0 };
    std::thread thread_;
};

// BM_LoginMatrix: the attacker stops after |steps| of the login's messages (0: right after
// connecting, 1: ClientHello, 2: Identify, 3: ClientKeyExchange, 4: its proof) and then ends as
// |end| says (0: resets, 1: stays silent until the deadline, 2: takes every step just inside its
// deadline, 3: takes every step 0.3 s late and then stays silent), without or with waiting for the
// service's answer to its last message (|await|), from |addresses| addresses with |sockets|
// connections among them (1 to 32 each), from one thread; or, with |fresh|, |sockets| connections
// each reopened from the next of the |addresses| in turn, from four threads (ORVEL_MATRIX_THREADS
// sets the threads of every cell). Each cell has addresses of its own. The owner is two at once
// (see Owners): known, from an address of this cell that logged in on the quiet service before the
// attack, and new, each try from an address never seen. They log in kOwnerLogins times during the
// attack, each try given up after 5 s; with |slow_owner|, over a link that holds each of their
// messages 0.35 s. Then, the moment the attack stops, as many times more over a plain link. Reports
// each owner's logins within 5 s during the attack and within 1 s after it and their times, the
// real service process's resident memory idle and its peak above idle, its cores during the attack,
// the attack's connections a second and those whose last message the service answered, and the
// depth of its listener's accept queue sampled every 100 ms meanwhile. Filter cells with
// --benchmark_filter, e.g. 'BM_LoginMatrix/steps:2/end:0/.*/addresses:256/'.
void BM_LoginMatrix(benchmark::State& state)
{
    Rig* rig = readyRig(state);
    if (!rig)
        return;
    const int steps = static_cast<int>(state.range(0));
    const auto end = static_cast<StepAttack::End>(state.range(1));
    const bool await = state.range(2) != 0;
    const size_t addresses = static_cast<size_t>(state.range(3));
    const size_t sockets = static_cast<size_t>(state.range(4));
    const bool fresh = state.range(5) != 0;
    const bool slow_owner = state.range(6) != 0;
    const size_t per_source = std::clamp<size_t>(sockets / addresses, 1, 32);
    // One thread turns over 1,024 connections of fresh addresses too slowly on a busy machine
    // to keep the service's key work full, as many machines would.
    const size_t threads =
        static_cast<size_t>(envPositive("ORVEL_MATRIX_THREADS", fresh ? 4 : 1));
    constexpr auto kDuringGuard = std::chrono::seconds(5);
    constexpr auto kTrySpacing = std::chrono::milliseconds(500);

    // Every cell its own attacking and owner's addresses: what the service remembers of an
    // address from one cell does not carry over into the next.
    static int cell = 0;
    ++cell;
    std::vector<std::string> sources;
    for (size_t i = 0; i < addresses; ++i)
    {
        sources.push_back("127." + std::to_string(100 + cell % 150) + "." +
                          std::to_string(i / 256) + "." + std::to_string(i % 256));
    }
    auto owner = [](int network, int index)
    {
        return "127." + std::to_string(network) + "." + std::to_string(cell % 250) + "." +
               std::to_string(1 + index);
    };

    Owners owners(owner(4, 249));
    std::unique_ptr<bench::AcceptQueueSampler> queue;
    double idle = 0;
    double peak = 0;
    double connections_per_s = 0;
    double answered_per_s = 0;
    double cores = 0;
    double load = 0;
    for (auto _ : state)
    {
        idle = rig->settledResidentMiB(std::chrono::seconds(1));
        peak = idle;
        owners.introduce(rig, &peak);

        // The attack's connections dealt out over its threads, each with its share of the
        // addresses, which take turns across the threads as within one.
        std::vector<std::unique_ptr<StepAttack>> attack;
        for (size_t thread = 0; thread < threads; ++thread)
        {
            std::vector<std::string> share;
            for (size_t i = thread; i < sources.size(); i += threads)
                share.push_back(sources[i]);
            attack.push_back(std::make_unique<StepAttack>(rig->host->port(), std::move(share),
                                                          per_source, steps, end, await,
                                                          fresh ? sockets / threads : 0));
        }
        queue = std::make_unique<bench::AcceptQueueSampler>(rig->host->port());
        const double cpu_before = bench::cpuSecondsOf(rig->host->pid());
        const auto start = Clock::now();
        // The attack takes hold before the first login.
        rig->runFor(std::chrono::seconds(2));
        for (int login = 0; login < kOwnerLogins; ++login)
        {
            const auto next = Clock::now() + kTrySpacing;
            owners.during(rig, owner(2, login), &peak, kDuringGuard, slow_owner);
            rig->runSampling(next, std::chrono::milliseconds(20), &peak);
        }
        const double wall = secondsSince(start);
        for (const auto& part : attack)
        {
            connections_per_s += static_cast<double>(part->opened()) / wall;
            answered_per_s += static_cast<double>(part->answered()) / wall;
        }
        cores = (bench::cpuSecondsOf(rig->host->pid()) - cpu_before) / wall;
        load = bench::loadAverage();
        queue->stop();
        attack.clear();

        for (int login = 0; login < kOwnerLogins; ++login)
            owners.after(rig, owner(3, login), &peak, kDuringGuard, false);
    }

    owners.report(state);
    if (queue)
        queue->report(state);
    state.counters["idle_mib"] = idle;
    state.counters["peak_above_idle_mib"] = peak - idle;
    state.counters["attack_connections_per_s"] = connections_per_s;
    state.counters["attack_answered_per_s"] = answered_per_s;
    state.counters["service_cores"] = cores;
    state.counters["load_avg"] = load;
}

// Printable text of |size| bytes that compresses little, different for every |seed|.
std::string noisyText(size_t size, uint32_t seed)
{
    std::string text(size, ' ');
    uint32_t state = seed * 2654435761u + 1;
    for (char& c : text)
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        c = static_cast<char>(' ' + state % 94);
    }
    return text;
}

// A folder of |files| files with names of |name_length| characters, readable by everyone; removed
// with the object.
struct ListingFolder
{
    explicit ListingFolder(int files, size_t name_length = 250)
    {
        char name[] = "/tmp/orvel-listing-XXXXXX";
        if (!mkdtemp(name))
            return;
        path = name;
        std::filesystem::permissions(path, std::filesystem::perms::owner_all |
                                               std::filesystem::perms::group_read |
                                               std::filesystem::perms::group_exec |
                                               std::filesystem::perms::others_read |
                                               std::filesystem::perms::others_exec);
        for (int i = 0; i < files; ++i)
        {
            const std::string number = std::to_string(i);
            const std::filesystem::path file =
                path / (number + std::string(name_length - number.size(), 'f'));
            close(open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
        }
    }
    ~ListingFolder()
    {
        if (!path.empty())
            std::filesystem::remove_all(path);
    }

    std::filesystem::path path;
};

// A desktop client (VP8) that reads on, once it has its first frame and the encoders' first
// frames and speed have settled (and those of clients that read nothing are let go); null when it
// got no frame.
std::unique_ptr<DesktopClient> readingClient(Rig* rig, const std::string& source,
                                             const std::u16string& account)
{
    std::unique_ptr<DesktopClient> client = rig->client(
        proto::VIDEO_ENCODING_VP8, 0, DesktopClient::Mode::STREAM, source, account);
    if (!rig->runUntil([&]() { return client->frames() > 0 || client->failed(); },
                       std::chrono::seconds(60)) ||
        client->failed())
    {
        return nullptr;
    }
    rig->runFor(std::chrono::seconds(3));
    return client;
}

// The desktop's clipboard set to 40 texts of 8 MiB one after another, each once |reader| has the
// one before: the clipboard's owner serves the agent's read from a loop of its own. Calls
// |measure| meanwhile; returns the clipboard events |reader| got, and the longest time one took
// to reach it in |longest_wait| (if given).
int64_t floodClipboard(Rig* rig, DesktopClient* reader, const std::function<void()>& measure,
                       double* longest_wait = nullptr)
{
    constexpr int kClipboards = 40;
    constexpr size_t kClipboardSize = 8 * 1024 * 1024;

    base::Thread owner;
    owner.start(base::MessageLoop::TYPE_WIN);
    std::unique_ptr<common::X11Clipboard> clipboard;
    setenv("DISPLAY", rig->xvfb->displayName().c_str(), 1);
    bool opened = false;
    std::atomic<bool> ready{ false };
    owner.taskRunner()->postTask([&]()
    {
        clipboard = std::make_unique<common::X11Clipboard>();
        opened = clipboard->open([]() {});
        ready = true;
    });
    rig->runUntil([&]() { return ready.load(); }, std::chrono::seconds(30));
    for (int i = 0; opened && i < kClipboards; ++i)
    {
        const int64_t got = reader->clipboards();
        std::string text = noisyText(kClipboardSize, static_cast<uint32_t>(i + 1));
        const auto start = Clock::now();
        owner.taskRunner()->postTask([&clipboard, text = std::move(text)]()
        {
            clipboard->writeText(text);
        });
        rig->runUntil([&]()
        {
            measure();
            return reader->clipboards() > got || reader->failed();
        }, std::chrono::seconds(30));
        if (longest_wait)
            *longest_wait = std::max(*longest_wait, secondsSince(start));
    }
    const int64_t clipboards = reader->clipboards();
    ready = false;
    owner.taskRunner()->postTask([&]()
    {
        clipboard.reset();
        ready = true;
    });
    rig->runUntil([&]() { return ready.load(); }, std::chrono::seconds(30));
    owner.stop();
    return clipboards;
}

void BM_SessionFlood(benchmark::State& state)
{
    Rig* rig = readyRig(state);
    if (!rig)
        return;
    const int64_t scenario = state.range(0);

    constexpr int kListings = 100;
    constexpr int kListedFiles = 58000;

    double idle = 0;
    double before = 0;
    double peak = 0;
    double after = 0;
    double fps = 0;
    int64_t clipboards = 0;
    double load = 0;
    for (auto _ : state)
    {
        std::optional<ListingFolder> folder;
        if (scenario == 2)
            folder.emplace(kListedFiles);
        idle = rig->settledResidentMiB(std::chrono::seconds(3));

        std::unique_ptr<DesktopClient> stalled;
        std::unique_ptr<DesktopClient> second;
        std::unique_ptr<DesktopClient> files;
        int64_t frames_before = 0;
        if (scenario != 2)
        {
            rig->screen->start(640, 360, 640, 360);
            stalled = rig->client(proto::VIDEO_ENCODING_VP8, 0, DesktopClient::Mode::NEVER_READ,
                                  address(8, 1), ownAccount(1));
            second = readingClient(rig, address(8, 2), ownAccount(2));
            if (!second)
            {
                state.SkipWithError("the second desktop client got no frame");
                break;
            }
        }
        before = rig->settledResidentMiB(std::chrono::seconds(3));
        peak = before;
        if (second)
            frames_before = second->frames();

        auto measure = [&]() { rig->samplePeak(&peak); };
        const auto measured_start = Clock::now();
        if (scenario == 1)
        {
            clipboards = floodClipboard(rig, second.get(), measure);
        }
        else if (scenario == 2)
        {
            proto::FileRequest request;
            request.mutable_file_list_request()->set_path(folder->path.string());
            files = std::make_unique<DesktopClient>(
                rig->loop.taskRunner(), ownAccount(3), rig->password, proto::VIDEO_ENCODING_ZSTD,
                0, DesktopClient::Mode::NEVER_READ, proto::SESSION_TYPE_FILE_TRANSFER);
            files->sendAtLogin(request.SerializeAsString(), kListings);
            files->start(address(8, 3), rig->host->port());
        }

        // The flood's aftermath (or the baseline's while) measured for as long again.
        const auto end = Clock::now() + std::chrono::seconds(attackSeconds() / 2);
        while (Clock::now() < end)
        {
            rig->runFor(std::chrono::milliseconds(250));
            measure();
        }
        const double wall = secondsSince(measured_start);
        if (second)
        {
            fps = static_cast<double>(second->frames() - frames_before) / wall;
            if (second->failed())
                state.SkipWithError("the second desktop client was dropped");
        }
        if (files && (files->failed() || !files->sent()))
            state.SkipWithError("the file-transfer client was refused or dropped");
        load = bench::loadAverage();

        stalled.reset();
        second.reset();
        files.reset();
        rig->screen->stop();
        after = rig->settledResidentMiB(std::chrono::seconds(5));
    }

    state.counters["idle_mib"] = idle;
    state.counters["clients_in_mib"] = before;
    state.counters["peak_mib"] = peak;
    state.counters["peak_above_clients_in_mib"] = peak - before;
    state.counters["after_mib"] = after;
    state.counters["second_client_fps"] = fps;
    state.counters["clipboards_passed"] = static_cast<double>(clipboards);
    state.counters["load_avg"] = load;
}

// A file-transfer client that asks for a listing once a second and reads nothing, not even the
// service's keep-alive requests: it answers them blindly, with the next counter 46 s after its
// last answer (the service asks 45 s after the last answer it took).
class BlindFileClient final : public base::NetworkChannel::Listener
{
public:
    BlindFileClient(std::shared_ptr<base::TaskRunner> runner, const std::u16string& user_name,
                    const std::u16string& password, std::string request, int count)
        : runner_(runner),
          authenticator_(std::make_unique<base::ClientAuthenticator>(std::move(runner))),
          request_(std::move(request)),
          left_(count),
          alive_(std::make_shared<bool>(true))
    {
        authenticator_->setUserName(user_name);
        authenticator_->setPassword(password);
        authenticator_->setSessionType(proto::SESSION_TYPE_FILE_TRANSFER);
    }

    ~BlindFileClient() final
    {
        *alive_ = false;
        if (channel_)
            channel_->setListener(nullptr);
    }

    void start(const std::string& source, uint16_t port)
    {
        std::unique_ptr<base::NetworkChannel> channel =
            base::connectChannelFrom(source.c_str(), port);
        if (!channel)
        {
            failed_ = true;
            return;
        }
        authenticator_->start(std::move(channel), [this](base::Authenticator::ErrorCode code)
        {
            if (code != base::Authenticator::ErrorCode::SUCCESS)
            {
                failed_ = true;
                return;
            }
            channel_ = authenticator_->takeChannel();
            channel_->setListener(this);
            last_answer_ = start_ = Clock::now();
            tick();
        });
    }

    bool failed() const { return failed_ || ended_; }
    bool loggedIn() const { return channel_ != nullptr; }
    // Seconds from login until the service ended the connection; none while it is open.
    std::optional<double> endedAfter() const { return ended_after_; }
    int sent() const { return sent_; }

    void onConnected() final {}
    void onDisconnected(base::NetworkChannel::ErrorCode) final
    {
        ended_ = true;
        ended_after_ = secondsSince(start_);
    }
    void onMessageReceived(const base::ByteArray&) final {}
    void onMessageWritten(size_t) final {}

private:
    void tick()
    {
        if (ended_)
            return;
        if (left_ > 0)
        {
            channel_->send(base::ByteArray(request_.begin(), request_.end()));
            --left_;
            ++sent_;
        }
        if (Clock::now() - last_answer_ >= std::chrono::seconds(46))
        {
            // A keep-alive response: a service message's header and the counter, big-endian.
            base::ByteArray frame = { 0x00, 0x01, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00,
                                      static_cast<uint8_t>(counter_ >> 24),
                                      static_cast<uint8_t>(counter_ >> 16),
                                      static_cast<uint8_t>(counter_ >> 8),
                                      static_cast<uint8_t>(counter_) };
            channel_->addWriteTask(base::NetworkChannel::WriteTask::Type::SERVICE_DATA,
                                   std::move(frame));
            ++counter_;
            last_answer_ = Clock::now();
        }
        runner_->postDelayedTask([this, alive = std::weak_ptr<bool>(alive_)]()
        {
            if (const auto live = alive.lock(); live && *live)
                tick();
        }, std::chrono::seconds(1));
    }

    std::shared_ptr<base::TaskRunner> runner_;
    std::unique_ptr<base::ClientAuthenticator> authenticator_;
    std::unique_ptr<base::NetworkChannel> channel_;
    const std::string request_;
    int left_;
    int sent_ = 0;
    uint32_t counter_ = 0;
    Clock::time_point start_;
    Clock::time_point last_answer_;
    bool failed_ = false;
    bool ended_ = false;
    std::optional<double> ended_after_;
    std::shared_ptr<bool> alive_;
};

// The file workers the service started (the desktop agent program in its file role), by pid.
std::vector<pid_t> fileWorkers(const Rig& rig)
{
    const pid_t agent = bench::agentPid(*rig.host);
    std::vector<pid_t> workers;
    for (const std::string& process : rig.host->processesLeft())
    {
        const size_t space = process.find(' ');
        if (space == std::string::npos || !process.ends_with("/ravlin_desktop_agent"))
            continue;
        const pid_t pid = static_cast<pid_t>(std::stol(process.substr(0, space)));
        if (pid != agent)
            workers.push_back(pid);
    }
    return workers;
}

// 1 or 40 file-transfer clients of one account that each ask for a listing of a folder of 60,000
// names once a second, 150 times, and read nothing, answering the keep-alive blindly. The service's
// and each file worker's resident memory above idle at their peak (the workers' idle is a worker
// that has answered one small request), the workers' sum at its peak, the clients the service
// dropped and when the first was dropped.
void BM_BlindFileClients(benchmark::State& state)
{
    Rig* rig = readyRig(state);
    if (!rig)
        return;
    const int clients_count = static_cast<int>(state.range(0));
    constexpr int kListings = 150;
    constexpr int kListedFiles = 60000;

    double idle = 0;
    double worker_idle = 0;
    double peak = 0;
    double worker_peak = 0;
    double workers_sum_peak = 0;
    double after = 0;
    int64_t dropped = 0;
    double first_drop = -1;
    double load = 0;
    for (auto _ : state)
    {
        ListingFolder folder(kListedFiles, 200);
        idle = rig->settledResidentMiB(std::chrono::seconds(3));

        // A worker that has answered a small request, as the workers' idle.
        {
            proto::FileRequest drives;
            drives.mutable_drive_list_request();
            std::unique_ptr<DesktopClient> probe = rig->client(
                proto::VIDEO_ENCODING_ZSTD, 0, DesktopClient::Mode::STREAM, address(12, 1),
                ownAccount(3), proto::SESSION_TYPE_FILE_TRANSFER);
            probe->sendAtLogin(drives.SerializeAsString(), 1);
            if (!rig->runUntil([&]() { return probe->messages() > 0 || probe->failed(); },
                               std::chrono::seconds(60)))
            {
                state.SkipWithError("the probe got no answer");
                break;
            }
            for (pid_t worker : fileWorkers(*rig))
                worker_idle = std::max(worker_idle, bench::residentMiB(worker));
        }
        rig->runUntil([&]() { return fileWorkers(*rig).empty(); }, std::chrono::seconds(30));
        peak = idle;

        proto::FileRequest request;
        request.mutable_file_list_request()->set_path(folder.path.string());
        std::vector<std::unique_ptr<BlindFileClient>> clients;
        for (int i = 0; i < clients_count; ++i)
        {
            clients.push_back(std::make_unique<BlindFileClient>(
                rig->loop.taskRunner(), ownAccount(3), rig->password,
                request.SerializeAsString(), kListings));
            clients.back()->start(address(12, 10 + i), rig->host->port());
            // One login after another: logins of one account at once are the throttle's matter.
            rig->runUntil([&]() { return clients.back()->loggedIn() || clients.back()->failed(); },
                          std::chrono::seconds(60));
        }

        // The listings' while and 10 s more.
        const auto end = Clock::now() + std::chrono::seconds(kListings + 10);
        while (Clock::now() < end)
        {
            rig->runFor(std::chrono::milliseconds(250));
            rig->samplePeak(&peak);
            double sum = 0;
            for (pid_t worker : fileWorkers(*rig))
            {
                const double resident = bench::residentMiB(worker);
                worker_peak = std::max(worker_peak, resident);
                sum += resident;
            }
            workers_sum_peak = std::max(workers_sum_peak, sum);
        }
        dropped = std::count_if(clients.begin(), clients.end(), [](const auto& client)
        {
            return client->endedAfter().has_value();
        });
        for (const auto& client : clients)
        {
            if (client->endedAfter() && (first_drop < 0 || *client->endedAfter() < first_drop))
                first_drop = *client->endedAfter();
        }
        load = bench::loadAverage();
        clients.clear();
        after = rig->settledResidentMiB(std::chrono::seconds(10));
    }

    state.counters["idle_mib"] = idle;
    state.counters["peak_above_idle_mib"] = peak - idle;
    state.counters["after_above_idle_mib"] = after - idle;
    state.counters["worker_idle_mib"] = worker_idle;
    state.counters["worker_peak_above_idle_mib"] = worker_peak - worker_idle;
    state.counters["workers_sum_peak_mib"] = workers_sum_peak;
    state.counters["dropped"] = static_cast<double>(dropped);
    state.counters["first_drop_s"] = first_drop;
    state.counters["load_avg"] = load;
}

// A normal file-transfer client's listing of |folder|: seconds until the reply, or none.
std::optional<double> listingSeconds(Rig* rig, const std::filesystem::path& folder,
                                     const std::string& source, const std::u16string& account)
{
    proto::FileRequest request;
    request.mutable_file_list_request()->set_path(folder.string());
    std::unique_ptr<DesktopClient> client = rig->client(
        proto::VIDEO_ENCODING_ZSTD, 0, DesktopClient::Mode::STREAM, source, account,
        proto::SESSION_TYPE_FILE_TRANSFER);
    client->sendAtLogin(request.SerializeAsString(), 1);
    const auto start = Clock::now();
    if (!rig->runUntil([&]() { return client->messages() > 0 || client->failed(); },
                       std::chrono::seconds(60)) ||
        client->failed())
    {
        return std::nullopt;
    }
    return secondsSince(start);
}

void BM_ManyClientsFlood(benchmark::State& state)
{
    Rig* rig = readyRig(state);
    if (!rig)
        return;
    const bool own_accounts = state.range(0) != 0;
    const bool desktops = state.range(1) != 0;
    // The codec of the desktop clients that read nothing: VP8, or zstd (a small encoder).
    const proto::VideoEncoding stalled_codec =
        state.range(2) ? proto::VIDEO_ENCODING_ZSTD : proto::VIDEO_ENCODING_VP8;
    const int stalled_desktops = std::min(
        envPositive("ORVEL_FLOOD_DESKTOPS", kStalledDesktopClients), kMostStalledDesktopClients);
    const char* whole_screen_value = getenv("ORVEL_FLOOD_WHOLE_SCREEN");
    const bool whole_screen = whole_screen_value && std::string(whole_screen_value) == "1";

    constexpr int kListings = 2;
    constexpr int kListedFiles = 60000;
    constexpr size_t kNameLength = 200;

    // The stalled clients' account: one for all, or one each (the readers have others).
    auto stalledAccount = [&](int index)
    {
        return ownAccount(own_accounts ? 3 + index : 3);
    };

    double idle = 0;
    double reader_in = 0;
    double before = 0;
    double join_peak = 0;
    double peak = 0;
    double after = 0;
    double fps = 0;
    double listing_alone = 0;
    double listing_flooded = 0;
    int64_t clipboards = 0;
    double clipboard_wait = 0;
    int64_t dropped = 0;
    double load = 0;
    for (auto _ : state)
    {
        ListingFolder folder(kListedFiles, kNameLength);
        listing_alone =
            listingSeconds(rig, folder.path, address(10, 1), ownAccount(1)).value_or(-1);
        idle = rig->settledResidentMiB(std::chrono::seconds(3));

        std::unique_ptr<DesktopClient> second;
        if (desktops)
        {
            if (whole_screen)
                rig->screen->start(0, 0, kWidth, kHeight);
            else
                rig->screen->start(640, 360, 640, 360);
            second = readingClient(rig, address(10, 2), ownAccount(2));
            if (!second)
            {
                state.SkipWithError("the reading desktop client got no frame");
                break;
            }
        }
        reader_in = rig->settledResidentMiB(std::chrono::seconds(3));

        // The desktop clients that read nothing, each once the one before is in (logins of one
        // account at once are the login throttle's matter, not this one's); the service's peak
        // while they join and their encoders are let go.
        join_peak = reader_in;
        auto measureJoin = [&]() { rig->samplePeak(&join_peak); };
        std::vector<std::unique_ptr<DesktopClient>> stalled;
        auto addStalled = [&](std::unique_ptr<DesktopClient> client,
                              const std::function<void()>& sample)
        {
            rig->runUntil([&]()
            {
                sample();
                return client->done() || client->sent();
            }, std::chrono::seconds(60));
            stalled.push_back(std::move(client));
        };
        for (int i = 0; desktops && i < stalled_desktops; ++i)
        {
            addStalled(rig->client(stalled_codec, 0, DesktopClient::Mode::NEVER_READ,
                                   address(10, 10 + i), stalledAccount(i)),
                       measureJoin);
        }
        // Their encoders are made one at a time and let go once their links stall (2 s without
        // a byte taken), each while it holds more than 64 MiB: up to three minutes for the
        // service to stay within 64 MiB of the reading client's for 5 s.
        rig->runSampling(Clock::now() + std::chrono::seconds(3), std::chrono::milliseconds(100),
                         &join_peak);
        before = bench::residentMiB(rig->host->pid());
        for (int i = 0, within = 0; desktops && i < 180 && within < 5; ++i)
        {
            rig->runSampling(Clock::now() + std::chrono::seconds(1),
                             std::chrono::milliseconds(100), &join_peak);
            before = bench::residentMiB(rig->host->pid());
            within = before > reader_in + 64 ? 0 : within + 1;
        }
        const int64_t frames_before = second ? second->frames() : 0;

        std::function<void()> measure = [&]() { rig->samplePeak(&peak); };
        const auto measured_start = Clock::now();

        proto::FileRequest request;
        request.mutable_file_list_request()->set_path(folder.path.string());
        for (int i = 0; i < kStalledFileClients; ++i)
        {
            auto client = std::make_unique<DesktopClient>(
                rig->loop.taskRunner(), stalledAccount(kMostStalledDesktopClients + i),
                rig->password, proto::VIDEO_ENCODING_ZSTD, 0, DesktopClient::Mode::NEVER_READ,
                proto::SESSION_TYPE_FILE_TRANSFER);
            client->sendAtLogin(request.SerializeAsString(), kListings);
            client->start(address(11, 10 + i), rig->host->port());
            addStalled(std::move(client), measure);
        }
        if (second)
            clipboards = floodClipboard(rig, second.get(), measure, &clipboard_wait);
        listing_flooded =
            listingSeconds(rig, folder.path, address(10, 3), ownAccount(1)).value_or(-1);

        // The flood's aftermath measured for as long again.
        const auto end = Clock::now() + std::chrono::seconds(attackSeconds() / 2);
        while (Clock::now() < end)
        {
            rig->runFor(std::chrono::milliseconds(250));
            measure();
        }
        if (second)
        {
            fps = static_cast<double>(second->frames() - frames_before) /
                  secondsSince(measured_start);
            if (second->failed())
                state.SkipWithError("the reading desktop client was dropped");
        }
        dropped = std::count_if(stalled.begin(), stalled.end(),
                                [](const auto& client) { return client->failed(); });
        load = bench::loadAverage();

        stalled.clear();
        second.reset();
        rig->screen->stop();
        after = rig->settledResidentMiB(std::chrono::seconds(60));
    }

    state.counters["idle_mib"] = idle;
    state.counters["reader_in_mib"] = reader_in;
    state.counters["stalled_in_mib"] = before;
    state.counters["join_peak_above_idle_mib"] = join_peak - idle;
    state.counters["join_peak_above_reader_mib"] = join_peak - reader_in;
    state.counters["flood_peak_mib"] = peak;
    state.counters["peak_above_idle_mib"] = peak - idle;
    state.counters["peak_above_reader_mib"] = peak - reader_in;
    state.counters["after_above_idle_mib"] = after - idle;
    state.counters["reader_fps"] = fps;
    state.counters["clipboards_passed"] = static_cast<double>(clipboards);
    state.counters["clipboard_longest_s"] = clipboard_wait;
    state.counters["listing_alone_s"] = listing_alone;
    state.counters["listing_flooded_s"] = listing_flooded;
    state.counters["stalled_dropped"] = static_cast<double>(dropped);
    state.counters["stalled_desktops"] = desktops ? stalled_desktops : 0;
    state.counters["load_avg"] = load;
}

// The |index|-th address of the many-address attacks, from 127.64.0.0 on.
std::string churnAddress(int64_t index)
{
    return "127." + std::to_string(64 + index / 65536) + "." + std::to_string(index / 256 % 256) +
           "." + std::to_string(index % 256);
}

// BM_AddressChurn: |sockets| connections (from four threads) that each send one ClientHello and
// then nothing, each reopened from the next of |addresses| addresses in turn as the service
// closes it, while the owner logs in: the logins within 5 s and their time, one login 1 s after
// the attack, the attack's connections a second, the cores and the resident memory of the
// service. The baseline is one login alone on the idle service.
void BM_AddressChurn(benchmark::State& state)
{
    Rig* rig = readyRig(state);
    if (!rig)
        return;
    const int64_t addresses = state.range(0);
    constexpr int kThreads = 4;
    const size_t sockets_per_thread = static_cast<size_t>(state.range(1)) / kThreads;
    constexpr double kAllowed = 5.0;

    std::vector<double> lone;
    std::vector<double> times;
    std::vector<double> after_attack;
    int within = 0;
    double idle = 0;
    double peak = 0;
    double cores = 0;
    int64_t opened = 0;
    double attack_seconds = 0;
    double load = 0;
    std::unique_ptr<bench::AcceptQueueSampler> queue;
    for (auto _ : state)
    {
        idle = rig->settledResidentMiB(std::chrono::seconds(3));
        addLoneLogins(rig, 10, &lone);

        // The threads take turns through the addresses, so that each address comes back only
        // after all the others.
        std::vector<std::vector<std::string>> sources(kThreads);
        for (int64_t i = 0; i < addresses; ++i)
            sources[static_cast<size_t>(i % kThreads)].push_back(churnAddress(i));
        std::vector<std::unique_ptr<HelloFlood>> floods;
        for (auto& own : sources)
        {
            floods.push_back(std::make_unique<HelloFlood>(rig->host->port(), std::move(own), 0,
                                                          sockets_per_thread));
        }
        queue = std::make_unique<bench::AcceptQueueSampler>(rig->host->port());
        const auto attack_start = Clock::now();
        rig->runFor(std::chrono::seconds(3));
        peak = bench::residentMiB(rig->host->pid());

        const double cpu_before = bench::cpuSecondsOf(rig->host->pid());
        const auto start = Clock::now();
        ownerLogins(rig, 18, kAllowed, &times, &within, &peak);
        cores = (bench::cpuSecondsOf(rig->host->pid()) - cpu_before) / secondsSince(start);
        load = bench::loadAverage();
        for (const auto& flood : floods)
            opened += flood->opened();
        attack_seconds = secondsSince(attack_start);
        queue->stop();
        floods.clear();

        rig->runFor(std::chrono::seconds(1));
        if (std::optional<double> seconds = loneLogin(rig, address(18, 100)))
            after_attack.push_back(*seconds * 1000);
        // What the attack left runs out of time before the next case.
        rig->runFor(std::chrono::seconds(6));
    }

    bench::reportSpread(state, "login_ms", times);
    bench::reportSpread(state, "lone_login_ms", lone);
    bench::reportSpread(state, "after_attack_login_ms", after_attack);
    state.counters["logins_within"] = within;
    state.counters["logins"] = kOwnerLogins;
    state.counters["service_cores"] = cores;
    state.counters["idle_mib"] = idle;
    state.counters["peak_above_idle_mib"] = peak - idle;
    state.counters["attack_connections_per_s"] = static_cast<double>(opened) / attack_seconds;
    state.counters["load_avg"] = load;
    if (queue)
        queue->report(state);
}

// BM_OneAddressBurst: |clients| desktop view clients from one address (a class behind one NAT
// address), each with an account of its own or all with one account, all started at once on the
// idle service: the logins done within 10 s and their time. The baseline is one login alone on
// the idle service.
void BM_OneAddressBurst(benchmark::State& state)
{
    Rig* rig = readyRig(state);
    if (!rig)
        return;
    const int count = static_cast<int>(state.range(0));
    const bool own_accounts = state.range(1) == 0;
    constexpr double kAllowed = 10.0;

    // An address of its own each run: one that has just had its burst has not its whole budget.
    static int run = 0;
    std::vector<double> lone;
    std::vector<double> times;
    int within = 0;
    double load = 0;
    for (auto _ : state)
    {
        addLoneLogins(rig, 10, &lone);

        const std::string source = address(19, 1 + run++ % 250);
        std::vector<std::unique_ptr<DesktopClient>> clients;
        for (int i = 0; i < count; ++i)
        {
            clients.push_back(rig->client(proto::VIDEO_ENCODING_VP8, 0,
                                          DesktopClient::Mode::LOGIN_ONLY, source,
                                          own_accounts ? ownAccount(1 + i) : kUser,
                                          proto::SESSION_TYPE_DESKTOP_VIEW));
        }
        rig->runUntil([&]()
        {
            return std::all_of(clients.begin(), clients.end(),
                               [](const auto& client) { return client->done(); });
        }, std::chrono::seconds(60));
        load = bench::loadAverage();

        for (const auto& client : clients)
        {
            if (std::optional<double> seconds = client->loginSeconds())
            {
                times.push_back(*seconds * 1000);
                if (*seconds <= kAllowed)
                    ++within;
            }
        }
        clients.clear();
        rig->runFor(std::chrono::seconds(2));
    }

    bench::reportSpread(state, "login_ms", times);
    bench::reportSpread(state, "lone_login_ms", lone);
    state.counters["logins_within"] = within;
    state.counters["logins"] = count;
    state.counters["load_avg"] = load;
}

} // namespace

int main(int argc, char** argv)
{
    signal(SIGPIPE, SIG_IGN);
    // A thousand connections and the clients beside them.
    rlimit files = {};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0)
    {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    Rig rig;
    g_rig = &rig;
    setUp(&rig);

    // 0: the connections from one address, 1: the client that never reads, 2: both; 3: for
    // comparison, a client of the same codec that reads; 4: the client that never reads with
    // text-like pictures instead of noise.
    benchmark::RegisterBenchmark("BM_MemoryUnderAttack", BM_MemoryUnderAttack)
        ->ArgName("case")->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Arg(4)->Iterations(1)
        ->Unit(benchmark::kSecond);
    // 0: 64 addresses x 16, 1: 512 addresses x 1, 2: one address at full speed, 3: the same
    // from four threads.
    benchmark::RegisterBenchmark("BM_LoginFlood", BM_LoginFlood)
        ->ArgName("case")->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Iterations(1)->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("BM_ConcurrentLogins", BM_ConcurrentLogins)
        ->ArgNames({ "logins", "own_accounts" })
        ->Args({ 20, 1 })->Args({ 40, 1 })->Args({ 20, 0 })->Args({ 40, 0 })
        ->Iterations(1)->Unit(benchmark::kSecond);

    benchmark::RegisterBenchmark("BM_ManyViewers", BM_ManyViewers)
        ->ArgName("viewers")->Arg(1)->Arg(10)->Arg(30)->Iterations(1)->Unit(benchmark::kSecond);

    // 0: the two desktop clients alone, 1: the clipboard flood, 2: the listings flood.
    benchmark::RegisterBenchmark("BM_SessionFlood", BM_SessionFlood)
        ->ArgName("case")->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("BM_BlindFileClients", BM_BlindFileClients)
        ->ArgName("clients")->Arg(1)->Arg(40)->Iterations(1)->Unit(benchmark::kSecond);
    // The stalled clients all of one account, or each of its own; with the desktop clients (VP8,
    // or zstd) and the clipboard flood, or the file-transfer clients alone.
    benchmark::RegisterBenchmark("BM_ManyClientsFlood", BM_ManyClientsFlood)
        ->ArgNames({ "own_accounts", "desktops", "zstd" })->Args({ 0, 1, 0 })->Args({ 1, 1, 0 })
        ->Args({ 0, 1, 1 })->Args({ 1, 1, 1 })->Args({ 0, 0, 0 })->Args({ 1, 0, 0 })
        ->Iterations(1)->Unit(benchmark::kSecond);

    benchmark::RegisterBenchmark("BM_NamedAccountGuessing", BM_NamedAccountGuessing)
        ->Iterations(1)->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("BM_UnansweredProofs", BM_UnansweredProofs)
        ->Iterations(1)->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("BM_OneTimePassword", BM_OneTimePassword)
        ->Iterations(1)->Unit(benchmark::kSecond);

    // The SRP work flood from 128 and from 256 addresses that hang up after the name; and from
    // 256 that wait for the key exchange.
    benchmark::RegisterBenchmark("BM_SrpWorkFlood", BM_SrpWorkFlood)
        ->ArgNames({ "addresses", "await_key" })->Args({ 128, 0 })->Args({ 256, 0 })
        ->Args({ 256, 1 })->Iterations(1)->Unit(benchmark::kSecond);

    // Every cell where waiting for the service's answer changes what the attacker does: silent
    // and slow connections read every answer anyway, and one that only connects has none.
    auto matrix = benchmark::RegisterBenchmark("BM_LoginMatrix", BM_LoginMatrix)
        ->ArgNames({ "steps", "end", "await", "addresses", "sockets", "fresh", "slow_owner" })
        ->Iterations(1)->Unit(benchmark::kSecond);
    for (int steps = 0; steps <= 4; ++steps)
    {
        for (int end = 0; end <= 2; ++end)
        {
            for (int await = 0; await <= 1; ++await)
            {
                const bool moot = await && (end != 0 || steps == 0);
                if (moot || (steps == 0 && end == 2))
                    continue;
                for (int addresses : { 16, 64, 256, 1024, 4400 })
                    matrix->Args({ steps, end, await, addresses, 4096, 0, 0 });
            }
        }
    }
    // Key work from addresses the service has never seen: ClientHello and Identify, and a reset
    // once the key exchange has come, 1,024 in flight over 65,536 addresses and 512 over 4,400.
    matrix->Args({ 2, 0, 1, 65536, 1024, 1, 0 })->Args({ 2, 0, 1, 4400, 512, 1, 0 });
    // 256 addresses x 16 taking every step up to the key exchange or the proof 0.3 s late.
    matrix->Args({ 3, 3, 0, 256, 4096, 0, 0 })->Args({ 4, 3, 0, 256, 4096, 0, 0 });
    // The owner on a slow link beside 600 and 4,400 addresses of one connection each that wait
    // for the key and reset.
    matrix->Args({ 2, 0, 1, 600, 600, 0, 1 })->Args({ 2, 0, 1, 4400, 4400, 0, 1 });

    // Hello-only connections, this many at once, reopened from the next of this many addresses.
    benchmark::RegisterBenchmark("BM_AddressChurn", BM_AddressChurn)
        ->ArgNames({ "addresses", "sockets" })
        ->Args({ 1024, 1024 })->Args({ 4096, 1024 })->Args({ 16384, 1024 })->Args({ 65536, 1024 })
        ->Args({ 65536, 8192 })->Args({ 262144, 8192 })
        ->Iterations(1)->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("BM_OneAddressBurst", BM_OneAddressBurst)
        ->ArgNames({ "clients", "one_account" })->Args({ 30, 0 })->Args({ 30, 1 })
        ->Iterations(1)->Unit(benchmark::kSecond);

    const int result = bench::runBenchmarks(argc, argv);

    rig.screen.reset();
    rig.host.reset();
    rig.xvfb.reset();
    return result;
}
