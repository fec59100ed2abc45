#include "base/crypto/key_pair.h"
#include "base/crypto/random.h"
#include "base/crypto/srp_math.h"
#include "base/message_loop/message_loop.h"
#include "base/net/network_channel.h"
#include "base/ipc/ipc_test_util.h"
#include "base/net/network_channel_test_util.h"
#include "base/net/network_server.h"
#include "base/peer/authenticator_test_util.h"
#include "base/peer/client_authenticator.h"
#include "base/peer/login_throttle.h"
#include "base/peer/relay_double_test_util.h"
#include "base/peer/relay_peer.h"
#include "base/peer/server_authenticator_manager.h"
#include "base/peer/user_list.h"
#include "base/task_runner.h"
#include "base/threading/fair_work_queue.h"
#include "base/threading/work_queue_gate_test_util.h"
#include "proto/handshake.pb.h"
#include "proto/serialization.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <thread>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace base {

namespace {

// The |i|-th of many loopback addresses in 127.|net|.0.0/16, for tables filled from as many.
std::string manyAddress(int net, size_t i)
{
    return "127." + std::to_string(net) + "." + std::to_string(i / 250) + "." +
           std::to_string(i % 250 + 1);
}

using ErrorCode = Authenticator::ErrorCode;

class Server : public NetworkServer::Delegate, public ServerAuthenticatorManager::Delegate
{
public:
    explicit Server(std::shared_ptr<TaskRunner> task_runner)
        : manager(std::make_unique<ServerAuthenticatorManager>(task_runner, this))
    {
        server.start(u"127.0.0.1", 0, this);
    }

    void onNewConnection(std::unique_ptr<NetworkChannel> channel) override
    {
        ++accepted;
        if (hold_new)
        {
            held.push_back(std::move(channel));
            return;
        }
        manager->addNewChannel(std::move(channel));
        if (after_accept)
            after_accept();
    }

    bool hasPriority(std::u16string_view address) override
    {
        return manager->isKnownAddress(address);
    }

    void onNewSession(ServerAuthenticatorManager::SessionInfo&& session_info) override
    {
        sessions.push_back(std::move(session_info));
        if (on_session)
            on_session();
    }

    void onPasswordExposed(const std::string& user_name) override
    {
        exposed.push_back(user_name);
    }

    std::unique_ptr<ServerAuthenticatorManager> manager;
    NetworkServer server;
    int accepted = 0;
    std::vector<ServerAuthenticatorManager::SessionInfo> sessions;
    std::vector<std::string> exposed;
    std::function<void()> on_session;
    std::function<void()> after_accept;
    // Accepted channels are kept here, for the test to hand over when it chooses.
    bool hold_new = false;
    std::vector<std::unique_ptr<NetworkChannel>> held;
};

// One real client: connects, authenticates and keeps the result and its channel.
class Client : public NetworkChannel::Listener
{
public:
    Client(std::shared_ptr<TaskRunner> task_runner, std::function<void()> on_done)
        : task_runner_(task_runner),
          authenticator(std::make_unique<ClientAuthenticator>(task_runner)),
          on_done_(std::move(on_done))
    {
    }

    void connect(uint16_t port)
    {
        channel_ = std::make_unique<NetworkChannel>();
        channel_->setListener(this);
        channel_->connect(u"127.0.0.1", port);
    }

    // From a chosen loopback address, as another host would.
    void connectFrom(const char* source_address, uint16_t port)
    {
        channel_ = connectChannelFrom(source_address, port);
        ASSERT_TRUE(channel_);
        onConnected();
    }

    void onConnected() override
    {
        task_runner_->postTask([this]()
        {
            authenticator->start(std::move(channel_), [this](ErrorCode code)
            {
                result = code;
                channel = authenticator->takeChannel();
                on_done_();
            });
        });
    }
    void onDisconnected(NetworkChannel::ErrorCode) override {}
    void onMessageReceived(const ByteArray&) override {}
    void onMessageWritten(size_t) override {}

    std::shared_ptr<TaskRunner> task_runner_;
    std::unique_ptr<ClientAuthenticator> authenticator;
    std::unique_ptr<NetworkChannel> channel_;
    std::unique_ptr<NetworkChannel> channel;
    std::optional<ErrorCode> result;

private:
    std::function<void()> on_done_;
};

// One end of a relayed connection: hands the channel on once the relay joined it.
class RelayEnd final : public RelayPeer::Delegate
{
public:
    explicit RelayEnd(std::function<void(std::unique_ptr<NetworkChannel>)> on_ready)
        : on_ready_(std::move(on_ready))
    {
    }

    void onRelayConnectionReady(std::unique_ptr<NetworkChannel> channel) final
    {
        on_ready_(std::move(channel));
    }
    void onRelayConnectionError() final { ADD_FAILURE() << "relay connection failed"; }

private:
    std::function<void(std::unique_ptr<NetworkChannel>)> on_ready_;
};

// Relayed clients that sent their hello and then stall, with their listeners and relay peers.
struct StalledRelayedClients
{
    ~StalledRelayedClients()
    {
        for (auto& channel : channels)
            channel->setListener(nullptr);
    }

    std::unique_ptr<RelayEnd> host_end;
    std::vector<std::unique_ptr<NetworkChannel>> channels;
    std::vector<std::unique_ptr<TestChannelListener>> listeners;
    std::unique_ptr<RelayEnd> client_end;
    std::vector<std::unique_ptr<RelayPeer>> peers;
};

User makeUser(const char16_t* name, const char16_t* password, uint32_t sessions)
{
    User user = User::create(name, password);
    user.sessions = sessions;
    user.flags = User::ENABLED;
    return user;
}

} // namespace

class ServerAuthenticatorManagerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        users_ = make_local_shared<UserList>();
        users_->setSeedKey(generateBuffer(64));
        users_->add(makeUser(u"ann", u"a-pass", proto::SESSION_TYPE_DESKTOP_MANAGE));
        users_->add(makeUser(u"ben", u"b-pass", proto::SESSION_TYPE_FILE_TRANSFER |
                                                proto::SESSION_TYPE_TEXT_CHAT));
        server_ = std::make_unique<Server>(runner_);
        server_->manager->setUserList(users_);
    }

    // Runs until every client finished.
    void runClients()
    {
        ASSERT_TRUE(runLoopWithTimeout(&loop_));
    }

    bool runUntil(const std::function<bool()>& done,
                  std::chrono::seconds timeout = std::chrono::seconds(60))
    {
        return runLoopUntilCondition(&loop_, done, timeout);
    }

    // The users of the loop's task runner, taken where later checks run: inside runUntil, which
    // holds the runner too. 0 when the loop did not run.
    long runnerUsersWhileRunning()
    {
        long users = 0;
        int calls = 0;
        const bool ran = runUntil([&]()
        {
            if (++calls == 2)
                users = runner_.use_count();
            return calls >= 2;
        });
        return ran ? users : 0;
    }

    // One whole login, from |source| when given.
    ErrorCode attempt(const char16_t* name, const char16_t* password, const char* source = nullptr)
    {
        auto client = addClient(name, password, proto::SESSION_TYPE_DESKTOP_MANAGE);
        if (source)
            client->connectFrom(source, server_->server.port());
        else
            client->connect(server_->server.port());
        runClients();
        return client->result.value_or(ErrorCode::UNKNOWN_ERROR);
    }

    // One whole login through |relay|, as the host's relay peer and a client's would make it.
    ErrorCode relayedAttempt(RelayDouble* relay, const char16_t* name, const char16_t* password,
                             uint32_t session_type = proto::SESSION_TYPE_DESKTOP_MANAGE)
    {
        auto client = addClient(name, password, session_type);
        RelayEnd host_end([this](std::unique_ptr<NetworkChannel> channel)
        {
            server_->manager->addNewChannel(std::move(channel));
        });
        RelayEnd client_end([&client](std::unique_ptr<NetworkChannel> channel)
        {
            client->channel_ = std::move(channel);
            client->onConnected();
        });
        const std::string secret = toStdString(generateBuffer(16));
        RelayPeer host_peer;
        RelayPeer client_peer;
        host_peer.start(relay->offer(secret, 0x1122334455667788ULL), &host_end);
        client_peer.start(relay->offer(secret), &client_end);
        runClients();
        return client->result.value_or(ErrorCode::UNKNOWN_ERROR);
    }

    std::unique_ptr<Client> addClient(const char16_t* name, const char16_t* password,
                                      uint32_t session_type)
    {
        ++expected_;
        auto client = std::make_unique<Client>(runner_, [this]()
        {
            if (++done_ == expected_)
                loop_.quit();
        });
        client->authenticator->setUserName(name);
        client->authenticator->setPassword(password);
        client->authenticator->setSessionType(session_type);
        return client;
    }

    // A connection from |source| that has sent its ClientHello (read the answer with waitHellos).
    int openHello(const char* source)
    {
        const int fd = connectSocketFrom(source, server_->server.port());
        EXPECT_GE(fd, 0);
        EXPECT_TRUE(fd >= 0 && writeFrame(fd, srpClientHello()));
        return fd;
    }

    // The address of the |index|-th login of fillWithStalledLogins(|net|).
    static std::string namedLoginSource(const std::string& net, size_t index)
    {
        return net + std::to_string(index / 250) + "." + std::to_string(index % 250 + 1);
    }

    // Fills every place with a login that has named the account and stops there, one from each
    // address of |net| (see namedLoginSource); their connections, -1 for any that failed. Each
    // counts as stalling at once, so that no clock need pass the mark, none runs out of time
    // during the test, and every connection is let in at once.
    std::vector<int> fillWithStalledLogins(const std::string& net)
    {
        server_->manager->setTimeoutForTesting(std::chrono::seconds(120));
        server_->manager->setStepTimeoutForTesting(std::chrono::seconds(120));
        server_->manager->setStallMarkForTesting(std::chrono::milliseconds(0));
        server_->server.setAcceptLimitForTesting(false);

        constexpr size_t kFull = ServerAuthenticatorManager::kMaxPending;
        constexpr size_t kThreads = 8;
        const uint16_t port = server_->server.port();
        std::vector<int> fds(kFull, -1);
        std::atomic<size_t> done = 0;
        std::vector<std::thread> threads;
        for (size_t t = 0; t < kThreads; ++t)
        {
            threads.emplace_back([&, t]()
            {
                for (size_t i = t; i < kFull; i += kThreads)
                    fds[i] = rawLogin(namedLoginSource(net, i).c_str(), port, "ann", false);
                ++done;
            });
        }
        const bool ran = runUntil([&]() { return done == kThreads; });
        for (auto& thread : threads)
            thread.join();
        EXPECT_TRUE(ran);
        return fds;
    }

    // Runs until the server has answered every hello; the answers are read.
    bool waitHellos(const std::vector<std::vector<int>>& groups, const std::vector<int>& more)
    {
        std::vector<int> fds = more;
        for (const auto& group : groups)
            fds.insert(fds.end(), group.begin(), group.end());
        size_t answered = 0;
        const bool ran = runUntil([&]()
        {
            while (answered < fds.size())
            {
                pollfd poll_fd = { fds[answered], POLLIN, 0 };
                if (poll(&poll_fd, 1, 0) != 1)
                    return false;
                ByteArray answer;
                if (!readFrame(fds[answered], &answer))
                    return false;
                ++answered;
            }
            return true;
        });
        return ran && answered == fds.size();
    }

    // Starts |count| relayed clients through |relay| that send their hello and then stall, and
    // runs until each has its server hello: every one has taken a step and holds its place.
    bool stallRelayedClients(RelayDouble* relay, size_t count, StalledRelayedClients* stalled)
    {
        stalled->host_end = std::make_unique<RelayEnd>(
            [this](std::unique_ptr<NetworkChannel> channel)
        {
            server_->manager->addNewChannel(std::move(channel));
        });
        stalled->client_end = std::make_unique<RelayEnd>(
            [stalled](std::unique_ptr<NetworkChannel> channel)
        {
            stalled->listeners.push_back(std::make_unique<TestChannelListener>());
            channel->setListener(stalled->listeners.back().get());
            channel->resume();
            channel->send(serialize(srpClientHello()));
            stalled->channels.push_back(std::move(channel));
        });
        for (size_t i = 0; i < count; ++i)
        {
            const std::string secret = toStdString(generateBuffer(16));
            stalled->peers.push_back(std::make_unique<RelayPeer>());
            stalled->peers.back()->start(relay->offer(secret, 0x1122334455667788ULL),
                                         stalled->host_end.get());
            stalled->peers.push_back(std::make_unique<RelayPeer>());
            stalled->peers.back()->start(relay->offer(secret), stalled->client_end.get());
        }
        const auto& listeners = stalled->listeners;
        return runUntil([&]()
        {
            return std::count_if(listeners.begin(), listeners.end(), [](const auto& listener)
            {
                return !listener->messages.empty();
            }) == static_cast<ptrdiff_t>(count);
        });
    }

    MessageLoop loop_{ MessageLoop::TYPE_ASIO };
    std::shared_ptr<TaskRunner> runner_ = loop_.taskRunner();
    local_shared_ptr<UserList> users_;
    std::unique_ptr<Server> server_;
    int expected_ = 0;
    int done_ = 0;
};

