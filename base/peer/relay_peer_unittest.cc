/*
 * Checks the way from a connection offer to a usable channel against a relay double: first the
 * hello message alone, then whole meetings of a host side and a client side, then failures and a
 * flood of offers. Collectors stand in for the delegates and stop the message loop once the
 * awaited outcome has been reported, after which the test looks at the channels and at the relay's
 * statistics. Channels arrive paused, so a test attaches its listener before it resumes them. The
 * flood test also reads the system's connection table, because dropped offers and pending connects
 * are not reported to the collector.
 */
#include "base/peer/relay_peer.h"

#include "base/crypto/generic_hash.h"
#include "base/crypto/key_pair.h"
#include "base/crypto/message_decryptor_openssl.h"
#include "base/crypto/random.h"
#include "base/files/sysfs_util.h"
#include "base/ipc/ipc_test_util.h"
#include "base/net/connection_table.h"
#include "base/net/network_channel.h"
#include "base/net/network_channel_test_util.h"
#include "base/peer/client_authenticator.h"
#include "base/peer/relay_double_test_util.h"
#include "base/peer/relay_peer_manager.h"
#include "base/peer/server_authenticator.h"
#include "base/peer/user_list.h"
#include "base/task_runner.h"
#include "proto/relay_peer.pb.h"
#include "proto/serialization.h"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

#include <arpa/inet.h>
#include <endian.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace base {

namespace {

// Nonzero, so that a channel made from an offer with this id differs from the client's, which
// reports 0.
constexpr uint64_t kHostId = 0x1122334455667788ULL;

// Acts as the delegate of a single peer and of the manager alike, so both sides of a meeting can
// be awaited in the same way. It owns the channels it receives; the loop is borrowed and must
// outlive it.
class Collector final : public RelayPeer::Delegate, public RelayPeerManager::Delegate
{
public:
    explicit Collector(MessageLoop* loop) : loop_(loop) {}

    void onRelayConnectionReady(std::unique_ptr<NetworkChannel> channel) final
    {
        channels.push_back(std::move(channel));
        check();
    }
    void onRelayConnectionError() final
    {
        ++errors;
        check();
    }
    void onNewPeerConnected(std::unique_ptr<NetworkChannel> channel) final
    {
        channels.push_back(std::move(channel));
        check();
    }

    // Runs after the new channel or error has been recorded, so the condition sees the current
    // state. Without a condition the report is stored and the loop keeps running.
    void check()
    {
        if (quit_when && quit_when())
            loop_->quit();
    }

    // Stays set after it has stopped the loop; a test that waits for something else replaces it
    // first.
    std::function<bool()> quit_when;
    std::vector<std::unique_ptr<NetworkChannel>> channels;
    int errors = 0;

private:
    MessageLoop* loop_;
};

// Connections of this process (another program's may aim at the same port number), other than
// |except|, still waiting for the answer to their SYN towards |port|. The table is read in pieces
// while other programs change it, so a connection may be listed twice: each counts once, by its
// inode.
int connectsInFlightTo(uint16_t port, const std::set<uint64_t>& except = {})
{
    // Only this process's sockets are looked up (a walk over every process's descriptors takes
    // seconds on a machine with many of them, longer than a connect is in flight here).
    std::set<uint64_t> own;
    // With an error code passed in, a directory that cannot be opened gives an empty range instead
    // of an exception, and the function then returns 0.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error))
    {
        // stat() follows the descriptor's link, so the inode is that of the socket itself, the
        // number that the connection table lists too.
        struct stat status = {};
        if (stat(entry.path().c_str(), &status) == 0 && S_ISSOCK(status.st_mode))
            own.insert(static_cast<uint64_t>(status.st_ino));
    }

    constexpr uint32_t kSynSent = 3;
    int waiting = 0;
    for (const auto& [file, ipv6] : { std::pair{ "/proc/self/net/tcp", false },
                                      std::pair{ "/proc/self/net/tcp6", true } })
    {
        // A table that cannot be read is skipped, so a system without IPv6 still gets its IPv4
        // connections counted.
        const std::optional<std::string> text = readFileToString(file, 256 << 20);
        if (!text)
            continue;
        for (const ConnectionTable::Row& row : ConnectionTable::parse(*text, ipv6, true))
        {
            if (row.state == kSynSent && row.remote_port == port && own.count(row.inode) &&
                !except.count(row.inode))
            {
                ++waiting;
            }
        }
    }
    return waiting;
}

// The socket inode of |fd|.
uint64_t socketInode(int fd)
{
    struct stat status = {};
    // A failed fstat() gives 0 rather than an error.
    return (fstat(fd, &status) == 0) ? static_cast<uint64_t>(status.st_ino) : 0;
}

// Gives each test a loop and a relay of its own. Members are destroyed in reverse order, so the
// relay goes before the loop, and both outlive the peers and collectors that are local to a test
// body.
class RelayPeerTest : public testing::Test
{
protected:
    // Hands the host side and the client side of one offer to the relay and runs the loop until
    // each side holds its channel.
    bool meetThroughRelay(RelayPeerManager* manager, RelayPeer* client_peer, Collector* host,
                          Collector* client, const std::string& secret)
    {
        // Both offers carry the same secret; the host's also carries the host id, which its
        // channel must report later.
        manager->addConnectionOffer(relay_.offer(secret, kHostId));
        client_peer->start(relay_.offer(secret), client);

        // The collectors keep this condition after the function has returned, so it copies the two
        // pointers instead of referring to the parameters. It asks for exactly one channel on each
        // side: a collector that already holds one when the meeting starts would never satisfy it.
        auto ready = [host, client]()
        {
            return host->channels.size() == 1 && client->channels.size() == 1;
        };
        host->quit_when = ready;
        client->quit_when = ready;
        return runLoopWithTimeout(&loop_);
    }

