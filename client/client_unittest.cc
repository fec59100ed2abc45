/*
 * Tests the client's connection paths, its error reports, its lifecycle and its choice of
 * keep-alive. The fixture runs the client, the host double and, where a host ID is used, a router
 * and a relay double; the client and the servers share one message loop. A test starts the client
 * from a direct or a relay config, runs the loop until the expected number of events or the
 * greeting has arrived, then compares the recorded status texts as an exact sequence. Cases that
 * share the fixture begin with a fresh client and a cleared event list.
 */
#include "client/client.h"

#include "base/net/network_server.h"
#include "base/peer/relay_double_test_util.h"
#include "base/strings/unicode.h"
#include "base/task_runner.h"
#include "client/client_test_util.h"
#include "client/status_window_proxy.h"
#include "proto/serialization.h"
#include "proto/text_chat.pb.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace client {

namespace {

using test::closedPort;
using test::HostDouble;
using test::RouterDouble;
using Events = std::vector<std::string>;

// The ID the router double is told to know. It must differ from the 42 used for the unknown host.
constexpr uint64_t kHostId = 918273645;

int socketOption(int fd, int level, int name)
{
    // Starts at -1, a value none of the checks expects, so a failed getsockopt cannot pass for a
    // real setting.
    int value = -1;
    socklen_t size = sizeof(value);
    EXPECT_EQ(getsockopt(fd, level, name, &value, &size), 0);
    return value;
}

// Member order carries the setup: the loop comes first because the runner is taken from it, and
// the status recorder precedes the proxy that points at it. Destruction runs the other way round.
class ClientTest : public testing::Test
{
protected:
    ClientTest()
        : runner_(loop_.taskRunner()),
          host_(runner_),
          status_proxy_(std::make_shared<StatusWindowProxy>(runner_, &status_)),
          client_(std::make_unique<test::TestClient>(runner_))
    {
        client_->setStatusWindow(status_proxy_);
    }

    ~ClientTest() override
    {
        // The client goes first, while the proxy is still attached, because destroying a started
        // client reports "stopped". Only then is the proxy cut off from |status_|.
        client_.reset();
        status_proxy_->dettach();
    }

    Config directConfig() const
    {
        Config config;
        config.address_or_id = u"127.0.0.1";
        config.port = host_.port();
        config.username = HostDouble::kUser;
        config.password = HostDouble::kPassword;
        config.session_type = proto::SESSION_TYPE_TEXT_CHAT;
        return config;
    }

    // Starts from the direct config, so the user name and password remain those of the host; the
    // router's own login goes into router_config. The decimal ID takes the place of the address,
    // for example 918273645 becomes u"918273645", and the host port is cleared because the host is
    // not dialled directly.
    Config relayConfig(uint64_t host_id, uint16_t router_port) const
    {
        Config config = directConfig();
        config.address_or_id = base::utf16FromUtf8(std::to_string(host_id));
        config.port = 0;
        RouterConfig router;
        router.address = u"127.0.0.1";
        router.port = router_port;
        router.username = RouterDouble::kUser;
        router.password = RouterDouble::kPassword;
        config.router_config = router;
        return config;
    }

    // A fresh client reporting to |status_|, which forgets the previous client's events.
    void newClient()
    {
        // Reset before clear: the old client may add "stopped" as it dies, which would otherwise
        // become the first event of the next case.
        client_.reset();
        status_.events.clear();
        client_ = std::make_unique<test::TestClient>(runner_);
        client_->setStatusWindow(std::make_shared<StatusWindowProxy>(runner_, &status_));
    }

    bool waitForEvents(size_t count)
    {
        // At least |count| events end the wait, so extra ones do not cause a timeout. The callers'
        // exact comparison catches them.
        return test::runUntil(&loop_, [&]() { return status_.events.size() >= count; });
    }

    // The host sends its greeting only after a successful login, so one received message proves
    // that the whole path works. It needs a client that has received nothing yet, since the count
    // must be exactly one.
    bool waitForSession()
    {
        return test::runUntil(&loop_, [&]() { return client_->messages.size() == 1; });
    }

    base::MessageLoop loop_{ base::MessageLoop::TYPE_ASIO };
    std::shared_ptr<base::TaskRunner> runner_;
    HostDouble host_;
    test::RecordingStatusWindow status_;
    std::shared_ptr<StatusWindowProxy> status_proxy_;
    std::unique_ptr<test::TestClient> client_;
};

} // namespace

