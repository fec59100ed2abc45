/*
 * Runs client and server authenticators against each other over loopback TCP on one message loop
 * and checks the outcome that each reports. The basic fixture holds a user list and a listening
 * server; tests swap out one side as needed, for a configured authenticator, a recording tap in
 * between or a peer that writes its messages by hand. The second fixture keeps a server
 * authenticator per connection, all sharing one SRP queue and one login throttle. Outcomes land in
 * optionals that must be emptied before another run, since a full one counts as an end that has
 * finished.
 */
#include "base/crypto/generic_hash.h"
#include "base/crypto/key_pair.h"
#include "base/crypto/message_decryptor_openssl.h"
#include "base/crypto/message_encryptor_openssl.h"
#include "base/crypto/random.h"
#include "base/crypto/srp_constants.h"
#include "base/message_loop/message_loop.h"
#include "base/net/network_channel.h"
#include "base/ipc/ipc_test_util.h"
#include "base/net/network_channel_test_util.h"
#include "base/net/network_server.h"
#include "base/peer/authenticator_test_util.h"
#include "base/peer/client_authenticator.h"
#include "base/peer/login_throttle.h"
#include "base/peer/server_authenticator.h"
#include "base/peer/user_list.h"
#include "base/strings/unicode.h"
#include "base/task_runner.h"
#include "base/threading/fair_work_queue.h"
#include "proto/handshake.pb.h"
#include "proto/serialization.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include <unistd.h>

namespace base {

namespace {

using ErrorCode = Authenticator::ErrorCode;
using AnonymousAccess = ServerAuthenticator::AnonymousAccess;

constexpr char16_t kUser[] = u"alice";
constexpr char16_t kPassword[] = u"correct horse";

ByteArray bytes(const std::string& text)
{
    return ByteArray(text.begin(), text.end());
}

std::string text(const ByteArray& data)
{
    return std::string(data.begin(), data.end());
}

// Every accepted channel goes to |on_channel|.
class ServerDelegate : public NetworkServer::Delegate
{
public:
    void onNewConnection(std::unique_ptr<NetworkChannel> channel) override
    {
        on_channel(std::move(channel));
    }

    std::function<void(std::unique_ptr<NetworkChannel>)> on_channel;
};

// An SRP queue of one thread that the test can hold busy: work posted while the gate is closed
// waits until it opens.
class GatedSrpQueue
{
public:
    GatedSrpQueue() : queue(std::make_shared<FairWorkQueue>(1, 16, 512)) {}
    ~GatedSrpQueue()
    {
        // Opened first, so that the queue's thread is not still waiting in the gate's job when the
        // queue is stopped.
        open();
        queue->stop();
    }

    // Returns once the gate holds the queue's thread.
    void close()
    {
        {
            std::scoped_lock lock(lock_);
            closed_ = true;
            // Cleared so that a second close() waits for its own job and is not satisfied by the
            // first one's. The lock is given up before the post because the job takes it too.
            held_ = false;
        }
        queue->post("gate", FairWorkQueue::Clock::time_point::max(), [this](bool)
        {
            std::unique_lock lock(lock_);
            held_ = true;
            changed_.notify_all();
            // Waiting releases the lock, which lets close() see held_ and open() change closed_.
            // The predicate puts the thread back to sleep if it wakes while the gate is still
            // closed.
            changed_.wait(lock, [this]() { return !closed_; });
        });
        std::unique_lock lock(lock_);
        changed_.wait(lock, [this]() { return held_; });
    }

    void open()
    {
        std::scoped_lock lock(lock_);
        closed_ = false;
        changed_.notify_all();
    }

    const std::shared_ptr<FairWorkQueue> queue;

private:
    std::mutex lock_;
    // Carries two signals, that the gate holds and that it has opened. Each waiter therefore
    // checks its own flag again, and notifiers wake all of them.
    std::condition_variable changed_;
    bool closed_ = false;
    bool held_ = false;
};

// A peer that speaks the wire protocol by hand, for messages no real authenticator sends.
struct ScriptedPeer
{
    std::unique_ptr<NetworkChannel> channel;
    TestChannelListener listener;
};

class AuthenticatorTest : public testing::Test
{
protected:
    void SetUp() override
    {
        users_ = make_local_shared<UserList>();
        // With a seed key the server answers an unknown name with the same salt each time;
        // DecoySaltIsStableForTheSeedKey relies on it.
        users_->setSeedKey(generateBuffer(64));

        User user = User::create(kUser, kPassword);
        user.sessions = proto::SESSION_TYPE_ALL;
        // An account is not enabled by default: WrongPasswordAndUnknownUserLookTheSame adds one
        // without this flag and sees it refused.
        user.flags = User::ENABLED;
        users_->add(user);

        delegate_.on_channel = [this](std::unique_ptr<NetworkChannel> channel)
        {
            // Looked up for each connection, so a test can put its own handler in place at any
            // time after SetUp().
            if (on_server_channel_)
            {
                on_server_channel_(std::move(channel));
                return;
            }
            startServer(std::move(channel));
        };
        // Port 0 lets the system choose a free one, so that test programs running side by side do
        // not collide.
        server_.start(u"127.0.0.1", 0, &delegate_);
        ASSERT_NE(server_.port(), 0);
    }

    void startServer(std::unique_ptr<NetworkChannel> channel)
    {
        server_auth_ = std::make_unique<ServerAuthenticator>(runner_);
        server_auth_->setUserList(users_);
        // Runs after the user list is set and before start(), the last point at which the
        // authenticator still accepts a key or anonymous access.
        if (configure_server_)
            configure_server_(server_auth_.get());
        server_auth_->start(std::move(channel), [this](ErrorCode code)
        {
            server_result_ = code;
            maybeQuit();
        });
    }

    std::unique_ptr<ClientAuthenticator> makeClient(std::u16string_view user,
                                                    std::u16string_view password,
                                                    uint32_t session_type)
    {
        auto client = std::make_unique<ClientAuthenticator>(runner_);
        client->setUserName(user);
        client->setPassword(password);
        client->setSessionType(session_type);
        return client;
    }

    // Connects |client| to |port| (the server's by default) and runs until both ends finished
    // (or only the client when |wait_for_server| is false).
    void run(std::unique_ptr<ClientAuthenticator> client, uint16_t port = 0,
             bool wait_for_server = true)
    {
        client_auth_ = std::move(client);
        wait_for_server_ = wait_for_server;

        client_channel_ = std::make_unique<NetworkChannel>();
        connect_listener_.on_connected = [this]()
        {
            // Posted because start() moves the channel and replaces its listener, while the
            // channel is still inside a call to the present one.
            runner_->postTask([this]()
            {
                client_auth_->start(std::move(client_channel_), [this](ErrorCode code)
                {
                    client_result_ = code;
                    // A refused client closes its connection, which ends the server too.
                    if (code != ErrorCode::SUCCESS)
                        runner_->deleteSoon(client_auth_->takeChannel());
                    // Called after the result is stored, because maybeQuit() looks at the stored
                    // results only.
                    maybeQuit();
                });
            });
        };
        client_channel_->setListener(&connect_listener_);
        client_channel_->connect(u"127.0.0.1", port ? port : server_.port());

        // A handshake that hangs fails here after the helper's time limit instead of blocking the
        // whole test program.
        ASSERT_TRUE(runLoopWithTimeout(&loop_));
    }

