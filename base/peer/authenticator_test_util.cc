/*
 * Gives the handshake tests access to the wire, below the authenticators. FrameTap accepts one
 * client, connects it to the real server and copies bytes both ways on its own thread, recording
 * them under a lock until both sides close or the destructor wakes it through a pipe. The free
 * functions speak the same framing on blocking sockets: frameOf() and readFrame() are each other's
 * inverse, and rawLogin() and rawHello() build partial logins from them. Since those block until
 * the server answers, they must not run on the server's own thread.
 */
#include "base/peer/authenticator_test_util.h"

#include "base/net/network_channel_test_util.h"
#include "proto/handshake.pb.h"
#include "proto/serialization.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace base {

FrameTap::FrameTap(uint16_t target_port)
    : target_port_(target_port)
{
    listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is left at 0, so the system picks a free one, which getsockname() then reads back
    // for port().
    bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    listen(listen_fd_, 1);
    socklen_t length = sizeof(address);
    getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);

    if (pipe(stop_fd_) != 0)
        stop_fd_[0] = stop_fd_[1] = -1;

    // Started last, as run() uses the descriptors set up above. A client may connect before the
    // thread gets to accept(): the listening socket queues it.
    thread_ = std::thread(&FrameTap::run, this);
}

FrameTap::~FrameTap()
{
    if (stop_fd_[1] >= 0)
    {
        // run() never reads this byte, so the pipe stays readable and ends whichever poll() the
        // thread comes to next.
        char byte = 0;
        [[maybe_unused]] ssize_t done = write(stop_fd_[1], &byte, 1);
    }
    // The thread still uses the descriptors, so they are closed only after it has ended.
    thread_.join();
    close(listen_fd_);
    close(stop_fd_[0]);
    close(stop_fd_[1]);
}