TEST_F(ServerAuthenticatorManagerTest, ManyHandshakesAtOnceAndHandOver)
{
    std::vector<std::unique_ptr<Client>> clients;
    clients.push_back(addClient(u"ann", u"a-pass", proto::SESSION_TYPE_DESKTOP_MANAGE));
    clients.push_back(addClient(u"ben", u"b-pass", proto::SESSION_TYPE_TEXT_CHAT));
    clients.push_back(addClient(u"ann", u"wrong", proto::SESSION_TYPE_DESKTOP_MANAGE));
    clients.push_back(addClient(u"BEN", u"b-pass", proto::SESSION_TYPE_FILE_TRANSFER));
    clients.push_back(addClient(u"nobody", u"x", proto::SESSION_TYPE_DESKTOP_MANAGE));

    // All connect before any handshake can finish, so they run side by side.
    for (auto& client : clients)
        client->connect(server_->server.port());
    runClients();

    EXPECT_EQ(server_->accepted, 5);
    EXPECT_EQ(*clients[0]->result, ErrorCode::SUCCESS);
    EXPECT_EQ(*clients[1]->result, ErrorCode::SUCCESS);
    EXPECT_EQ(*clients[2]->result, ErrorCode::ACCESS_DENIED);
    EXPECT_EQ(*clients[3]->result, ErrorCode::SUCCESS);
    EXPECT_EQ(*clients[4]->result, ErrorCode::ACCESS_DENIED);

    // Each success reaches the delegate exactly once; failures never do.
    std::map<uint32_t, std::string> granted;
    for (const auto& session : server_->sessions)
    {
        EXPECT_TRUE(granted.emplace(session.session_type, session.user_name).second);
        EXPECT_TRUE(session.channel && session.channel->isPaused());
        EXPECT_EQ(session.version.toString(), "2.10.0.0");
    }
    EXPECT_EQ(granted, (std::map<uint32_t, std::string>{
        { proto::SESSION_TYPE_DESKTOP_MANAGE, "ann" },
        { proto::SESSION_TYPE_FILE_TRANSFER, "BEN" },
        { proto::SESSION_TYPE_TEXT_CHAT, "ben" } }));

    // The handed-over channel talks sealed to its client; a message the client sent right
    // after its success waited in the paused channel.
    ServerAuthenticatorManager::SessionInfo* manage = nullptr;
    for (auto& session : server_->sessions)
    {
        if (session.session_type == proto::SESSION_TYPE_DESKTOP_MANAGE)
            manage = &session;
    }
    ASSERT_TRUE(manage);

    const ByteArray early = { 'e', 'a', 'r', 'l', 'y' };
    clients[0]->channel->send(ByteArray(early));

    TestChannelListener listener;
    listener.on_message = [this](const ByteArray&) { loop_.quit(); };
    manage->channel->setListener(&listener);
    manage->channel->resume();
    ASSERT_TRUE(runLoopWithTimeout(&loop_));
    ASSERT_EQ(listener.messages.size(), 1u);
    EXPECT_EQ(listener.messages[0], early);
    manage->channel->setListener(nullptr);
}

TEST_F(ServerAuthenticatorManagerTest, AnonymousNeedsKeyAndSettings)
{
    const ByteArray private_key = generateBuffer(32);
    const ByteArray public_key = KeyPair::fromPrivateKey(private_key).publicKey();

    auto anonymous = [&]()
    {
        auto client = addClient(u"", u"", 4);
        client->authenticator->setIdentify(proto::IDENTIFY_ANONYMOUS);
        client->authenticator->setPeerPublicKey(public_key);
        client->connect(server_->server.port());
        runClients();
        return *client->result;
    };

    // Default settings (no key): refused, and the client sees the connection go.
    EXPECT_EQ(anonymous(), ErrorCode::NETWORK_ERROR);

    // A key that does not load closes every new connection at once.
    server_->manager->setPrivateKey(ByteArray(5, 1));
    EXPECT_EQ(anonymous(), ErrorCode::NETWORK_ERROR);

    // Key but anonymous access left disabled: refused.
    server_->manager->setPrivateKey(private_key);
    EXPECT_EQ(anonymous(), ErrorCode::NETWORK_ERROR);

    server_->manager->setAnonymousAccess(ServerAuthenticator::AnonymousAccess::ENABLE, 4);
    EXPECT_EQ(anonymous(), ErrorCode::SUCCESS);
    ASSERT_EQ(server_->sessions.size(), 1u);
    EXPECT_EQ(server_->sessions[0].session_type, 4u);
    EXPECT_TRUE(server_->sessions[0].user_name.empty());
    // Without a password it makes its address no owner's.
    EXPECT_FALSE(server_->manager->isKnownAddress(u"127.0.0.1"));
}

TEST_F(ServerAuthenticatorManagerTest, NewUserListReachesOnlyLaterHandshakes)
{
    auto replaced = make_local_shared<UserList>();
    replaced->add(makeUser(u"cid", u"c-pass", proto::SESSION_TYPE_DESKTOP_VIEW));

    // The list changes right after ann's connection got its authenticator.
    server_->after_accept = [&]()
    {
        server_->after_accept = nullptr;
        server_->manager->setUserList(replaced);
    };

    auto ann = addClient(u"ann", u"a-pass", proto::SESSION_TYPE_DESKTOP_MANAGE);
    ann->connect(server_->server.port());
    runClients();
    EXPECT_EQ(*ann->result, ErrorCode::SUCCESS);

    auto ann_again = addClient(u"ann", u"a-pass", proto::SESSION_TYPE_DESKTOP_MANAGE);
    auto cid = addClient(u"cid", u"c-pass", proto::SESSION_TYPE_DESKTOP_VIEW);
    ann_again->connect(server_->server.port());
    cid->connect(server_->server.port());
    runClients();

    EXPECT_EQ(*ann_again->result, ErrorCode::ACCESS_DENIED);
    EXPECT_EQ(*cid->result, ErrorCode::SUCCESS);
}

TEST_F(ServerAuthenticatorManagerTest, SilentAndDrippingConnectionsMakeRoomForLogins)
{
    // Every connection of the test stays silent for as long as the test runs; one address may
    // open as many as it likes.
    server_->manager->setStepTimeoutForTesting(std::chrono::seconds(120));
    server_->server.setAcceptLimitForTesting(false);

    // Each socket either sends nothing or only the start of a frame that never completes.
    std::vector<int> attack;
    auto openAttack = [&](const char* source, size_t count)
    {
        const int before = server_->accepted;
        for (size_t i = 0; i < count; ++i)
        {
            const int fd = connectSocketFrom(source, server_->server.port());
            ASSERT_GE(fd, 0);
            attack.push_back(fd);
            if (i % 2)
            {
                const uint8_t part[] = { 0x40, 0x08, 0x01 };
                ASSERT_TRUE(writeAll(fd, part, sizeof(part)));
            }
        }
        server_->after_accept = [&, target = before + static_cast<int>(count)]()
        {
            if (server_->accepted == target)
                loop_.quit();
        };
        ASSERT_TRUE(runLoopWithTimeout(&loop_));
        server_->after_accept = nullptr;
    };

    auto login = [&](const char* source)
    {
        auto client = addClient(u"ann", u"a-pass", proto::SESSION_TYPE_DESKTOP_MANAGE);
        client->connectFrom(source, server_->server.port());
        runClients();
        return client->result;
    };

    // One address: it never holds more than its share, and logins from it and from elsewhere
    // still get in.
    openAttack("127.0.0.1", 400);
    EXPECT_LE(server_->manager->pendingCount(), ServerAuthenticatorManager::kMaxPendingPerAddress);
    EXPECT_EQ(login("127.0.0.2"), ErrorCode::SUCCESS);
    EXPECT_EQ(login("127.0.0.1"), ErrorCode::SUCCESS);

    // Many addresses fill the whole table: the oldest silent one makes room for a login.
    const size_t addresses = ServerAuthenticatorManager::kMaxPending /
                                 ServerAuthenticatorManager::kMaxPendingPerAddress +
                             4;
    for (size_t i = 0; i < addresses; ++i)
    {
        const std::string source = "127.0.1." + std::to_string(i + 1);
        openAttack(source.c_str(), ServerAuthenticatorManager::kMaxPendingPerAddress);
    }
    EXPECT_EQ(server_->manager->pendingCount(), ServerAuthenticatorManager::kMaxPending);
    EXPECT_EQ(login("127.0.0.3"), ErrorCode::SUCCESS);

    for (int fd : attack)
        close(fd);
}

TEST_F(ServerAuthenticatorManagerTest, EveryStepHasAShortDeadline)
{
    // Far below the limit of a whole handshake, which stays as in production.
    constexpr std::chrono::milliseconds kStep{ 500 };
    server_->manager->setStepTimeoutForTesting(kStep);

    // Peers that stall at each step the client owes: before its first message, inside it,
    // after its hello, after its name, and with the challenge unanswered; and one that sent its
    // name together with its hello, before its turn, and then nothing.
    enum class Stall { SILENT, PART_OF_FRAME, AFTER_HELLO, AFTER_NAME, AFTER_PROOF, NAME_EARLY };
    const Stall stalls[] = { Stall::SILENT, Stall::PART_OF_FRAME, Stall::AFTER_HELLO,
                             Stall::AFTER_NAME, Stall::AFTER_PROOF, Stall::NAME_EARLY };

    std::vector<int> fds(std::size(stalls), -1);
    std::atomic<bool> opened = false;
    const uint16_t port = server_->server.port();
    std::thread thread([&]()
    {
        for (size_t i = 0; i < std::size(stalls); ++i)
        {
            const std::string source = "127.0.4." + std::to_string(i + 1);
            switch (stalls[i])
            {
                case Stall::SILENT:
                    fds[i] = connectSocketFrom(source.c_str(), port);
                    break;
                case Stall::PART_OF_FRAME:
                {
                    fds[i] = connectSocketFrom(source.c_str(), port);
                    const uint8_t part[] = { 0x40, 0x08 };
                    if (fds[i] >= 0 && !writeAll(fds[i], part, sizeof(part)))
                        fds[i] = -1;
                }
                break;
                case Stall::AFTER_HELLO:
                    fds[i] = rawHello(source.c_str(), port);
                    break;
                case Stall::AFTER_NAME:
                    fds[i] = rawLogin(source.c_str(), port, "ann", false);
                    break;
                case Stall::AFTER_PROOF:
                    fds[i] = rawLogin(source.c_str(), port, "ann", true);
                    break;
                case Stall::NAME_EARLY:
                {
                    fds[i] = connectSocketFrom(source.c_str(), port);
                    proto::SrpIdentify identify;
                    identify.set_username("ann");
                    // Both in one write, so that both arrive before the server's hello is out.
                    ByteArray both = frameOf(srpClientHello());
                    const ByteArray name = frameOf(identify);
                    both.insert(both.end(), name.begin(), name.end());
                    if (fds[i] >= 0 && !writeAll(fds[i], both.data(), both.size()))
                        fds[i] = -1;
                }
                break;
            }
        }
        opened = true;
    });
    const bool ran = runUntil([&]() { return opened.load(); });
    thread.join();
    ASSERT_TRUE(ran);

    // Each one is closed by the server within seconds, long before the whole handshake's limit
    // would end it.
    for (size_t i = 0; i < fds.size(); ++i)
    {
        SCOPED_TRACE(static_cast<int>(stalls[i]));
        ASSERT_GE(fds[i], 0);
        EXPECT_TRUE(runUntil([&]() { return closedByServer(fds[i]); }, std::chrono::seconds(10)));
    }
    EXPECT_EQ(server_->manager->pendingCount(), 0u);

    // A real client answers each step at once and is not touched by the deadlines.
    EXPECT_EQ(attempt(u"ann", u"a-pass", "127.0.4.10"), ErrorCode::SUCCESS);

    for (int fd : fds)
        close(fd);
}