    // Each end calls this as it finishes, and the later one stops the loop. Tests whose server
    // side is scripted or silent get no server result and clear wait_for_server_, or the loop
    // would run into its time limit.
    void maybeQuit()
    {
        if (client_result_ && (server_result_ || !wait_for_server_))
            loop_.quit();
    }

    // A scripted client on the wire: sends |first| and reacts to each message through
    // |on_message| until |done| is set.
    void runScriptedClient(const ByteArray& first,
                           std::function<void(ScriptedPeer*, const ByteArray&)> on_message)
    {
        // The previous case's server goes first, so that nothing it still does can report into
        // server_result_ for this case.
        server_auth_.reset();
        peer_.channel = std::make_unique<NetworkChannel>();
        // Scripts tell their step by the number of messages received so far, so the count has to
        // start at zero.
        peer_.listener.messages.clear();
        peer_.listener.on_connected = [this, first]()
        {
            // The channel is given a copy of its own, as send() takes the buffer over and the
            // captured one is const.
            peer_.channel->send(ByteArray(first));
            peer_.channel->resume();
        };
        peer_.listener.on_message = [this, on_message](const ByteArray& message)
        {
            on_message(&peer_, message);
        };
        peer_.listener.on_disconnected = [this](NetworkChannel::ErrorCode)
        {
            closePeerSoon();
        };
        peer_.channel->setListener(&peer_.listener);
        peer_.channel->connect(u"127.0.0.1", server_.port());

        client_result_ = ErrorCode::SUCCESS; // Only the server's outcome is awaited.
        ASSERT_TRUE(runLoopWithTimeout(&loop_));
    }

    // Closes the scripted peer's current channel, and only that one, after the callback.
    void closePeerSoon()
    {
        NetworkChannel* channel = peer_.channel.get();
        runner_->postTask([this, channel]()
        {
            // By the time this task runs, another runScriptedClient() may have put a new channel
            // into peer_; the comparison leaves that one alone.
            if (peer_.channel.get() == channel)
                peer_.channel.reset();
        });
    }

    // Declared first and so destroyed last: the server, channels and authenticators below all run
    // on this loop.
    MessageLoop loop_{ MessageLoop::TYPE_ASIO };
    std::shared_ptr<TaskRunner> runner_ = loop_.taskRunner();
    local_shared_ptr<UserList> users_;

    ServerDelegate delegate_;
    NetworkServer server_;
    std::function<void(std::unique_ptr<NetworkChannel>)> on_server_channel_;
    std::function<void(ServerAuthenticator*)> configure_server_;

    std::unique_ptr<ServerAuthenticator> server_auth_;
    std::unique_ptr<ClientAuthenticator> client_auth_;
    std::unique_ptr<NetworkChannel> client_channel_;
    TestChannelListener connect_listener_;
    ScriptedPeer peer_;

    // Empty means that this end has not finished yet.
    std::optional<ErrorCode> client_result_;
    std::optional<ErrorCode> server_result_;
    bool wait_for_server_ = true;
};

// Server authenticators for every accepted connection, as the service runs them: their SRP work
// in one queue, their failures in one throttle.
class QueuedServersTest : public AuthenticatorTest
{
protected:
    void SetUp() override
    {
        AuthenticatorTest::SetUp();
        // Takes the place of startServer(): connections no longer replace one another in
        // server_auth_ but each get a server that stays in servers_.
        on_server_channel_ = [this](std::unique_ptr<NetworkChannel> channel)
        {
            auto server = std::make_unique<ServerAuthenticator>(runner_);
            server->setUserList(users_);
            server->setSrpQueue(gate_.queue);
            server->setLoginThrottle(throttle_);
            // Zero keeps the authenticator's own default. The value is read at each connection, so
            // a change affects the servers accepted after it.
            if (timeout_.count())
                server->setTimeout(timeout_);
            // Taken before the move below. It stays valid as the vector grows, since only the
            // unique_ptr changes its place and not the object.
            ServerAuthenticator* started = server.get();
            servers_.push_back(std::move(server));
            started->start(std::move(channel), [this, started](ErrorCode code)
            {
                // Counts failures as well as successes. Tests note the value beforehand and wait
                // for it to rise.
                ++finished_;
                // As the service does: a failed login's connection closes.
                if (code != ErrorCode::SUCCESS)
                    runner_->deleteSoon(started->takeChannel());
            });
        };
    }

    void TearDown() override
    {
        // A test that stopped halfway may have left the gate closed. The servers are then
        // destroyed while the loop, the queue and the throttle they use still exist.
        gate_.open();
        servers_.clear();
    }

    bool runUntil(const std::function<bool()>& done)
    {
        return runLoopUntilCondition(&loop_, done, std::chrono::seconds(60));
    }

    // A whole login from |source|; returns once the server's end has finished too.
    ErrorCode login(const char* source, std::u16string_view password)
    {
        // Noted before connecting, so that the server's end of this very login is sure to be
        // counted as a rise.
        const int finished = finished_;
        std::optional<ErrorCode> result;
        std::unique_ptr<ClientAuthenticator> client =
            makeClient(kUser, password, proto::SESSION_TYPE_DESKTOP_MANAGE);
        std::unique_ptr<NetworkChannel> channel = connectChannelFrom(source, server_.port());
        if (!channel)
            return ErrorCode::NETWORK_ERROR;
        client->start(std::move(channel), [&](ErrorCode code)
        {
            result = code;
            // A refused client closes its connection, which ends the server too.
            runner_->deleteSoon(client->takeChannel());
        });
        // Tests for more, not for exactly one more, because servers of earlier connections may
        // also finish during this wait.
        if (!runUntil([&]() { return result && finished_ > finished; }))
            return ErrorCode::UNKNOWN_ERROR;
        return *result;
    }

    // Runs |steps| on a thread of its own, as a peer on blocking sockets, while the loop runs.
    bool runPeer(const std::function<void()>& steps) { return runLoopBeside(&loop_, steps); }

