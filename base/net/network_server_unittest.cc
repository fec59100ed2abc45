#include "base/message_loop/message_loop.h"
#include "base/net/network_channel.h"
#include "base/ipc/ipc_test_util.h"
#include "base/net/network_channel_test_util.h"
#include "base/net/network_server.h"
#include "base/task_runner.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <string>

namespace base {

namespace {

class Delegate : public NetworkServer::Delegate
{
public:
    void onNewConnection(std::unique_ptr<NetworkChannel> channel) override
    {
        channels.push_back(std::move(channel));
        if (on_new)
            on_new();
    }

    std::vector<std::unique_ptr<NetworkChannel>> channels;
    std::function<void()> on_new;
};

int connectTo(uint16_t port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
    {
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace

TEST(NetworkServerTest, AcceptRetryDelays)
{
    struct Case
    {
        int failures;
        int delay_ms;
    } cases[] = { { 1, 100 }, { 2, 200 }, { 3, 400 }, { 4, 800 }, { 5, 1000 }, { 50, 1000 } };

    for (const auto& c : cases)
        EXPECT_EQ(NetworkServer::acceptRetryDelay(c.failures).count(), c.delay_ms);
}

TEST(NetworkServerTest, InvalidListenInterface)
{
    MessageLoop loop(MessageLoop::TYPE_ASIO);
    Delegate delegate;

    for (const char16_t* text : { u"::1", u"localhost", u"" })
    {
        NetworkServer server;
        EXPECT_FALSE(server.start(text, 0, &delegate));
        EXPECT_EQ(server.port(), 0);
    }
}

TEST(NetworkServerTest, PortTakenIsAnErrorResult)
{
    MessageLoop loop(MessageLoop::TYPE_ASIO);
    Delegate delegate;

    // Another program listens on the port on every interface.
    uint16_t port = 0;
    const int taken = listenSocketOn(0, &port);
    ASSERT_GE(taken, 0);

    for (const char16_t* text : { u"0.0.0.0", u"127.0.0.1" })
    {
        NetworkServer server;
        EXPECT_FALSE(server.start(text, port, &delegate)) << port;
        EXPECT_EQ(server.port(), 0);
    }
    close(taken);
}

TEST(NetworkServerTest, AcceptsPausedChannelsAndStopsCleanly)
{
    MessageLoop loop(MessageLoop::TYPE_ASIO);
    Delegate delegate;
    auto server = std::make_unique<NetworkServer>();
    server->start(u"127.0.0.1", 0, &delegate);
    const uint16_t port = server->port();
    ASSERT_NE(port, 0);

    delegate.on_new = [&]()
    {
        if (delegate.channels.size() == 2)
            loop.quit();
    };
    int first = connectTo(port);
    int second = connectTo(port);
    ASSERT_TRUE(runLoopWithTimeout(&loop));

    for (const auto& channel : delegate.channels)
    {
        EXPECT_TRUE(channel->isConnected());
        EXPECT_TRUE(channel->isPaused());
        EXPECT_EQ(channel->peerAddress(), u"127.0.0.1");
    }

    // Destroying the server with an accept pending: no further delegate call.
    server.reset();
    int late = connectTo(port);
    loop.taskRunner()->postDelayedTask([&]() { loop.quit(); }, std::chrono::milliseconds(20));
    ASSERT_TRUE(runLoopWithTimeout(&loop));
    EXPECT_EQ(delegate.channels.size(), 2u);

    for (int fd : { first, second, late })
    {
        if (fd >= 0)
            close(fd);
    }
}

TEST(NetworkServerTest, RecoversFromRunningOutOfDescriptors)
{
    MessageLoop loop(MessageLoop::TYPE_ASIO);
    Delegate delegate;
    NetworkServer server;
    server.start(u"127.0.0.1", 0, &delegate);
    ASSERT_NE(server.port(), 0);

    // A client socket made before the limit drops, connected after it: the server's accept then
    // fails with EMFILE until the limit comes back.
    int client = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(client, 0);
    int lowest_free = fcntl(client, F_DUPFD, 0);
    ASSERT_GE(lowest_free, 0);
    close(lowest_free);

    rlimit original;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &original), 0);
    rlimit lowered = original;
    lowered.rlim_cur = static_cast<rlim_t>(lowest_free);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);

    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(server.port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int connected = connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address));

    // Let a few accepts fail, then give the descriptors back.
    loop.taskRunner()->postDelayedTask([&]()
    {
        setrlimit(RLIMIT_NOFILE, &original);
    }, std::chrono::milliseconds(250));
    delegate.on_new = [&]() { loop.quit(); };

