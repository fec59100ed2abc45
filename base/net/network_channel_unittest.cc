#include "base/audio/log_capture_test_util.h"
#include "base/crypto/message_decryptor_openssl.h"
#include "base/crypto/message_encryptor_openssl.h"
#include "base/message_loop/message_pump_asio.h"
#include "base/net/network_channel.h"
#include "base/net/network_channel_proxy.h"
#include "base/ipc/ipc_test_util.h"
#include "base/net/network_channel_test_util.h"
#include "base/net/network_server.h"
#include "base/task_runner.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <limits>
#include <fstream>
#include <thread>
#include <vector>

namespace base {

namespace {

using ErrorCode = NetworkChannel::ErrorCode;

ByteArray patterned(size_t size, uint8_t seed)
{
    ByteArray data(size);
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<uint8_t>(i * 13 + seed);
    return data;
}

// A copy of |message| with room to be sealed in place.
ByteArray withRoom(const ByteArray& message)
{
    ByteArray copy = messageBuffer(message.size());
    std::copy(message.begin(), message.end(), copy.begin());
    return copy;
}

ByteArray concat(ByteArray a, const ByteArray& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

ByteArray keepAliveFrame(uint8_t flags, const ByteArray& data)
{
    // Sized once and filled in place: growing a vector made from a list draws a false bounds
    // warning from GCC 12's optimiser.
    ByteArray frame(9 + data.size());
    const uint8_t header[] = { 0x00, 0x01, flags, 0x00, 0x00,
                               static_cast<uint8_t>(data.size()), static_cast<uint8_t>(data.size() >> 8),
                               static_cast<uint8_t>(data.size() >> 16),
                               static_cast<uint8_t>(data.size() >> 24) };
    std::copy(std::begin(header), std::end(header), frame.begin());
    std::copy(data.begin(), data.end(), frame.begin() + 9);
    return frame;
}

// Reads one keep-alive frame from the raw peer; returns its flags and data.
bool readKeepAlive(int fd, uint8_t* flags, ByteArray* data)
{
    uint8_t header[9];
    if (!readExactly(fd, header, sizeof(header)) || header[0] != 0 || header[1] != 1)
        return false;
    *flags = header[2];
    uint32_t length = header[5] | (header[6] << 8) | (header[7] << 16) |
        (static_cast<uint32_t>(header[8]) << 24);
    data->resize(length);
    return readExactly(fd, data->data(), length);
}

class NetworkChannelTest : public testing::Test
{
protected:
    void quitSoon()
    {
        loop_.taskRunner()->postTask([this]() { loop_.quit(); });
    }

    bool run() { return runLoopWithTimeout(&loop_); }

    // A connected pair of channels through the real server, both resumed.
    void connectPair()
    {
        server_ = std::make_unique<NetworkServer>();
        server_->start(u"127.0.0.1", 0, &server_delegate_);
        ASSERT_NE(server_->port(), 0);

        client_ = std::make_unique<NetworkChannel>();
        client_->setListener(&client_listener_);
        client_listener_.on_connected = [this]() { maybeQuitConnected(); };
        server_delegate_.on_new = [this]() { maybeQuitConnected(); };
        client_->connect(u"127.0.0.1", server_->port());
        ASSERT_TRUE(run());

        ASSERT_TRUE(server_channel_);
        server_channel_->setListener(&server_listener_);
        server_channel_->resume();
        client_->resume();
    }

    // What the client sends is sealed with |key| from IV |iv| and opened by the server.
    void sealClientToServer(bool aes, const ByteArray& key, const ByteArray& iv)
    {
        client_->setEncryptor(aes ? MessageEncryptorOpenssl::createForAes256Gcm(key, iv)
                                  : MessageEncryptorOpenssl::createForChaCha20Poly1305(key, iv));
        server_channel_->setDecryptor(
            aes ? MessageDecryptorOpenssl::createForAes256Gcm(key, iv)
                : MessageDecryptorOpenssl::createForChaCha20Poly1305(key, iv));
    }

    // The loop quits once the server has |count| messages; meanwhile the client's write buffer
    // stays within one piece.
    void quitWhenServerHas(size_t count)
    {
        server_listener_.on_message = [this, count](const ByteArray&)
        {
            EXPECT_LE(client_->writeBufferBytesForTesting(), 256u * 1024);
            if (server_listener_.messages.size() == count)
                loop_.quit();
        };
    }

    void maybeQuitConnected()
    {
        if (client_listener_.connected_count && server_channel_)
            loop_.quit();
    }

    class ServerDelegate : public NetworkServer::Delegate
    {
    public:
        explicit ServerDelegate(NetworkChannelTest* test) : test_(test) {}

        void onNewConnection(std::unique_ptr<NetworkChannel> channel) override
        {
            EXPECT_TRUE(channel->isConnected());
            EXPECT_TRUE(channel->isPaused());
            test_->server_channel_ = std::move(channel);
            if (on_new)
                on_new();
        }

        std::function<void()> on_new;

    private:
        NetworkChannelTest* test_;
    };

    MessageLoop loop_{ MessageLoop::TYPE_ASIO };
    ServerDelegate server_delegate_{ this };
    TestChannelListener client_listener_;
    TestChannelListener server_listener_;
    std::unique_ptr<NetworkServer> server_;
    std::unique_ptr<NetworkChannel> client_;
    std::unique_ptr<NetworkChannel> server_channel_;
};

} // namespace

TEST(NetworkChannelErrorTest, ErrorToString)
{
    struct Case
    {
        int value;
        const char* text;
    } cases[] = {
        { 0, "UNKNOWN (0)" },
        { 1, "SUCCESS (1)" },
        { 2, "INVALID_PROTOCOL (2)" },
        { 3, "ACCESS_DENIED (3)" },
        { 4, "NETWORK_ERROR (4)" },
        { 5, "CONNECTION_REFUSED (5)" },
        { 6, "REMOTE_HOST_CLOSED (6)" },
        { 7, "SPECIFIED_HOST_NOT_FOUND (7)" },
        { 8, "SOCKET_TIMEOUT (8)" },
        { 9, "ADDRESS_IN_USE (9)" },
        { 10, "ADDRESS_NOT_AVAILABLE (10)" },
        { 11, "UNKNOWN (11)" },
        { -1, "UNKNOWN (-1)" },
    };

    for (const auto& c : cases)
        EXPECT_EQ(NetworkChannel::errorToString(static_cast<ErrorCode>(c.value)), c.text);
}

TEST(NetworkChannelSpeedTest, NeverDividesByZeroOrOverflows)
{
    using Clock = NetworkChannel::Clock;
    NetworkChannel::SpeedState state;
    Clock::time_point start = Clock::time_point() + std::chrono::seconds(10);
    state.last_time = start;

    // One second, 1000 bytes: 0.1 of the new rate.
    state.bytes = 1000;
    EXPECT_EQ(NetworkChannel::calculateSpeed(&state, start + std::chrono::seconds(1)), 100);

    // Less than a millisecond later: the last speed, and the bytes wait for the next query.
    state.bytes = 5000;
    EXPECT_EQ(NetworkChannel::calculateSpeed(
        &state, start + std::chrono::seconds(1) + std::chrono::microseconds(500)), 100);
    EXPECT_EQ(state.bytes, 5000u);

    // A huge amount in one millisecond saturates instead of overflowing.
    state.bytes = std::numeric_limits<uint64_t>::max();
    EXPECT_EQ(NetworkChannel::calculateSpeed(&state, start + std::chrono::seconds(2)),
              std::numeric_limits<int32_t>::max());
}

TEST_F(NetworkChannelTest, SizePrefixOnTheWire)
{
    struct Case
    {
        size_t size;
        const char* prefix;
    } cases[] = {
        { 5, "05" },
        { 0x7F, "7F" },
        { 0x80, "8001" },
        { 300, "AC02" },
        { 0x3FFF, "FF7F" },
        { 0x4000, "808001" },
        { 0x1FFFFF, "FFFF7F" },
        { 0x200000, "80808001" },
        { 0x1000000, "80808008" },
    };

    RawChannelPair pair = makeRawChannelPair();
    ASSERT_TRUE(pair.channel);
    TestChannelListener listener;
    pair.channel->setListener(&listener);

    for (const auto& c : cases)
        pair.channel->send(patterned(c.size, 1));

    std::atomic<bool> ok{ true };
    std::thread peer([&]()
    {
        for (const auto& c : cases)
        {
            ByteArray expected_prefix = fromHex(c.prefix);
            ByteArray prefix(expected_prefix.size());
            ByteArray body(c.size);
            if (!readExactly(pair.peer_fd, prefix.data(), prefix.size()) ||
                prefix != expected_prefix ||
                !readExactly(pair.peer_fd, body.data(), body.size()) ||
                body != patterned(c.size, 1))
            {
                ADD_FAILURE() << "size " << c.size << " prefix " << toHex(prefix);
                ok = false;
                break;
            }
        }
        quitSoon();
    });

    EXPECT_TRUE(run());
    peer.join();
    EXPECT_TRUE(ok);
    EXPECT_EQ(listener.written_count, std::size(cases));
    EXPECT_EQ(listener.disconnected_count, 0);
}

TEST_F(NetworkChannelTest, OversizeOrEmptyOutgoingMessageEndsChannel)
{
    for (size_t size : { size_t(0x1000001), size_t(0) })
    {
        RawChannelPair pair = makeRawChannelPair();
        TestChannelListener listener;
        listener.on_disconnected = [this](ErrorCode) { loop_.quit(); };
        pair.channel->setListener(&listener);

        pair.channel->send(ByteArray(size, 7));
        ASSERT_TRUE(run());
        EXPECT_EQ(listener.disconnected_count, 1);
        EXPECT_EQ(listener.last_error, ErrorCode::INVALID_PROTOCOL);
        EXPECT_FALSE(pair.channel->isConnected());

        // Nothing reached the wire.
        uint8_t byte;
        EXPECT_EQ(recv(pair.peer_fd, &byte, 1, 0), 0);
    }
}

TEST_F(NetworkChannelTest, IncomingFrames)
{
    struct Case
    {
        const char* name;
        ByteArray bytes;
        // Empty when the channel must end with |error|.
        ByteArray message;
        ErrorCode error;
    } cases[] = {
        { "long prefix", concat(fromHex("858000"), patterned(5, 3)), patterned(5, 3),
          ErrorCode::SUCCESS },
        { "one past the limit", fromHex("81808008"), {}, ErrorCode::INVALID_PROTOCOL },
        { "fourth byte read whole", fromHex("80808088"), {}, ErrorCode::INVALID_PROTOCOL },
        { "service type 2", fromHex("00020100 00040000 00"), {}, ErrorCode::INVALID_PROTOCOL },
        { "service length 0", fromHex("00010100 00000000 00"), {}, ErrorCode::INVALID_PROTOCOL },
        { "service length too big", fromHex("00010100 00010000 01"), {},
          ErrorCode::INVALID_PROTOCOL },
        { "response without own keep-alive", keepAliveFrame(0, fromHex("00000000")), {},
          ErrorCode::INVALID_PROTOCOL },
        { "closed mid-prefix", fromHex("80"), {}, ErrorCode::REMOTE_HOST_CLOSED },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        RawChannelPair pair = makeRawChannelPair();
        TestChannelListener listener;
        listener.on_disconnected = [this](ErrorCode) { loop_.quit(); };
        listener.on_message = [this](const ByteArray&) { loop_.quit(); };
        pair.channel->setListener(&listener);
        pair.channel->resume();

        ASSERT_TRUE(writeAll(pair.peer_fd, c.bytes.data(), c.bytes.size()));
        if (c.error == ErrorCode::REMOTE_HOST_CLOSED)
            shutdown(pair.peer_fd, SHUT_WR);

        ASSERT_TRUE(run());
        if (c.message.empty())
        {
            EXPECT_EQ(listener.disconnected_count, 1);
            EXPECT_EQ(listener.last_error, c.error);
            EXPECT_TRUE(listener.messages.empty());
        }
        else
        {
            ASSERT_EQ(listener.messages.size(), 1u);
            EXPECT_EQ(listener.messages[0], c.message);
            EXPECT_EQ(listener.disconnected_count, 0);
        }
    }
}

TEST_F(NetworkChannelTest, StreamParsedTheSameWhateverItsCuts)
{
    const ByteArray messages[] = { patterned(5, 1), patterned(300, 2), patterned(40000, 3),
                                   patterned(1, 4) };
    const ByteArray ping_long = patterned(100, 5);
    const ByteArray ping_short = fromHex("01020304");

    ByteArray stream = concat(fromHex("858000"), messages[0]);
    const size_t first_ping = stream.size();
    stream = concat(stream, keepAliveFrame(1, ping_long));
    const size_t second_frame = stream.size();
    stream = concat(concat(stream, fromHex("AC02")), messages[1]);
    const size_t third_frame = stream.size();
    stream = concat(concat(stream, fromHex("C0B802")), messages[2]);
    stream = concat(stream, keepAliveFrame(1, ping_short));
    stream = concat(concat(stream, fromHex("01")), messages[3]);

    // Cuts inside a prefix, a service header, a small body, a three-byte prefix and a body
    // larger than one socket read; and no cut at all. The channel takes each piece in full
    // before the next goes out, except inside the large body, whose rest is one exact read.
    struct Cut
    {
        size_t at;
        bool wait;
    };
    const std::vector<Cut> cut_sets[] = {
        {},
        { { 1, true }, { first_ping + 4, true }, { second_frame + 100, true },
          { third_frame + 2, true }, { third_frame + 20000, false } },
    };

    for (const std::vector<Cut>& cuts : cut_sets)
    {
        SCOPED_TRACE(cuts.size());
        RawChannelPair pair = makeRawChannelPair();
        TestChannelListener listener;
        listener.on_disconnected = [this](ErrorCode) { loop_.quit(); };
        pair.channel->setListener(&listener);
        pair.channel->resume();

        size_t written = 0;
        std::vector<Cut> ends = cuts;
        ends.push_back({ stream.size(), true });
        for (const Cut& end : ends)
        {
            ASSERT_TRUE(writeAll(pair.peer_fd, stream.data() + written, end.at - written));
            written = end.at;
            if (!end.wait)
                continue;

            std::function<void()> poll = [&]()
            {
                if (pair.channel->totalRx() == written || !pair.channel->isConnected())
                    loop_.quit();
                else
                    loop_.taskRunner()->postDelayedTask(poll, std::chrono::milliseconds(1));
            };
            poll();
            ASSERT_TRUE(run());
            ASSERT_EQ(pair.channel->totalRx(), written);
        }

        EXPECT_EQ(listener.disconnected_count, 0);
        ASSERT_EQ(listener.messages.size(), std::size(messages));
        for (size_t i = 0; i < std::size(messages); ++i)
            EXPECT_EQ(listener.messages[i], messages[i]);

        for (const ByteArray* ping : { &ping_long, &ping_short })
        {
            uint8_t flags = 0xFF;
            ByteArray data;
            ASSERT_TRUE(readKeepAlive(pair.peer_fd, &flags, &data));
            EXPECT_EQ(flags, 0);
            EXPECT_EQ(data, *ping);
        }
    }
}

TEST_F(NetworkChannelTest, LargestIncomingFrame)
{
    RawChannelPair pair = makeRawChannelPair();
    TestChannelListener listener;
    listener.on_message = [this](const ByteArray&) { loop_.quit(); };
    listener.on_disconnected = [this](ErrorCode) { loop_.quit(); };
    pair.channel->setListener(&listener);
    pair.channel->resume();

    ByteArray frame = concat(fromHex("80808008"), patterned(0x1000000, 9));
    std::thread peer([&]() { EXPECT_TRUE(writeAll(pair.peer_fd, frame.data(), frame.size())); });
    EXPECT_TRUE(run());
    peer.join();

    ASSERT_EQ(listener.messages.size(), 1u);
    EXPECT_EQ(listener.messages[0].size(), 0x1000000u);
    EXPECT_EQ(listener.messages[0], patterned(0x1000000, 9));
    EXPECT_EQ(pair.channel->totalRx(), frame.size());
}

// Resident memory of this process, from /proc.
size_t residentBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
    {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stoull(line.substr(6)) * 1024;
    }
    return 0;
}

TEST_F(NetworkChannelTest, AnnouncedSizesCostNothingUntilTheBytesArrive)
{
    // Each peer sends only a size prefix of 16 MiB, or a keep-alive header announcing as much,
    // and then nothing: 4 or 9 bytes must not hold 16 MiB each.
    constexpr int kPeers = 24;
    const ByteArray user_prefix = fromHex("80808008");
    const ByteArray service_header = fromHex("00" "01000000" "00000001");

    const size_t before = residentBytes();
    std::vector<RawChannelPair> pairs;
    std::vector<std::unique_ptr<TestChannelListener>> listeners;
    for (int i = 0; i < kPeers; ++i)
    {
        pairs.push_back(makeRawChannelPair());
        listeners.push_back(std::make_unique<TestChannelListener>());
        pairs.back().channel->setListener(listeners.back().get());
        pairs.back().channel->resume();
        const ByteArray& bytes = (i % 2) ? service_header : user_prefix;
        ASSERT_TRUE(writeAll(pairs.back().peer_fd, bytes.data(), bytes.size()));
    }

    const size_t expected_rx = (kPeers / 2) * (user_prefix.size() + service_header.size());
    auto received = [&]()
    {
        size_t total = 0;
        for (const RawChannelPair& pair : pairs)
            total += pair.channel->totalRx();
        return total;
    };
    std::function<void()> poll = [&]()
    {
        if (received() >= expected_rx)
            loop_.quit();
        else
            loop_.taskRunner()->postDelayedTask(poll, std::chrono::milliseconds(2));
    };
    loop_.taskRunner()->postTask(poll);
    ASSERT_TRUE(run());

    for (const auto& listener : listeners)
        EXPECT_EQ(listener->disconnected_count, 0);
    const size_t grown = residentBytes() - std::min(before, residentBytes());
    EXPECT_LT(grown, 32u * 1024 * 1024) << "resident memory grew by " << grown << " bytes";

    // The bytes that do come are still put together into the whole message.
    RawChannelPair& first = pairs[0];
    listeners[0]->on_message = [this](const ByteArray&) { loop_.quit(); };
    ByteArray body = patterned(0x1000000, 3);
    std::thread peer([&]() { EXPECT_TRUE(writeAll(first.peer_fd, body.data(), body.size())); });
    EXPECT_TRUE(run());
    peer.join();
    ASSERT_EQ(listeners[0]->messages.size(), 1u);
    EXPECT_EQ(listeners[0]->messages[0], body);
}

TEST_F(NetworkChannelTest, MessageThatFailsToOpenEndsChannel)
{
    for (size_t size : { size_t(1), size_t(15), size_t(16), size_t(40) })
    {
        SCOPED_TRACE(size);
        RawChannelPair pair = makeRawChannelPair();
        TestChannelListener listener;
        listener.on_disconnected = [this](ErrorCode) { loop_.quit(); };
        listener.on_message = [this](const ByteArray&) { loop_.quit(); };
        pair.channel->setListener(&listener);
        pair.channel->setDecryptor(
            MessageDecryptorOpenssl::createForChaCha20Poly1305(ByteArray(32, 1), ByteArray(12, 2)));
        pair.channel->resume();

        ByteArray frame = { static_cast<uint8_t>(size) };
        ByteArray body = patterned(size, 4);
        frame.insert(frame.end(), body.begin(), body.end());
        ASSERT_TRUE(writeAll(pair.peer_fd, frame.data(), frame.size()));

        ASSERT_TRUE(run());
        EXPECT_EQ(listener.disconnected_count, 1);
        EXPECT_EQ(listener.last_error, ErrorCode::ACCESS_DENIED);
        EXPECT_TRUE(listener.messages.empty());
    }
}

TEST_F(NetworkChannelTest, PausedChannelAnswersKeepAliveAndHoldsMessage)
{
    RawChannelPair pair = makeRawChannelPair();
    TestChannelListener listener;
    pair.channel->setListener(&listener);
    pair.channel->resume();
    pair.channel->pause();

    const ByteArray request_data = patterned(100, 5);
    ByteArray input = keepAliveFrame(1, request_data);
    input.push_back(3);
    input.insert(input.end(), { 0xA, 0xB, 0xC });
    const uint64_t input_size = input.size();
    ASSERT_TRUE(writeAll(pair.peer_fd, input.data(), input.size()));

    std::atomic<bool> answered{ false };
    std::thread peer([&]()
    {
        uint8_t flags = 0xFF;
        ByteArray data;
        answered = readKeepAlive(pair.peer_fd, &flags, &data) && flags == 0 &&
            data == request_data;
    });

    // Wait until the whole input has been read; the user message is then held.
    std::function<void()> poll = [&]()
    {
        if (pair.channel->totalRx() == input_size && answered)
            loop_.quit();
        else
            loop_.taskRunner()->postDelayedTask(poll, std::chrono::milliseconds(5));
    };
    poll();
    // The answer goes out while the peer thread reads it.
    ASSERT_TRUE(run());
    peer.join();
    EXPECT_TRUE(answered);
    EXPECT_TRUE(listener.messages.empty());
    EXPECT_EQ(listener.written_count, 0u);

    pair.channel->resume();
    ASSERT_EQ(listener.messages.size(), 1u);
    EXPECT_EQ(listener.messages[0], (ByteArray{ 0xA, 0xB, 0xC }));
}

TEST_F(NetworkChannelTest, ReadingGoesOnAfterHeldMessageEvenWhenPausedAgain)
{
    RawChannelPair pair = makeRawChannelPair();
    TestChannelListener listener;
    pair.channel->setListener(&listener);
    pair.channel->resume();
    pair.channel->pause();

    const ByteArray first = { 3, 0xA, 0xB, 0xC };
    ASSERT_TRUE(writeAll(pair.peer_fd, first.data(), first.size()));

    std::atomic<bool> answered{ false };
    bool need_answer = false;
    std::function<void()> wait_rx;
    uint64_t expected_rx = first.size();
    wait_rx = [&]()
    {
        if (pair.channel->totalRx() == expected_rx && (!need_answer || answered))
            loop_.quit();
        else
            loop_.taskRunner()->postDelayedTask(wait_rx, std::chrono::milliseconds(5));
    };
    wait_rx();
    ASSERT_TRUE(run());

    // The held message is delivered and its listener pauses again at once.
    listener.on_message = [&](const ByteArray&) { pair.channel->pause(); };
    pair.channel->resume();
    ASSERT_EQ(listener.messages.size(), 1u);
    EXPECT_TRUE(pair.channel->isPaused());

    // Still paused: a keep-alive request is answered and the next message is held.
    const ByteArray request_data = patterned(4, 9);
    ByteArray input = keepAliveFrame(1, request_data);
    input.insert(input.end(), { 2, 0xD, 0xE });
    expected_rx += input.size();
    ASSERT_TRUE(writeAll(pair.peer_fd, input.data(), input.size()));

    need_answer = true;
    std::thread peer([&]()
    {
        uint8_t flags = 0xFF;
        ByteArray data;
        answered = readKeepAlive(pair.peer_fd, &flags, &data) && flags == 0 &&
            data == request_data;
    });

    // The answer goes out while the peer thread reads it.
    wait_rx();
    ASSERT_TRUE(run());
    peer.join();
    EXPECT_TRUE(answered);
    EXPECT_EQ(listener.messages.size(), 1u);

    listener.on_message = nullptr;
    pair.channel->resume();
    ASSERT_EQ(listener.messages.size(), 2u);
    EXPECT_EQ(listener.messages[1], (ByteArray{ 0xD, 0xE }));
}

// A peer that sends requests and never reads the answers: past the bound the channel reads no
// further request, whether answers go straight or through the proxy; once the peer reads, every
// request is delivered. Answers the sender paces itself never hold reading.
TEST_F(NetworkChannelTest, UnwrittenAnswersHoldReadingUntilTheyDrain)
{
    constexpr size_t kBound = 100 * 1024;
    constexpr size_t kAnswer = 200 * 1024;
    // Far more than the sockets of the loopback link take in.
    constexpr size_t kRequests = 100;

    enum class How { DIRECT, PROXY, PACED };
    for (How how : { How::DIRECT, How::PROXY, How::PACED })
    {
        SCOPED_TRACE(static_cast<int>(how));
        RawChannelPair pair = makeRawChannelPair();
        TestChannelListener listener;
        listener.on_message = [&](const ByteArray&)
        {
            ByteArray answer = patterned(kAnswer, 1);
            if (how == How::DIRECT)
                pair.channel->send(std::move(answer));
            else if (how == How::PROXY)
                pair.channel->channelProxy()->send(std::move(answer));
            else
                pair.channel->sendPaced(std::move(answer));
        };
        pair.channel->setListener(&listener);
        pair.channel->setUnwrittenBound(kBound);
        pair.channel->resume();

        ByteArray requests;
        for (size_t i = 0; i < kRequests; ++i)
            requests.insert(requests.end(), { 1, static_cast<uint8_t>(i) });
        ASSERT_TRUE(writeAll(pair.peer_fd, requests.data(), requests.size()));

        size_t most_unwritten = 0;
        ASSERT_TRUE(runLoopUntilCondition(&loop_, [&]()
        {
            most_unwritten = std::max(most_unwritten, pair.channel->unwrittenBytes());
            return pair.channel->isReadHeld() || listener.messages.size() == kRequests;
        }));

        if (how == How::PACED)
        {
            EXPECT_FALSE(pair.channel->isReadHeld());
            EXPECT_EQ(pair.channel->unwrittenBytes(), 0u);
            continue;
        }

        EXPECT_TRUE(pair.channel->isReadHeld());
        EXPECT_LT(listener.messages.size(), kRequests);
        EXPECT_LE(most_unwritten, kBound + kAnswer);

        // The peer reads every answer; the channel reads every request.
        const size_t frame = 3 + kAnswer;
        std::atomic<size_t> read{ 0 };
        std::thread peer([&]()
        {
            ByteArray buffer(frame);
            for (size_t i = 0; i < kRequests && readExactly(pair.peer_fd, buffer.data(), frame); ++i)
                ++read;
        });
        // The peer may have read the last answer before the channel's loop learns it was
        // written: wait for the channel too.
        const bool all = runLoopUntilCondition(&loop_, [&]()
        {
            return read == kRequests && pair.channel->unwrittenBytes() == 0 &&
                !pair.channel->isReadHeld();
        });
        peer.join();
        ASSERT_TRUE(all);
        ASSERT_EQ(listener.messages.size(), kRequests);
        EXPECT_EQ(listener.messages.back(), (ByteArray{ static_cast<uint8_t>(kRequests - 1) }));
        EXPECT_FALSE(pair.channel->isReadHeld());
        EXPECT_EQ(pair.channel->unwrittenBytes(), 0u);
    }
}

TEST_F(NetworkChannelTest, PeerCloseReportedOnceAndDestroyReportsNothing)
{
    RawChannelPair pair = makeRawChannelPair();
    TestChannelListener listener;
    listener.on_disconnected = [this](ErrorCode) { quitSoon(); };
    pair.channel->setListener(&listener);
    pair.channel->resume();
    pair.channel->send(ByteArray{ 1 });

    close(pair.peer_fd);
    pair.peer_fd = -1;
    ASSERT_TRUE(run());
    EXPECT_EQ(listener.disconnected_count, 1);
    EXPECT_EQ(listener.last_error, ErrorCode::REMOTE_HOST_CLOSED);

    // Destroying a live channel with a pending read and write calls nothing.
    RawChannelPair other = makeRawChannelPair();
    TestChannelListener other_listener;
    other.channel->setListener(&other_listener);
    other.channel->resume();
    other.channel->send(ByteArray(1000, 1));
    other.channel.reset();
    quitSoon();
    ASSERT_TRUE(run());
    EXPECT_EQ(other_listener.disconnected_count, 0);
}

// A write that goes out in several socket calls, whose next call is queued when the channel
// closes its socket (the peer broke the protocol) or is destroyed with it: that call never
// reaches the closed or freed socket, and the channel reports its end once.
TEST_F(NetworkChannelTest, WriteCutAcrossCallsStopsAtClose)
{
    enum class End { PEER_BREAKS_PROTOCOL, DESTROYED };
    for (End end : { End::PEER_BREAKS_PROTOCOL, End::DESTROYED })
    {
        SCOPED_TRACE(static_cast<int>(end));
        ScopedLogCapture log;
        RawChannelPair pair = makeRawChannelPair();
        TestChannelListener listener;
        pair.channel->setListener(&listener);
        // A small send buffer and a peer that reads nothing: the first call takes part of the
        // message.
        const int send_buffer = 16 * 1024;
        ASSERT_EQ(setsockopt(pair.channel->nativeHandle(), SOL_SOCKET, SO_SNDBUF, &send_buffer,
                             sizeof(send_buffer)), 0);

        if (end == End::PEER_BREAKS_PROTOCOL)
        {
            // A size beyond the largest frame, read (at once) before the write goes on.
            const uint8_t too_big[] = { 0xFF, 0xFF, 0xFF, 0xFF };
            ASSERT_TRUE(writeAll(pair.peer_fd, too_big, sizeof(too_big)));
            pair.channel->resume();
        }

        // Its first part is written at once; the completion that goes on is queued.
        pair.channel->send(ByteArray(4 * 1024 * 1024, 7));
        if (end == End::DESTROYED)
            pair.channel.reset();

        // Every completion that is ready runs, and those they queue.
        asio::io_context& io_context = loop_.pumpAsio()->ioContext();
        io_context.restart();
        io_context.poll();

        const std::string& text = log.text();
        EXPECT_EQ(text.find("Bad file descriptor"), std::string::npos) << text;
        if (end == End::PEER_BREAKS_PROTOCOL)
        {
            EXPECT_EQ(listener.disconnected_count, 1);
            EXPECT_EQ(listener.last_error, ErrorCode::INVALID_PROTOCOL);
            EXPECT_EQ(text.find("error UNKNOWN"), std::string::npos) << text;
        }
        else
        {
            EXPECT_EQ(listener.disconnected_count, 0);
        }
    }
}

// A channel given up from inside its own callback, in the middle of a large body, or with a
// large write under way closes its connection at once and is freed, without a word to its
// listener, while the loop never runs out of work.
TEST_F(NetworkChannelTest, DiscardedChannelClosesAtOnceAndGoesOnABusyLoop)
{
    bool spinning = true;
    std::function<void()> spin = [&]()
    {
        if (spinning)
            loop_.taskRunner()->postTask(spin);
    };
    loop_.taskRunner()->postTask(spin);

    enum class When { INSIDE_MESSAGE, DURING_BODY, DURING_WRITE };
    for (When when : { When::INSIDE_MESSAGE, When::DURING_BODY, When::DURING_WRITE })
    {
        SCOPED_TRACE(static_cast<int>(when));
        RawChannelPair pair = makeRawChannelPair();
        ASSERT_TRUE(pair.channel);
        const std::weak_ptr<NetworkChannelProxy> proxy = pair.channel->channelProxy();
        TestChannelListener listener;
        pair.channel->setListener(&listener);
        pair.channel->resume();

        ByteArray bytes;
        switch (when)
        {
            case When::INSIDE_MESSAGE:
                // Two messages in one write: the second is already received when the first goes.
                bytes = fromHex("0101" "0102");
                listener.on_message = [&](const ByteArray&)
                {
                    NetworkChannel::discard(std::move(pair.channel));
                };
                break;
            case When::DURING_BODY:
                // 1 MiB announced, 100 KiB of it sent: the rest is being read straight into place.
                bytes = fromHex("808040");
                bytes.resize(bytes.size() + 100 * 1024, 7);
                break;
            case When::DURING_WRITE:
                // The peer reads nothing: most of it stays in the write under way.
                pair.channel->send(ByteArray(16 * 1024 * 1024, 1));
                break;
        }
        ASSERT_TRUE(writeAll(pair.peer_fd, bytes.data(), bytes.size()));

        if (when != When::INSIDE_MESSAGE)
        {
            ASSERT_TRUE(runLoopUntilCondition(&loop_, [&]()
            {
                // Past the first window of the body; nothing of a write is counted until it
                // is all out.
                return when == When::DURING_BODY ? pair.channel->totalRx() >= 64 * 1024
                                                 : pair.channel->unwrittenBytes() > 0;
            }, std::chrono::seconds(30)));
            NetworkChannel::discard(std::move(pair.channel));
        }

        EXPECT_TRUE(runLoopUntilCondition(&loop_, [&]()
        {
            return closedByServer(pair.peer_fd) && proxy.expired();
        }, std::chrono::seconds(30)));
        EXPECT_EQ(listener.disconnected_count, 0);
        EXPECT_LE(listener.messages.size(), 1u);
    }
    spinning = false;
}

TEST_F(NetworkChannelTest, ConnectAndResumeRules)
{
    // A channel made around a socket never connects again.
    RawChannelPair pair = makeRawChannelPair();
    TestChannelListener listener;
    pair.channel->setListener(&listener);
    pair.channel->connect(u"127.0.0.1", 1);
    EXPECT_TRUE(pair.channel->isConnected());

    // resume before an outgoing connection exists does nothing.
    NetworkChannel outgoing;
    outgoing.resume();
    EXPECT_TRUE(outgoing.isPaused());

    // A refused connection.
    asio::ip::tcp::acceptor closed(MessageLoop::current()->pumpAsio()->ioContext(),
                                   asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    uint16_t port = closed.local_endpoint().port();
    closed.close();

    TestChannelListener outgoing_listener;
    outgoing_listener.on_disconnected = [this](ErrorCode) { loop_.quit(); };
    outgoing.setListener(&outgoing_listener);
    outgoing.connect(u"127.0.0.1", port);
    ASSERT_TRUE(run());
    EXPECT_EQ(outgoing_listener.last_error, ErrorCode::CONNECTION_REFUSED);
    EXPECT_EQ(outgoing_listener.connected_count, 0);
}

TEST_F(NetworkChannelTest, SealedLoopbackBothDirectionsBothCiphers)
{
    connectPair();
    ASSERT_FALSE(HasFatalFailure());

    struct Cipher
    {
        const char* name;
        bool aes;
    } ciphers[] = { { "AES256_GCM", true }, { "CHACHA20_POLY1305", false } };

    // Each size goes without room to be sealed in place, with room, and shared with another
    // holder, each followed by a small message that is written together with it or on its own;
    // the largest messages are sealed in place only with room, and around 256 KiB the prefix and
    // seal decide.
    enum class How { PLAIN, ROOM, SHARED };
    const size_t sizes[] = { 1, 1000, 65536, 256 * 1024 - 21, 256 * 1024 - 20, 1024 * 1024,
                             0x1000000 - 16 };
    std::vector<std::pair<ByteArray, How>> sent;
    for (size_t i = 0; i < std::size(sizes); ++i)
    {
        const ByteArray message = patterned(sizes[i], static_cast<uint8_t>(i));
        for (How how : { How::PLAIN, How::ROOM, How::SHARED })
        {
            sent.emplace_back(message, how);
            sent.emplace_back(ByteArray{ static_cast<uint8_t>(i), static_cast<uint8_t>(how) },
                              How::PLAIN);
        }
    }
    std::vector<ByteArray> messages;
    for (const auto& [message, how] : sent)
        messages.push_back(message);
    const ByteArray key(32, 0x3C);

    for (const auto& cipher : ciphers)
    {
        SCOPED_TRACE(cipher.name);
        ByteArray client_iv = patterned(12, 1);
        ByteArray server_iv = patterned(12, 2);

        auto encryptor = cipher.aes ? &MessageEncryptorOpenssl::createForAes256Gcm
                                    : &MessageEncryptorOpenssl::createForChaCha20Poly1305;
        auto decryptor = cipher.aes ? &MessageDecryptorOpenssl::createForAes256Gcm
                                    : &MessageDecryptorOpenssl::createForChaCha20Poly1305;

        client_->setEncryptor(encryptor(key, client_iv));
        client_->setDecryptor(decryptor(key, server_iv));
        server_channel_->setEncryptor(encryptor(key, server_iv));
        server_channel_->setDecryptor(decryptor(key, client_iv));

        client_listener_.messages.clear();
        server_listener_.messages.clear();

        // The server echoes every message back, every other one with room; the client collects
        // the echoes.
        server_listener_.on_message = [this](const ByteArray& message)
        {
            const bool room = server_listener_.messages.size() % 2 == 0;
            server_channel_->send(room ? withRoom(message) : ByteArray(message));
        };
        client_listener_.on_message = [&](const ByteArray&)
        {
            if (client_listener_.messages.size() == messages.size())
                loop_.quit();
        };

        std::vector<std::shared_ptr<const ByteArray>> shared;
        for (const auto& [message, how] : sent)
        {
            if (how == How::SHARED)
            {
                shared.push_back(std::make_shared<const ByteArray>(message));
                client_->send(shared.back());
            }
            else
            {
                client_->send(how == How::ROOM ? withRoom(message) : ByteArray(message));
            }
        }

        ASSERT_TRUE(run());
        ASSERT_EQ(server_listener_.messages.size(), messages.size());
        ASSERT_EQ(client_listener_.messages.size(), messages.size());
        for (size_t i = 0; i < messages.size(); ++i)
        {
            EXPECT_EQ(server_listener_.messages[i], messages[i]) << i;
            EXPECT_EQ(client_listener_.messages[i], messages[i]) << i;
        }
        EXPECT_EQ(client_listener_.disconnected_count, 0);
        EXPECT_EQ(server_listener_.disconnected_count, 0);
        // Sealing a shared message left its bytes to the other holders as they were.
        for (const auto& message : shared)
            EXPECT_EQ(*message, patterned(message->size(), message->front()));
    }

    EXPECT_EQ(client_->totalTx(), server_channel_->totalRx());
    EXPECT_EQ(server_channel_->totalTx(), client_->totalRx());
    EXPECT_EQ(client_->peerAddress(), u"127.0.0.1");
}

TEST_F(NetworkChannelTest, LargeSharedMessageIsSealedAPieceAtATime)
{
    connectPair();
    ASSERT_FALSE(HasFatalFailure());

    sealClientToServer(false, ByteArray(32, 0x5A), patterned(12, 3));

    // Two large shared messages with small ones around them: each large one is written from a
    // buffer of one piece, and the messages still come in order and open.
    const std::vector<ByteArray> messages = { patterned(10, 1), patterned(8 * 1024 * 1024, 2),
                                              patterned(20, 3), patterned(3 * 1024 * 1024 + 5, 4),
                                              patterned(30, 5) };
    std::vector<std::shared_ptr<const ByteArray>> shared;
    for (const ByteArray& message : messages)
    {
        if (message.size() > 1024)
        {
            shared.push_back(std::make_shared<const ByteArray>(message));
            client_->send(shared.back());
        }
        else
        {
            client_->send(ByteArray(message));
        }
        EXPECT_LE(client_->writeBufferBytesForTesting(), 256u * 1024);
    }

    quitWhenServerHas(messages.size());
    ASSERT_TRUE(run());
    EXPECT_EQ(server_listener_.messages, messages);
    EXPECT_EQ(client_listener_.disconnected_count, 0);
    EXPECT_EQ(server_listener_.disconnected_count, 0);
    EXPECT_EQ(client_->totalTx(), server_channel_->totalRx());
}

// A file copy's packets, queued faster than the socket takes them: they are gathered into writes
// that keep the buffer within one piece, so it is neither grown nor given back from write to
// write, and they arrive whole and in order.
TEST_F(NetworkChannelTest, SteadyPacketsAreGatheredWithinOnePiece)
{
    connectPair();
    ASSERT_FALSE(HasFatalFailure());

    sealClientToServer(true, ByteArray(32, 0x2B), patterned(12, 4));

    std::vector<ByteArray> messages;
    for (size_t i = 0; i < 24; ++i)
        messages.push_back(patterned(64 * 1024 + i % 3, static_cast<uint8_t>(i)));

    quitWhenServerHas(messages.size());
    for (const ByteArray& message : messages)
        client_->send(ByteArray(message));
    ASSERT_TRUE(run());
    EXPECT_EQ(server_listener_.messages, messages);
    EXPECT_EQ(server_listener_.disconnected_count, 0);
    EXPECT_EQ(client_->totalTx(), server_channel_->totalRx());
}

namespace {

// Gives a message's bytes as a worker process would: from the loop, a piece per task and only
// while the channel wants them, cut otherwise in the head's reading than in the writing one.
// |second| is what the writing reading gives (the same bytes, unless the test changes them).
class TestStreamSource final : public NetworkChannel::StreamSource
{
public:
    TestStreamSource(MessageLoop* loop, NetworkChannel* channel, ByteArray first, ByteArray second)
        : loop_(loop), channel_(channel), first_(std::move(first)), second_(std::move(second))
    {
    }

    void onStreamWanted(bool writing) final
    {
        readings.push_back(writing);
        if (writing != writing_)
        {
            writing_ = writing;
            offset_ = 0;
        }
        if (on_wanted)
            on_wanted(writing);
        giveSoon();
    }

    std::vector<bool> readings;
    std::function<void(bool)> on_wanted;

private:
    void giveSoon()
    {
        loop_->taskRunner()->postTask([this]()
        {
            const ByteArray& bytes = writing_ ? second_ : first_;
            if (!channel_->isStreamWanted() || offset_ == bytes.size())
                return;
            const size_t size = std::min<size_t>(writing_ ? 100000 : 70001, bytes.size() - offset_);
            channel_->streamBytes(bytes.data() + offset_, size);
            offset_ += size;
            giveSoon();
        });
    }

    MessageLoop* loop_;
    NetworkChannel* channel_;
    ByteArray first_;
    ByteArray second_;
    bool writing_ = false;
    size_t offset_ = 0;
};

} // namespace

// Streams between ordinary messages, two of them queued back to back: each is read once for its
// seal's head and once as it is written, a piece at a time, and the peer opens every message in
// order, with either cipher.
TEST_F(NetworkChannelTest, StreamIsSealedAsItsSourceGivesIt)
{
    connectPair();
    ASSERT_FALSE(HasFatalFailure());

    for (bool aes : { true, false })
    {
        SCOPED_TRACE(aes ? "AES256_GCM" : "CHACHA20_POLY1305");
        sealClientToServer(aes, ByteArray(32, 0x6B), patterned(12, aes ? 4 : 5));
        server_listener_.messages.clear();
        client_listener_.written_count = 0;

        const ByteArray big = patterned(3 * 1024 * 1024 + 7, 6);
        const ByteArray small_stream = patterned(200 * 1024, 7);
        TestStreamSource big_source(&loop_, client_.get(), big, big);
        TestStreamSource small_source(&loop_, client_.get(), small_stream, small_stream);
        const std::vector<ByteArray> messages = { patterned(10, 1), big, small_stream,
                                                  patterned(20, 2) };
        client_->send(ByteArray(messages[0]));
        client_->sendStream(big.size(), &big_source);
        client_->sendStream(small_stream.size(), &small_source);
        client_->send(ByteArray(messages[3]));

        quitWhenServerHas(messages.size());
        ASSERT_TRUE(run());
        EXPECT_EQ(server_listener_.messages, messages);
        EXPECT_TRUE(runLoopUntilCondition(&loop_, [&]()
        {
            return client_listener_.written_count == messages.size();
        }));
        // One reading for the head, then the writing one, asked for again after each piece.
        ASSERT_GE(big_source.readings.size(), 2u);
        EXPECT_FALSE(big_source.readings.front());
        EXPECT_TRUE(std::all_of(big_source.readings.begin() + 1, big_source.readings.end(),
                                [](bool writing) { return writing; }));
        EXPECT_GE(big_source.readings.size(), 1 + big.size() / 100000);
    }
    EXPECT_EQ(client_listener_.disconnected_count, 0);
    EXPECT_EQ(server_listener_.disconnected_count, 0);
    EXPECT_EQ(client_->totalTx(), server_channel_->totalRx());
}

// A stream's source that gives other bytes the second time, or goes away: the peer never gets
// a message of it that is not what was sealed. Gone before any of it was written, the stream is
// dropped and the messages behind it go on; otherwise the connection ends.
TEST_F(NetworkChannelTest, StreamThatChangesOrLosesItsSourceIsNeverHalfDelivered)
{
    enum class What { CHANGED, GONE_IN_HEAD, GONE_WHILE_WRITTEN };
    for (What what : { What::CHANGED, What::GONE_IN_HEAD, What::GONE_WHILE_WRITTEN })
    {
        SCOPED_TRACE(static_cast<int>(what));
        client_listener_ = TestChannelListener();
        server_listener_ = TestChannelListener();
        connectPair();
        ASSERT_FALSE(HasFatalFailure());
        sealClientToServer(false, ByteArray(32, 0x2D), patterned(12, 8));

        const ByteArray bytes = patterned(1024 * 1024, 9);
        ByteArray changed = bytes;
        changed.back() ^= 1;
        TestStreamSource source(&loop_, client_.get(), bytes,
                                what == What::CHANGED ? changed : bytes);
        source.on_wanted = [&](bool writing)
        {
            if ((what == What::GONE_IN_HEAD && !writing) ||
                (what == What::GONE_WHILE_WRITTEN && writing && source.readings.size() == 3))
            {
                client_->cancelStream();
            }
        };
        const std::vector<ByteArray> around = { patterned(10, 1), patterned(20, 2) };
        client_->send(ByteArray(around[0]));
        client_->sendStream(bytes.size(), &source);
        client_->send(ByteArray(around[1]));

        if (what == What::GONE_IN_HEAD)
        {
            // Reported written in its turn, though nothing of it went out.
            ASSERT_TRUE(runLoopUntilCondition(&loop_, [&]()
            {
                return server_listener_.messages.size() == 2 &&
                       client_listener_.written_count == 3;
            }));
            EXPECT_EQ(server_listener_.messages, around);
            EXPECT_EQ(client_listener_.disconnected_count, 0);
            EXPECT_EQ(server_listener_.disconnected_count, 0);
        }
        else
        {
            ASSERT_TRUE(runLoopUntilCondition(&loop_, [&]()
            {
                return client_listener_.disconnected_count == 1 &&
                       server_listener_.disconnected_count == 1;
            }));
            EXPECT_EQ(client_listener_.last_error, ErrorCode::ACCESS_DENIED);
            EXPECT_EQ(server_listener_.messages, std::vector<ByteArray>{ around[0] });
        }
        client_.reset();
        server_channel_.reset();
        server_.reset();
    }
}

// Paced messages given up while queued: the one being written still goes whole, those behind it
// never reach the peer, and every message is reported written in its turn, so that the sender's
// count of what went stays true.
TEST_F(NetworkChannelTest, PacedMessagesGivenUpLeaveInTheirTurn)
{
    connectPair();
    ASSERT_FALSE(HasFatalFailure());
    sealClientToServer(true, ByteArray(32, 0x3C), patterned(12, 10));

    const ByteArray begun = patterned(1024 * 1024, 11);
    const ByteArray ordinary = patterned(40, 12);
    const ByteArray after = patterned(50, 13);
    client_->sendPaced(ByteArray(begun));
    client_->sendPaced(patterned(2 * 1024 * 1024, 14));
    client_->send(ByteArray(ordinary));
    client_->sendPaced(patterned(300 * 1024, 15));

    EXPECT_EQ(client_->cancelPaced(), 2u);
    // Those given up are not given up again.
    EXPECT_EQ(client_->cancelPaced(), 0u);
    client_->send(ByteArray(after));

    ASSERT_TRUE(runLoopUntilCondition(&loop_, [&]()
    {
        return server_listener_.messages.size() == 3 && client_listener_.written_count == 5;
    }));
    EXPECT_EQ(server_listener_.messages, (std::vector<ByteArray>{ begun, ordinary, after }));
    EXPECT_EQ(client_listener_.disconnected_count, 0);
    EXPECT_EQ(server_listener_.disconnected_count, 0);
    EXPECT_EQ(client_->totalTx(), server_channel_->totalRx());
}

TEST_F(NetworkChannelTest, ProxyKeepsOrderFromAnotherThread)
{
    connectPair();
    ASSERT_FALSE(HasFatalFailure());

    // With keys installed queued messages are sealed and written in batches; any reordering
    // would also put the two ends' nonces out of step.
    sealClientToServer(false, ByteArray(32, 0x3C), patterned(12, 1));

    constexpr uint32_t kCount = 2000;
    server_listener_.on_message = [&](const ByteArray&)
    {
        if (server_listener_.messages.size() == kCount + 1)
            loop_.quit();
    };

    std::shared_ptr<NetworkChannelProxy> proxy = client_->channelProxy();
    std::thread sender([proxy]()
    {
        for (uint32_t i = 0; i < kCount; ++i)
        {
            ByteArray message(4 + (i % 7));
            memcpy(message.data(), &i, 4);
            proxy->send(std::move(message));
        }
    });

    // The channel's own sends interleave with the proxy's batches but never reorder them.
    client_->send(ByteArray{ 0xFF, 0xFF, 0xFF, 0xFF, 0xEE });

    ASSERT_TRUE(run());
    sender.join();

    uint32_t expected = 0;
    for (const ByteArray& message : server_listener_.messages)
    {
        if (message.size() == 5 && message[4] == 0xEE && message[0] == 0xFF)
            continue;
        uint32_t value;
        memcpy(&value, message.data(), 4);
        ASSERT_EQ(value, expected);
        ++expected;
    }
    EXPECT_EQ(expected, kCount);
    EXPECT_EQ(server_listener_.disconnected_count, 0);

    // Sends after the channel is gone are dropped quietly.
    client_.reset();
    proxy->send(ByteArray{ 1 });
    quitSoon();
    ASSERT_TRUE(run());
}

TEST_F(NetworkChannelTest, ProxyKeepsNothingForAChannelThatIsGone)
{
    connectPair();
    ASSERT_FALSE(HasFatalFailure());

    // A sender that keeps the proxy (an audio capturer on its own thread) outlives the channel.
    std::shared_ptr<NetworkChannelProxy> proxy = client_->channelProxy();
    proxy->send(ByteArray(64 * 1024, 0x11));
    EXPECT_EQ(proxy->incomingCountForTesting(), 1u);

    client_.reset();
    EXPECT_EQ(proxy->incomingCountForTesting(), 0u);

    std::thread sender([proxy]()
    {
        for (int i = 0; i < 100; ++i)
            proxy->send(ByteArray(64 * 1024, 0x22));
    });
    sender.join();
    EXPECT_EQ(proxy->incomingCountForTesting(), 0u);

    // The write the first send scheduled finds no channel.
    quitSoon();
    ASSERT_TRUE(run());
}

TEST_F(NetworkChannelTest, KeepAliveArguments)
{
    struct Case
    {
        int interval;
        int timeout;
        bool accepted;
    } cases[] = {
        { 15, 5, true },  { 300, 60, true }, { 45, 15, true },  { 14, 15, false },
        { 301, 15, false }, { 45, 4, false },  { 45, 61, false },
    };

    for (const auto& c : cases)
    {
        RawChannelPair pair = makeRawChannelPair();
        EXPECT_EQ(pair.channel->setOwnKeepAlive(NetworkChannel::Seconds(c.interval),
                                                NetworkChannel::Seconds(c.timeout)),
                  c.accepted)
            << c.interval << " " << c.timeout;
    }

    RawChannelPair pair = makeRawChannelPair();
    EXPECT_TRUE(pair.channel->setOwnKeepAlive(NetworkChannel::Seconds(45),
                                              NetworkChannel::Seconds(15)));
    EXPECT_FALSE(pair.channel->setOwnKeepAlive(NetworkChannel::Seconds(45),
                                               NetworkChannel::Seconds(15)));
}

TEST_F(NetworkChannelTest, KeepAliveCounterAdvancesOnMatchingResponse)
{
    RawChannelPair pair = makeRawChannelPair();
    TestChannelListener listener;
    listener.on_disconnected = [this](ErrorCode) { loop_.quit(); };
    pair.channel->setListener(&listener);
    // Intervals pass in milliseconds; the timeout stays in real seconds so a slow answer can
    // never trip it.
    pair.channel->setKeepAliveUnitsForTesting(std::chrono::milliseconds(1),
                                              std::chrono::seconds(1));
    pair.channel->resume();
    ASSERT_TRUE(pair.channel->setOwnKeepAlive(NetworkChannel::Seconds(15),
                                              NetworkChannel::Seconds(60)));

    std::vector<ByteArray> requests;
    std::thread peer([&]()
    {
        for (int i = 0; i < 3; ++i)
        {
            uint8_t flags = 0;
            ByteArray data;
            if (!readKeepAlive(pair.peer_fd, &flags, &data) || flags != 1)
                break;
            requests.push_back(data);
            if (i < 2)
            {
                ByteArray response = keepAliveFrame(0, data);
                writeAll(pair.peer_fd, response.data(), response.size());
            }
        }
        quitSoon();
    });

    ASSERT_TRUE(run());
    peer.join();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(toHex(requests[0]), "00000000");
    EXPECT_EQ(toHex(requests[1]), "00000001");
    EXPECT_EQ(toHex(requests[2]), "00000002");
    EXPECT_EQ(listener.disconnected_count, 0);
    EXPECT_EQ(listener.written_count, 0u);
}

TEST_F(NetworkChannelTest, KeepAliveTimeoutAndMismatch)
{
    {
        // A peer that answers nothing.
        RawChannelPair pair = makeRawChannelPair();
        TestChannelListener listener;
        listener.on_disconnected = [this](ErrorCode) { loop_.quit(); };
        pair.channel->setListener(&listener);
        pair.channel->setKeepAliveUnitsForTesting(std::chrono::milliseconds(1),
                                                  std::chrono::milliseconds(1));
        pair.channel->resume();
        ASSERT_TRUE(pair.channel->setOwnKeepAlive(NetworkChannel::Seconds(15),
                                                  NetworkChannel::Seconds(5)));
        ASSERT_TRUE(run());
        EXPECT_EQ(listener.disconnected_count, 1);
        EXPECT_EQ(listener.last_error, ErrorCode::SOCKET_TIMEOUT);
    }

    {
        // A peer that answers with the wrong counter.
        RawChannelPair pair = makeRawChannelPair();
        TestChannelListener listener;
        listener.on_disconnected = [this](ErrorCode) { loop_.quit(); };
        pair.channel->setListener(&listener);
        pair.channel->setKeepAliveUnitsForTesting(std::chrono::milliseconds(1),
                                                  std::chrono::seconds(1));
        pair.channel->resume();
        ASSERT_TRUE(pair.channel->setOwnKeepAlive(NetworkChannel::Seconds(15),
                                                  NetworkChannel::Seconds(60)));

        std::thread peer([&]()
        {
            uint8_t flags = 0;
            ByteArray data;
            if (readKeepAlive(pair.peer_fd, &flags, &data))
            {
                ByteArray response = keepAliveFrame(0, fromHex("00000001"));
                writeAll(pair.peer_fd, response.data(), response.size());
            }
        });
        ASSERT_TRUE(run());
        peer.join();
        EXPECT_EQ(listener.last_error, ErrorCode::INVALID_PROTOCOL);
    }
}

// A response is taken only for the request that went out: the counter is predictable, so a peer
// that answers without reading (before any request, twice for one, or while the request still
// waits behind what it does not read) ends the connection as a protocol error.
TEST_F(NetworkChannelTest, KeepAliveResponseOnlyForTheRequestThatWentOut)
{
    struct Case
    {
        const char* name;
        // The request goes out within milliseconds (1 ms units), or after 15 real seconds.
        bool quick_interval;
        // The peer reads a request first and answers it before the blind answer.
        bool read_first;
        // The channel first sends more than the connection holds, which the peer never reads.
        bool stall;
        const char* blind;
    } cases[] = {
        { "before any request", false, false, false, "00000000" },
        { "next counter with the answer", true, true, false, "00000001" },
        { "behind unread bytes", true, false, true, "00000000" },
    };

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RawChannelPair pair = makeRawChannelPair();
        TestChannelListener listener;
        listener.on_disconnected = [this](ErrorCode) { loop_.quit(); };
        pair.channel->setListener(&listener);
        pair.channel->setKeepAliveUnitsForTesting(
            c.quick_interval ? std::chrono::milliseconds(1) : std::chrono::seconds(1),
            std::chrono::seconds(1));
        pair.channel->resume();
        ASSERT_TRUE(pair.channel->setOwnKeepAlive(NetworkChannel::Seconds(15),
                                                  NetworkChannel::Seconds(60)));
        if (c.stall)
            pair.channel->send(patterned(12 * 1024 * 1024, 1));

        std::thread peer([&]()
        {
            ByteArray answer;
            if (c.read_first)
            {
                uint8_t flags = 0;
                ByteArray data;
                if (!readKeepAlive(pair.peer_fd, &flags, &data) || flags != 1)
                    return;
                answer = keepAliveFrame(0, data);
            }
            // The honest answer and the blind one arrive together.
            answer = concat(answer, keepAliveFrame(0, fromHex(c.blind)));
            writeAll(pair.peer_fd, answer.data(), answer.size());
        });
        ASSERT_TRUE(runLoopWithTimeout(&loop_, std::chrono::seconds(30)));
        peer.join();
        EXPECT_EQ(listener.disconnected_count, 1);
        EXPECT_EQ(listener.last_error, ErrorCode::INVALID_PROTOCOL);
    }
}

} // namespace base