    GatedSrpQueue gate_;
    std::shared_ptr<LoginThrottle> throttle_ = std::make_shared<LoginThrottle>();
    std::vector<std::unique_ptr<ServerAuthenticator>> servers_;
    int finished_ = 0;
    std::chrono::milliseconds timeout_{ 0 };
};

// Sends |message| each way over two authenticated channels and checks it arrives intact.
void exchangeSealed(MessageLoop* loop, NetworkChannel* client, NetworkChannel* server,
                    const ByteArray& message)
{
    TestChannelListener client_listener;
    TestChannelListener server_listener;
    int received = 0;
    auto count = [&](const ByteArray&)
    {
        // The two messages may arrive in either order; the second one, whichever end it reaches,
        // stops the loop.
        if (++received == 2)
            loop->quit();
    };
    client_listener.on_message = count;
    server_listener.on_message = count;

    client->setListener(&client_listener);
    server->setListener(&server_listener);
    // The channels come paused from the handshake. Both listeners are in place before this, so a
    // message that arrives at once is not missed.
    client->resume();
    server->resume();
    client->send(ByteArray(message));
    server->send(ByteArray(message));

    ASSERT_TRUE(runLoopWithTimeout(loop));
    ASSERT_EQ(client_listener.messages.size(), 1u);
    ASSERT_EQ(server_listener.messages.size(), 1u);
    EXPECT_EQ(client_listener.messages[0], message);
    EXPECT_EQ(server_listener.messages[0], message);

    // The listeners are local to this function while the channels live on in the caller, so they
    // have to be detached before it returns.
    client->setListener(nullptr);
    server->setListener(nullptr);
}

} // namespace

TEST(AuthenticatorStaticTest, ErrorTexts)
{
    // Code 1 is a real enumerator that errorToString() leaves to its default branch. Code 8 lies
    // outside the enum and ends in the same place.
    const struct
    {
        int code;
        const char* text;
    } cases[] = { { 0, "SUCCESS" }, { 1, "UNKNOWN" }, { 2, "NETWORK_ERROR" },
                  { 3, "PROTOCOL_ERROR" }, { 4, "ACCESS_DENIED" }, { 5, "SESSION_DENIED" },
                  { 6, "VERSION_DENIED" }, { 7, "HOST_BUSY" }, { 8, "UNKNOWN" } };

    for (const auto& c : cases)
        EXPECT_STREQ(Authenticator::errorToString(static_cast<ErrorCode>(c.code)), c.text);
}

TEST(AuthenticatorStaticTest, AesInstructionTest)
{
    // The first row has the AES bit set, but its highest leaf is 0, so leaf 1 must not be
    // believed. The second is the boundary where leaf 1 just exists. The last sets each bit except
    // 25, which fails if a wrong bit is tested.
    const struct
    {
        uint32_t highest_leaf;
        uint32_t ecx;
        bool aes;
    } cases[] = { { 0, 1u << 25, false }, { 1, 1u << 25, true }, { 13, 1u << 25, true },
                  { 13, ~(1u << 25), false } };

    for (const auto& c : cases)
    {
        auto cpuid = [&c](uint32_t leaf)
        {
            SysInfo::CpuidRegisters registers;
            if (leaf == 0)
                registers.eax = c.highest_leaf;
            else if (leaf == 1)
                registers.ecx = c.ecx;
            return registers;
        };
        EXPECT_EQ(Authenticator::hasAesInstructions(cpuid), c.aes);
    }
}

TEST_F(AuthenticatorTest, SrpSuccessForEverySessionType)
{
    for (uint32_t type : { proto::SESSION_TYPE_DESKTOP_MANAGE, proto::SESSION_TYPE_DESKTOP_VIEW,
                           proto::SESSION_TYPE_FILE_TRANSFER, proto::SESSION_TYPE_SYSTEM_INFO,
                           proto::SESSION_TYPE_TEXT_CHAT })
    {
        SCOPED_TRACE(type);
        // If the results of the previous round stayed, maybeQuit() would stop the loop as soon as
        // one end had reported, and the other would be checked with its old value.
        client_result_.reset();
        server_result_.reset();

        run(makeClient(kUser, kPassword, type));

        EXPECT_EQ(*client_result_, ErrorCode::SUCCESS);
        EXPECT_EQ(*server_result_, ErrorCode::SUCCESS);
        EXPECT_EQ(client_auth_->state(), Authenticator::State::SUCCESS);
        EXPECT_EQ(server_auth_->sessionType(), type);
        // The server reports the name in UTF-8, while the client was given it in UTF-16.
        EXPECT_EQ(server_auth_->userName(), "alice");

        // Both sides report 2.10.0.0 and neither refuses a version.
        EXPECT_EQ(client_auth_->peerVersion().toString(), "2.10.0.0");
        EXPECT_EQ(server_auth_->peerVersion().toString(), "2.10.0.0");
        EXPECT_FALSE(server_auth_->peerComputerName().empty());
        EXPECT_FALSE(client_auth_->peerOsName().empty());

        // The handed-over channels are paused and sealed with the same key.
        std::unique_ptr<NetworkChannel> client = client_auth_->takeChannel();
        std::unique_ptr<NetworkChannel> server = server_auth_->takeChannel();
        ASSERT_TRUE(client && server);
        EXPECT_TRUE(client->isPaused());
        EXPECT_TRUE(server->isPaused());
        // A message opens only if both ends hold the same key and matching IVs, so its arrival
        // proves more than the two result codes.
        exchangeSealed(&loop_, client.get(), server.get(), bytes("hello after login"));
    }
}

TEST_F(AuthenticatorTest, NameCaseFoldingMatchesLookupAndProof)
{
    // The stored name begins with a capital A umlaut, and the cases below write it in small and
    // mixed letters. The name is used to find the account and again in the SRP computation, so a
    // login succeeds only if both ends fold case alike, beyond ASCII too.
    User user = User::create(u"\u00C4RGER", u"pw");
    user.sessions = proto::SESSION_TYPE_DESKTOP_VIEW;
    user.flags = User::ENABLED;
    users_->add(user);

    const struct
    {
        const char16_t* name;
        const char16_t* password;
    } cases[] = { { u"ALICE", kPassword }, { u"Alice", kPassword }, { u"\u00E4rger", u"pw" },
                  { u"\u00C4rGeR", u"pw" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << utf8FromUtf16(c.name));
        client_result_.reset();
        server_result_.reset();

        run(makeClient(c.name, c.password, proto::SESSION_TYPE_DESKTOP_VIEW));
        EXPECT_EQ(*client_result_, ErrorCode::SUCCESS);
        EXPECT_EQ(*server_result_, ErrorCode::SUCCESS);
    }
}

TEST_F(AuthenticatorTest, WrongPasswordAndUnknownUserLookTheSame)
{
    // The third case: an existing account and its right password, refused only because the account
    // is not enabled.
    User disabled = User::create(u"bob", u"secret");
    disabled.sessions = proto::SESSION_TYPE_ALL;
    users_->add(disabled); // Not ENABLED.

    const struct
    {
        const char16_t* user;
        const char16_t* password;
    } cases[] = { { kUser, u"wrong" }, { u"mallory", kPassword }, { u"bob", u"secret" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << utf8FromUtf16(c.user));
        client_result_.reset();
        server_result_.reset();

        // A new tap for each case, as a tap serves a single connection.
        FrameTap tap(server_.port());
        run(makeClient(c.user, c.password, proto::SESSION_TYPE_DESKTOP_MANAGE), tap.port());

        // The client learns nothing but that the first sealed message did not open, after it
        // had sent its own key exchange; the server sees only the connection go.
        EXPECT_EQ(*client_result_, ErrorCode::ACCESS_DENIED);
        EXPECT_EQ(*server_result_, ErrorCode::NETWORK_ERROR);

        std::vector<ByteArray> from_server = tap.serverFrames();
        std::vector<ByteArray> from_client = tap.clientFrames();
        ASSERT_EQ(from_server.size(), 3u); // ServerHello, ServerKeyExchange, SessionChallenge.
        ASSERT_EQ(from_client.size(), 3u); // ClientHello, Identify, ClientKeyExchange.

        proto::SrpServerKeyExchange exchange;
        ASSERT_TRUE(parse(from_server[1], &exchange));
        // The three cases must get the same kind of answer here, with the 4096-bit group,
        // generator 5 and a salt of the usual length, or the exchange would tell which names
        // exist.
        EXPECT_EQ(exchange.number().size(), kSrpNgPair_4096.N.size());
        EXPECT_EQ(exchange.generator(), "\x05");
        // The salt of an unknown name is a 64-byte digest without its leading zero bytes, as the
        // next test shows. A length under 60 would need at least five of them, a chance of about
        // one in 2^40.
        EXPECT_GE(exchange.salt().size(), 60u);
        EXPECT_LE(exchange.salt().size(), 64u);
        EXPECT_EQ(exchange.iv().size(), 12u);
    }
}

TEST_F(AuthenticatorTest, DecoySaltIsStableForTheSeedKey)
{
    // Reads the salt that the server answers to an SrpIdentify of |name|.
    auto salt_for = [this](const std::string& name)
    {
        std::string salt;
        proto::ClientHello hello;
        hello.set_encryption(proto::ENCRYPTION_CHACHA20_POLY1305);
        server_result_.reset();
        // The hello carries no public key, so the exchange up to the salt is not sealed and the
        // script can parse it directly.
        runScriptedClient(serialize(hello), [&](ScriptedPeer* peer, const ByteArray& message)
        {
            proto::SrpServerKeyExchange exchange;
            // The first message is the ServerHello, which is answered with the name. The second
            // should be the key exchange with the salt.
            if (peer->listener.messages.size() == 1)
            {
                proto::SrpIdentify identify;
                identify.set_username(name);
                peer->channel->send(serialize(identify));
            }
            else if (parse(message, &exchange))
            {
                salt = exchange.salt();
                // The salt is all that is needed. Hanging up makes the server finish, and its
                // result is what ends the loop in runScriptedClient().
                closePeerSoon();
            }
        });
        return salt;
    };

    const std::string first = salt_for("nobody");
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(salt_for("nobody"), first);
    EXPECT_NE(salt_for("somebody"), first);

    // The decoy is the seed key's digest with the name, not a random value.
    GenericHash hash(GenericHash::BLAKE2b512);
    // The seed key goes in before the name; the other order would give another digest.
    hash.addData(users_->seedKey());
    hash.addData(std::string_view("nobody"));
    ByteArray expected = hash.result();
    // The salt travels as a number without leading zero bytes, so a digest that begins 00 3A 41 is
    // expected as 3A 41.
    while (!expected.empty() && expected.front() == 0)
        expected.erase(expected.begin());
    EXPECT_EQ(bytes(first), expected);

    // Without a seed key every attempt gets a fresh one.
    users_->setSeedKey(ByteArray());
    // Each call is a connection of its own, with a newly created server authenticator.
    EXPECT_NE(salt_for("nobody"), salt_for("nobody"));
}

TEST_F(AuthenticatorTest, SessionTypeNotAllowed)
{
    User viewer = User::create(u"viewer", u"pw");
    viewer.sessions = proto::SESSION_TYPE_DESKTOP_VIEW | proto::SESSION_TYPE_TEXT_CHAT;
    viewer.flags = User::ENABLED;
    users_->add(viewer);

    run(makeClient(u"viewer", u"pw", proto::SESSION_TYPE_FILE_TRANSFER));
    // The login itself is right. The client gives up when the type it wants is not among those
    // allowed, so the server sees no refusal of its own, just a closed connection.
    // SessionResponseChecks covers a client that asks for such a type all the same.
    EXPECT_EQ(*client_result_, ErrorCode::SESSION_DENIED);
    EXPECT_EQ(*server_result_, ErrorCode::NETWORK_ERROR);
}

TEST_F(AuthenticatorTest, BothCiphersSealEveryMessageAfterTheKeyExchange)
{
    // The offer is a set of bits: 1 is ChaCha20-Poly1305, 2 is AES-256-GCM and 3 is both. AES is
    // chosen only if both ends have the instructions for it: in the second row the client offers
    // 3, but the server settles on ChaCha20-Poly1305.
    const struct
    {
        bool client_aes;
        bool server_aes;
        proto::Encryption chosen;
        uint32_t offered;
    } cases[] = { { true, true, proto::ENCRYPTION_AES256_GCM, 3 },
                  { true, false, proto::ENCRYPTION_CHACHA20_POLY1305, 3 },
                  { false, true, proto::ENCRYPTION_CHACHA20_POLY1305, 1 } };

    // Long enough that it will not turn up by chance in the encrypted bytes searched below.
    const ByteArray marker = bytes("session payload that must never be seen in the clear");

    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.client_aes << c.server_aes);
        client_result_.reset();
        server_result_.reset();
        configure_server_ = [&c](ServerAuthenticator* server)
        {
            server->setHardwareAesForTesting(c.server_aes);
        };