TEST_F(ServerAuthenticatorManagerTest, FullTableGivesAPlaceToAnAddressThatHoldsNone)
{
    // Nothing runs out of time during the test.
    server_->manager->setStepTimeoutForTesting(std::chrono::seconds(120));

    // Stalled after their hello, so every connection has taken a step: 31 addresses hold 16
    // each, 16 more addresses one each, and the table is full.
    constexpr size_t kFull = ServerAuthenticatorManager::kMaxPendingPerAddress;
    constexpr size_t kFullAddresses = ServerAuthenticatorManager::kMaxPending / kFull - 1;
    constexpr size_t kSingles = ServerAuthenticatorManager::kMaxPending - kFullAddresses * kFull;
    std::vector<std::vector<int>> full(kFullAddresses);
    std::vector<int> singles;
    for (size_t i = 0; i < kFullAddresses; ++i)
    {
        const std::string source = "127.0.5." + std::to_string(i + 1);
        for (size_t j = 0; j < kFull; ++j)
            full[i].push_back(openHello(source.c_str()));
    }
    for (size_t i = 0; i < kSingles; ++i)
        singles.push_back(openHello(("127.0.6." + std::to_string(i + 1)).c_str()));
    ASSERT_TRUE(waitHellos(full, singles));
    ASSERT_EQ(server_->manager->pendingCount(), ServerAuthenticatorManager::kMaxPending);

    // A new address gets in; exactly one connection of an address with the most made way.
    EXPECT_EQ(attempt(u"ann", u"a-pass", "127.0.0.3"), ErrorCode::SUCCESS);
    size_t closed = 0;
    for (const auto& fds : full)
        closed += static_cast<size_t>(std::count_if(fds.begin(), fds.end(), closedByServer));
    EXPECT_EQ(closed, 1u);
    EXPECT_EQ(std::count_if(singles.begin(), singles.end(), closedByServer), 0);

    // The login's place is taken again; then a connection from an address that holds one
    // already takes a place too, again of an address that holds the most, never of one that
    // holds no more than it.
    singles.push_back(openHello("127.0.0.4"));
    ASSERT_TRUE(waitHellos({}, { singles.back() }));
    ASSERT_EQ(server_->manager->pendingCount(), ServerAuthenticatorManager::kMaxPending);
    const int more = openHello("127.0.6.1");
    ASSERT_TRUE(waitHellos({}, { more }));
    EXPECT_FALSE(closedByServer(more));
    closed = 0;
    for (const auto& fds : full)
        closed += static_cast<size_t>(std::count_if(fds.begin(), fds.end(), closedByServer));
    EXPECT_EQ(closed, 2u);
    EXPECT_EQ(std::count_if(singles.begin(), singles.end(), closedByServer), 0);

    close(more);
    for (const auto& fds : full)
        std::for_each(fds.begin(), fds.end(), close);
    std::for_each(singles.begin(), singles.end(), close);
}

TEST_F(ServerAuthenticatorManagerTest, OneConnectionEachFromManyAddressesLetsNewOnesIn)
{
    server_->manager->setStepTimeoutForTesting(std::chrono::seconds(120));

    // As many addresses as places, one stalled connection each.
    std::vector<int> fds;
    for (size_t i = 0; i < ServerAuthenticatorManager::kMaxPending; ++i)
        fds.push_back(openHello(manyAddress(1, i).c_str()));
    ASSERT_TRUE(waitHellos({}, fds));

    // A new address gets in at the expense of the oldest of them.
    EXPECT_EQ(attempt(u"ann", u"a-pass", "127.0.0.3"), ErrorCode::SUCCESS);
    std::vector<size_t> lost;
    for (size_t i = 0; i < fds.size(); ++i)
    {
        if (closedByServer(fds[i]))
            lost.push_back(i);
    }
    EXPECT_EQ(lost, std::vector<size_t>{ 0 });

    // Another fills the place the login left.
    fds.push_back(openHello("127.0.0.4"));
    ASSERT_TRUE(waitHellos({}, { fds.back() }));
    ASSERT_EQ(server_->manager->pendingCount(), ServerAuthenticatorManager::kMaxPending);

    // The address that lost its place takes none from an address that has not made way...
    const int again = openHello("127.1.0.1");
    EXPECT_TRUE(runUntil([&]() { return closedByServer(again); }, std::chrono::seconds(10)));
    // ...an address that holds one takes none, as none holds more...
    const int refused = openHello("127.1.0.3");
    EXPECT_TRUE(runUntil([&]() { return closedByServer(refused); }, std::chrono::seconds(10)));
    lost.clear();
    for (size_t i = 0; i < fds.size(); ++i)
    {
        if (closedByServer(fds[i]))
            lost.push_back(i);
    }
    EXPECT_EQ(lost, std::vector<size_t>{ 0 });

    // ...and a new address still does.
    EXPECT_EQ(attempt(u"ann", u"a-pass", "127.0.0.5"), ErrorCode::SUCCESS);

    close(refused);
    close(again);
    std::for_each(fds.begin(), fds.end(), close);
}

// The owner's login has named its account while new addresses keep coming, each with a hello
// and nothing more, many times as many as the table holds: each takes the place of the oldest
// that only said hello, never the login's.
TEST_F(ServerAuthenticatorManagerTest, LoginPastItsHelloSurvivesAChurnOfNewAddresses)
{
    server_->manager->setStepTimeoutForTesting(std::chrono::seconds(120));
    // The named login stands for a client between two of its steps, however long the rounds take
    // on a busy machine: it is never marked as stalling.
    server_->manager->setStallMarkForTesting(std::chrono::hours(1));
    constexpr size_t kFull = ServerAuthenticatorManager::kMaxPending;
    auto source = [](size_t i) { return manyAddress(2, i); };

    std::vector<int> fds;
    for (size_t i = 0; i < kFull; ++i)
        fds.push_back(openHello(source(i).c_str()));
    ASSERT_TRUE(waitHellos({}, fds));

    const uint16_t port = server_->server.port();
    int login = -1;
    std::atomic<bool> named = false;
    std::thread thread([&]()
    {
        login = rawLogin("127.0.9.1", port, "ann", false);
        named = true;
    });
    const bool ran = runUntil([&]() { return named.load(); });
    thread.join();
    ASSERT_TRUE(ran);
    ASSERT_GE(login, 0);

    // Four tables' worth of newcomers, in rounds that each take every other place; what the
    // server closed is let go.
    for (size_t round = 1; round <= 4; ++round)
    {
        std::vector<int> newcomers;
        for (size_t i = 0; i < kFull - 1; ++i)
            newcomers.push_back(openHello(source(round * kFull + i).c_str()));
        ASSERT_TRUE(waitHellos({}, newcomers));
        std::erase_if(fds, [](int fd)
        {
            if (!closedByServer(fd))
                return false;
            close(fd);
            return true;
        });
        fds.insert(fds.end(), newcomers.begin(), newcomers.end());
        ASSERT_EQ(server_->manager->pendingCount(), kFull);
        EXPECT_FALSE(closedByServer(login)) << round;
    }

    close(login);
    std::for_each(fds.begin(), fds.end(), close);
}

// The owner's login is the oldest of a full table of one place per address, all at their hello,
// and its client has answered: its name waits unread while the busy thread serves a newer
// connection. The newer one takes the place of the next oldest, which owes its name, and the
// owner's login goes on.
TEST_F(ServerAuthenticatorManagerTest, AnsweredLoginAtItsHelloOutlastsAChurnOfNewAddresses)
{
    server_->manager->setTimeoutForTesting(std::chrono::seconds(120));
    server_->manager->setStepTimeoutForTesting(std::chrono::seconds(120));

    const int owner = openHello("127.0.13.1");
    ASSERT_TRUE(waitHellos({}, { owner }));
    std::vector<int> fds;
    for (size_t i = 1; i < ServerAuthenticatorManager::kMaxPending; ++i)
        fds.push_back(openHello(manyAddress(6, i).c_str()));
    ASSERT_TRUE(waitHellos({}, fds));
    ASSERT_EQ(server_->manager->pendingCount(), ServerAuthenticatorManager::kMaxPending);

    // The newcomer is accepted, and handed over only once the owner's name has come: nothing
    // has run between, as on a thread that has not yet got round to reading it.
    server_->hold_new = true;
    const int newcomer = openHello("127.0.13.2");
    ASSERT_TRUE(runUntil([&]() { return server_->held.size() == 1; }));
    proto::SrpIdentify identify;
    identify.set_username("ann");
    ASSERT_TRUE(writeFrame(owner, identify));
    server_->manager->addNewChannel(std::move(server_->held.front()));

    ASSERT_FALSE(closedByServer(owner));
    EXPECT_TRUE(closedByServer(fds.front()));
    EXPECT_EQ(std::count_if(fds.begin(), fds.end(), closedByServer), 1);
    // The newcomer has its hello answered and the owner its key exchange.
    EXPECT_TRUE(waitHellos({}, { newcomer, owner }));

    close(owner);
    close(newcomer);
    std::for_each(fds.begin(), fds.end(), close);
}

// As many addresses as there are places, one each, all stalled after naming the account: a clean
// address gets in, and its login, still at its hello, outlasts newer connections of fresh
// addresses, which take the places of the stalled logins instead.
TEST_F(ServerAuthenticatorManagerTest, LoginAtItsHelloOutlastsStalledLoginsOfAsManyAddresses)
{
    constexpr size_t kFull = ServerAuthenticatorManager::kMaxPending;
    const std::vector<int> stalled = fillWithStalledLogins("127.4.");
    ASSERT_EQ(std::count(stalled.begin(), stalled.end(), -1), 0);
    ASSERT_EQ(server_->manager->pendingCount(), kFull);

    auto closedStalled = [&]()
    {
        return static_cast<size_t>(std::count_if(stalled.begin(), stalled.end(), closedByServer));
    };

    const int owner = openHello("127.0.11.1");
    ASSERT_TRUE(waitHellos({}, { owner }));
    EXPECT_EQ(closedStalled(), 1u);

    std::vector<int> newcomers;
    for (int i = 0; i < 4; ++i)
        newcomers.push_back(openHello(("127.0.12." + std::to_string(i + 1)).c_str()));
    ASSERT_TRUE(waitHellos({}, newcomers));
    EXPECT_FALSE(closedByServer(owner));
    EXPECT_EQ(closedStalled(), 5u);
    EXPECT_EQ(server_->manager->pendingCount(), kFull);

    close(owner);
    std::for_each(newcomers.begin(), newcomers.end(), close);
    std::for_each(stalled.begin(), stalled.end(), close);
}

// A full table of one place per address, all stalled after naming the account. The stalled login
// that makes way for a clean address bars its own address: a new connection of that address takes
// nobody's place, while a clean address still gets one. Else an address that stalls each of its
// connections would win a place back at once, and as many addresses could keep the table full of
// logins not yet stalled long enough to go before a clean address's login at its hello.
TEST_F(ServerAuthenticatorManagerTest, AddressWhoseStalledLoginMadeWayTakesNoPlaceAtOnce)
{
    const std::vector<int> stalled = fillWithStalledLogins("127.5.");
    ASSERT_EQ(std::count(stalled.begin(), stalled.end(), -1), 0);
    ASSERT_EQ(server_->manager->pendingCount(), ServerAuthenticatorManager::kMaxPending);
    auto closedStalled = [&]()
    {
        std::vector<size_t> closed;
        for (size_t i = 0; i < stalled.size(); ++i)
        {
            if (closedByServer(stalled[i]))
                closed.push_back(i);
        }
        return closed;
    };

    const int clean = openHello("127.0.14.1");
    ASSERT_TRUE(waitHellos({}, { clean }));
    const std::vector<size_t> lost = closedStalled();
    ASSERT_EQ(lost.size(), 1u);

    // The address that lost its place comes back: it is closed and takes no other place.
    const int again = connectSocketFrom(namedLoginSource("127.5.", lost[0]).c_str(),
                                        server_->server.port());
    ASSERT_GE(again, 0);
    ASSERT_TRUE(writeFrame(again, srpClientHello()));
    EXPECT_TRUE(runUntil([&]() { return closedByServer(again); }, std::chrono::seconds(10)));
    EXPECT_EQ(closedStalled(), lost);

    // Another clean address still takes a place, and the first keeps its own.
    const int second = openHello("127.0.14.2");
    EXPECT_TRUE(waitHellos({}, { second }));
    EXPECT_EQ(closedStalled().size(), 2u);
    EXPECT_FALSE(closedByServer(clean));
    EXPECT_EQ(server_->manager->pendingCount(), ServerAuthenticatorManager::kMaxPending);

    for (int fd : { clean, again, second })
        close(fd);
    std::for_each(stalled.begin(), stalled.end(), close);
}