    ASSERT_EQ(connected, 0);
    EXPECT_TRUE(runLoopWithTimeout(&loop));
    setrlimit(RLIMIT_NOFILE, &original);
    EXPECT_EQ(delegate.channels.size(), 1u);
    close(client);
}

TEST(NetworkServerTest, AnAddressThatConnectsTooFastWaitsItsTurnAndIsCutBeyondThat)
{
    MessageLoop loop(MessageLoop::TYPE_ASIO);
    Delegate delegate;
    NetworkServer server;
    ASSERT_TRUE(server.start(u"127.0.0.1", 0, &delegate));

    // Far more than its burst and its queue, from one address, as fast as the socket calls go.
    constexpr int kFlood = NetworkServer::kAcceptBurst * 4;
    constexpr int kKept = NetworkServer::kAcceptBurst + NetworkServer::kMaxHeldPerAddress;
    const auto start = std::chrono::steady_clock::now();
    std::vector<int> flood;
    for (int i = 0; i < kFlood; ++i)
    {
        const int fd = connectSocketFrom("127.0.7.1", server.port());
        ASSERT_GE(fd, 0);
        flood.push_back(fd);
    }
    // Meanwhile another address connects as a user would.
    const int other = connectSocketFrom("127.0.7.2", server.port());
    ASSERT_GE(other, 0);

    auto countFrom = [&](const char16_t* address)
    {
        return std::count_if(delegate.channels.begin(), delegate.channels.end(),
                             [&](const auto& channel) { return channel->peerAddress() == address; });
    };
    // The other address does not wait behind the flood's queue.
    ASSERT_TRUE(runLoopUntilCondition(&loop, [&]() { return countFrom(u"127.0.7.2") == 1; }));

    // Every connection is either handed over, at once or as the rate allows, or closed by the
    // server.
    ASSERT_TRUE(runLoopUntilCondition(&loop, [&]()
    {
        return countFrom(u"127.0.7.1") +
            std::count_if(flood.begin(), flood.end(), closedByServer) == kFlood;
    }));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    // The burst and the queue reached the delegate (and what the rate gave meanwhile); only the
    // rest was closed.
    const auto handed = countFrom(u"127.0.7.1");
    EXPECT_GE(handed, kKept);
    EXPECT_LE(handed, kKept + NetworkServer::kAcceptsPerSecond * (seconds + 1));
    for (size_t i = 0; i < static_cast<size_t>(handed); ++i)
        EXPECT_FALSE(closedByServer(flood[i])) << i;

    for (int fd : flood)
        close(fd);
    close(other);
}

// New addresses beyond a full table of addresses are each held to their budget, as the others.
TEST(NetworkServerTest, NewAddressesBeyondAFullTableAreEachLimited)
{
    MessageLoop loop(MessageLoop::TYPE_ASIO);
    Delegate delegate;
    NetworkServer server;
    ASSERT_TRUE(server.start(u"127.0.0.1", 0, &delegate));
    size_t handed = 0;
    delegate.on_new = [&]()
    {
        ++handed;
        delegate.channels.clear();
    };

    // One connection from each address the table holds, in rounds that the backlog takes.
    constexpr size_t kRound = 256;
    for (size_t first = 0; first < NetworkServer::kMaxTrackedAddresses; first += kRound)
    {
        std::vector<int> fds;
        for (size_t i = first; i < first + kRound; ++i)
        {
            const std::string source = "127.40." + std::to_string(i / 256) + "." +
                                       std::to_string(i % 256);
            fds.push_back(connectSocketFrom(source.c_str(), server.port()));
            ASSERT_GE(fds.back(), 0);
        }
        ASSERT_TRUE(runLoopUntilCondition(&loop, [&]() { return handed == first + kRound; }));
        std::for_each(fds.begin(), fds.end(), close);
    }

    // Then new addresses, each far beyond its burst and queue at once.
    constexpr size_t kNew = 16;
    constexpr size_t kEach = NetworkServer::kAcceptBurst + NetworkServer::kMaxHeldPerAddress + 8;
    // What is handed over now stays open.
    delegate.on_new = [&]() { ++handed; };
    const size_t before = handed;
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::vector<int>> fds(kNew);
    for (size_t i = 0; i < kNew; ++i)
    {
        for (size_t j = 0; j < kEach; ++j)
        {
            fds[i].push_back(connectSocketFrom(("127.41.0." + std::to_string(i + 1)).c_str(),
                                               server.port()));
            ASSERT_GE(fds[i].back(), 0);
        }
    }
    auto closed = [&](size_t i)
    {
        return static_cast<size_t>(std::count_if(fds[i].begin(), fds[i].end(), closedByServer));
    };
    ASSERT_TRUE(runLoopUntilCondition(&loop, [&]()
    {
        size_t total = handed - before;
        for (size_t i = 0; i < kNew; ++i)
            total += closed(i);
        return total == kNew * kEach;
    }));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (size_t i = 0; i < kNew; ++i)
    {
        EXPECT_GE(closed(i) + static_cast<size_t>(NetworkServer::kAcceptsPerSecond * (seconds + 1)),
                  kEach - NetworkServer::kAcceptBurst - NetworkServer::kMaxHeldPerAddress)
            << i;
    }

    for (const auto& group : fds)
        std::for_each(group.begin(), group.end(), close);
}