        FrameTap tap(server_.port());
        auto client = makeClient(kUser, kPassword, proto::SESSION_TYPE_DESKTOP_MANAGE);
        client->setHardwareAesForTesting(c.client_aes);
        run(std::move(client), tap.port());
        ASSERT_EQ(*client_result_, ErrorCode::SUCCESS);
        ASSERT_EQ(*server_result_, ErrorCode::SUCCESS);

        std::unique_ptr<NetworkChannel> client_channel = client_auth_->takeChannel();
        std::unique_ptr<NetworkChannel> server_channel = server_auth_->takeChannel();
        exchangeSealed(&loop_, client_channel.get(), server_channel.get(), marker);

        // The tap records a frame before it passes it on, so both payloads are in.
        std::vector<ByteArray> from_client = tap.clientFrames();
        std::vector<ByteArray> from_server = tap.serverFrames();
        // The client's frames are the hello, the name, its key exchange, the session response and
        // the marker. The server has one fewer, as it sends no name: hello, key exchange,
        // challenge and marker.
        ASSERT_EQ(from_client.size(), 5u);
        ASSERT_EQ(from_server.size(), 4u);

        proto::ClientHello client_hello;
        ASSERT_TRUE(parse(from_client[0], &client_hello));
        EXPECT_EQ(client_hello.encryption(), c.offered);
        // The client was given no server key, so its hello has no X25519 part, and the server's
        // has no IV in return.
        EXPECT_TRUE(client_hello.public_key().empty());

        proto::ServerHello server_hello;
        ASSERT_TRUE(parse(from_server[0], &server_hello));
        EXPECT_EQ(server_hello.encryption(), c.chosen);
        EXPECT_TRUE(server_hello.iv().empty());

        // Identify and both key exchanges are plain without X25519; the rest is sealed: a tag
        // of 16 bytes on every frame and no plain payload anywhere.
        proto::SrpIdentify identify;
        ASSERT_TRUE(parse(from_client[1], &identify));
        EXPECT_EQ(identify.username(), "alice");
        EXPECT_EQ(from_client[4].size(), marker.size() + 16);
        EXPECT_EQ(from_server[3].size(), marker.size() + 16);
        for (const ByteArray& stream : { tap.clientBytes(), tap.serverBytes() })
        {
            // Searches the raw bytes of each direction, so the check does not depend on the frames
            // being split correctly.
            EXPECT_EQ(std::search(stream.begin(), stream.end(), marker.begin(), marker.end()),
                      stream.end());
        }
    }
}