// Sixteen addresses fill every place, each as many as one address may hold, all stalled at one
// step: a clean address still gets in, in place of the connection that has waited longest of one
// of them, and newer connections of theirs take no place from an address that holds fewer.
TEST_F(ServerAuthenticatorManagerTest, StalledLoginsOfSixteenAddressesDoNotKeepACleanAddressOut)
{
    // Nothing runs out of time during the test, and every connection is let in at once.
    server_->manager->setTimeoutForTesting(std::chrono::seconds(120));
    server_->manager->setStepTimeoutForTesting(std::chrono::seconds(120));
    server_->server.setAcceptLimitForTesting(false);

    constexpr size_t kPerAddress = ServerAuthenticatorManager::kMaxPendingPerAddress;
    constexpr size_t kAddresses = ServerAuthenticatorManager::kMaxPending / kPerAddress;
    const uint16_t port = server_->server.port();

    // Silent after connecting, after the hello, after naming the account, and after a key
    // exchange that cost the sender nothing. An address has only so many proofs checked or
    // waiting at once, so the first of each address send theirs and the others stop at the name.
    enum class Stall { SILENT, AFTER_HELLO, AFTER_NAME, AFTER_KEY_EXCHANGE };
    constexpr size_t kProofs = LoginThrottle::kFreeFailures;
    auto stall = [port](Stall how, const std::string& source, size_t index)
    {
        if (how == Stall::AFTER_KEY_EXCHANGE && index >= kProofs)
            how = Stall::AFTER_NAME;
        switch (how)
        {
            case Stall::SILENT:
                return connectSocketFrom(source.c_str(), port);
            case Stall::AFTER_HELLO:
                return rawHello(source.c_str(), port);
            case Stall::AFTER_NAME:
                return rawLogin(source.c_str(), port, "ann", false);
            case Stall::AFTER_KEY_EXCHANGE:
                return rawLogin(source.c_str(), port, "ann", true, false);
        }
        return -1;
    };
    // One thread per address opens its connections in order while the server runs, until the
    // server has taken each of them in.
    auto openStalled = [&](Stall how, const std::vector<std::vector<std::string>>& addresses)
    {
        int target = server_->accepted;
        for (const auto& sources : addresses)
            target += static_cast<int>(sources.size());
        std::vector<std::vector<int>> fds(addresses.size());
        std::atomic<size_t> opened = 0;
        std::vector<std::thread> threads;
        for (size_t i = 0; i < addresses.size(); ++i)
        {
            threads.emplace_back([&, i]()
            {
                for (const auto& source : addresses[i])
                    fds[i].push_back(stall(how, source, fds[i].size()));
                ++opened;
            });
        }
        const bool ran = runUntil([&]()
        {
            return opened == addresses.size() && server_->accepted == target;
        });
        for (auto& thread : threads)
            thread.join();
        EXPECT_TRUE(ran);
        return fds;
    };
    auto closedOf = [](const std::vector<std::vector<int>>& fds)
    {
        std::vector<std::pair<size_t, size_t>> closed;
        for (size_t i = 0; i < fds.size(); ++i)
        {
            for (size_t j = 0; j < fds[i].size(); ++j)
            {
                if (closedByServer(fds[i][j]))
                    closed.emplace_back(i, j);
            }
        }
        return closed;
    };

    const Stall stalls[] = { Stall::SILENT, Stall::AFTER_HELLO, Stall::AFTER_NAME,
                             Stall::AFTER_KEY_EXCHANGE };
    for (size_t round = 0; round < std::size(stalls); ++round)
    {
        const Stall how = stalls[round];
        SCOPED_TRACE(static_cast<int>(how));
        const std::string net = "127." + std::to_string(20 + round) + ".";

        std::vector<std::vector<std::string>> attackers(kAddresses);
        for (size_t i = 0; i < kAddresses; ++i)
            attackers[i].assign(kPerAddress, net + "0." + std::to_string(i + 1));
        std::vector<std::vector<int>> fds = openStalled(how, attackers);
        for (const auto& group : fds)
            ASSERT_EQ(std::count(group.begin(), group.end(), -1), 0);

        // Every place is taken, and none waits for the server's own arithmetic: each proof has
        // its challenge or waits for its turn in the throttle.
        ASSERT_TRUE(runUntil([&]()
        {
            if (server_->manager->pendingCount() != ServerAuthenticatorManager::kMaxPending)
                return false;
            if (how != Stall::AFTER_KEY_EXCHANGE)
                return true;
            size_t answered = 0;
            for (const auto& group : fds)
            {
                answered += static_cast<size_t>(std::count_if(group.begin(),
                                                              group.begin() + kProofs, [](int fd)
                {
                    pollfd poll_fd = { fd, POLLIN, 0 };
                    return poll(&poll_fd, 1, 0) == 1;
                }));
            }
            return answered + server_->manager->heldCount() == kAddresses * kProofs;
        }));

        // The owner gets in; of one address, the connection that has waited longest went.
        EXPECT_EQ(attempt(u"ann", u"a-pass", (net + "2.1").c_str()), ErrorCode::SUCCESS);
        const auto lost = closedOf(fds);
        ASSERT_EQ(lost.size(), 1u);
        EXPECT_EQ(lost[0].second, 0u);

        // A clean address holds one place. Each address that stalls opens one more connection,
        // and so does an address that held none: the clean place is not taken, nor the new one's.
        std::vector<std::vector<int>> clean = openStalled(how, { { net + "2.2" } });
        std::vector<std::vector<std::string>> newer(kAddresses + 1);
        for (size_t i = 0; i < kAddresses; ++i)
            newer[i] = { attackers[i].front() };
        newer.back() = { net + "1.1" };
        std::vector<std::vector<int>> more = openStalled(how, newer);
        EXPECT_EQ(server_->manager->pendingCount(), ServerAuthenticatorManager::kMaxPending);
        EXPECT_TRUE(closedOf(clean).empty());
        ASSERT_NE(more.back().front(), -1);
        EXPECT_FALSE(closedByServer(more.back().front()));

        for (const auto* all : { &fds, &clean, &more })
        {
            for (const auto& group : *all)
                std::for_each(group.begin(), group.end(), [](int fd) { if (fd >= 0) close(fd); });
        }
        ASSERT_TRUE(runUntil([&]() { return server_->manager->pendingCount() == 0; }));
    }
}

// Every address of a churn has made way once for a newer connection; then they fill the table
// but for the owner's login, the oldest, still at its hello. More of them come while every place,
// the owner's too, has its next message unread, as on a thread that is behind: each newcomer
// takes the place of another address that made way, never the owner's.
TEST_F(ServerAuthenticatorManagerTest, CleanLoginAtItsHelloOutlastsAChurnOfAddressesThatMadeWay)
{
    server_->manager->setTimeoutForTesting(std::chrono::seconds(120));
    server_->manager->setStepTimeoutForTesting(std::chrono::seconds(120));
    constexpr size_t kFull = ServerAuthenticatorManager::kMaxPending;
    constexpr size_t kNewcomers = ServerAuthenticatorManager::kPassOver + 1;
    const auto address = manyAddress;
    auto openHellos = [&](int net, size_t from, size_t to)
    {
        std::vector<int> fds;
        for (size_t i = from; i < to; ++i)
            fds.push_back(openHello(address(net, i).c_str()));
        return fds;
    };

    // The churn's addresses fill the table and make way for fresh ones, which then hang up.
    std::vector<int> gone = openHellos(7, 0, kFull);
    ASSERT_TRUE(waitHellos({}, gone));
    for (const std::vector<int>& batch : { openHellos(7, kFull, kFull + kNewcomers),
                                           openHellos(8, 0, kFull) })
    {
        ASSERT_TRUE(waitHellos({}, batch));
        gone.insert(gone.end(), batch.begin(), batch.end());
    }
    ASSERT_EQ(std::count_if(gone.begin(), gone.end(), closedByServer),
              static_cast<ptrdiff_t>(kFull + kNewcomers));
    std::for_each(gone.begin(), gone.end(), close);
    ASSERT_TRUE(runUntil([&]() { return server_->manager->pendingCount() == 0; }));

    const int owner = openHello("127.0.16.1");
    ASSERT_TRUE(waitHellos({}, { owner }));
    const std::vector<int> churn = openHellos(7, 0, kFull - 1);
    ASSERT_TRUE(waitHellos({}, churn));
    ASSERT_EQ(server_->manager->pendingCount(), kFull);

    // The newcomers are accepted and handed over once every place has its name unread.
    server_->hold_new = true;
    const std::vector<int> newcomers = openHellos(7, kFull - 1, kFull - 1 + kNewcomers);
    ASSERT_TRUE(runUntil([&]() { return server_->held.size() == kNewcomers; }));
    proto::SrpIdentify identify;
    identify.set_username("ann");
    ASSERT_TRUE(writeFrame(owner, identify));
    for (int fd : churn)
        ASSERT_TRUE(writeFrame(fd, identify));
    for (auto& channel : server_->held)
        server_->manager->addNewChannel(std::move(channel));
    server_->held.clear();

    EXPECT_FALSE(closedByServer(owner));
    EXPECT_EQ(std::count_if(churn.begin(), churn.end(), closedByServer),
              static_cast<ptrdiff_t>(kNewcomers));
    EXPECT_TRUE(waitHellos({}, newcomers));

    close(owner);
    std::for_each(churn.begin(), churn.end(), close);
    std::for_each(newcomers.begin(), newcomers.end(), close);
}

// The service's key work is backed up. An address with a failed login names the account again,
// and so does one address each of as many clean ones as fill the table: its key work waits behind
// theirs, and its place, though it waits for that work, is no longer kept: a clean newcomer
// takes it.
TEST_F(ServerAuthenticatorManagerTest, PlaceOfAnAddressWithFailuresWaitingForKeyWorkMakesWay)
{
    server_->manager->setTimeoutForTesting(std::chrono::seconds(120));
    server_->manager->setStepTimeoutForTesting(std::chrono::seconds(120));
    constexpr size_t kFull = ServerAuthenticatorManager::kMaxPending;
    auto queue = std::make_shared<FairWorkQueue>(
        1, ServerAuthenticatorManager::kMaxPendingPerAddress, kFull);
    server_->manager->setSrpQueueForTesting(queue);
    EXPECT_NE(attempt(u"ann", u"wrong", "127.0.17.1"), ErrorCode::SUCCESS);

    WorkQueueGate gate(queue.get());
    gate.waitHeld();
    std::vector<int> fds = { openHello("127.0.17.1") };
    for (size_t i = 1; i < kFull; ++i)
    {
        fds.push_back(openHello(manyAddress(9, i).c_str()));
    }
    ASSERT_TRUE(waitHellos({}, fds));
    proto::SrpIdentify identify;
    identify.set_username("ann");
    for (int fd : fds)
        ASSERT_TRUE(writeFrame(fd, identify));
    ASSERT_TRUE(runUntil([&]() { return queue->queuedCount() == kFull; }));

    const int newcomer = openHello("127.0.17.2");
    ASSERT_TRUE(runUntil([&]()
    {
        return closedByServer(fds.front()) || closedByServer(newcomer);
    }));
    ASSERT_FALSE(closedByServer(newcomer));
    EXPECT_EQ(std::count_if(fds.begin(), fds.end(), closedByServer), 1);
    EXPECT_TRUE(closedByServer(fds.front()));
    EXPECT_TRUE(waitHellos({}, { newcomer }));

    gate.release();
    close(newcomer);
    std::for_each(fds.begin(), fds.end(), close);
}

// Key work of an address with a failed login, queued first, runs after that of a clean address:
// an item queued after the clean one's holds the only thread, and the clean login has its key
// exchange while the other still waits.
TEST_F(ServerAuthenticatorManagerTest, KeyWorkOfAnAddressWithFailuresWaitsBehindThatOfACleanOne)
{
    server_->manager->setTimeoutForTesting(std::chrono::seconds(120));
    server_->manager->setStepTimeoutForTesting(std::chrono::seconds(120));
    auto queue = std::make_shared<FairWorkQueue>(
        1, ServerAuthenticatorManager::kMaxPendingPerAddress,
        ServerAuthenticatorManager::kMaxPending);
    server_->manager->setSrpQueueForTesting(queue);
    EXPECT_NE(attempt(u"ann", u"wrong", "127.0.18.1"), ErrorCode::SUCCESS);

    WorkQueueGate gate(queue.get());
    gate.waitHeld();
    const int failed = openHello("127.0.18.1");
    const int clean = openHello("127.0.18.2");
    ASSERT_TRUE(waitHellos({}, { failed, clean }));
    proto::SrpIdentify identify;
    identify.set_username("ann");
    ASSERT_TRUE(writeFrame(failed, identify));
    ASSERT_TRUE(runUntil([&]() { return queue->queuedCount() == 1; }));
    ASSERT_TRUE(writeFrame(clean, identify));
    ASSERT_TRUE(runUntil([&]() { return queue->queuedCount() == 2; }));

    auto answered = [](int fd)
    {
        pollfd poll_fd = { fd, POLLIN, 0 };
        return poll(&poll_fd, 1, 0) == 1;
    };
    WorkQueueGate probe(queue.get(), "probe");
    gate.release();
    ASSERT_TRUE(runUntil([&]() { return probe.held() && answered(clean); }));
    EXPECT_FALSE(answered(failed));
    probe.release();
    EXPECT_TRUE(runUntil([&]() { return answered(failed); }));

    close(failed);
    close(clean);
}