// While even the address of the table used longest ago is still busy, new addresses share the
// budget of one.
TEST(NetworkServerTest, BusyFullTableCountsNewAddressesTogether)
{
    MessageLoop loop(MessageLoop::TYPE_ASIO);
    Delegate delegate;
    NetworkServer server;
    constexpr size_t kTable = 4;
    server.setMaxTrackedAddressesForTesting(kTable);
    ASSERT_TRUE(server.start(u"127.0.0.1", 0, &delegate));

    const auto start = std::chrono::steady_clock::now();
    std::vector<int> busy;
    for (size_t i = 0; i < kTable; ++i)
    {
        for (int j = 0; j < NetworkServer::kAcceptBurst; ++j)
        {
            busy.push_back(connectSocketFrom(("127.42.0." + std::to_string(i + 1)).c_str(),
                                             server.port()));
            ASSERT_GE(busy.back(), 0);
        }
    }
    ASSERT_TRUE(runLoopUntilCondition(&loop, [&]()
    {
        return delegate.channels.size() == busy.size();
    }));

    // One connection each from many new addresses: together they get what one address gets.
    constexpr size_t kNew = NetworkServer::kAcceptBurst * 4;
    constexpr size_t kKept = NetworkServer::kAcceptBurst + NetworkServer::kMaxHeldPerAddress;
    std::vector<int> fds;
    for (size_t i = 0; i < kNew; ++i)
    {
        fds.push_back(connectSocketFrom(("127.42.1." + std::to_string(i + 1)).c_str(),
                                        server.port()));
        ASSERT_GE(fds.back(), 0);
    }
    const size_t before = delegate.channels.size();
    ASSERT_TRUE(runLoopUntilCondition(&loop, [&]()
    {
        return delegate.channels.size() - before +
            static_cast<size_t>(std::count_if(fds.begin(), fds.end(), closedByServer)) == kNew;
    }));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(delegate.channels.size() - before, kKept);
    EXPECT_LE(delegate.channels.size() - before,
              kKept + NetworkServer::kAcceptsPerSecond * (seconds + 1));

    std::for_each(busy.begin(), busy.end(), close);
    std::for_each(fds.begin(), fds.end(), close);
}

// Connections from many addresses wait in the kernel's accept queue while the loop is busy
// elsewhere, the last one from an address with priority. The whole queue is taken before any
// connection is handed over, and the one with priority is handed over first.
TEST(NetworkServerTest, AcceptQueueIsTakenWholeAndPriorityGoesFirst)
{
    class PriorityDelegate : public Delegate
    {
    public:
        bool hasPriority(std::u16string_view address) override
        {
            return address == u"127.0.50.9";
        }
    };

    MessageLoop loop(MessageLoop::TYPE_ASIO);
    PriorityDelegate delegate;
    NetworkServer server;
    ASSERT_TRUE(server.start(u"127.0.0.1", 0, &delegate));
    const uint16_t port = server.port();

    constexpr size_t kOthers = 200;
    std::vector<int> fds;
    for (size_t i = 0; i < kOthers; ++i)
    {
        fds.push_back(connectSocketFrom(
            ("127.0." + std::to_string(51 + i / 250) + "." + std::to_string(i % 250 + 1)).c_str(),
            port));
    }
    fds.push_back(connectSocketFrom("127.0.50.9", port));
    ASSERT_EQ(std::count(fds.begin(), fds.end(), -1), 0);
    EXPECT_EQ(NetworkServer::acceptQueueDepth(port), static_cast<int64_t>(fds.size()));

    int64_t depth_at_first = -1;
    delegate.on_new = [&]()
    {
        if (delegate.channels.size() == 1)
            depth_at_first = NetworkServer::acceptQueueDepth(port);
        if (delegate.channels.size() == fds.size())
            loop.quit();
    };
    ASSERT_TRUE(runLoopWithTimeout(&loop));
    EXPECT_EQ(depth_at_first, 0);
    EXPECT_EQ(delegate.channels.front()->peerAddress(), u"127.0.50.9");
    std::for_each(fds.begin(), fds.end(), close);
}

} // namespace base