TEST_F(ClientTest, DirectConnectionAuthenticatesAndCarriesMessages)
{
    client_->start(directConfig());
    ASSERT_TRUE(waitForSession());

    EXPECT_EQ(status_.events, (Events{ "started 127.0.0.1", "connected" }));
    ASSERT_EQ(client_->started.size(), 1u);
    EXPECT_TRUE(client_->started[0].isValid());
    // The version shown to the window and the one given to the session hook must agree.
    EXPECT_EQ(status_.peer_config.version, base::utf16FromUtf8(client_->started[0].toString()));
    EXPECT_FALSE(status_.peer_config.os_name.empty());
    EXPECT_FALSE(status_.peer_config.computer_name.empty());
    EXPECT_EQ(client_->messages[0], HostDouble::kGreeting);
    ASSERT_EQ(host_.results, (std::vector{ base::Authenticator::ErrorCode::SUCCESS }));

    client_->send("from the client");
    ASSERT_TRUE(test::runUntil(&loop_, [&]() { return host_.messages.size() == 1; }));
    proto::TextChat chat;
    // The client's side sends a serialized TextChat, unlike the host's greeting, so it has to be
    // parsed before the text is compared.
    ASSERT_TRUE(base::parse(host_.messages[0], &chat));
    EXPECT_EQ(chat.chat_message().text(), "from the client");
    EXPECT_GT(client_->totalRx(), 0u);
    EXPECT_GT(client_->totalTx(), 0u);

    // The host goes away: the window hears of it once.
    host_.session.reset();
    // The third event follows "started" and "connected".
    ASSERT_TRUE(waitForEvents(3));
    EXPECT_EQ(status_.events.back(),
              "disconnected " +
                  std::to_string(static_cast<int>(base::NetworkChannel::ErrorCode::REMOTE_HOST_CLOSED)));

    // An explicit stop followed by destruction covers both ways of stopping; together they may
    // report "stopped" only once.
    client_->stop();
    client_.reset();
    EXPECT_EQ(std::count(status_.events.begin(), status_.events.end(), "stopped"), 1);
}

TEST_F(ClientTest, DirectFailuresReachTheStatusWindow)
{
    // Each case changes one thing in an otherwise working direct config, either the password or
    // the port, and names the second event it must produce.
    struct Case
    {
        const char* what;
        std::u16string password;
        bool closed_port;
        std::string event;
    } cases[] = {
        { "wrong password", u"wrong", false,
          "denied " + std::to_string(static_cast<int>(base::Authenticator::ErrorCode::ACCESS_DENIED)) },
        { "nothing listens", HostDouble::kPassword, true,
          "disconnected " +
              std::to_string(static_cast<int>(base::NetworkChannel::ErrorCode::CONNECTION_REFUSED)) },
    };

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        newClient();

        Config config = directConfig();
        config.password = c.password;
        if (c.closed_port)
            config.port = closedPort();
        client_->start(config);
        ASSERT_TRUE(waitForEvents(2));
        EXPECT_EQ(status_.events, (Events{ "started 127.0.0.1", c.event }));
        // A failed connection must not reach the session hook.
        EXPECT_TRUE(client_->started.empty());
    }
}