// Connections that said hello and hung up leave nothing behind once they are gone, though the
// deadlines they were given are far off: every wait they started holds the loop's task runner.
TEST_F(ServerAuthenticatorManagerTest, ClosedConnectionsLeaveNothingWaiting)
{
    server_->manager->setTimeoutForTesting(std::chrono::hours(1));
    server_->manager->setStepTimeoutForTesting(std::chrono::hours(1));

    const long before = runnerUsersWhileRunning();
    ASSERT_GT(before, 0);

    for (int round = 0; round < 2; ++round)
    {
        std::vector<int> fds;
        for (int i = 0; i < 64; ++i)
        {
            fds.push_back(openHello(("127.3." + std::to_string(round) + "." +
                                     std::to_string(i + 1)).c_str()));
        }
        ASSERT_TRUE(waitHellos({}, fds));
        ASSERT_EQ(server_->manager->pendingCount(), fds.size());
        std::for_each(fds.begin(), fds.end(), close);

        EXPECT_TRUE(runUntil([&]()
        {
            return server_->manager->pendingCount() == 0 && runner_.use_count() == before;
        }, std::chrono::seconds(30))) << runner_.use_count() - before;
    }
}

// Logins the server gives up while its loop never runs out of work, as under a flood: each
// one's connection is closed and its objects go at once, not when the flood is over.
TEST_F(ServerAuthenticatorManagerTest, GivenUpLoginsGoWhileTheLoopIsBusy)
{
    server_->manager->setStepTimeoutForTesting(std::chrono::milliseconds(200));

    // The loop always has a task waiting.
    bool spinning = true;
    std::function<void()> spin = [&]()
    {
        if (spinning)
            runner_->postTask(spin);
    };
    runner_->postTask(spin);

    const long before = runnerUsersWhileRunning();
    ASSERT_GT(before, 0);

    // After its hello the peer resets, sends a message that does not parse, or stalls past the
    // step's deadline.
    enum class End { RESET, MALFORMED, STALL };
    const End ends[] = { End::RESET, End::MALFORMED, End::STALL };
    for (size_t way = 0; way < std::size(ends); ++way)
    {
        SCOPED_TRACE(static_cast<int>(ends[way]));
        std::vector<int> fds;
        for (int i = 0; i < 16; ++i)
        {
            fds.push_back(openHello(("127.5." + std::to_string(way) + "." +
                                     std::to_string(i + 1)).c_str()));
        }
        ASSERT_TRUE(waitHellos({}, fds));

        for (int& fd : fds)
        {
            if (ends[way] == End::RESET)
            {
                const linger option = { 1, 0 };
                setsockopt(fd, SOL_SOCKET, SO_LINGER, &option, sizeof(option));
                close(fd);
                fd = -1;
            }
            else if (ends[way] == End::MALFORMED)
            {
                // A field tag that never ends.
                const uint8_t frame[] = { 0x03, 0xFF, 0xFF, 0xFF };
                EXPECT_TRUE(writeAll(fd, frame, sizeof(frame)));
            }
        }

        EXPECT_TRUE(runUntil([&]()
        {
            return std::all_of(fds.begin(), fds.end(),
                               [](int fd) { return fd < 0 || closedByServer(fd); }) &&
                   server_->manager->pendingCount() == 0 && runner_.use_count() == before;
        }, std::chrono::seconds(30))) << runner_.use_count() - before;

        for (int fd : fds)
        {
            if (fd >= 0)
                close(fd);
        }
    }
    spinning = false;
}

// As many clients behind one address as a class, all at once: those over the address's rate
// wait their turn instead of being turned away.
TEST_F(ServerAuthenticatorManagerTest, ThirtyLoginsFromOneAddressAtOnceAllGetIn)
{
    constexpr int kLogins = 30;
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < kLogins; ++i)
        clients.push_back(addClient(u"ann", u"a-pass", proto::SESSION_TYPE_DESKTOP_MANAGE));
    for (auto& client : clients)
        client->connectFrom("127.0.9.2", server_->server.port());
    runClients();

    std::vector<ErrorCode> results;
    for (const auto& client : clients)
        results.push_back(client->result.value_or(ErrorCode::UNKNOWN_ERROR));
    EXPECT_EQ(results, std::vector<ErrorCode>(kLogins, ErrorCode::SUCCESS));
    EXPECT_EQ(server_->sessions.size(), static_cast<size_t>(kLogins));
}

TEST_F(ServerAuthenticatorManagerTest, DestroyWithPendingClosesConnections)
{
    NetworkChannel pending;
    TestChannelListener listener;
    listener.on_connected = [&]()
    {
        pending.resume();
        // Destroy the manager once its authenticator is running on this connection.
        runner_->postDelayedTask([this]() { server_->manager.reset(); },
                                 std::chrono::milliseconds(20));
    };
    listener.on_disconnected = [this](NetworkChannel::ErrorCode) { loop_.quit(); };
    pending.setListener(&listener);
    pending.connect(u"127.0.0.1", server_->server.port());

    ASSERT_TRUE(runLoopWithTimeout(&loop_));
    EXPECT_EQ(listener.disconnected_count, 1);
    EXPECT_TRUE(server_->sessions.empty());
}

// Every failed login that saw the challenge under an account's key is reported, so that a
// one-time password can be replaced; proofs that were not tried, and names that are no account,
// are not. A failure costs its address, never the one-time password's owner elsewhere.
TEST_F(ServerAuthenticatorManagerTest, FailedLoginsThatSawTheChallengeAreReported)
{
    users_->add(makeUser(u"#123456789", u"483920", proto::SESSION_TYPE_ALL));
    server_->manager->setUserList(users_);

    for (int i = 0; i < LoginThrottle::kFreeFailures; ++i)
        EXPECT_EQ(attempt(u"#123456789", u"000000", "127.0.0.1"), ErrorCode::ACCESS_DENIED) << i;
    EXPECT_EQ(server_->exposed,
              std::vector<std::string>(LoginThrottle::kFreeFailures, "#123456789"));

    // The guessing address is locked: its proofs are not tried and expose nothing.
    EXPECT_EQ(attempt(u"#123456789", u"000000", "127.0.0.1"), ErrorCode::ACCESS_DENIED);
    EXPECT_EQ(attempt(u"#123456789", u"483920", "127.0.0.1"), ErrorCode::ACCESS_DENIED);
    EXPECT_EQ(attempt(u"nobody", u"x", "127.0.0.3"), ErrorCode::ACCESS_DENIED);
    EXPECT_EQ(server_->exposed.size(), static_cast<size_t>(LoginThrottle::kFreeFailures));

    // The owner from elsewhere gets in; a right login exposes nothing. A named account's failure
    // is reported too (the host replaces only one-time passwords).
    EXPECT_EQ(attempt(u"#123456789", u"483920", "127.0.0.2"), ErrorCode::SUCCESS);
    EXPECT_EQ(attempt(u"ann", u"guess", "127.0.0.4"), ErrorCode::ACCESS_DENIED);
    EXPECT_EQ(server_->exposed.back(), "ann");
    EXPECT_EQ(server_->exposed.size(), static_cast<size_t>(LoginThrottle::kFreeFailures) + 1);
}

// Thirty addresses guess a named account at full speed, as far as each may: the owner's right
// password from a clean address is tried and gets in every time, at once.
TEST_F(ServerAuthenticatorManagerTest, NamedAccountGuessedFromManyAddressesLetsTheOwnerIn)
{
    constexpr int kGuessers = 30;
    std::vector<std::unique_ptr<Client>> guesses;
    for (int round = 0; round < LoginThrottle::kFreeFailures + 1; ++round)
    {
        for (int i = 0; i < kGuessers; ++i)
        {
            const std::string source = "127.0.3." + std::to_string(i + 1);
            guesses.push_back(addClient(u"ann", u"guess", proto::SESSION_TYPE_DESKTOP_MANAGE));
            guesses.back()->connectFrom(source.c_str(), server_->server.port());
        }
    }
    runClients();
    // On a busy machine the queued arithmetic can outlast a guess's handshake deadline, or a
    // held guess its wait: it is then cut off instead of refused, and gets in no more than a
    // refused one.
    for (const auto& guess : guesses)
    {
        EXPECT_TRUE(guess->result == ErrorCode::ACCESS_DENIED ||
                    guess->result == ErrorCode::HOST_BUSY ||
                    guess->result == ErrorCode::NETWORK_ERROR)
            << (guess->result ? static_cast<int>(*guess->result) : -1);
    }

    for (int i = 0; i < 5; ++i)
    {
        const std::string source = "127.0.4." + std::to_string(i + 1);
        EXPECT_EQ(attempt(u"ann", u"a-pass", source.c_str()), ErrorCode::SUCCESS) << i;
    }
    // The guessers' addresses are shut, for the right password too.
    EXPECT_EQ(attempt(u"ann", u"a-pass", "127.0.3.1"), ErrorCode::ACCESS_DENIED);
}

// Proofs whose challenge is never answered: each fails its address at the challenge's deadline,
// not at the end of the handshake's time limit, and none holds the name meanwhile.
TEST_F(ServerAuthenticatorManagerTest, UnansweredChallengesFailTheirAddressesAtTheDeadline)
{
    // One address is a failure short of its lock.
    for (int i = 0; i < LoginThrottle::kFreeFailures - 1; ++i)
        ASSERT_EQ(attempt(u"ann", u"guess", "127.0.5.1"), ErrorCode::ACCESS_DENIED);

    constexpr int kSilent = 9;
    std::vector<int> silent;
    std::atomic<bool> sent = false;
    std::thread thread([&]()
    {
        for (int i = 0; i < kSilent; ++i)
        {
            const std::string source = "127.0.5." + std::to_string(i + 1);
            silent.push_back(
                rawLogin(source.c_str(), server_->server.port(), "ann", true, false));
        }
        sent = true;
    });
    const bool ran = runUntil([&]() { return sent.load(); });
    thread.join();
    ASSERT_TRUE(ran);
    for (int fd : silent)
        ASSERT_GE(fd, 0);
    // Every one has its challenge.
    ASSERT_TRUE(runUntil([&]()
    {
        return std::all_of(silent.begin(), silent.end(), [](int fd)
        {
            pollfd poll_fd = { fd, POLLIN, 0 };
            return poll(&poll_fd, 1, 0) == 1;
        });
    }));
    const auto challenged = std::chrono::steady_clock::now();

    // The owner is not held behind them.
    EXPECT_EQ(attempt(u"ann", u"a-pass", "127.0.6.1"), ErrorCode::SUCCESS);
    EXPECT_LT(std::chrono::steady_clock::now() - challenged, Authenticator::kStepTimeout);

    // The server closes them at the deadline.
    auto closedByServer = [](int fd)
    {
        uint8_t buffer[4096];
        ssize_t received;
        while ((received = recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT)) > 0)
            ;
        return received == 0;
    };
    ASSERT_TRUE(runUntil([&]()
    {
        return std::all_of(silent.begin(), silent.end(), closedByServer);
    }));
    EXPECT_LT(std::chrono::steady_clock::now() - challenged,
              Authenticator::kStepTimeout + std::chrono::seconds(5));
    for (int fd : silent)
        close(fd);

    // Each was a failure of its address: the one that had guessed before is locked now.
    EXPECT_EQ(server_->exposed,
              std::vector<std::string>(kSilent + LoginThrottle::kFreeFailures - 1, "ann"));
    EXPECT_EQ(attempt(u"ann", u"a-pass", "127.0.5.1"), ErrorCode::ACCESS_DENIED);
    EXPECT_EQ(attempt(u"ann", u"a-pass", "127.0.5.2"), ErrorCode::SUCCESS);
}

