#include "base/crypto/key_pair.h"
#include "base/crypto/random.h"
#include "base/message_loop/message_loop.h"
#include "base/net/network_channel.h"
#include "base/ipc/ipc_test_util.h"
#include "base/net/network_channel_test_util.h"
#include "base/net/network_server.h"
#include "base/peer/client_authenticator.h"
#include "base/peer/login_throttle.h"
#include "base/peer/server_authenticator_manager.h"
#include "base/peer/user_list.h"
#include "base/task_runner.h"
#include "proto/handshake.pb.h"

#include <gtest/gtest.h>

#include <map>

namespace base {

namespace {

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
        manager->addNewChannel(std::move(channel));
        if (after_accept)
            after_accept();
    }

    void onNewSession(ServerAuthenticatorManager::SessionInfo&& session_info) override
    {
        sessions.push_back(std::move(session_info));
        if (on_session)
            on_session();
    }

    std::unique_ptr<ServerAuthenticatorManager> manager;
    NetworkServer server;
    int accepted = 0;
    std::vector<ServerAuthenticatorManager::SessionInfo> sessions;
    std::function<void()> on_session;
    std::function<void()> after_accept;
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

TEST_F(ServerAuthenticatorManagerTest, SilentConnectionsBeyondTheLimitAreRefused)
{
    // Connections that never send a byte fill every place.
    std::vector<RawChannelPair> silent;
    for (size_t i = 0; i < ServerAuthenticatorManager::kMaxPendingAuthentications; ++i)
    {
        silent.push_back(makeRawChannelPair());
        ASSERT_TRUE(silent.back().channel);
        server_->manager->addNewChannel(std::move(silent.back().channel));
    }

    auto refused = addClient(u"ann", u"a-pass", proto::SESSION_TYPE_DESKTOP_MANAGE);
    refused->connect(server_->server.port());
    runClients();
    EXPECT_EQ(*refused->result, ErrorCode::NETWORK_ERROR);

    // Once they hang up, a real client is served again (the server notices the hang-ups in
    // its own time, so the client tries until then).
    silent.clear();
    std::optional<ErrorCode> result;
    for (int attempt = 0; attempt < 100 && result != ErrorCode::SUCCESS; ++attempt)
    {
        auto served = addClient(u"ann", u"a-pass", proto::SESSION_TYPE_DESKTOP_MANAGE);
        runner_->postDelayedTask([&]() { served->connect(server_->server.port()); },
                                 std::chrono::milliseconds(attempt ? 20 : 0));
        runClients();
        result = served->result;
    }
    EXPECT_EQ(result, ErrorCode::SUCCESS);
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

TEST_F(ServerAuthenticatorManagerTest, FailedOneTimePasswordLoginsLockTheAccount)
{
    users_->add(makeUser(u"#123456789", u"483920", proto::SESSION_TYPE_ALL));
    server_->manager->setUserList(users_);

    auto attempt = [&](const char16_t* name, const char16_t* password)
    {
        auto client = addClient(name, password, proto::SESSION_TYPE_DESKTOP_MANAGE);
        client->connect(server_->server.port());
        runClients();
        return *client->result;
    };

    for (int i = 0; i < LoginThrottle::kFreeFailures; ++i)
        EXPECT_EQ(attempt(u"#123456789", u"000000"), ErrorCode::ACCESS_DENIED) << i;

    // Locked now: the right password is refused exactly like a wrong one.
    EXPECT_EQ(attempt(u"#123456789", u"483920"), ErrorCode::ACCESS_DENIED);

    // Ordinary accounts are not throttled.
    for (int i = 0; i < LoginThrottle::kFreeFailures + 1; ++i)
        EXPECT_EQ(attempt(u"ann", u"wrong"), ErrorCode::ACCESS_DENIED) << i;
    EXPECT_EQ(attempt(u"ann", u"a-pass"), ErrorCode::SUCCESS);
}

TEST(LoginThrottleTest, LockGrowsWithFailuresAndSuccessClears)
{
    LoginThrottle throttle;
    const LoginThrottle::Clock::time_point start;
    const std::string name = "#42";

    for (int i = 0; i < LoginThrottle::kFreeFailures - 1; ++i)
        throttle.onFailure(name, start);
    EXPECT_FALSE(throttle.isLocked(name, start));

    throttle.onFailure(name, start);
    EXPECT_TRUE(throttle.isLocked(name, start + std::chrono::seconds(29)));
    EXPECT_FALSE(throttle.isLocked(name, start + std::chrono::seconds(30)));

    // Each further failure doubles the lock, up to the cap.
    const auto later = start + std::chrono::seconds(30);
    throttle.onFailure(name, later);
    EXPECT_TRUE(throttle.isLocked(name, later + std::chrono::seconds(59)));
    EXPECT_FALSE(throttle.isLocked(name, later + std::chrono::seconds(60)));
    for (int i = 0; i < 20; ++i)
        throttle.onFailure(name, later);
    EXPECT_TRUE(throttle.isLocked(name, later + LoginThrottle::kMaxLock - std::chrono::seconds(1)));
    EXPECT_FALSE(throttle.isLocked(name, later + LoginThrottle::kMaxLock));

    throttle.onSuccess(name);
    EXPECT_FALSE(throttle.isLocked(name, later));

    // Names of ordinary accounts are never locked.
    for (int i = 0; i < 20; ++i)
        throttle.onFailure("ann", start);
    EXPECT_FALSE(throttle.isLocked("ann", start));
}

} // namespace base