TEST_F(ClientTest, HostIdConnectsThroughRouterAndRelay)
{
    // The three answers must lead to the same result: a repeated offer or unrelated messages
    // before the offer change nothing for the client.
    for (RouterDouble::Answer answer : { RouterDouble::Answer::OFFER,
                                         RouterDouble::Answer::OFFER_TWICE,
                                         RouterDouble::Answer::GARBAGE_FIRST })
    {
        SCOPED_TRACE(static_cast<int>(answer));
        base::RelayDouble relay;
        // Declared after the relay, so the router, which holds a pointer to it, is destroyed first
        // in each round.
        RouterDouble router(runner_, &relay, &host_, kHostId);
        router.answer = answer;

        newClient();
        // The host lives in the fixture and serves all rounds, so its results are cleared for the
        // exact comparison below.
        host_.results.clear();

        client_->start(relayConfig(kHostId, router.port()));
        ASSERT_TRUE(waitForSession());

        EXPECT_EQ(status_.events,
                  (Events{ "started " + std::to_string(kHostId), "connected" }));
        EXPECT_EQ(router.requests, (std::vector<uint64_t>{ kHostId }));
        EXPECT_EQ(router.results, (std::vector{ base::Authenticator::ErrorCode::SUCCESS }));
        EXPECT_EQ(host_.results, (std::vector{ base::Authenticator::ErrorCode::SUCCESS }));
        EXPECT_EQ(client_->messages[0], HostDouble::kGreeting);

        // Through the relay both ways.
        client_->send("relayed");
        ASSERT_TRUE(test::runUntil(&loop_, [&]() { return !host_.messages.empty(); }));
        // One relay connection each side: a second offer is not followed.
        EXPECT_EQ(relay.stats().paired, 1);
        // One hello from the client and one from the host make two. With OFFER_TWICE, following
        // the second offer would add to this count.
        EXPECT_EQ(relay.stats().hello_lengths.size(), 2u);
        host_.messages.clear();

        // Both ends of the relayed session are dropped before this round's router and relay go out
        // of scope.
        client_.reset();
        host_.session.reset();
    }
}

TEST_F(ClientTest, RouterFailuresReachTheStatusWindow)
{
    using Error = RouterController::Error;
    // Each case breaks one stage on the way to the host: the router login, the ID lookup, the
    // offered role, the relay connection or the router connection. |error| is the type and code
    // the window must be given.
    struct Case
    {
        const char* what;
        RouterDouble::Answer answer;
        uint64_t host_id;
        std::u16string router_password;
        bool router_down;
        Error error;
    } cases[] = {
        { "router refuses the login", RouterDouble::Answer::OFFER, kHostId, u"wrong", false,
          { Error::AUTHENTICATION, static_cast<int32_t>(base::Authenticator::ErrorCode::ACCESS_DENIED) } },
        { "unknown host", RouterDouble::Answer::OFFER, 42, RouterDouble::kPassword, false,
          { Error::ROUTER, Error::PEER_NOT_FOUND } },
        { "wrong role", RouterDouble::Answer::WRONG_ROLE, kHostId, RouterDouble::kPassword, false,
          { Error::ROUTER, Error::UNKNOWN_ERROR } },
        { "relay refuses", RouterDouble::Answer::BAD_RELAY, kHostId, RouterDouble::kPassword, false,
          { Error::ROUTER, Error::RELAY_ERROR } },
        { "router down", RouterDouble::Answer::OFFER, kHostId, RouterDouble::kPassword, true,
          { Error::NETWORK, static_cast<int32_t>(base::NetworkChannel::ErrorCode::CONNECTION_REFUSED) } },
    };

    base::RelayDouble relay;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        RouterDouble router(runner_, &relay, &host_, kHostId);
        router.answer = c.answer;

        newClient();

        // For the case with the router down the double still runs; the client is simply sent to a
        // port where nothing listens.
        Config config = relayConfig(c.host_id, c.router_down ? closedPort() : router.port());
        config.router_config->password = c.router_password;
        client_->start(config);
        ASSERT_TRUE(waitForEvents(2));

        // Built in the format of RecordingStatusWindow, type before code, so it can be compared
        // with the recorded text.
        const std::string expected = "router " + std::to_string(c.error.type) + "/" +
                                     std::to_string(c.error.code);
        EXPECT_EQ(status_.events,
                  (Events{ "started " + std::to_string(c.host_id), expected }));
        // A router failure is reported but does not stop the client; it stays STARTED until it is
        // stopped or destroyed.
        EXPECT_EQ(client_->state(), Client::State::STARTED);
        // None of these failures may get as far as a login at the host.
        EXPECT_TRUE(host_.results.empty());
    }
}

TEST_F(ClientTest, HostIdWithoutRouterConfigIsShownAsAnError)
{
    Config config = directConfig();
    config.address_or_id = u"123456789";
    client_->start(config);

    // Checked without running the loop, so the error has to be reported from within start()
    // itself.
    EXPECT_EQ(status_.events, (Events{ "started 123456789", "router 2/7" }));
    EXPECT_EQ(client_->state(), Client::State::STARTED);

    // An empty address is a host ID as well.
    newClient();
    config.address_or_id.clear();
    client_->start(config);
    EXPECT_EQ(status_.events, (Events{ "started ", "router 2/7" }));
}