// Relayed logins all carry the relay's address: a guesser behind the relay keeps out only the
// relayed logins of the name he guesses, and those only briefly; the relay's other users, and
// everyone at the relay's address itself, get in.
TEST_F(ServerAuthenticatorManagerTest, RelayedGuesserLocksOnlyRelayedLoginsOfHisNameBriefly)
{
    RelayDouble relay;
    for (int i = 0; i < LoginThrottle::kFreeFailures; ++i)
        ASSERT_EQ(relayedAttempt(&relay, u"ann", u"guess"), ErrorCode::ACCESS_DENIED) << i;
    const auto locked = std::chrono::steady_clock::now();

    EXPECT_EQ(relayedAttempt(&relay, u"ann", u"a-pass"), ErrorCode::ACCESS_DENIED);
    EXPECT_EQ(relayedAttempt(&relay, u"ben", u"b-pass", proto::SESSION_TYPE_TEXT_CHAT),
              ErrorCode::SUCCESS);
    EXPECT_EQ(attempt(u"ann", u"a-pass", "127.0.0.1"), ErrorCode::SUCCESS);

    // The owner through the relay is in again within the short lock.
    std::optional<ErrorCode> result;
    while (result != ErrorCode::SUCCESS &&
           std::chrono::steady_clock::now() - locked < LoginThrottle::kMaxRelayLock * 2)
    {
        result = relayedAttempt(&relay, u"ann", u"a-pass");
    }
    EXPECT_EQ(result, ErrorCode::SUCCESS);
}

// Relayed clients that send their hello and then stall, as many as one address may hold: a
// relayed login after them still gets in, in place of the oldest of them.
TEST_F(ServerAuthenticatorManagerTest, StalledRelayedConnectionsMakeRoomForRelayedLogins)
{
    RelayDouble relay;
    constexpr size_t kStalled = ServerAuthenticatorManager::kMaxPendingPerAddress;
    StalledRelayedClients stalled;
    ASSERT_TRUE(stallRelayedClients(&relay, kStalled, &stalled));
    EXPECT_EQ(server_->manager->pendingCount(), kStalled);

    EXPECT_EQ(relayedAttempt(&relay, u"ann", u"a-pass"), ErrorCode::SUCCESS);
    EXPECT_EQ(relayedAttempt(&relay, u"ben", u"b-pass", proto::SESSION_TYPE_TEXT_CHAT),
              ErrorCode::SUCCESS);
    // The oldest stalled ones made room and were closed.
    EXPECT_TRUE(runUntil([&]() { return stalled.listeners[0]->disconnected_count == 1; }));
    EXPECT_LE(server_->manager->pendingCount(), kStalled);
}

// A table full of stalled direct connections, the relay holding some of them: a relayed login
// still gets in, in place of the relay's oldest stalled one, and no direct connection pays for it.
TEST_F(ServerAuthenticatorManagerTest, FullTableLetsRelayedLoginsInAtTheRelaysOwnExpense)
{
    // Nothing runs out of time during the test.
    server_->manager->setStepTimeoutForTesting(std::chrono::seconds(120));

    RelayDouble relay;
    constexpr size_t kRelayed = ServerAuthenticatorManager::kMaxPendingPerAddress - 1;
    StalledRelayedClients stalled;
    ASSERT_TRUE(stallRelayedClients(&relay, kRelayed, &stalled));

    // Direct addresses fill the rest: 31 hold 16 each, one more holds one.
    constexpr size_t kFull = ServerAuthenticatorManager::kMaxPendingPerAddress;
    constexpr size_t kFullAddresses = ServerAuthenticatorManager::kMaxPending / kFull - 1;
    std::vector<std::vector<int>> direct(kFullAddresses + 1);
    for (size_t i = 0; i < kFullAddresses; ++i)
    {
        const std::string source = "127.0.5." + std::to_string(i + 1);
        for (size_t j = 0; j < kFull; ++j)
            direct[i].push_back(openHello(source.c_str()));
    }
    direct.back().push_back(openHello("127.0.6.1"));
    ASSERT_TRUE(waitHellos(direct, {}));
    ASSERT_EQ(server_->manager->pendingCount(), ServerAuthenticatorManager::kMaxPending);

    EXPECT_EQ(relayedAttempt(&relay, u"ann", u"a-pass"), ErrorCode::SUCCESS);
    EXPECT_TRUE(runUntil([&]() { return stalled.listeners[0]->disconnected_count == 1; }));
    EXPECT_EQ(std::count_if(stalled.listeners.begin(), stalled.listeners.end(),
                            [](const auto& listener) { return listener->disconnected_count != 0; }),
              1);
    size_t closed = 0;
    for (const auto& fds : direct)
        closed += static_cast<size_t>(std::count_if(fds.begin(), fds.end(), closedByServer));
    EXPECT_EQ(closed, 0u);
    // The relay's share did not grow: the login's place is free once it is through.
    EXPECT_TRUE(runUntil([&]()
    {
        return server_->manager->pendingCount() == ServerAuthenticatorManager::kMaxPending - 1;
    }, std::chrono::seconds(10)));

    for (const auto& fds : direct)
        std::for_each(fds.begin(), fds.end(), close);
}

// A connection whose client holds the challenge under the account's key, taken for a newer one
// of its address long before any deadline: the failed login is reported at once. It goes as the
// one of its address that has waited longest for its peer, though a newer one has only said hello.
TEST_F(ServerAuthenticatorManagerTest, ChallengedConnectionThatMakesRoomIsReportedAtOnce)
{
    server_->manager->setStepTimeoutForTesting(std::chrono::seconds(120));
    server_->server.setAcceptLimitForTesting(false);

    constexpr size_t kFull = ServerAuthenticatorManager::kMaxPendingPerAddress;
    const uint16_t port = server_->server.port();
    std::vector<int> fds;
    ASSERT_TRUE(runLoopBeside(&loop_, [&]()
    {
        // The oldest has its challenge; the others stall after their name, but the newest,
        // which has only said hello.
        fds.push_back(rawLogin("127.0.8.1", port, "ann", true));
        for (size_t i = 1; i + 1 < kFull; ++i)
            fds.push_back(rawLogin("127.0.8.1", port, "ann", false));
        fds.push_back(rawHello("127.0.8.1", port));
    }));
    for (int fd : fds)
        ASSERT_GE(fd, 0);
    ASSERT_EQ(server_->manager->pendingCount(), kFull);
    EXPECT_TRUE(server_->exposed.empty());

    const int newer = openHello("127.0.8.1");
    ASSERT_TRUE(waitHellos({}, { newer }));
    EXPECT_TRUE(runUntil([&]() { return closedByServer(fds[0]); }, std::chrono::seconds(10)));
    EXPECT_EQ(server_->exposed, std::vector<std::string>{ "ann" });
    EXPECT_EQ(server_->manager->pendingCount(), kFull);
    EXPECT_EQ(std::count_if(fds.begin(), fds.end(), closedByServer), 1);

    close(newer);
    std::for_each(fds.begin(), fds.end(), close);
}

TEST_F(ServerAuthenticatorManagerTest, NameAndHangUpLocksNothing)
{
    users_->add(makeUser(u"#123456789", u"483920", proto::SESSION_TYPE_ALL));
    server_->manager->setUserList(users_);

    // Many more than the free failures: each sends the name, takes the answer and goes.
    std::atomic<int> sent = 0;
    std::thread thread([&]()
    {
        for (int i = 0; i < LoginThrottle::kFreeFailures * 3; ++i)
        {
            const int fd = rawLogin("127.0.0.1", server_->server.port(), "#123456789", false);
            if (fd >= 0)
            {
                close(fd);
                ++sent;
            }
        }
    });
    const bool ran = runUntil([&]() { return sent == LoginThrottle::kFreeFailures * 3; });
    thread.join();
    ASSERT_TRUE(ran);
    ASSERT_TRUE(runUntil([&]() { return server_->manager->pendingCount() == 0; }));

    EXPECT_EQ(attempt(u"#123456789", u"483920", "127.0.0.1"), ErrorCode::SUCCESS);
}

TEST_F(ServerAuthenticatorManagerTest, HandshakesHeldOpenGetNoExtraGuesses)
{
    users_->add(makeUser(u"#123456789", u"483920", proto::SESSION_TYPE_ALL));
    server_->manager->setUserList(users_);

    // Proofs from many addresses whose outcome stays open: more of them than the one-time
    // password's cap. As many as the cap are tried, the others wait unanswered.
    constexpr int kTried = static_cast<int>(LoginThrottle::kMaxOneTimeFailures);
    constexpr int kSent = kTried + 3;
    std::vector<int> held;
    std::atomic<bool> done = false;
    std::thread thread([&]()
    {
        for (int i = 0; i < kSent; ++i)
        {
            const std::string source = "127.0.2." + std::to_string(i + 1);
            held.push_back(rawLogin(source.c_str(), server_->server.port(), "#123456789", true,
                                    i < kTried));
        }
        done = true;
    });
    const bool ran = runUntil([&]()
    {
        return done && server_->manager->heldCount() == kSent - kTried;
    });
    thread.join();
    ASSERT_TRUE(ran);
    for (int fd : held)
        ASSERT_GE(fd, 0);

    // Those open attempts use up the cap: the right password waits too, unanswered.
    auto client = addClient(u"#123456789", u"483920", proto::SESSION_TYPE_DESKTOP_MANAGE);
    client->connectFrom("127.0.0.3", server_->server.port());
    ASSERT_TRUE(runUntil([&]() { return server_->manager->heldCount() == kSent - kTried + 1; }));
    EXPECT_FALSE(client->result);

    // Hung up, the tried ones count as failures and fill the cap for its window: nothing more
    // is tried, and the proofs that hung up while waiting leave the queue.
    for (int fd : held)
        close(fd);
    ASSERT_TRUE(runUntil([&]() { return server_->manager->heldCount() == 1; }));
    EXPECT_FALSE(client->result);
    EXPECT_EQ(server_->exposed.size(), static_cast<size_t>(kTried));
    client.reset();
    ASSERT_TRUE(runUntil([&]() { return server_->manager->pendingCount() == 0; }));
    EXPECT_EQ(server_->manager->heldCount(), 0u);
}

TEST_F(ServerAuthenticatorManagerTest, SimultaneousLoginsOfOneUserAllGetIn)
{
    // More than the free failures, all at once from one address.
    constexpr int kLogins = 12;
    auto loginsAtOnce = [&](const char* source, const char16_t* password)
    {
        std::vector<std::unique_ptr<Client>> clients;
        for (int i = 0; i < kLogins; ++i)
            clients.push_back(addClient(u"ann", password, proto::SESSION_TYPE_DESKTOP_MANAGE));
        for (auto& client : clients)
            client->connectFrom(source, server_->server.port());
        runClients();
        std::vector<ErrorCode> results;
        for (const auto& client : clients)
            results.push_back(client->result.value_or(ErrorCode::UNKNOWN_ERROR));
        return results;
    };

    EXPECT_EQ(loginsAtOnce("127.0.0.1", u"a-pass"),
              std::vector<ErrorCode>(kLogins, ErrorCode::SUCCESS));
    EXPECT_EQ(server_->sessions.size(), static_cast<size_t>(kLogins));

    // As many wrong guesses at once are tried no faster than one by one: the free failures,
    // then the guessing address is shut, for the right password too.
    EXPECT_EQ(loginsAtOnce("127.0.0.2", u"guess"),
              std::vector<ErrorCode>(kLogins, ErrorCode::ACCESS_DENIED));
    EXPECT_EQ(attempt(u"ann", u"a-pass", "127.0.0.2"), ErrorCode::ACCESS_DENIED);
    EXPECT_EQ(server_->sessions.size(), static_cast<size_t>(kLogins));
}