TEST_F(AuthenticatorTest, AnonymousX25519)
{
    const ByteArray private_key = generateBuffer(32);
    // The client has to know the server's public key beforehand; the handshake does not send it.
    const ByteArray public_key = KeyPair::fromPrivateKey(private_key).publicKey();
    ASSERT_EQ(public_key.size(), 32u);

    configure_server_ = [&](ServerAuthenticator* server)
    {
        ASSERT_TRUE(server->setPrivateKey(private_key));
        ASSERT_TRUE(server->setAnonymousAccess(AnonymousAccess::ENABLE, 4));
    };

    FrameTap tap(server_.port());
    auto client = makeClient(u"", u"", 4);
    client->setIdentify(proto::IDENTIFY_ANONYMOUS);
    client->setPeerPublicKey(public_key);
    run(std::move(client), tap.port());

    ASSERT_EQ(*client_result_, ErrorCode::SUCCESS);
    ASSERT_EQ(*server_result_, ErrorCode::SUCCESS);
    EXPECT_EQ(server_auth_->sessionType(), 4u);
    EXPECT_TRUE(server_auth_->userName().empty());

    std::unique_ptr<NetworkChannel> client_channel = client_auth_->takeChannel();
    std::unique_ptr<NetworkChannel> server_channel = server_auth_->takeChannel();
    exchangeSealed(&loop_, client_channel.get(), server_channel.get(), bytes("router hello"));

    // ClientHello, ServerHello, then straight to the sealed session messages.
    std::vector<ByteArray> from_client = tap.clientFrames();
    std::vector<ByteArray> from_server = tap.serverFrames();
    // With no name and no key exchange, the client sends its hello, the session response and the
    // payload. The server sends its hello, the challenge and the payload.
    ASSERT_EQ(from_client.size(), 3u);
    ASSERT_EQ(from_server.size(), 3u);

    proto::ClientHello client_hello;
    ASSERT_TRUE(parse(from_client[0], &client_hello));
    EXPECT_EQ(client_hello.identify(), proto::IDENTIFY_ANONYMOUS);
    EXPECT_EQ(client_hello.public_key().size(), 32u);
    // The key is settled by the hellos alone here, so both IVs have to travel in them. With SRP
    // alone they come with the key exchanges.
    EXPECT_EQ(client_hello.iv().size(), 12u);

    proto::ServerHello server_hello;
    ASSERT_TRUE(parse(from_server[0], &server_hello));
    EXPECT_EQ(server_hello.iv().size(), 12u);

    proto::SessionChallenge challenge;
    // Encrypted bytes may by chance parse as some message, so a successful parse alone proves
    // nothing. They must not parse as the challenge with the session type that was configured.
    EXPECT_FALSE(parse(from_server[1], &challenge) && challenge.session_types() == 4u);
}

TEST_F(AuthenticatorTest, SrpOverX25519SealsTheUserName)
{
    const ByteArray private_key = generateBuffer(32);
    configure_server_ = [&](ServerAuthenticator* server)
    {
        ASSERT_TRUE(server->setPrivateKey(private_key));
    };

    FrameTap tap(server_.port());
    auto client = makeClient(kUser, kPassword, proto::SESSION_TYPE_DESKTOP_MANAGE);
    client->setPeerPublicKey(KeyPair::fromPrivateKey(private_key).publicKey());
    run(std::move(client), tap.port());

    EXPECT_EQ(*client_result_, ErrorCode::SUCCESS);
    EXPECT_EQ(*server_result_, ErrorCode::SUCCESS);

    // The server's key comes into play with the hellos, before the name is sent. Without it the
    // name is readable on the wire, as BothCiphersSealEveryMessageAfterTheKeyExchange checks.
    const ByteArray stream = tap.clientBytes();
    const std::string name = "alice";
    EXPECT_EQ(std::search(stream.begin(), stream.end(), name.begin(), name.end()), stream.end());
}

TEST_F(AuthenticatorTest, AnonymousRefusals)
{
    const ByteArray private_key = generateBuffer(32);
    // Plays the client's public key. It comes from a pair of its own, unrelated to the server's
    // key.
    const ByteArray public_key = KeyPair::create().publicKey();

    auto hello = [](uint32_t encryption, int identify, const ByteArray& key, const ByteArray& iv)
    {
        proto::ClientHello message;
        message.set_encryption(encryption);
        message.set_identify(static_cast<proto::Identify>(identify));
        message.set_public_key(text(key));
        message.set_iv(text(iv));
        return serialize(message);
    };

    // Each row is a complete first message that the server must refuse. In the encryption bits 4
    // names neither known cipher, and as identify value 0 is SRP, 1 is anonymous and 7 is
    // undefined. The rows with server_key set allow anonymous access, so what fails there is the
    // missing key or IV and not the permission.
    const struct
    {
        const char* name;
        bool server_key;
        ByteArray client_hello;
        ErrorCode expected;
    } cases[] = {
        { "garbage", false, bytes("\xff\xff\xff"), ErrorCode::PROTOCOL_ERROR },
        { "no cipher", false, hello(4, 0, {}, {}), ErrorCode::PROTOCOL_ERROR },
        { "unknown identify", false, hello(1, 7, {}, {}), ErrorCode::PROTOCOL_ERROR },
        { "anonymous disabled", false, hello(1, 1, public_key, generateBuffer(12)),
          ErrorCode::ACCESS_DENIED },
        // An anonymous session without the X25519 key would never be sealed.
        { "anonymous without key", true, hello(3, 1, {}, {}), ErrorCode::PROTOCOL_ERROR },
        { "anonymous without iv", true, hello(3, 1, public_key, {}), ErrorCode::PROTOCOL_ERROR },
        { "anonymous without public key", true, hello(3, 1, {}, generateBuffer(12)),
          ErrorCode::PROTOCOL_ERROR },
        { "srp key without iv", true, hello(1, 0, public_key, {}), ErrorCode::PROTOCOL_ERROR },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        configure_server_ = [&](ServerAuthenticator* server)
        {
            // Without this the server has neither a key nor anonymous access, which is how it
            // starts out.
            if (c.server_key)
            {
                ASSERT_TRUE(server->setPrivateKey(private_key));
                ASSERT_TRUE(server->setAnonymousAccess(AnonymousAccess::ENABLE, 4));
            }
        };
        server_result_.reset();
        // The script has nothing to say to an answer: the hello alone decides the result.
        runScriptedClient(c.client_hello, [](ScriptedPeer*, const ByteArray&) {});
        EXPECT_EQ(*server_result_, c.expected);
    }

    // The client refuses to go anonymous without the server's key before sending anything.
    client_result_.reset();
    auto client = makeClient(u"", u"", 4);
    client->setIdentify(proto::IDENTIFY_ANONYMOUS);
    // Waits for the client only. It fails while starting, so the result awaited here does not
    // depend on the server.
    run(std::move(client), 0, false);
    EXPECT_EQ(*client_result_, ErrorCode::UNKNOWN_ERROR);
}