    MessageLoop loop_{ MessageLoop::TYPE_ASIO };
    RelayDouble relay_;
};

TEST_F(RelayPeerTest, HelloSealsTheSecretForTheRelayWithAFreshKeyEachTime)
{
    // The sizes run from a single byte to 64, to show that the hello does not depend on one fixed
    // secret length.
    for (size_t secret_size : { 1u, 16u, 64u })
    {
        const std::string secret(secret_size, 'S');
        const ByteArray first = RelayPeer::authenticationMessage(relay_.relayKey(), secret);
        const ByteArray second = RelayPeer::authenticationMessage(relay_.relayKey(), secret);

        proto::PeerToRelay a, b;
        ASSERT_TRUE(parse(first, &a));
        ASSERT_TRUE(parse(second, &b));
        EXPECT_EQ(a.key_id(), kRelayKeyId);
        EXPECT_EQ(b.key_id(), kRelayKeyId);
        EXPECT_EQ(a.public_key().size(), 32u);
        // The sealed data is 16 bytes longer than the secret: 17 bytes for a secret of 1, 80 for
        // one of 64.
        EXPECT_EQ(a.data().size(), secret_size + 16);
        // Equal input must give different keys and different data, while both hellos still open to
        // the same secret below.
        EXPECT_NE(a.public_key(), b.public_key());
        EXPECT_NE(a.data(), b.data());

        EXPECT_EQ(relay_.openHello(a), secret);
        EXPECT_EQ(relay_.openHello(b), secret);
    }
}

TEST_F(RelayPeerTest, InvalidKeyOrSecretGivesNoHello)
{
    // A case spoils one thing in an otherwise valid pair of key and secret, so an empty result can
    // be put down to that one change. |what| names the case when the check fails.
    struct Case
    {
        const char* what;
        std::function<void(proto::RelayKey*, std::string*)> spoil;
    };
    const Case cases[] = {
        { "type 0", [](proto::RelayKey* k, std::string*) { k->set_type(proto::RelayKey::TYPE_UNKNOWN); } },
        { "encryption 0", [](proto::RelayKey* k, std::string*) {
              k->set_encryption(proto::RelayKey::ENCRYPTION_UNKNOWN); } },
        { "no public key", [](proto::RelayKey* k, std::string*) { k->clear_public_key(); } },
        { "no iv", [](proto::RelayKey* k, std::string*) { k->clear_iv(); } },
        { "short iv", [](proto::RelayKey* k, std::string*) { k->set_iv("12345678"); } },
        { "no secret", [](proto::RelayKey*, std::string* s) { s->clear(); } },
    };
    for (const Case& c : cases)
    {
        // Key and secret are made anew for each case, or the damage of one would carry over into
        // the next and hide what that one tests.
        proto::RelayKey key = relay_.relayKey();
        std::string secret = "secret";
        c.spoil(&key, &secret);
        EXPECT_TRUE(RelayPeer::authenticationMessage(key, secret).empty()) << c.what;
    }
}

TEST_F(RelayPeerTest, TwoPeersMeetThroughTheRelay)
{
    // The manager and the client peer keep plain pointers to the collectors. Declared first, the
    // collectors are destroyed last, so those pointers stay valid for as long as their holders
    // live.
    Collector host(&loop_);
    Collector client(&loop_);
    RelayPeerManager manager(loop_.taskRunner(), &host);
    const std::string secret = toStdString(generateBuffer(32));

    RelayPeer client_peer;
    ASSERT_TRUE(meetThroughRelay(&manager, &client_peer, &host, &client, secret));
    EXPECT_TRUE(client_peer.isFinished());

    NetworkChannel* host_channel = host.channels[0].get();
    NetworkChannel* client_channel = client.channels[0].get();
    EXPECT_EQ(host_channel->hostId(), kHostId);
    EXPECT_EQ(client_channel->hostId(), 0u);
    EXPECT_TRUE(host_channel->isPaused());
    EXPECT_TRUE(host_channel->isConnected());

    // The relay saw one hello of the size that the peer builds.
    const size_t hello_size =
        RelayPeer::authenticationMessage(relay_.relayKey(), secret).size();
    // One hello from each side. The message built here has a fresh key and so other bytes than
    // those sent, but the same size, which is all that is compared.
    const std::vector<uint32_t> expected_lengths(2, static_cast<uint32_t>(hello_size));
    // A peer hands its channel over once its hello is written, which may be before the relay has
    // read both hellos and joined the two connections; hence the wait before the statistics are
    // compared.
    EXPECT_TRUE(waitFor([&]() { return relay_.stats().paired == 1; }));
    EXPECT_EQ(relay_.stats().hello_lengths, expected_lengths);

    // After the hello both ends are plain channels joined by the relay.
    TestChannelListener host_listener;
    TestChannelListener client_listener;
    // The listeners are attached while the channels are still paused, so no message can arrive
    // before there is somebody to take it.
    host_channel->setListener(&host_listener);
    client_channel->setListener(&client_listener);
    host_channel->resume();
    client_channel->resume();

    // More than a single TCP segment can carry, so the question crosses the relay in several
    // pieces and must come out whole and in order.
    const ByteArray question = generateBuffer(100000);
    const ByteArray answer = { 'o', 'k' };
    host_listener.on_message = [&](const ByteArray& message)
    {
        EXPECT_EQ(message, question);
        // A copy is sent, which leaves |answer| intact for the comparison on the client's side.
        host_channel->send(ByteArray(answer));
    };
    client_listener.on_message = [&](const ByteArray& message)
    {
        EXPECT_EQ(message, answer);
        loop_.quit();
    };
    client_channel->send(ByteArray(question));
    ASSERT_TRUE(runLoopWithTimeout(&loop_));
    EXPECT_EQ(client_listener.messages.size(), 1u);
}

TEST_F(RelayPeerTest, ClientAndHostAuthenticateThroughTheRelay)
{
    Collector host(&loop_);
    Collector client(&loop_);
    RelayPeerManager manager(loop_.taskRunner(), &host);
    const std::string secret = toStdString(generateBuffer(32));

    RelayPeer client_peer;
    ASSERT_TRUE(meetThroughRelay(&manager, &client_peer, &host, &client, secret));

    local_shared_ptr<UserList> users = make_local_shared<UserList>();
    // The account and the client's login below use the same name and password, so the handshake is
    // expected to succeed on both sides.
    users->setSeedKey(generateBuffer(64));
    User user = User::create(u"alice", u"correct horse");
    user.sessions = proto::SESSION_TYPE_ALL;
    user.flags = User::ENABLED;
    users->add(user);

    std::shared_ptr<TaskRunner> runner = loop_.taskRunner();
    // Empty until the side concerned has reported. The two may end in either order, so the loop
    // stops at the second report, whichever side it comes from.
    std::optional<Authenticator::ErrorCode> server_result;
    std::optional<Authenticator::ErrorCode> client_result;
    auto finished = [&]()
    {
        if (server_result && client_result)
            loop_.quit();
    };

    ServerAuthenticator server_auth(runner);
    server_auth.setUserList(users);
    ClientAuthenticator client_auth(runner);
    client_auth.setUserName(u"alice");
    client_auth.setPassword(u"correct horse");
    client_auth.setSessionType(proto::SESSION_TYPE_FILE_TRANSFER);

    // The channel moves into the authenticator and leaves a null pointer in the collector; after
    // the handshake it is fetched back with takeChannel().
    server_auth.start(std::move(host.channels[0]), [&](Authenticator::ErrorCode code)
    {
        server_result = code;
        finished();
    });
    client_auth.start(std::move(client.channels[0]), [&](Authenticator::ErrorCode code)
    {
        client_result = code;
        finished();
    });
    ASSERT_TRUE(runLoopWithTimeout(&loop_));
    ASSERT_EQ(*server_result, Authenticator::ErrorCode::SUCCESS);
    ASSERT_EQ(*client_result, Authenticator::ErrorCode::SUCCESS);
    EXPECT_EQ(server_auth.userName(), "alice");
    EXPECT_EQ(server_auth.sessionType(),
              static_cast<uint32_t>(proto::SESSION_TYPE_FILE_TRANSFER));

    std::unique_ptr<NetworkChannel> host_channel = server_auth.takeChannel();
    std::unique_ptr<NetworkChannel> client_channel = client_auth.takeChannel();
    ASSERT_TRUE(host_channel && client_channel);
    // The host id must survive the whole way: from the offer to the channel, then through the
    // authenticator and out again.
    EXPECT_EQ(host_channel->hostId(), kHostId);

    // One message each way over the sealed session.
    const std::string text = "a message only the two peers may read";
    const ByteArray message(text.begin(), text.end());
    TestChannelListener host_listener;
    TestChannelListener client_listener;
    int received = 0;
    // Both listeners share one counter, so the loop stops at the second message in whatever order
    // they come. Two messages at the same side would stop it as well, which is why the number at
    // each side is checked afterwards.
    auto count = [&](const ByteArray&)
    {
        if (++received == 2)
            loop_.quit();
    };
    host_listener.on_message = count;
    client_listener.on_message = count;
    host_channel->setListener(&host_listener);
    client_channel->setListener(&client_listener);
    host_channel->resume();
    client_channel->resume();
    host_channel->send(ByteArray(message));
    client_channel->send(ByteArray(message));
    ASSERT_TRUE(runLoopWithTimeout(&loop_));

    ASSERT_EQ(host_listener.messages.size(), 1u);
    ASSERT_EQ(client_listener.messages.size(), 1u);
    EXPECT_EQ(host_listener.messages[0], message);
    EXPECT_EQ(client_listener.messages[0], message);

    // The relay carried the session but never saw its text.
    const ByteArray forwarded = relay_.stats().forwarded;
    // Checked first because a search through an empty buffer finds nothing either, and the next
    // check would then pass without proving anything.
    EXPECT_FALSE(forwarded.empty());
    EXPECT_EQ(std::search(forwarded.begin(), forwarded.end(), message.begin(), message.end()),
              forwarded.end());

    // The listeners were declared after the channels and are destroyed before them, so they are
    // detached here: a channel must not call a listener that is gone.
    host_channel->setListener(nullptr);
    client_channel->setListener(nullptr);
}

TEST_F(RelayPeerTest, HelloTheRelayCannotOpenIsClosedSilently)
{
    Collector collector(&loop_);
    RelayPeer peer;

    // Sealed for another relay key: the relay cannot open it.
    proto::ConnectionOffer offer = relay_.offer("secret");
    const ByteArray other_key = KeyPair::create().publicKey();
    // Just the public key is exchanged; the key id remains the one the relay knows, so the failure
    // lies in opening the hello and not in finding the key.
    offer.mutable_relay()->mutable_key()->set_public_key(other_key.data(), other_key.size());
    peer.start(offer, &collector);

    // The peer still reports success, since it reads nothing from the relay and cannot learn that
    // its hello was useless. The refusal shows up later, as a disconnect on the resumed channel.
    collector.quit_when = [&]() { return collector.channels.size() == 1; };
    ASSERT_TRUE(runLoopWithTimeout(&loop_));

    TestChannelListener listener;
    listener.on_disconnected = [&](NetworkChannel::ErrorCode) { loop_.quit(); };
    collector.channels[0]->setListener(&listener);
    collector.channels[0]->resume();
    ASSERT_TRUE(runLoopWithTimeout(&loop_));
    EXPECT_EQ(listener.disconnected_count, 1);
    EXPECT_TRUE(listener.messages.empty());
    EXPECT_EQ(relay_.stats().refused, 1);
}

TEST_F(RelayPeerTest, FailuresReachTheDelegateOnceAndWriteNothing)
{
    Collector collector(&loop_);
    // Peers can be neither copied nor moved, so the vector holds pointers; a peer's address then
    // stays the same while the vector grows.
    std::vector<std::unique_ptr<RelayPeer>> peers;
    auto start = [&](const proto::ConnectionOffer& offer)
    {
        peers.push_back(std::make_unique<RelayPeer>());
        peers.back()->start(offer, &collector);
    };

    // An invalid key fails only after connecting, and the relay receives no byte.
    proto::ConnectionOffer bad_key = relay_.offer("secret");
    bad_key.mutable_relay()->mutable_key()->set_type(proto::RelayKey::TYPE_UNKNOWN);
    start(bad_key);

    // An offer without relay has nowhere to go.
    start(proto::ConnectionOffer());

    // A closed port refuses the connection.
    uint16_t closed_port;
    {
        asio::io_context io_context;
        asio::ip::tcp::acceptor acceptor(
            io_context, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        // Port 0 let the system choose a free port. The acceptor closes at the end of this block,
        // which leaves a port number that nobody listens on.
        closed_port = acceptor.local_endpoint().port();
    }
    proto::ConnectionOffer refused = relay_.offer("secret");
    refused.mutable_relay()->set_port(closed_port);
    start(refused);

    // Three offers, three errors. They may arrive in any order, as the condition looks at their
    // number alone.
    collector.quit_when = [&]() { return collector.errors == 3; };
    ASSERT_TRUE(runLoopWithTimeout(&loop_));
    EXPECT_TRUE(collector.channels.empty());
    for (const auto& peer : peers)
        EXPECT_TRUE(peer->isFinished());

    // The socket closes with its peer; the relay saw the connection end without a byte.
    peers.clear();
    // One silent connection, not three: the offer without a relay connects nowhere and the refused
    // one aims at another port, so just the peer with the invalid key reached the relay.
    EXPECT_TRUE(waitFor([&]() { return relay_.stats().silent == 1; }));
    EXPECT_TRUE(relay_.stats().hello_lengths.empty());
}

TEST_F(RelayPeerTest, OffersToASilentAddressAreCappedAndTimeOut)
{
    // A listener whose queue is full: the system drops every further SYN, so a connection to
    // it neither succeeds nor fails.
    const int silent = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in the zeroed address is 0, so the system picks one; getsockname() below reads it
    // back.
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(listen(silent, 0), 0);
    socklen_t length = sizeof(address);
    ASSERT_EQ(getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const uint16_t port = ntohs(address.sin_port);
    std::vector<int> fillers;
    // How many connections the queue takes is up to the system, so sockets are added until one is
    // left waiting, at most eight. They are non-blocking, since a blocking connect() would hang on
    // that very one.
    while (fillers.size() < 8 && connectsInFlightTo(port) == 0)
    {
        fillers.push_back(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
        connect(fillers.back(), reinterpret_cast<sockaddr*>(&address), sizeof(address));
    }
    ASSERT_GT(connectsInFlightTo(port), 0);
    // The filler left waiting aims at the same port as the manager's connections. Its inode is
    // noted so that the counts below can leave it out.
    std::set<uint64_t> filler_inodes;
    for (int fd : fillers)
        filler_inodes.insert(socketInode(fd));

    Collector collector(&loop_);
    RelayPeerManager manager(loop_.taskRunner(), &collector);
    // Must come before the offers, because a peer receives its limit when it starts. Three seconds
    // instead of the default fifteen keep the test short.
    manager.setConnectTimeoutForTesting(std::chrono::seconds(3));

    // A hostile router's flood of offers to that address.
    proto::ConnectionOffer offer = relay_.offer("secret", kHostId);
    offer.mutable_relay()->set_port(port);
    // The loop does not run between these calls, so no place becomes free meanwhile: the first 16
    // offers start a peer, and the other 48 are dropped.
    for (int i = 0; i < 64; ++i)
        manager.addConnectionOffer(offer);

    int peak = 0;
    int now = 0;
    // Each sample also updates the peak, through both waits below. The first wait ends at 16, but
    // a higher count seen in a later sample would still fail the check of the peak.
    auto in_flight = [&]()
    {
        now = connectsInFlightTo(port, filler_inodes);
        peak = std::max(peak, now);
        return now;
    };
    EXPECT_TRUE(runLoopUntilCondition(&loop_, [&]()
    {
        return in_flight() == static_cast<int>(RelayPeerManager::kMaxInFlight);
    }));

    // Each gives up at its time limit, which frees the places.
    EXPECT_TRUE(runLoopUntilCondition(&loop_, [&]() { return in_flight() == 0; }));
    EXPECT_EQ(peak, static_cast<int>(RelayPeerManager::kMaxInFlight));

    RelayPeer client_peer;
    Collector client(&loop_);
    // The same manager must take a new offer now. If the peers that timed out still held their
    // places, this offer would be dropped and the meeting would never complete. The collector has
    // no channel from the flood, so the condition of exactly one can be met.
    EXPECT_TRUE(meetThroughRelay(&manager, &client_peer, &collector, &client, "other"));

    for (int fd : fillers)
        close(fd);
    close(silent);
}

} // namespace

} // namespace base