TEST(LoginThrottleTest, OneTimePasswordFailuresAreCappedForAllAddressesTogether)
{
    LoginThrottle throttle;
    const LoginThrottle::Clock::time_point start;
    const std::string name = "#42";
    constexpr int kCap = static_cast<int>(LoginThrottle::kMaxOneTimeFailures);

    auto fail = [&](const std::string& address, LoginThrottle::Clock::time_point at)
    {
        if (!throttle.startAttempt(name, address, at))
            return false;
        throttle.finishAttempt(name, address, false, at);
        return true;
    };

    // Each address far within its own free failures: the name's cap alone stops them.
    for (int i = 0; i < kCap; ++i)
        EXPECT_TRUE(fail("192.0.2." + std::to_string(i + 1), start)) << i;
    EXPECT_FALSE(fail("192.0.2.100", start));
    EXPECT_FALSE(fail("192.0.2.101", start + LoginThrottle::kOneTimeWindow / 2));
    // Nobody is locked: the owner's proof is held, not refused, and other names are free.
    EXPECT_FALSE(throttle.isLocked(name, "198.51.100.7", start));
    EXPECT_TRUE(throttle.startAttempt("#43", "192.0.2.100", start));
    throttle.finishAttempt("#43", "192.0.2.100", true, start);

    // A success does not clear the cap; the window moving on does, one failure at a time.
    const auto later = start + LoginThrottle::kOneTimeWindow;
    ASSERT_TRUE(throttle.startAttempt(name, "198.51.100.7", later));
    throttle.finishAttempt(name, "198.51.100.7", true, later);
    for (int i = 0; i < kCap; ++i)
        EXPECT_TRUE(fail("203.0.113." + std::to_string(i + 1), later + std::chrono::seconds(i)));
    EXPECT_FALSE(fail("203.0.113.100", later + std::chrono::seconds(kCap - 1)));
    EXPECT_TRUE(fail("203.0.113.100", later + LoginThrottle::kOneTimeWindow));
    EXPECT_FALSE(fail("203.0.113.101", later + LoginThrottle::kOneTimeWindow));

    // In the long run the name gets no more than the cap's rate, from any number of addresses.
    auto at = start + LoginThrottle::kMaxLock * 4;
    int tried = 0;
    for (int second = 0; second < 3600; ++second)
    {
        for (int source = 0; source < 100; ++source)
        {
            if (fail("10.0." + std::to_string(source / 256) + "." + std::to_string(source % 256),
                     at + std::chrono::seconds(second)))
            {
                ++tried;
            }
        }
    }
    EXPECT_LE(tried, kCap * 60);
    EXPECT_GE(tried, kCap * 59);
}

TEST(LoginThrottleTest, NamedAccountIsNeverLockedOnlyTheGuessingAddresses)
{
    LoginThrottle throttle;
    const LoginThrottle::Clock::time_point start;
    const std::string owner = "198.51.100.7";

    // Thirty addresses guess at full speed, each as far as it may.
    for (int second = 0; second < 120; ++second)
    {
        const auto at = start + std::chrono::seconds(second);
        for (int i = 0; i < 30; ++i)
        {
            const std::string guesser = "192.0.2." + std::to_string(i + 1);
            if (throttle.startAttempt("ann", guesser, at))
                throttle.finishAttempt("ann", guesser, false, at);
        }
        // The owner's proof from a clean address is tried every time.
        EXPECT_FALSE(throttle.isLocked("ann", owner, at));
        ASSERT_TRUE(throttle.startAttempt("ann", owner, at)) << second;
        throttle.finishAttempt("ann", owner, true, at);
    }

    // Each guesser's own address is shut, for every name.
    EXPECT_TRUE(throttle.isLocked("ann", "192.0.2.1", start + std::chrono::seconds(120)));
    EXPECT_TRUE(throttle.isLocked("", "192.0.2.1", start + std::chrono::seconds(120)));
    EXPECT_FALSE(throttle.startAttempt("ben", "192.0.2.1", start + std::chrono::seconds(120)));
}

TEST(LoginThrottleTest, RelayedLoginsAreCountedPerAccountWithShortLocks)
{
    LoginThrottle throttle;
    const LoginThrottle::Clock::time_point start;
    const std::string relay = "192.0.2.1";
    const std::string ann = LoginThrottle::relayedSource(relay, "ann");
    const std::string ben = LoginThrottle::relayedSource(relay, "ben");

    for (int i = 0; i < LoginThrottle::kFreeFailures; ++i)
    {
        ASSERT_TRUE(throttle.startAttempt("ann", ann, start));
        throttle.finishAttempt("ann", ann, false, start);
    }

    // Relayed logins of the guessed name wait a short lock; other names through the relay, and
    // the relay's own address, are not touched.
    EXPECT_TRUE(throttle.isLocked("ann", ann, start));
    EXPECT_FALSE(throttle.isLocked("ben", ben, start));
    EXPECT_FALSE(throttle.isLocked("", relay, start));
    ASSERT_TRUE(throttle.startAttempt("ben", ben, start));
    throttle.finishAttempt("ben", ben, true, start);
    EXPECT_FALSE(throttle.isLocked("ann", ann, start + LoginThrottle::kFirstRelayLock));

    // However long the guessing goes on, the lock never passes the short cap.
    auto at = start + LoginThrottle::kFirstRelayLock;
    for (int i = 0; i < 40; ++i)
    {
        ASSERT_TRUE(throttle.startAttempt("ann", ann, at)) << i;
        throttle.finishAttempt("ann", ann, false, at);
        EXPECT_TRUE(throttle.isLocked("ann", ann, at));
        at += LoginThrottle::kMaxRelayLock;
        EXPECT_FALSE(throttle.isLocked("ann", ann, at));
    }
}

TEST(LoginThrottleTest, OpenAttemptsCountAgainstTheOneTimeCap)
{
    LoginThrottle throttle;
    const LoginThrottle::Clock::time_point now;
    const std::string name = "#42";

    // Those of one address, and from other addresses, only as many as the cap allows.
    ASSERT_TRUE(throttle.startAttempt(name, "192.0.2.1", now));
    ASSERT_TRUE(throttle.startAttempt(name, "192.0.2.1", now));
    size_t tried = 2;
    for (int i = 2; i < 64; ++i)
    {
        if (throttle.startAttempt(name, "192.0.2." + std::to_string(i), now))
            ++tried;
    }
    EXPECT_EQ(tried, LoginThrottle::kMaxOneTimeFailures);

    throttle.finishAttempt(name, "192.0.2.1", false, now);
    for (int i = 1; i < 64; ++i)
        throttle.finishAttempt(name, "192.0.2." + std::to_string(i), false, now);
    EXPECT_FALSE(throttle.startAttempt(name, "203.0.113.9", now));
    EXPECT_FALSE(throttle.isLocked(name, "203.0.113.9", now));
}

// A proof that may not be tried yet waits for its turn; each case ends with the turns of the
// held proofs in order: T tried, L locked, B busy (not checked), - none (still waiting, or gone).
TEST(LoginThrottleTest, HeldProofsWaitForTheirTurn)
{
    enum Op
    {
        OPEN,    // Tried at once (|times| times: as many as the free failures hold).
        GUESS,   // Tried at once and failed.
        HOLD,    // Not tried yet: held.
        REFUSE,  // Neither tried nor held.
        SUCCEED, // The open attempt ends.
        FAIL,
        DROP,    // The held proof number |from| goes.
        LATER    // |from| seconds pass.
    };
    struct Step
    {
        Op op;
        // Addresses 192.0.2.|from| to |to|.
        int from;
        int to = 0;
        int times = 1;
    };
    struct Case
    {
        const char* name;
        std::string account;
        std::vector<Step> steps;
        std::string turns;
    };

    constexpr int kFree = LoginThrottle::kFreeFailures;
    constexpr int kCap = static_cast<int>(LoginThrottle::kMaxOneTimeFailures);
    constexpr int kWindowSeconds = static_cast<int>(LoginThrottle::kOneTimeWindow.count());
    constexpr int kPerLogin = static_cast<int>(LoginThrottle::kMaxHeldPerLogin);
    constexpr int kHeld = static_cast<int>(LoginThrottle::kMaxHeld);
    constexpr int kHoldSeconds = static_cast<int>(LoginThrottle::kMaxHold.count());
    const Case cases[] = {
        { "tried in order when an open one succeeds", "ann",
          { { OPEN, 1, 1, kFree }, { HOLD, 1, 1, 2 }, { SUCCEED, 1 } }, "T-" },
        { "a failure keeps the place of the open one it ends", "ann",
          { { OPEN, 1, 1, kFree }, { HOLD, 1 }, { FAIL, 1 } }, "-" },
        { "tried when the cap has room", "#42",
          { { OPEN, 1, kCap }, { HOLD, kCap + 1 }, { SUCCEED, 2 } }, "T" },
        { "a failure takes the place it leaves", "#42",
          { { OPEN, 1, kCap }, { HOLD, kCap + 1 }, { FAIL, 2 } }, "-" },
        { "tried when the cap's window moves on", "#42",
          { { GUESS, 1, kCap }, { LATER, kWindowSeconds - 1 }, { HOLD, kCap + 1 },
            { LATER, 1 } }, "T" },
        { "busy when the cap stays full for the whole wait", "#42",
          { { OPEN, 1, kCap }, { HOLD, kCap + 1, kCap + 3 }, { FAIL, 1, kCap },
            { LATER, kHoldSeconds } }, "BBB" },
        { "a proof from an address without failures goes first", "#42",
          { { GUESS, 1 }, { OPEN, 2, kCap }, { HOLD, 1 }, { HOLD, kCap + 1 }, { SUCCEED, 2 } },
          "-T" },
        { "a named account has no cap", "ann",
          { { GUESS, 1, kCap * 2 }, { OPEN, kCap * 2 + 1, kCap * 3 } }, "" },
        { "locked when the address locks meanwhile", "",
          { { GUESS, 1, 1, kFree - 1 }, { OPEN, 1 }, { HOLD, 1 }, { FAIL, 1 } }, "L" },
        { "a locked address refuses at once", "#42",
          { { GUESS, 1, 1, kFree }, { REFUSE, 1 } }, "" },
        { "still waiting within the bound", "ann",
          { { OPEN, 1, 1, kFree }, { HOLD, 1 }, { LATER, kHoldSeconds - 1 } }, "-" },
        { "busy, not refused, when it waited too long", "ann",
          { { OPEN, 1, 1, kFree }, { HOLD, 1 }, { LATER, kHoldSeconds }, { SUCCEED, 1 } }, "B" },
        { "a full queue of one login refuses", "ann",
          { { OPEN, 1, 1, kFree }, { HOLD, 1, 1, kPerLogin }, { REFUSE, 1 } },
          std::string(kPerLogin, '-') },
        { "a full queue refuses every login", "",
          { { OPEN, 1, kHeld + 1, kFree }, { HOLD, 1, kHeld }, { REFUSE, kHeld + 1 } },
          std::string(kHeld, '-') },
        { "a proof whose connection closed gets no turn", "ann",
          { { OPEN, 1, 1, kFree }, { HOLD, 1, 1, 2 }, { DROP, 0 }, { SUCCEED, 1 } }, "-T" },
    };

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string turns;
        std::vector<uint64_t> tickets;
        LoginThrottle throttle;
        LoginThrottle::Clock::time_point now;

        for (const Step& step : c.steps)
        {
            for (int time = 0; time < step.times; ++time)
            {
                for (int number = step.from; number <= std::max(step.from, step.to); ++number)
                {
                    const std::string address = "192.0.2." + std::to_string(number);
                    switch (step.op)
                    {
                        case OPEN:
                            ASSERT_TRUE(throttle.startAttempt(c.account, address, now));
                            break;
                        case GUESS:
                            ASSERT_TRUE(throttle.startAttempt(c.account, address, now));
                            throttle.finishAttempt(c.account, address, false, now);
                            break;
                        case HOLD:
                        {
                            ASSERT_FALSE(throttle.startAttempt(c.account, address, now));
                            const size_t index = turns.size();
                            turns.push_back('-');
                            tickets.push_back(throttle.holdAttempt(
                                c.account, address, [&turns, index](LoginThrottle::Turn turn)
                            {
                                EXPECT_EQ(turns[index], '-') << "a second turn";
                                turns[index] = "TLB"[static_cast<int>(turn)];
                            }, now));
                            ASSERT_NE(tickets.back(), 0u);
                        }
                        break;
                        case REFUSE:
                            ASSERT_FALSE(throttle.startAttempt(c.account, address, now));
                            EXPECT_EQ(throttle.holdAttempt(
                                          c.account, address,
                                          [](LoginThrottle::Turn) { ADD_FAILURE(); }, now),
                                      0u);
                            break;
                        case SUCCEED:
                        case FAIL:
                            throttle.finishAttempt(c.account, address, step.op == SUCCEED, now);
                            break;
                        case DROP:
                            throttle.dropHold(tickets.at(static_cast<size_t>(number)), now);
                            break;
                        case LATER:
                            now += std::chrono::seconds(number);
                            throttle.expireHolds(now);
                            break;
                    }
                }
            }
        }
        EXPECT_EQ(turns, c.turns);
    }
}

TEST(LoginThrottleTest, LocksSurviveAFloodOfOtherFailures)
{
    LoginThrottle throttle;
    const LoginThrottle::Clock::time_point now;

    for (int i = 0; i < LoginThrottle::kFreeFailures; ++i)
    {
        ASSERT_TRUE(throttle.startAttempt("#42", "192.0.2.1", now));
        throttle.finishAttempt("#42", "192.0.2.1", false, now);
    }
    ASSERT_TRUE(throttle.isLocked("", "192.0.2.1", now));

    // Later failures of names that are no account, from more addresses than the table keeps.
    const auto later = now + std::chrono::seconds(1);
    for (size_t i = 0; i < LoginThrottle::kMaxSources * 2; ++i)
    {
        const std::string address = "10." + std::to_string(i / 65536) + "." +
                                    std::to_string(i / 256 % 256) + "." + std::to_string(i % 256);
        if (throttle.startAttempt("", address, later))
            throttle.finishAttempt("", address, false, later);
    }
    EXPECT_TRUE(throttle.isLocked("", "192.0.2.1", later));
}

