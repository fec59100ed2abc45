/*
 * Gives channel tests a recording listener and plain blocking sockets to play the other end of a
 * connection. The functions that build a channel take the io_context of the calling thread's
 * current message loop, so that loop must exist and be an ASIO one. The byte helpers block their
 * caller: when the bytes depend on the loop running, call them from another thread.
 */
#include "base/net/network_channel_test_util.h"

#include "base/message_loop/message_pump_asio.h"
#include "base/task_runner.h"

#include <arpa/inet.h>
#include <poll.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace base {

void TestChannelListener::onConnected()
{
    ++connected_count;
    if (on_connected)
        on_connected();
}

void TestChannelListener::onDisconnected(NetworkChannel::ErrorCode error_code)
{
    ++disconnected_count;
    last_error = error_code;
    if (on_disconnected)
        on_disconnected(error_code);
}

void TestChannelListener::onMessageReceived(const ByteArray& buffer)
{
    // Recorded before the callback runs, so a callback that compares messages.size() with a target
    // already counts this message.
    messages.push_back(buffer);
    if (on_message)
        on_message(buffer);
}

void TestChannelListener::onMessageWritten(size_t pending)
{
    ++written_count;
    if (on_written)
        on_written(pending);
}

RawChannelPair::~RawChannelPair()
{
    // Members would be destroyed only after this body, so the explicit reset makes the channel go
    // first, while its peer is still open.
    channel.reset();
    if (peer_fd >= 0)
        close(peer_fd);
}

RawChannelPair makeRawChannelPair()
{
    asio::io_context& io_context = MessageLoop::current()->pumpAsio()->ioContext();
    // Port 0 lets the kernel pick a free port, read back below for the peer to connect to.
    asio::ip::tcp::acceptor acceptor(
        io_context, asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0));

    RawChannelPair pair;
    pair.peer_fd = socket(AF_INET, SOCK_STREAM, 0);

    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(acceptor.local_endpoint().port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The kernel completes the handshake from the listen backlog, so this blocking connect returns
    // before accept is called and one thread can do both. On failure the channel stays null.
    if (connect(pair.peer_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
        return pair;

    pair.channel = std::make_unique<NetworkChannel>(acceptor.accept());
    return pair;
}

int connectSocketFrom(const char* source_address, uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;

    sockaddr_in source = {};
    source.sin_family = AF_INET;
    sockaddr_in target = {};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The source port stays 0, so bind fixes only the address.
    if (inet_pton(AF_INET, source_address, &source.sin_addr) != 1 ||
        bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof(source)) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof(target)) != 0)
    {
        close(fd);
        return -1;
    }
    return fd;
}

int listenSocketOn(uint16_t port, uint16_t* bound_port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;

    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t length = sizeof(address);
    // getsockname overwrites the address, which turns a requested port 0 into the real one.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(fd, 1) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    {
        close(fd);
        return -1;
    }
    if (bound_port)
        *bound_port = ntohs(address.sin_port);
    return fd;
}

std::unique_ptr<NetworkChannel> connectChannelFrom(const char* source_address, uint16_t port)
{
    const int fd = connectSocketFrom(source_address, port);
    if (fd < 0)
        return nullptr;

    asio::io_context& io_context = MessageLoop::current()->pumpAsio()->ioContext();
    std::error_code error_code;
    asio::ip::tcp::socket socket(io_context);
    socket.assign(asio::ip::tcp::v4(), fd, error_code);
    if (error_code)
    {
        // The socket takes over the descriptor only when assign succeeds, so here it is still ours
        // to close.
        close(fd);
        return nullptr;
    }
    return std::make_unique<NetworkChannel>(std::move(socket));
}

bool readExactly(int fd, void* buffer, size_t size)
{
    uint8_t* out = static_cast<uint8_t*>(buffer);
    while (size)
    {
        ssize_t done = recv(fd, out, size, 0);
        if (done < 0 && errno == EINTR)
            continue;
        // Zero means the peer closed before everything came. Asked for 9 bytes and given 4, the
        // loop goes on for the other 5.
        if (done <= 0)
            return false;
        out += done;
        size -= static_cast<size_t>(done);
    }
    return true;
}

bool writeAll(int fd, const void* buffer, size_t size)
{
    const uint8_t* in = static_cast<const uint8_t*>(buffer);
    while (size)
    {
        // Without MSG_NOSIGNAL, writing to a closed peer would raise SIGPIPE and end the process
        // instead of returning false.
        ssize_t done = send(fd, in, size, MSG_NOSIGNAL);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        in += done;
        size -= static_cast<size_t>(done);
    }
    return true;
}

bool closedByServer(int fd)
{
    // Unread data alone does not count, since POLLIN is not requested; the zero timeout makes this
    // an instant check.
    pollfd poll_fd = { fd, POLLRDHUP, 0 };
    return poll(&poll_fd, 1, 0) == 1 && (poll_fd.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

} // namespace base
