#ifndef BENCH_DELAYED_LINK_H
#define BENCH_DELAYED_LINK_H

// A long link on this computer for the benchmarks: two network namespaces of their own, a client
// side and a host side, each with a TUN device, and a forwarder that holds every packet for half
// the round trip in each direction. TCP sees the delay end to end, as on a real long link,
// with its windows and the socket buffers of both ends in force (a proxy that ends TCP on both
// sides would hide them). The kernel here has no netem. Needs root; the namespaces and devices
// go away with this object. Both ends use addresses of the loopback range: nothing is routed
// beyond the two namespaces.

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace bench {

class DelayedLink
{
public:
    enum Side { CLIENT = 0, HOST = 1 };

    static constexpr char kClientAddress[] = "127.61.0.1";
    static constexpr char kHostAddress[] = "127.61.0.2";

    // Null, with the reason in |error|, where namespaces or TUN devices cannot be made here.
    static std::unique_ptr<DelayedLink> create(std::string* error)
    {
        std::unique_ptr<DelayedLink> link(new DelayedLink());
        for (int side : { CLIENT, HOST })
        {
            std::thread maker([&]() { link->makeSide(side, error); });
            maker.join();
            if (!error->empty())
                return nullptr;
        }
        link->stop_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        for (int side : { CLIENT, HOST })
            link->forwarders_[side] = std::thread([l = link.get(), side]() { l->forward(side); });
        return link;
    }

    ~DelayedLink()
    {
        if (stop_fd_ != -1)
        {
            const uint64_t one = 1;
            if (write(stop_fd_, &one, sizeof(one)) < 0)
                perror("eventfd");
        }
        for (std::thread& forwarder : forwarders_)
        {
            if (forwarder.joinable())
                forwarder.join();
        }
        for (int fd : { tun_fd_[0], tun_fd_[1], namespace_fd_[0], namespace_fd_[1], stop_fd_ })
        {
            if (fd != -1)
                close(fd);
        }
    }

    // The delay added to each round trip from now on.
    void setRoundTrip(std::chrono::microseconds round_trip) { half_us_ = round_trip.count() / 2; }

    // The calling thread works in the namespace of |side| while this object lives: sockets it
    // makes, and processes it starts, belong there for good.
    class Scope
    {
    public:
        Scope(const DelayedLink& link, Side side)
            : own_(open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC))
        {
            entered_ = own_ != -1 && setns(link.namespace_fd_[side], CLONE_NEWNET) == 0;
        }
        ~Scope()
        {
            if (entered_ && setns(own_, CLONE_NEWNET) != 0)
                perror("setns");
            if (own_ != -1)
                close(own_);
        }
        bool entered() const { return entered_; }

    private:
        int own_;
        bool entered_ = false;
    };

private:
    static constexpr char kDeviceName[] = "orvel0";
    static constexpr size_t kMaxPacket = 65536;
    static constexpr int kMtu = 9000;

    DelayedLink() = default;

    static bool writeSetting(const std::string& path, const char* value)
    {
        std::ofstream file(path);
        file << value;
        file.flush();
        return static_cast<bool>(file);
    }

    static bool setAddress(int socket_fd, const char* name, unsigned long request,
                           const char* address)
    {
        ifreq request_data{};
        strncpy(request_data.ifr_name, name, IFNAMSIZ - 1);
        sockaddr_in* in = reinterpret_cast<sockaddr_in*>(&request_data.ifr_addr);
        in->sin_family = AF_INET;
        inet_pton(AF_INET, address, &in->sin_addr);
        return ioctl(socket_fd, request, &request_data) == 0;
    }

    static bool bringUp(int socket_fd, const char* name)
    {
        ifreq request_data{};
        strncpy(request_data.ifr_name, name, IFNAMSIZ - 1);
        if (ioctl(socket_fd, SIOCGIFFLAGS, &request_data) != 0)
            return false;
        request_data.ifr_flags |= IFF_UP;
        return ioctl(socket_fd, SIOCSIFFLAGS, &request_data) == 0;
    }

    // On a thread of its own, which the new namespace ends with (the descriptor keeps it).
    void makeSide(int side, std::string* error)
    {
        auto fail = [&](const char* step)
        {
            *error = std::string(step) + ": " + strerror(errno);
        };
        if (unshare(CLONE_NEWNET) != 0)
            return fail("unshare(CLONE_NEWNET)");
        namespace_fd_[side] = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        if (namespace_fd_[side] == -1)
            return fail("open the network namespace");

        tun_fd_[side] = open("/dev/net/tun", O_RDWR | O_CLOEXEC | O_NONBLOCK);
        if (tun_fd_[side] == -1)
            return fail("open /dev/net/tun");
        ifreq tun_request{};
        tun_request.ifr_flags = IFF_TUN | IFF_NO_PI;
        strncpy(tun_request.ifr_name, kDeviceName, IFNAMSIZ - 1);
        if (ioctl(tun_fd_[side], TUNSETIFF, &tun_request) != 0)
            return fail("TUNSETIFF");

        const int socket_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (socket_fd == -1)
            return fail("socket");
        std::shared_ptr<void> close_socket(nullptr, [socket_fd](void*) { close(socket_fd); });

        // The loopback device holds 127.0.0.1 alone, so that the link's loopback-range
        // addresses are routed over the TUN device, which accepts them.
        if (!bringUp(socket_fd, "lo") ||
            !setAddress(socket_fd, "lo", SIOCSIFNETMASK, "255.255.255.255"))
        {
            return fail("set up lo");
        }
        const char* own = side == CLIENT ? kClientAddress : kHostAddress;
        const char* peer = side == CLIENT ? kHostAddress : kClientAddress;
        // Packets of a TUN device come in buffers of twice their size at 1500 bytes, and a
        // fixed receive buffer then never opens its window; jumbo frames fill theirs as a
        // network card's packets do.
        ifreq mtu_request{};
        strncpy(mtu_request.ifr_name, kDeviceName, IFNAMSIZ - 1);
        mtu_request.ifr_mtu = kMtu;
        if (ioctl(socket_fd, SIOCSIFMTU, &mtu_request) != 0)
            return fail("set the TUN device's MTU");
        if (!setAddress(socket_fd, kDeviceName, SIOCSIFADDR, own) ||
            !setAddress(socket_fd, kDeviceName, SIOCSIFNETMASK, "255.255.255.255") ||
            !setAddress(socket_fd, kDeviceName, SIOCSIFDSTADDR, peer) ||
            !bringUp(socket_fd, kDeviceName))
        {
            return fail("set up the TUN device");
        }
        const std::string conf = "/proc/sys/net/ipv4/conf/";
        if (!writeSetting(conf + "all/route_localnet", "1") ||
            !writeSetting(conf + kDeviceName + "/route_localnet", "1"))
        {
            return fail("route_localnet");
        }
    }

    // Moves the packets that leave |from|'s side to the other side, each after half the round
    // trip.
    void forward(int from)
    {
        // The link stands for a network outside this computer, whose delay does not grow with
        // the load on the cores the ends run on (nor with the processor time the ends take).
        // So a forwarder runs the moment a packet is due, ahead of ordinary threads (it takes
        // about a sixth of a core at 70 MB/s). Without the right to, it runs as they do and
        // says so.
        sched_param realtime{};
        realtime.sched_priority = 1;
        if (const int error = pthread_setschedparam(pthread_self(), SCHED_FIFO, &realtime))
        {
            fprintf(stderr, "delayed link: no real-time forwarder (%s): its delay grows with "
                    "the load\n", strerror(error));
        }

        const int in = tun_fd_[from];
        const int out = tun_fd_[1 - from];
        using Clock = std::chrono::steady_clock;
        std::deque<std::pair<Clock::time_point, std::vector<char>>> queue;
        std::vector<char> buffer(kMaxPacket);

        for (;;)
        {
            const Clock::time_point now = Clock::now();
            while (!queue.empty() && queue.front().first <= now)
            {
                const std::vector<char>& packet = queue.front().second;
                // A packet the other side cannot take now is lost, as on a real link.
                if (write(out, packet.data(), packet.size()) < 0 && errno != EAGAIN)
                    perror("write to TUN");
                queue.pop_front();
            }

            timespec wait{};
            timespec* timeout = nullptr;
            if (!queue.empty())
            {
                const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(
                    queue.front().first - now);
                wait.tv_sec = static_cast<time_t>(left.count() / 1000000000);
                wait.tv_nsec = static_cast<long>(left.count() % 1000000000);
                timeout = &wait;
            }
            pollfd fds[2] = { { in, POLLIN, 0 }, { stop_fd_, POLLIN, 0 } };
            if (ppoll(fds, 2, timeout, nullptr) < 0 && errno != EINTR)
                return;
            if (fds[1].revents)
                return;
            if (!(fds[0].revents & POLLIN))
                continue;

            const Clock::time_point due =
                Clock::now() + std::chrono::microseconds(half_us_.load());
            for (;;)
            {
                const ssize_t size = read(in, buffer.data(), buffer.size());
                if (size <= 0)
                    break;
                queue.emplace_back(due, std::vector<char>(buffer.begin(), buffer.begin() + size));
            }
        }
    }

    int namespace_fd_[2] = { -1, -1 };
    int tun_fd_[2] = { -1, -1 };
    int stop_fd_ = -1;
    std::atomic<int64_t> half_us_{ 0 };
    std::thread forwarders_[2];
};

} // namespace bench

#endif // BENCH_DELAYED_LINK_H