// More addresses with failures than the table keeps: each newcomer has its proofs tried until
// its first failure, which locks it; an address that never failed is not locked by any of them,
// and the table's own addresses stay counted on their own.
TEST(LoginThrottleTest, FullTableCountsEveryGuessAndLocksNoCleanAddress)
{
    LoginThrottle throttle;
    const LoginThrottle::Clock::time_point start;
    auto fail = [&](const std::string& address, LoginThrottle::Clock::time_point at)
    {
        if (!throttle.startAttempt("ann", address, at))
            return false;
        throttle.finishAttempt("ann", address, false, at);
        return true;
    };
    auto tableAddress = [](size_t i)
    {
        return "10." + std::to_string(i / 65536) + "." + std::to_string(i / 256 % 256) + "." +
               std::to_string(i % 256);
    };
    auto newAddress = [](size_t i)
    {
        return "172.16." + std::to_string(i / 256 % 256) + "." + std::to_string(i % 256);
    };

    // Every place taken by an address that failed once.
    for (size_t i = 0; i < LoginThrottle::kMaxSources; ++i)
        ASSERT_TRUE(fail(tableAddress(i), start));
    EXPECT_EQ(throttle.sourceCount(), LoginThrottle::kMaxSources);

    // Newcomers guessing as fast as they can: one guess each, then locked for every name.
    constexpr size_t kNewcomers = 100;
    size_t tried = 0;
    for (int round = 0; round < LoginThrottle::kFreeFailures; ++round)
    {
        for (size_t i = 0; i < kNewcomers; ++i)
            tried += fail(newAddress(i), start) ? 1 : 0;
    }
    EXPECT_EQ(tried, kNewcomers);
    EXPECT_TRUE(throttle.isLocked("ann", newAddress(5), start));
    EXPECT_TRUE(throttle.isLocked("ben", newAddress(5), start));

    // The owner from addresses that never failed: tried, whatever the others did.
    for (int owner = 1; owner <= 20; ++owner)
    {
        const std::string address = "192.0.2." + std::to_string(owner);
        EXPECT_FALSE(throttle.isLocked("ann", address, start)) << address;
        ASSERT_TRUE(throttle.startAttempt("ann", address, start)) << address;
        throttle.finishAttempt("ann", address, true, start);
    }

    // The table's own addresses keep their count.
    for (int j = 1; j < LoginThrottle::kFreeFailures; ++j)
        EXPECT_TRUE(fail(tableAddress(7), start)) << j;
    EXPECT_TRUE(throttle.isLocked("ann", tableAddress(7), start));

    // Two minutes of a fresh address a second: each one guess, and none a second one.
    const auto span = std::chrono::seconds(120);
    tried = 0;
    size_t next = kNewcomers;
    for (auto at = start; at < start + span; at += std::chrono::seconds(1))
    {
        tried += fail(newAddress(next), at) ? 1 : 0;
        tried += fail(newAddress(next - kNewcomers), at) ? 1 : 0;
        ++next;
    }
    EXPECT_EQ(tried, static_cast<size_t>(span / std::chrono::seconds(1)));

    // Once the failures are forgotten, the table makes room and the locks run out: a newcomer
    // has a place of its own again, with its free failures.
    const auto forgotten = start + span + LoginThrottle::kMaxLock * 2;
    EXPECT_FALSE(throttle.isLocked("ann", newAddress(5), forgotten));
    for (int j = 0; j < LoginThrottle::kFreeFailures; ++j)
        EXPECT_TRUE(fail(newAddress(next), forgotten)) << j;
    EXPECT_TRUE(throttle.isLocked("ann", newAddress(next), forgotten));
    EXPECT_EQ(throttle.sourceCount(), 1u);
}

// Two places of one address, the most any address holds in a full table, both at their hello; the
// older one's client has answered, its name still unread. A newcomer's choice passes the answered
// one over, and it is the silent one that goes.
TEST_F(ServerAuthenticatorManagerTest, PassOverClosesThePlaceItChose)
{
    server_->manager->setTimeoutForTesting(std::chrono::seconds(120));
    server_->manager->setStepTimeoutForTesting(std::chrono::seconds(120));

    const int answered = openHello("127.0.40.1");
    ASSERT_TRUE(waitHellos({}, { answered }));
    const int silent = openHello("127.0.40.1");
    ASSERT_TRUE(waitHellos({}, { silent }));
    std::vector<int> fds;
    for (size_t i = 2; i < ServerAuthenticatorManager::kMaxPending; ++i)
        fds.push_back(openHello(manyAddress(10, i).c_str()));
    ASSERT_TRUE(waitHellos({}, fds));
    ASSERT_EQ(server_->manager->pendingCount(), ServerAuthenticatorManager::kMaxPending);

    server_->hold_new = true;
    const int newcomer = openHello("127.0.40.2");
    ASSERT_TRUE(runUntil([&]() { return server_->held.size() == 1; }));
    proto::SrpIdentify identify;
    identify.set_username("ann");
    ASSERT_TRUE(writeFrame(answered, identify));
    server_->manager->addNewChannel(std::move(server_->held.front()));

    EXPECT_TRUE(closedByServer(silent));
    ASSERT_FALSE(closedByServer(answered));
    EXPECT_EQ(std::count_if(fds.begin(), fds.end(), closedByServer), 0);
    EXPECT_TRUE(waitHellos({}, { newcomer, answered }));

    close(answered);
    close(silent);
    close(newcomer);
    std::for_each(fds.begin(), fds.end(), close);
}

// Every place holds a login of a fresh address that has named the account and waits for its key
// work, none of them ever failing, and the key threads are busy. An address that logged in before
// still gets a place, and its key work is done before theirs: it is in while nearly all of them
// still wait for their key exchange.
TEST_F(ServerAuthenticatorManagerTest, KnownAddressGetsInAheadOfKeyWorkOfFreshAddresses)
{
    server_->manager->setTimeoutForTesting(std::chrono::seconds(120));
    server_->manager->setStepTimeoutForTesting(std::chrono::seconds(120));
    constexpr size_t kFull = ServerAuthenticatorManager::kMaxPending;
    auto queue = std::make_shared<FairWorkQueue>(
        1, ServerAuthenticatorManager::kMaxPendingPerAddress, kFull);
    server_->manager->setSrpQueueForTesting(queue);
    ASSERT_EQ(attempt(u"ann", u"a-pass", "127.0.41.1"), ErrorCode::SUCCESS);
    EXPECT_TRUE(server_->manager->isKnownAddress(u"127.0.41.1"));
    EXPECT_FALSE(server_->manager->isKnownAddress(u"127.0.41.2"));

    WorkQueueGate gate(queue.get());
    gate.waitHeld();
    std::vector<int> fds;
    for (size_t i = 0; i < kFull; ++i)
    {
        fds.push_back(openHello(manyAddress(11, i).c_str()));
    }
    ASSERT_TRUE(waitHellos({}, fds));
    proto::SrpIdentify identify;
    identify.set_username("ann");
    for (int fd : fds)
        ASSERT_TRUE(writeFrame(fd, identify));
    ASSERT_TRUE(runUntil([&]() { return queue->queuedCount() == kFull; }));

    auto owner = addClient(u"ann", u"a-pass", proto::SESSION_TYPE_DESKTOP_MANAGE);
    owner->connectFrom("127.0.41.1", server_->server.port());
    // A place is made for it at once, and its key work joins the queue.
    ASSERT_TRUE(runUntil([&]()
    {
        return std::count_if(fds.begin(), fds.end(), closedByServer) == 1 &&
               queue->queuedCount() == kFull;
    }));
    gate.release();
    runClients();
    EXPECT_EQ(owner->result.value_or(ErrorCode::UNKNOWN_ERROR), ErrorCode::SUCCESS);

    const ptrdiff_t answered = std::count_if(fds.begin(), fds.end(), [](int fd)
    {
        pollfd poll_fd = { fd, POLLIN, 0 };
        return poll(&poll_fd, 1, 0) == 1 && !closedByServer(fd);
    });
    EXPECT_LT(answered, static_cast<ptrdiff_t>(kFull / 4));
    std::for_each(fds.begin(), fds.end(), close);
}

// Proofs whose challenge went out and was never answered, six of them from an address: what
// a guesser who tests each offline leaves, and what an owner whose client gave up on a slow
// service leaves too. They count against the address unless it is known and the service kept
// each of those logins waiting (here any wait is long enough): then it is not locked.
TEST_F(ServerAuthenticatorManagerTest, UnansweredChallengesOfAKnownAddressKeptWaitingDoNotCount)
{
    struct Case
    {
        const char* name;
        const char* source;
        bool known;
        std::chrono::milliseconds service_wait_mark;
        ErrorCode then;
    };
    const Case cases[] = {
        { "known, kept waiting", "127.0.42.1", true, std::chrono::milliseconds(0),
          ErrorCode::SUCCESS },
        { "known, served at once", "127.0.42.2", true, std::chrono::hours(1),
          ErrorCode::ACCESS_DENIED },
        { "not known, kept waiting", "127.0.42.3", false, std::chrono::milliseconds(0),
          ErrorCode::ACCESS_DENIED },
    };

    const uint16_t port = server_->server.port();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.known)
        {
            ASSERT_EQ(attempt(u"ann", u"a-pass", c.source), ErrorCode::SUCCESS);
        }
        server_->manager->setStallMarkForTesting(c.service_wait_mark);

        for (int i = 0; i <= LoginThrottle::kFreeFailures; ++i)
        {
            int fd = -1;
            std::atomic<bool> done = false;
            std::thread thread([&]()
            {
                fd = rawLogin(c.source, port, "ann", true);
                done = true;
            });
            const bool ran = runUntil([&]() { return done.load(); });
            thread.join();
            ASSERT_TRUE(ran);
            ASSERT_GE(fd, 0);
            close(fd);
            ASSERT_TRUE(runUntil([&]() { return server_->manager->pendingCount() == 0; }));
        }
        EXPECT_EQ(attempt(u"ann", u"a-pass", c.source), c.then);
    }
}

// A client gives up while its proof waits for the service's key work, and its connection is
// closed before that work is done: no challenge goes out to test its password with, so nothing
// is exposed and nothing counts against its address, however often it happens.
TEST_F(ServerAuthenticatorManagerTest, PeerThatLeftWhileItsProofWaitedGetsNoChallenge)
{
    server_->manager->setTimeoutForTesting(std::chrono::seconds(120));
    server_->manager->setStepTimeoutForTesting(std::chrono::seconds(120));
    auto queue = std::make_shared<FairWorkQueue>(
        1, ServerAuthenticatorManager::kMaxPendingPerAddress,
        ServerAuthenticatorManager::kMaxPending);
    server_->manager->setSrpQueueForTesting(queue);

    const uint16_t port = server_->server.port();
    const std::optional<SrpNgPair> group = SrpMath::pairByGroup("4096");
    ASSERT_TRUE(group.has_value());
    proto::SrpClientKeyExchange proof;
    proof.set_a(std::string(group->g.begin(), group->g.end()));
    proof.set_iv(std::string(12, '\x01'));
    for (int i = 0; i <= LoginThrottle::kFreeFailures; ++i)
    {
        int fd = -1;
        std::atomic<bool> named = false;
        std::thread thread([&]()
        {
            fd = rawLogin("127.0.43.1", port, "ann", false);
            named = true;
        });
        const bool ran = runUntil([&]() { return named.load(); });
        thread.join();
        ASSERT_TRUE(ran);
        ASSERT_GE(fd, 0);

        // Its proof's work is queued behind the gate, and the client goes.
        auto gate = std::make_unique<WorkQueueGate>(queue.get());
        gate->waitHeld();
        ASSERT_TRUE(writeFrame(fd, proof));
        ASSERT_TRUE(runUntil([&]() { return queue->queuedCount() == 1; }));
        close(fd);

        // The work is done and its answer posted before the loop runs again and reads the close.
        WorkQueueGate probe(queue.get(), "probe");
        gate->release();
        probe.waitHeld();
        gate.reset();
        probe.release();
        ASSERT_TRUE(runUntil([&]() { return server_->manager->pendingCount() == 0; }));
    }
    EXPECT_TRUE(server_->exposed.empty());
    EXPECT_EQ(attempt(u"ann", u"a-pass", "127.0.43.1"), ErrorCode::SUCCESS);
}

} // namespace base