TEST_F(AuthenticatorTest, SessionResponseChecks)
{
    const ByteArray private_key = generateBuffer(32);
    const ByteArray server_public_key = KeyPair::fromPrivateKey(private_key).publicKey();
    configure_server_ = [&](ServerAuthenticator* server)
    {
        ASSERT_TRUE(server->setPrivateKey(private_key));
        // Two types are allowed, so that a response naming both can be told from one naming a
        // single allowed type.
        ASSERT_TRUE(server->setAnonymousAccess(AnonymousAccess::ENABLE, 4 | 8));
    };

    // A response must name exactly one type, and that one must be allowed. 0 names none and 12 is
    // 4 and 8 together, so both are malformed. 2 and 0x80000000 are single bits outside the
    // allowed set and are denied instead. The row without a version shows that a response may
    // leave it out.
    const struct
    {
        uint32_t session_type;
        bool with_version;
        ErrorCode expected;
    } cases[] = { { 4, true, ErrorCode::SUCCESS }, { 8, false, ErrorCode::SUCCESS },
                  { 2, true, ErrorCode::SESSION_DENIED }, { 0, true, ErrorCode::PROTOCOL_ERROR },
                  { 12, true, ErrorCode::PROTOCOL_ERROR },
                  { 0x80000000u, true, ErrorCode::SESSION_DENIED } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.session_type);

        KeyPair key_pair = KeyPair::create();
        // The session key is the BLAKE2s-256 digest of the X25519 secret. The script has to derive
        // it just as the server does, or neither could open the other's messages.
        GenericHash hash(GenericHash::BLAKE2s256);
        hash.addData(key_pair.sessionKey(server_public_key));
        const ByteArray session_key = hash.result();
        const ByteArray client_iv = generateBuffer(12);

        proto::ClientHello hello;
        hello.set_encryption(proto::ENCRYPTION_CHACHA20_POLY1305);
        hello.set_identify(proto::IDENTIFY_ANONYMOUS);
        hello.set_public_key(text(key_pair.publicKey()));
        hello.set_iv(text(client_iv));

        server_result_.reset();
        runScriptedClient(serialize(hello), [&](ScriptedPeer* peer, const ByteArray& message)
        {
            if (peer->listener.messages.size() == 1)
            {
                proto::ServerHello server_hello;
                ASSERT_TRUE(parse(message, &server_hello));
                ByteArray server_iv = bytes(server_hello.iv());
                // The server's next message is already sealed, so both directions are set up
                // before this callback returns. The client's IV seals what it sends, and the
                // server's IV opens what it receives.
                peer->channel->setEncryptor(
                    MessageEncryptorOpenssl::createForChaCha20Poly1305(session_key, client_iv));
                peer->channel->setDecryptor(
                    MessageDecryptorOpenssl::createForChaCha20Poly1305(session_key, server_iv));
                return;
            }

            proto::SessionChallenge challenge;
            ASSERT_TRUE(parse(message, &challenge));
            // The challenge must list exactly the types given to setAnonymousAccess().
            EXPECT_EQ(challenge.session_types(), 4u | 8u);
            EXPECT_EQ(challenge.version().minor(), 10u);

            proto::SessionResponse response;
            response.set_session_type(c.session_type);
            response.set_computer_name("scripted");
            if (c.with_version)
                response.mutable_version()->set_major(1);
            peer->channel->send(serialize(response));
        });

        EXPECT_EQ(*server_result_, c.expected);
        if (c.expected == ErrorCode::SUCCESS)
        {
            EXPECT_EQ(server_auth_->peerComputerName(), "scripted");
            // A missing version reads as all zeros, and a major version of 1 is accepted too: the
            // server reports what it was told and refuses neither.
            EXPECT_EQ(server_auth_->peerVersion().toString(),
                      c.with_version ? "1.0.0.0" : "0.0.0.0");
        }
    }
}

TEST_F(AuthenticatorTest, ClientRefusesBadServerAnswers)
{
    auto hello_with = [](uint32_t encryption, const ByteArray& iv)
    {
        proto::ServerHello message;
        message.set_encryption(static_cast<proto::Encryption>(encryption));
        message.set_iv(text(iv));
        return serialize(message);
    };

    // Builds an otherwise complete key exchange, so that each case below differs from an
    // acceptable one in the field it is named after.
    auto exchange_with = [](const SrpNgPair& pair, const std::string& generator,
                            const std::string& salt, const std::string& b)
    {
        proto::SrpServerKeyExchange message;
        message.set_number(std::string(pair.N.begin(), pair.N.end()));
        message.set_generator(generator);
        message.set_salt(salt);
        message.set_b(b);
        message.set_iv(text(generateBuffer(12)));
        return serialize(message);
    };

    // Used as B, the modulus itself is zero modulo N, a value that an SRP client must not accept
    // because the shared secret would no longer depend on its password.
    const std::string N_4096(kSrpNgPair_4096.N.begin(), kSrpNgPair_4096.N.end());
    // Has no IV, since these clients are given no server key; an IV without a key is one of the
    // refused cases.
    const ByteArray good_hello = hello_with(1, {});

    // Malformed fields end as PROTOCOL_ERROR, while a B equal to N fails later, in the
    // computation, as UNKNOWN_ERROR. The last row uses that difference: its UNKNOWN_ERROR can be
    // reached only if the client went past the hello that chose AES. The rows with an empty key
    // exchange end at the hello.
    const struct
    {
        const char* name;
        ByteArray server_hello;
        ByteArray key_exchange;
        ErrorCode expected;
    } cases[] = {
        { "garbage hello", bytes("\xff\xff"), {}, ErrorCode::PROTOCOL_ERROR },
        { "encryption 3", hello_with(3, {}), {}, ErrorCode::PROTOCOL_ERROR },
        { "iv without key", hello_with(1, generateBuffer(12)), {}, ErrorCode::PROTOCOL_ERROR },
        { "group 2048", good_hello, exchange_with(kSrpNgPair_2048, "\x02", "salt", "\x07"),
          ErrorCode::PROTOCOL_ERROR },
        { "generator 2", good_hello, exchange_with(kSrpNgPair_4096, "\x02", "salt", "\x07"),
          ErrorCode::PROTOCOL_ERROR },
        { "empty salt", good_hello, exchange_with(kSrpNgPair_4096, "\x05", "", "\x07"),
          ErrorCode::PROTOCOL_ERROR },
        { "B is N", good_hello, exchange_with(kSrpNgPair_4096, "\x05", "salt", N_4096),
          ErrorCode::UNKNOWN_ERROR },
        // AES is taken even when the client did not offer it.
        { "aes accepted", hello_with(2, {}), exchange_with(kSrpNgPair_4096, "\x05", "salt", N_4096),
          ErrorCode::UNKNOWN_ERROR },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::unique_ptr<NetworkChannel> scripted;
        TestChannelListener listener;
        on_server_channel_ = [&](std::unique_ptr<NetworkChannel> channel)
        {
            scripted = std::move(channel);
            listener.on_message = [&](const ByteArray&)
            {
                // The client's first message is its hello and its second is the name, so the
                // counts 1 and 2 pick the two prepared answers.
                if (listener.messages.size() == 1)
                    scripted->send(ByteArray(c.server_hello));
                else if (listener.messages.size() == 2)
                    scripted->send(ByteArray(c.key_exchange));
            };
            scripted->setListener(&listener);
            scripted->resume();
        };

        client_result_.reset();
        auto client = makeClient(kUser, kPassword, proto::SESSION_TYPE_DESKTOP_MANAGE);
        // Makes the client offer ChaCha20-Poly1305 alone on any machine, so that AES in the last
        // row really is a cipher it did not offer.
        client->setHardwareAesForTesting(false);
        run(std::move(client), 0, false);
        EXPECT_EQ(*client_result_, c.expected);
        // Closed by hand while its listener still exists: the listener is declared after the
        // channel and would otherwise be destroyed before it.
        scripted.reset();
    }
}

TEST_F(AuthenticatorTest, EmptyUserNameEndsWithNetworkError)
{
    // A message that holds just an empty name serializes to nothing, which the channel refuses to
    // send. The login therefore breaks off as a network error on both ends and not as a denied
    // access.
    run(makeClient(u"", kPassword, proto::SESSION_TYPE_DESKTOP_MANAGE));
    EXPECT_EQ(*client_result_, ErrorCode::NETWORK_ERROR);
    EXPECT_EQ(*server_result_, ErrorCode::NETWORK_ERROR);
}

