#ifndef BENCH_THROTTLED_LINK_H
#define BENCH_THROTTLED_LINK_H

// A client that reads more slowly than the host sends, for the benchmarks: a relay on 127.0.0.1
// that passes what the client sends to the host at once and what the host sends to the client at
// no more than a set rate. What it has not read yet stays in the host's socket, as with a real
// client that reads slowly, so the host sees its sends back up. Each accepted connection gets a
// thread of its own; all stop with this object.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace bench {

class ThrottledLink
{
public:
    // Null when no listening socket can be made.
    static std::unique_ptr<ThrottledLink> create(uint16_t host_port, double bytes_per_second)
    {
        std::unique_ptr<ThrottledLink> link(new ThrottledLink(host_port, bytes_per_second));
        if (!link->listen())
            return nullptr;
        link->acceptor_ = std::thread([l = link.get()]() { l->acceptLoop(); });
        return link;
    }

    ~ThrottledLink()
    {
        const uint64_t one = 1;
        if (stop_fd_ != -1 && write(stop_fd_, &one, sizeof(one)) < 0)
            perror("eventfd");
        if (acceptor_.joinable())
            acceptor_.join();
        {
            std::lock_guard lock(lock_);
            for (std::thread& relay : relays_)
                relay.join();
        }
        for (int fd : { listen_fd_, stop_fd_ })
        {
            if (fd != -1)
                close(fd);
        }
    }

    // The port on 127.0.0.1 that clients connect to instead of the host's.
    uint16_t port() const { return port_; }

private:
    using Clock = std::chrono::steady_clock;

    static constexpr size_t kChunk = 64 * 1024;

    ThrottledLink(uint16_t host_port, double bytes_per_second)
        : host_port_(host_port),
          bytes_per_second_(bytes_per_second),
          stop_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
    }

    static sockaddr_in loopback(uint16_t port)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }

    bool listen()
    {
        listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = loopback(0);
        socklen_t length = sizeof(address);
        if (stop_fd_ == -1 || listen_fd_ == -1 ||
            bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(listen_fd_, 8) != 0 ||
            getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        {
            return false;
        }
        port_ = ntohs(address.sin_port);
        return true;
    }

    void acceptLoop()
    {
        for (;;)
        {
            pollfd fds[2] = { { stop_fd_, POLLIN, 0 }, { listen_fd_, POLLIN, 0 } };
            if (poll(fds, 2, -1) < 0 || fds[0].revents)
                return;
            const int client = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client == -1)
                continue;
            const int host = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const sockaddr_in address = loopback(host_port_);
            if (host == -1 ||
                connect(host, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
            {
                close(client);
                if (host != -1)
                    close(host);
                continue;
            }
            std::lock_guard lock(lock_);
            relays_.emplace_back([this, client, host]() { relay(client, host); });
        }
    }

    static bool writeAll(int fd, const uint8_t* data, size_t size)
    {
        while (size > 0)
        {
            const ssize_t written = send(fd, data, size, MSG_NOSIGNAL);
            if (written <= 0)
                return false;
            data += written;
            size -= static_cast<size_t>(written);
        }
        return true;
    }

    // Until either side closes or the link stops. The host's bytes are read only as far as the
    // rate allows: a budget that grows with the time and holds at most a tenth of a second's.
    void relay(int client, int host)
    {
        std::vector<uint8_t> buffer(kChunk);
        const double most = bytes_per_second_ / 10;
        double budget = 0;
        Clock::time_point last = Clock::now();
        for (;;)
        {
            const Clock::time_point now = Clock::now();
            budget = std::min(most, budget + bytes_per_second_ *
                std::chrono::duration<double>(now - last).count());
            last = now;
            const bool may_read_host = budget >= 1;
            int timeout = -1;
            if (!may_read_host)
                timeout = std::max(
                    1, static_cast<int>(std::ceil(1000 * (1 - budget) / bytes_per_second_)));

            pollfd fds[3] = { { stop_fd_, POLLIN, 0 }, { client, POLLIN, 0 },
                              { host, static_cast<short>(may_read_host ? POLLIN : 0), 0 } };
            if (poll(fds, 3, timeout) < 0 || fds[0].revents)
                break;
            if (fds[1].revents)
            {
                const ssize_t got = recv(client, buffer.data(), buffer.size(), 0);
                if (got <= 0 || !writeAll(host, buffer.data(), static_cast<size_t>(got)))
                    break;
            }
            if (fds[2].revents)
            {
                const size_t allowed = std::min(buffer.size(), static_cast<size_t>(budget));
                const ssize_t got = recv(host, buffer.data(), allowed, 0);
                if (got <= 0 || !writeAll(client, buffer.data(), static_cast<size_t>(got)))
                    break;
                budget -= static_cast<double>(got);
            }
        }
        close(client);
        close(host);
    }

    const uint16_t host_port_;
    const double bytes_per_second_;
    int stop_fd_ = -1;
    int listen_fd_ = -1;
    uint16_t port_ = 0;
    std::thread acceptor_;
    std::mutex lock_;
    std::vector<std::thread> relays_;
};

} // namespace bench

#endif // BENCH_THROTTLED_LINK_H