void FrameTap::run()
{
    pollfd accept_fds[2] = { { listen_fd_, POLLIN, 0 }, { stop_fd_[0], POLLIN, 0 } };
    if (poll(accept_fds, 2, -1) <= 0 || !(accept_fds[0].revents & POLLIN))
        return;

    int client_fd = accept(listen_fd_, nullptr, nullptr);
    int server_fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(target_port_);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (client_fd < 0 ||
        connect(server_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
    {
        close(client_fd);
        close(server_fd);
        return;
    }

    bool client_open = true;
    bool server_open = true;
    uint8_t buffer[16384];

    while (client_open || server_open)
    {
        // poll() ignores negative descriptors: a side that has closed no longer wakes the loop,
        // while the other may go on sending.
        pollfd fds[3] = { { client_open ? client_fd : -1, POLLIN, 0 },
                          { server_open ? server_fd : -1, POLLIN, 0 },
                          { stop_fd_[0], POLLIN, 0 } };
        if (poll(fds, 3, -1) <= 0 || fds[2].revents)
            break;

        for (int i = 0; i < 2; ++i)
        {
            if (!fds[i].revents)
                continue;

            const int from = (i == 0) ? client_fd : server_fd;
            const int to = (i == 0) ? server_fd : client_fd;
            const ssize_t done = recv(from, buffer, sizeof(buffer), 0);
            if (done <= 0)
            {
                // Pass the close on, so each end sees its peer go.
                shutdown(to, SHUT_WR);
                (i == 0 ? client_open : server_open) = false;
                continue;
            }

            {
                // Recorded before it is forwarded, so a test that has seen a message arrive finds
                // its bytes here.
                std::lock_guard<std::mutex> guard(lock_);
                ByteArray& record = (i == 0) ? from_client_ : from_server_;
                record.insert(record.end(), buffer, buffer + done);
            }
            // MSG_NOSIGNAL turns a write to a closed connection into an error; a SIGPIPE would end
            // the whole test program.
            send(to, buffer, static_cast<size_t>(done), MSG_NOSIGNAL);
        }
    }

    close(client_fd);
    close(server_fd);
}

std::vector<ByteArray> FrameTap::clientFrames()
{
    return splitFrames(clientBytes());
}

std::vector<ByteArray> FrameTap::serverFrames()
{
    return splitFrames(serverBytes());
}

ByteArray FrameTap::clientBytes()
{
    // Returns a copy made under the lock, which the caller can read while the thread goes on
    // recording.
    std::lock_guard<std::mutex> guard(lock_);
    return from_client_;
}

ByteArray FrameTap::serverBytes()
{
    std::lock_guard<std::mutex> guard(lock_);
    return from_server_;
}

// static
std::vector<ByteArray> FrameTap::splitFrames(const ByteArray& stream)
{
    std::vector<ByteArray> frames;
    size_t pos = 0;
    while (pos < stream.size())
    {
        size_t size = 0;
        int shift = 0;
        // Each byte holds 7 bits, lowest group first, and its top bit says that another follows:
        // 0x96 0x01 is 22 + (1 << 7) = 150. At most four bytes are read.
        for (int i = 0; i < 4 && pos < stream.size(); ++i, shift += 7)
        {
            const uint8_t byte = stream[pos++];
            size |= static_cast<size_t>(byte & 0x7F) << shift;
            if (!(byte & 0x80))
                break;
        }
        // Service messages (size 0) carry no handshake; none are expected here.
        if (size == 0 || pos + size > stream.size())
            break;
        frames.emplace_back(stream.begin() + static_cast<ptrdiff_t>(pos),
                            stream.begin() + static_cast<ptrdiff_t>(pos + size));
        pos += size;
    }
    return frames;
}

proto::ClientHello srpClientHello()
{
    proto::ClientHello client_hello;
    client_hello.set_encryption(proto::ENCRYPTION_CHACHA20_POLY1305);
    client_hello.set_identify(proto::IDENTIFY_SRP);
    return client_hello;
}

ByteArray frameOf(const google::protobuf::MessageLite& message)
{
    const ByteArray body = serialize(message);
    ByteArray frame;
    size_t size = body.size();
    // The loop runs at least once, so size 0 still gives one byte. Size 300 gives 0xAC (44 with
    // the top bit) and then 0x02, as 300 = 2 * 128 + 44.
    do
    {
        uint8_t byte = size & 0x7F;
        size >>= 7;
        if (size)
            byte |= 0x80;
        frame.push_back(byte);
    } while (size);
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

bool writeFrame(int fd, const google::protobuf::MessageLite& message)
{
    const ByteArray frame = frameOf(message);
    return writeAll(fd, frame.data(), frame.size());
}

bool readFrame(int fd, ByteArray* body)
{
    size_t size = 0;
    for (int shift = 0; shift < 28; shift += 7)
    {
        // Read byte by byte, so that nothing of the body is taken along with the prefix.
        uint8_t byte;
        if (!readExactly(fd, &byte, 1))
            return false;
        size |= static_cast<size_t>(byte & 0x7F) << shift;
        if (!(byte & 0x80))
            break;
    }
    body->resize(size);
    return readExactly(fd, body->data(), size);
}

int rawLogin(const char* source, uint16_t port, const std::string& user_name, bool prove,
             bool await_proof)
{
    const int fd = connectSocketFrom(source, port);
    if (fd < 0)
        return -1;

    const proto::ClientHello client_hello = srpClientHello();
    proto::SrpIdentify identify;
    identify.set_username(user_name);

    ByteArray answer;
    proto::SrpServerKeyExchange server_key_exchange;
    // The steps alternate, as the server answers the hello and the name in turn. The first answer
    // is read only to get it off the socket; the second carries the generator used below.
    if (!writeFrame(fd, client_hello) || !readFrame(fd, &answer) ||
        !writeFrame(fd, identify) || !readFrame(fd, &answer) ||
        !parse(answer, &server_key_exchange))
    {
        close(fd);
        return -1;
    }

    if (prove)
    {
        proto::SrpClientKeyExchange client_key_exchange;
        // The generator is a valid A, since it is not zero modulo N. No password enters into it.
        client_key_exchange.set_a(server_key_exchange.generator());
        client_key_exchange.set_iv(std::string(12, '\x01'));
        // The answer to the proof is read as a frame but not opened, as no session key was
        // computed here.
        if (!writeFrame(fd, client_key_exchange) || (await_proof && !readFrame(fd, &answer)))
        {
            close(fd);
            return -1;
        }
    }
    return fd;
}

int rawHello(const char* source, uint16_t port)
{
    const int fd = connectSocketFrom(source, port);
    if (fd < 0)
        return -1;

    const proto::ClientHello client_hello = srpClientHello();
    ByteArray answer;
    if (!writeFrame(fd, client_hello) || !readFrame(fd, &answer))
    {
        close(fd);
        return -1;
    }
    // The server now waits for a name that this function does not send.
    return fd;
}

} // namespace base