TEST_F(AuthenticatorTest, TimeLimitThroughSeam)
{
    // A server that accepts and never answers; a client that connects and never speaks.
    std::unique_ptr<NetworkChannel> silent_server;
    on_server_channel_ = [&](std::unique_ptr<NetworkChannel> channel)
    {
        // Kept open on purpose: if the channel were dropped here, the client would see a closed
        // connection and report NETWORK_ERROR before its time limit.
        silent_server = std::move(channel);
    };

    auto client = makeClient(kUser, kPassword, proto::SESSION_TYPE_DESKTOP_MANAGE);
    client->setTimeoutForTesting(std::chrono::milliseconds(50));
    run(std::move(client), 0, false);
    // The overall limit reports UNKNOWN_ERROR. No step limit is set here, as that would report
    // NETWORK_ERROR.
    EXPECT_EQ(*client_result_, ErrorCode::UNKNOWN_ERROR);
    EXPECT_EQ(client_auth_->state(), Authenticator::State::FAILED);

    on_server_channel_ = [&](std::unique_ptr<NetworkChannel> channel)
    {
        server_auth_ = std::make_unique<ServerAuthenticator>(runner_);
        server_auth_->setTimeoutForTesting(std::chrono::milliseconds(50));
        server_auth_->start(std::move(channel), [this](ErrorCode code)
        {
            server_result_ = code;
            loop_.quit();
        });
    };
    NetworkChannel silent_client;
    TestChannelListener listener;
    // The channel connects but is not given to an authenticator, so the server waits for a hello
    // until its own limit ends the attempt.
    silent_client.setListener(&listener);
    silent_client.connect(u"127.0.0.1", server_.port());
    ASSERT_TRUE(runLoopWithTimeout(&loop_));
    EXPECT_EQ(*server_result_, ErrorCode::UNKNOWN_ERROR);
}

TEST_F(AuthenticatorTest, SettersOnlyBeforeStart)
{
    ServerAuthenticator server(runner_);
    // An empty key is refused, and since it leaves the server without a key, anonymous access
    // cannot be enabled in the next call either.
    EXPECT_FALSE(server.setPrivateKey(ByteArray()));
    EXPECT_FALSE(server.setAnonymousAccess(AnonymousAccess::ENABLE, 4));
    EXPECT_TRUE(server.setPrivateKey(generateBuffer(32)));
    // Enabling needs at least one session type. The key was accepted just before, so the zero is
    // the only thing wrong here.
    EXPECT_FALSE(server.setAnonymousAccess(AnonymousAccess::ENABLE, 0));
    EXPECT_TRUE(server.setAnonymousAccess(AnonymousAccess::ENABLE, 4));
    EXPECT_TRUE(server.setAnonymousAccess(AnonymousAccess::DISABLE, 4));

    configure_server_ = [](ServerAuthenticator*) {};
    run(makeClient(kUser, kPassword, proto::SESSION_TYPE_DESKTOP_MANAGE));
    EXPECT_EQ(*server_result_, ErrorCode::SUCCESS);
    // The attempt has already finished, which does not make the setters usable again: they are for
    // the time before start().
    EXPECT_FALSE(server_auth_->setPrivateKey(generateBuffer(32)));
    EXPECT_FALSE(server_auth_->setAnonymousAccess(AnonymousAccess::DISABLE, 0));
}

// Connections from many addresses that send their name and hang up while the SRP work is busy:
// their work leaves the queue uncomputed, and a login behind them is served once it is free.
TEST_F(QueuedServersTest, WorkOfClosedConnectionsIsNotComputed)
{
    constexpr size_t kAddresses = 32;
    // Closed before the first name is sent, so that none of the work can be done early.
    gate_.close();

    std::vector<int> fds;
    // The sockets below block until the server answers, so they run on another thread while this
    // one keeps the server's loop going.
    ASSERT_TRUE(runPeer([&]()
    {
        proto::SrpIdentify identify;
        identify.set_username(utf8FromUtf16(kUser));
        for (size_t i = 0; i < kAddresses; ++i)
        {
            const std::string source = "127.0.9." + std::to_string(i + 1);
            const int fd = connectSocketFrom(source.c_str(), server_.port());
            ByteArray server_hello;
            if (fd < 0 || !writeFrame(fd, srpClientHello()) || !readFrame(fd, &server_hello) ||
                !writeFrame(fd, identify))
            {
                // Records the failure without leaving the loop, so that fds still gets an entry
                // for each address.
                ADD_FAILURE() << source;
            }
            fds.push_back(fd);
        }
    }));
    // Every name's work waits.
    ASSERT_TRUE(runUntil([&]() { return gate_.queue->queuedCount() == kAddresses; }));

    // Safe to do only after the wait above: a connection closed earlier might end before its work
    // had reached the queue, and the test would then prove nothing about withdrawing it.
    for (int fd : fds)
        close(fd);
    ASSERT_TRUE(runUntil([&]() { return finished_ == static_cast<int>(kAddresses); }));
    // The queue's one thread is still held: nothing of theirs is left to compute.
    EXPECT_EQ(gate_.queue->queuedCount(), 0u);

    gate_.open();
    // The queue must still serve new work after so much was withdrawn from it.
    EXPECT_EQ(login("127.0.9.100", kPassword), ErrorCode::SUCCESS);
}

// A login whose proof was tried but not yet answered when the service dropped it, or when its
// time ran out while its work waited: its address is not charged, so an address one failure
// short of its lock still gets in.
// The server's end counts the time its peer owes a message, not the time it spends on its own
// SRP work: the clock runs while the peer owes the key exchange or the answer to the challenge,
// and stands while the proof's work waits in the queue.
TEST_F(QueuedServersTest, PeerWaitCountsOnlyWhatThePeerOwes)
{
    // Asks for the wait as of now and as of an hour later. The difference is the full hour while
    // the peer's clock runs and zero while it stands, so the test needs neither to sleep nor to
    // allow for tolerances.
    static constexpr std::chrono::hours kLater{ 1 };
    auto peerOwes = [this]()
    {
        const auto now = std::chrono::steady_clock::now();
        const ServerAuthenticator& server = *servers_.back();
        return server.peerWaited(now + kLater) - server.peerWaited(now) == kLater;
    };

    int fd = -1;
    ASSERT_TRUE(runPeer([&]()
    {
        // Without a proof the call returns when the server's key exchange has been read, which
        // leaves the server waiting for the client's.
        fd = rawLogin("127.0.11.1", server_.port(), utf8FromUtf16(kUser), false);
    }));
    ASSERT_GE(fd, 0);
    // The client may have read the answer before the server's loop hears that it was written, and
    // only then does the peer's clock start.
    ASSERT_TRUE(runUntil(peerOwes));
    EXPECT_FALSE(servers_.back()->waitsForSrpWork());

    ASSERT_TRUE(runPeer([&]()
    {
        // Closed only now, because the work for the name had to pass through the same queue to get
        // this far.
        gate_.close();
        proto::SrpClientKeyExchange client_key_exchange;
        // 2 is a valid A, as it is not zero modulo N. The proof only has to cause work and not to
        // be right.
        client_key_exchange.set_a(std::string(1, '\x02'));
        client_key_exchange.set_iv(std::string(12, '\x01'));
        EXPECT_TRUE(writeFrame(fd, client_key_exchange));
    }));
    ASSERT_TRUE(runUntil([&]() { return gate_.queue->queuedCount() == 1; }));
    // One value serves both calls, so that the time passing between them cannot make a difference.
    const auto now = std::chrono::steady_clock::now();
    EXPECT_EQ(servers_.back()->peerWaited(now + kLater), servers_.back()->peerWaited(now));
    EXPECT_TRUE(servers_.back()->waitsForSrpWork());

    gate_.open();
    // Once the work is done the challenge goes out, and the peer owes its session response.
    EXPECT_TRUE(runUntil(peerOwes));
    EXPECT_FALSE(servers_.back()->waitsForSrpWork());
    close(fd);
}