TEST_F(ClientTest, LifecycleStopsOnce)
{
    // Stop before start: reported, and a later start is refused.
    client_->stop();
    EXPECT_EQ(client_->state(), Client::State::STOPPED);
    client_->start(directConfig());
    // The sole event is the stop; a refused start must not even report "started".
    EXPECT_EQ(status_.events, (Events{ "stopped" }));

    // A second start of a started client is refused.
    newClient();
    client_->start(directConfig());
    client_->start(directConfig());
    ASSERT_TRUE(waitForSession());
    // A single login at the host shows that the refused second start opened no other connection.
    EXPECT_EQ(host_.results.size(), 1u);

    // Destroying a started client reports the stop once.
    client_.reset();
    // Compared right after the reset, without running the loop, so the destructor has to report
    // the stop before it returns.
    EXPECT_EQ(status_.events, (Events{ "started 127.0.0.1", "connected", "stopped" }));

    // Without a channel the counters are zero and messages are dropped.
    test::TestClient idle(runner_);
    idle.setStatusWindow(status_proxy_);
    // This client was never started, so there is no channel to send on and the call must simply
    // return.
    idle.send("nowhere");
    EXPECT_EQ(idle.totalRx(), 0u);
    EXPECT_EQ(idle.speedTx(), 0);
}

TEST_F(ClientTest, KeepAliveFollowsTheHostVersion)
{
    struct Case
    {
        base::Version version;
        Client::KeepAlive keep_alive;
    } cases[] = {
        { base::Version(2, 0, 0, 0), Client::KeepAlive::OWN },
        { base::Version("2.0.0"), Client::KeepAlive::OWN },
        { base::Version(2, 10, 0, 0), Client::KeepAlive::OWN },
        { base::Version(3, 0, 0, 0), Client::KeepAlive::OWN },
        { base::Version("1.9.9"), Client::KeepAlive::TCP },
        { base::Version(1, 99, 99, 99), Client::KeepAlive::TCP },
        { base::Version(), Client::KeepAlive::TCP },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Client::keepAliveFor(c.version), c.keep_alive) << c.version;

    // On real sockets: TCP probes after 45 s, every 5 s, ten of them; or the channel's own.
    class Collector : public base::NetworkServer::Delegate
    {
    public:
        void onNewConnection(std::unique_ptr<base::NetworkChannel> channel) override
        {
            // The accepted ends are kept because destroying them would close the connections whose
            // options are read below.
            channels.push_back(std::move(channel));
        }
        std::vector<std::unique_ptr<base::NetworkChannel>> channels;
    } collector;
    // Declared after the collector, so the server stops before the delegate it points to is
    // destroyed.
    base::NetworkServer server;
    server.start(u"127.0.0.1", 0, &collector);

    base::NetworkChannel tcp;
    base::NetworkChannel own;
    tcp.connect(u"127.0.0.1", server.port());
    own.connect(u"127.0.0.1", server.port());
    // Both views are awaited, since a client end can be connected before the server has handed
    // over its accepted channel.
    ASSERT_TRUE(test::runUntil(&loop_, [&]()
    {
        return tcp.isConnected() && own.isConnected() && collector.channels.size() == 2;
    }));

    Client::setKeepAlive(&tcp, Client::KeepAlive::TCP);
    const int fd = tcp.nativeHandle();
    EXPECT_EQ(socketOption(fd, SOL_SOCKET, SO_KEEPALIVE), 1);
    // With the three values together, a silent peer is given up after about 45 + 10 * 5 = 95
    // seconds.
    EXPECT_EQ(socketOption(fd, IPPROTO_TCP, TCP_KEEPIDLE), 45);
    EXPECT_EQ(socketOption(fd, IPPROTO_TCP, TCP_KEEPINTVL), 5);
    EXPECT_EQ(socketOption(fd, IPPROTO_TCP, TCP_KEEPCNT), 10);

    Client::setKeepAlive(&own, Client::KeepAlive::OWN);
    // The channel's own keep-alive replaces the TCP one, so the socket option has to stay off.
    EXPECT_EQ(socketOption(own.nativeHandle(), SOL_SOCKET, SO_KEEPALIVE), 0);
    // Already running: a second start is refused.
    EXPECT_FALSE(own.setOwnKeepAlive(std::chrono::seconds(45), std::chrono::seconds(15)));
}

} // namespace client
