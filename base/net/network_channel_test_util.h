#ifndef BASE_NET_NETWORK_CHANNEL_TEST_UTIL_H
#define BASE_NET_NETWORK_CHANNEL_TEST_UTIL_H

#include "base/message_loop/message_loop.h"
#include "base/net/network_channel.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace base {

// A listener whose reactions the test sets as callbacks; records what it saw.
class TestChannelListener : public NetworkChannel::Listener
{
public:
    void onConnected() override;
    void onDisconnected(NetworkChannel::ErrorCode error_code) override;
    void onMessageReceived(const ByteArray& buffer) override;
    void onMessageWritten(size_t pending) override;

    std::function<void()> on_connected;
    std::function<void(NetworkChannel::ErrorCode)> on_disconnected;
    std::function<void(const ByteArray&)> on_message;
    std::function<void(size_t)> on_written;

    int connected_count = 0;
    int disconnected_count = 0;
    NetworkChannel::ErrorCode last_error = NetworkChannel::ErrorCode::SUCCESS;
    std::vector<ByteArray> messages;
    size_t written_count = 0;
};

// A channel on the loop's side and a plain blocking socket on the other, for tests that speak
// the wire format byte by byte.
struct RawChannelPair
{
    std::unique_ptr<NetworkChannel> channel;
    int peer_fd = -1;

    RawChannelPair() = default;
    RawChannelPair(RawChannelPair&& other) noexcept
        : channel(std::move(other.channel)),
          peer_fd(std::exchange(other.peer_fd, -1))
    {
    }
    ~RawChannelPair();
};

RawChannelPair makeRawChannelPair();

// A blocking socket connected from |source_address| to |port| on 127.0.0.1; every 127.x.y.z
// address is loopback, so one machine stands for several hosts. -1 when it failed.
int connectSocketFrom(const char* source_address, uint16_t port);
// The same as a connected, paused channel of the current (ASIO) loop; null when it failed.
std::unique_ptr<NetworkChannel> connectChannelFrom(const char* source_address, uint16_t port);

// A socket listening on |port| of every interface, as another program holds a port; with 0 on a
// free port, which |*bound_port| (when given) receives. -1 when it failed.
int listenSocketOn(uint16_t port, uint16_t* bound_port = nullptr);

bool readExactly(int fd, void* buffer, size_t size);
bool writeAll(int fd, const void* buffer, size_t size);

// The server has closed its end of the connected |fd| (what it sent before may still be unread).
bool closedByServer(int fd);

} // namespace base

#endif // BASE_NET_NETWORK_CHANNEL_TEST_UTIL_H