TEST_F(QueuedServersTest, LoginDroppedAfterItsProofCostsItsAddressNothing)
{
    enum class End { DROPPED, OUT_OF_TIME };
    const End ends[] = { End::DROPPED, End::OUT_OF_TIME };

    for (End end : ends)
    {
        SCOPED_TRACE(static_cast<int>(end));
        const std::string source = "127.0.10." + std::to_string(static_cast<int>(end) + 1);
        // Applies to each server accepted from here on, the logins with wrong guesses included. It
        // must be long enough for those to finish and still run out while the gate is closed.
        timeout_ = end == End::OUT_OF_TIME ? std::chrono::milliseconds(5000)
                                           : std::chrono::milliseconds(0);

        // Uses up the free failures but one, so that a single wrong charge for the unfinished
        // login would lock the address.
        for (int i = 0; i < LoginThrottle::kFreeFailures - 1; ++i)
            ASSERT_EQ(login(source.c_str(), u"guess"), ErrorCode::ACCESS_DENIED) << i;

        // Its proof is tried, and its work waits.
        int fd = -1;
        ASSERT_TRUE(runPeer([&]()
        {
            fd = rawLogin(source.c_str(), server_.port(), utf8FromUtf16(kUser), false);
            // Closed after the name has been answered, as that took the queue's thread as well.
            // What waits from here on is the proof's work.
            gate_.close();
            proto::SrpClientKeyExchange client_key_exchange;
            client_key_exchange.set_a(std::string(1, '\x02'));
            client_key_exchange.set_iv(std::string(12, '\x01'));
            if (fd < 0 || !writeFrame(fd, client_key_exchange))
                ADD_FAILURE();
        }));
        ASSERT_TRUE(runUntil([&]() { return gate_.queue->queuedCount() == 1; }));

        const int finished = finished_;
        // A server destroyed in the middle of its work does not report, so finished_ would not
        // rise and there is nothing to wait for. In the other case the time limit ends the attempt
        // and its callback is counted.
        if (end == End::DROPPED)
            servers_.pop_back();
        else
            ASSERT_TRUE(runUntil([&]() { return finished_ > finished; }));
        // Opened only after the server has gone or given up, so that its work cannot have been
        // computed in time to give a result.
        gate_.open();
        close(fd);

        EXPECT_FALSE(throttle_->isLocked(utf8FromUtf16(kUser), source));
        // Also shows that the queue has got past the abandoned work.
        EXPECT_EQ(login(source.c_str(), kPassword), ErrorCode::SUCCESS);
    }
}

// More addresses fail than the throttle's table keeps (a small one here): a login from an address
// that never failed still gets in, an address beyond the table is shut after its one guess, and
// one in the table keeps its free failures.
TEST_F(QueuedServersTest, FullThrottleLetsACleanAddressIn)
{
    constexpr size_t kTable = 8;
    throttle_->setMaxSourcesForTesting(kTable);

    std::vector<std::string> guessers;
    // Each address fails once. The first kTable of them fill the table, and the others find no
    // room in it.
    for (size_t i = 1; i <= kTable + LoginThrottle::kFreeFailures * 2; ++i)
    {
        guessers.push_back("127.0.11." + std::to_string(i));
        ASSERT_EQ(login(guessers.back().c_str(), u"guess"), ErrorCode::ACCESS_DENIED) << i;
    }
    // The count stays at the limit: later addresses neither enlarge the table nor show up in the
    // count.
    EXPECT_EQ(throttle_->sourceCount(), kTable);

    EXPECT_EQ(login("127.0.12.1", kPassword), ErrorCode::SUCCESS);
    // The password is right this time, so the refusal comes from the throttle. The last address is
    // one of those that did not fit into the table.
    EXPECT_EQ(login(guessers.back().c_str(), kPassword), ErrorCode::ACCESS_DENIED);
    // The first address is in the table with one failure against it, which is still within the
    // free ones.
    EXPECT_EQ(login(guessers.front().c_str(), kPassword), ErrorCode::SUCCESS);
}

// A right password whose proof waits behind the open attempts of its address and cannot wait any
// longer is not answered as wrong: the host closes the connection unchecked, and the client
// reports a busy host. Its address is charged nothing for it.
TEST_F(QueuedServersTest, ProofThatCannotBeCheckedIsAnsweredAsBusy)
{
    // Two ways for a proof to be turned away unchecked. In the first a proof may wait for no time
    // at all; in the second it could wait for the usual time, but other proofs already take up
    // each place.
    const struct
    {
        const char* name;
        const char* source;
        // Its wait ends at the first look, or it finds no room to wait.
        bool wait_ends;
        size_t held;
    } cases[] = {
        { "its wait ran out", "127.0.13.1", true, 0 },
        { "no room to wait", "127.0.13.2", false, LoginThrottle::kMaxHeldPerLogin },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        throttle_->setMaxHoldForTesting(c.wait_ends ? LoginThrottle::Clock::duration::zero()
                                                    : LoginThrottle::kMaxHold);
        // Challenges never answered keep the address's free failures open; more proofs wait.
        std::vector<int> fds;
        ASSERT_TRUE(runPeer([&]()
        {
            // Each of these gets as far as the sealed challenge and then stays silent. The server
            // cannot know yet whether the attempt will fail, so it goes on counting as open.
            for (int i = 0; i < LoginThrottle::kFreeFailures; ++i)
                fds.push_back(rawLogin(c.source, server_.port(), utf8FromUtf16(kUser), true));
            // These proofs are held back, so no answer comes to them. Waiting for one, as the
            // calls above do, would block this thread.
            for (size_t i = 0; i < c.held; ++i)
                fds.push_back(
                    rawLogin(c.source, server_.port(), utf8FromUtf16(kUser), true, false));
        }));
        for (int fd : fds)
            ASSERT_GE(fd, 0);
        // The sockets were written to on another thread, and the server's loop may need some time
        // to take all the proofs in. With none to be held this is true at once.
        ASSERT_TRUE(runUntil([&]() { return throttle_->heldCount() == c.held; }));

        // The client sends its proof and sees the connection close without an answer, which at
        // this step it reports as a busy host.
        EXPECT_EQ(login(c.source, kPassword), ErrorCode::HOST_BUSY);
        EXPECT_FALSE(throttle_->isLocked(utf8FromUtf16(kUser), c.source));

        // Closing the connections ends the open attempts and the waiting proofs. The next case
        // starts once none is held, so that it can count its own.
        for (int fd : fds)
            close(fd);
        ASSERT_TRUE(runUntil([&]() { return throttle_->heldCount() == 0; }));
    }
}

} // namespace base
