#include "base/net/network_server.h"

#include "base/logging.h"
#include "base/message_loop/message_loop.h"
#include "base/message_loop/message_pump_asio.h"
#include "base/net/network_channel.h"
#include "base/strings/unicode.h"

#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <list>
#include <unordered_map>
#include <vector>

namespace base {

namespace {

constexpr std::chrono::milliseconds kFirstAcceptRetryDelay{ 100 };
constexpr std::chrono::milliseconds kMaxAcceptRetryDelay{ 1000 };
// Connections taken from the backlog in one task at most: a whole backlog, while the loop still
// turns under a flood that fills it as fast as it is taken.
constexpr int kMaxAcceptsAtOnce = 4096;

} // namespace

class NetworkServer::Impl : public enable_local_shared_from_this<Impl>
{
public:
    explicit Impl(asio::io_context& io_context);
    ~Impl();

    bool start(std::u16string_view listen_interface, uint16_t port, Delegate* delegate);
    void stop();
    uint16_t port() const;
    void setAcceptLimit(bool enable) { accept_limit_ = enable; }
    void setMaxTrackedAddresses(size_t count) { max_tracked_ = count; }

private:
    using Clock = std::chrono::steady_clock;

    // An address as 16 bytes (IPv4 mapped into IPv6), for the rate table.
    struct AddressKey
    {
        std::array<uint64_t, 2> words;
        bool operator==(const AddressKey& other) const = default;
    };
    struct AddressKeyHash
    {
        size_t operator()(const AddressKey& key) const
        {
            return std::hash<uint64_t>()(key.words[0] * 0x9E3779B97F4A7C15ull ^ key.words[1]);
        }
    };
    struct HeldSocket
    {
        int fd;
        bool v6;
        bool priority;
    };
    // What the server knows of one address: its budget of connections and those that wait for
    // it, oldest first.
    struct Bucket
    {
        double tokens;
        Clock::time_point updated;
        // Empty for all but the few addresses over their rate: no allocation of its own.
        std::vector<HeldSocket> held;
        // Its place in the order of use.
        std::list<AddressKey>::iterator used;
    };

    void doAccept();
    void onReadable(const std::error_code& error_code);
    // Puts the accepted |fd| in line to be handed over, holds it, or closes it when its address
    // is over its rate or the line is full.
    void onAccepted(int fd, const sockaddr_storage& peer);
    void addReady(const HeldSocket& socket);
    // Hands over the sockets in line, those with priority first; more in a later task.
    void serveReady();
    void scheduleServe();
    // False when the delegate stopped the server meanwhile.
    bool handOver(int fd, bool v6);
    static AddressKey keyOf(const sockaddr_storage& peer);
    // Whether the delegate gives connections from |peer| priority.
    bool hasPriority(const sockaddr_storage& peer) const;
    // The bucket of |key|, refilled up to |now|: its own or, when the table has no room, the one
    // all such addresses share; an address with |priority| has its own always.
    Bucket& bucketOf(const AddressKey& key, bool priority, Clock::time_point now);
    static void refill(Bucket* bucket, Clock::time_point now);
    void refuse(int fd, Clock::time_point now);
    // Hands over what the budgets of the waiting addresses allow, and waits for the next.
    void onHoldTimer();
    void scheduleHoldTimer(Clock::time_point now);
    // Closes the sockets held and in line.
    void closeHeld();

    asio::io_context& io_context_;
    std::unique_ptr<asio::ip::tcp::acceptor> acceptor_;
    // Holds accepting back after a failure, so a persistent error (out of descriptors) neither
    // spins nor floods the log.
    std::unique_ptr<asio::steady_timer> retry_timer_;
    Delegate* delegate_ = nullptr;
    std::u16string listen_interface_;
    uint16_t port_ = 0;
    int accept_failures_ = 0;

    bool accept_limit_ = true;
    size_t max_tracked_ = kMaxTrackedAddresses;
    // Node-based: a bucket stays where it is while the table grows.
    std::unordered_map<AddressKey, Bucket, AddressKeyHash> buckets_;
    // The addresses of the table, the one used longest ago first.
    std::list<AddressKey> use_order_;
    Bucket overflow_{ kAcceptBurst, Clock::time_point(), {}, {} };
    // The buckets with sockets waiting, and one timer for all of them.
    std::vector<Bucket*> holding_;
    // Held sockets of addresses without priority.
    size_t held_count_ = 0;
    // The accepted sockets waiting to be handed over: those with priority, and the others.
    std::deque<HeldSocket> ready_[2];
    bool serve_posted_ = false;
    std::unique_ptr<asio::steady_timer> hold_timer_;
    bool hold_timer_armed_ = false;
    int64_t refused_ = 0;
    Clock::time_point refused_since_;
    Clock::time_point last_refusal_log_;
    bool refusal_logged_ = false;
};

NetworkServer::Impl::Impl(asio::io_context& io_context)
    : io_context_(io_context)
{
    LOG(INFO) << "Ctor";
}

NetworkServer::Impl::~Impl()
{
    LOG(INFO) << "Dtor";
    closeHeld();
}

bool NetworkServer::Impl::start(std::u16string_view listen_interface, uint16_t port,
                                Delegate* delegate)
{
    delegate_ = delegate;
    listen_interface_ = listen_interface;
    port_ = port;

    std::error_code error_code;
    asio::ip::address_v4 address =
        asio::ip::make_address_v4(utf8FromUtf16(listen_interface_), error_code);
    if (error_code)
    {
        LOG(ERROR) << "Invalid listen address: " << listen_interface_ << " ("
                   << error_code.message() << ")";
        return false;
    }

    asio::ip::tcp::endpoint endpoint(address, port_);
    auto acceptor = std::make_unique<asio::ip::tcp::acceptor>(io_context_);

    // A port another program holds is a failure of the start, not of the process.
    const char* failed_step = nullptr;
    acceptor->open(endpoint.protocol(), error_code);
    if (error_code)
        failed_step = "open";

    if (!failed_step)
    {
        acceptor->set_option(asio::ip::tcp::acceptor::reuse_address(true), error_code);
        if (error_code)
            failed_step = "set_option";
    }

    if (!failed_step)
    {
        acceptor->bind(endpoint, error_code);
        if (error_code)
            failed_step = "bind";
    }

    if (!failed_step)
    {
        acceptor->listen(asio::ip::tcp::socket::max_listen_connections, error_code);
        if (error_code)
            failed_step = "listen";
    }

    // A batch of accepts must not wait for a connection that is not there.
    if (!failed_step)
    {
        acceptor->non_blocking(true, error_code);
        if (error_code)
            failed_step = "non_blocking";
    }

    if (failed_step)
    {
        LOG(ERROR) << "Unable to listen on " << listen_interface_ << ":" << port_ << ": "
                   << failed_step << " failed: " << error_code.message();
        return false;
    }

    acceptor_ = std::move(acceptor);
    retry_timer_ = std::make_unique<asio::steady_timer>(io_context_);
    hold_timer_ = std::make_unique<asio::steady_timer>(io_context_);
    doAccept();
    return true;
}

void NetworkServer::Impl::stop()
{
    delegate_ = nullptr;
    retry_timer_.reset();
    hold_timer_.reset();
    acceptor_.reset();
    closeHeld();
}

uint16_t NetworkServer::Impl::port() const
{
    if (!acceptor_)
        return 0;

    std::error_code error_code;
    asio::ip::tcp::endpoint endpoint = acceptor_->local_endpoint(error_code);
    return error_code ? 0 : endpoint.port();
}

void NetworkServer::Impl::doAccept()
{
    acceptor_->async_wait(asio::socket_base::wait_read,
        [self = local_shared_from_this()](const std::error_code& error_code)
    {
        self->onReadable(error_code);
    });
}

void NetworkServer::Impl::onReadable(const std::error_code& error_code)
{
    // Stopped: the cancelled wait ends the chain.
    if (!delegate_ || error_code == asio::error::operation_aborted)
        return;

    // What waits in the backlog is taken right away, each by a bare system call and the
    // bookkeeping of its address: a connection closed here never costs an object, a
    // registration with the loop or a log line, and none waits in the kernel behind thousands.
    std::error_code accept_error = error_code;
    bool drained = false;
    for (int i = 0; i < kMaxAcceptsAtOnce && !accept_error; ++i)
    {
        sockaddr_storage peer = {};
        socklen_t peer_size = sizeof(peer);
        const int fd = accept4(acceptor_->native_handle(), reinterpret_cast<sockaddr*>(&peer),
                               &peer_size, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
        {
            if (errno == EAGAIN || errno == EWOULDBLOCK)
            {
                drained = true;
                break;
            }
            // The peer gave up before its turn: nothing to report.
            if (errno == ECONNABORTED || errno == EINTR)
                continue;
            accept_error = std::error_code(errno, asio::error::get_system_category());
            break;
        }

        accept_failures_ = 0;
        onAccepted(fd, peer);
    }
    scheduleServe();

    if (accept_error)
    {
        ++accept_failures_;
        LOG(ERROR) << "Error while accepting connection: " << accept_error.message();

        retry_timer_->expires_after(acceptRetryDelay(accept_failures_));
        retry_timer_->async_wait(
            [self = local_shared_from_this()](const std::error_code& error_code)
        {
            if (error_code || !self->delegate_)
                return;
            self->doAccept();
        });
        return;
    }

    // The loop's wait on the socket wakes only for connections that come later: what is left
    // in the backlog is taken in a task of its own, after what else waits.
    if (!drained)
    {
        asio::post(io_context_, [self = local_shared_from_this()]()
        {
            self->onReadable(std::error_code());
        });
        return;
    }

    doAccept();
}

void NetworkServer::Impl::onAccepted(int fd, const sockaddr_storage& peer)
{
    const bool v6 = peer.ss_family == AF_INET6;
    const bool priority = hasPriority(peer);
    if (!accept_limit_)
    {
        addReady({ fd, v6, priority });
        return;
    }

    const Clock::time_point now = Clock::now();
    Bucket& bucket = bucketOf(keyOf(peer), priority, now);
    // Those that wait go first. One that finds the line full waits with those over their rate,
    // and joins the line at the next turn of the hold timer.
    if (bucket.held.empty() && bucket.tokens >= 1 &&
        (priority || ready_[1].size() < kMaxReadySockets))
    {
        bucket.tokens -= 1;
        addReady({ fd, v6, priority });
        return;
    }

    if (bucket.held.size() >= kMaxHeldPerAddress ||
        (!priority && held_count_ >= kMaxHeldSockets))
    {
        refuse(fd, now);
        return;
    }

    if (bucket.held.empty())
        holding_.push_back(&bucket);
    bucket.held.push_back({ fd, v6, priority });
    if (!priority)
        ++held_count_;
    scheduleHoldTimer(now);
}

void NetworkServer::Impl::addReady(const HeldSocket& socket)
{
    ready_[socket.priority ? 0 : 1].push_back(socket);
}

void NetworkServer::Impl::scheduleServe()
{
    if (serve_posted_ || (ready_[0].empty() && ready_[1].empty()))
        return;
    serve_posted_ = true;
    asio::post(io_context_, [self = local_shared_from_this()]()
    {
        if (self->delegate_)
            self->serveReady();
    });
}

void NetworkServer::Impl::serveReady()
{
    serve_posted_ = false;
    size_t handed = 0;
    for (std::deque<HeldSocket>& ready : ready_)
    {
        // All with priority; of the others a batch, and the loop serves the rest of its work
        // before the next.
        const bool all = &ready == &ready_[0];
        while (!ready.empty() && (all || handed < kHandOverBatch))
        {
            const HeldSocket socket = ready.front();
            ready.pop_front();
            if (!all)
                ++handed;
            if (!handOver(socket.fd, socket.v6))
                return;
        }
    }
    scheduleServe();
}

bool NetworkServer::Impl::hasPriority(const sockaddr_storage& peer) const
{
    // The text NetworkChannel::peerAddress() gives, without an allocation.
    char text[INET6_ADDRSTRLEN] = {};
    const void* address = peer.ss_family == AF_INET6
        ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6&>(peer).sin6_addr)
        : static_cast<const void*>(&reinterpret_cast<const sockaddr_in&>(peer).sin_addr);
    if (!inet_ntop(peer.ss_family, address, text, sizeof(text)))
        return false;
    char16_t wide[INET6_ADDRSTRLEN];
    size_t length = 0;
    for (; text[length]; ++length)
        wide[length] = static_cast<char16_t>(text[length]);
    return delegate_->hasPriority(std::u16string_view(wide, length));
}

bool NetworkServer::Impl::handOver(int fd, bool v6)
{
    asio::ip::tcp::socket socket(io_context_);
    std::error_code error_code;
    socket.assign(v6 ? asio::ip::tcp::v6() : asio::ip::tcp::v4(), fd, error_code);
    if (error_code)
    {
        LOG(ERROR) << "Cannot take an accepted connection: " << error_code.message();
        close(fd);
        return true;
    }

    delegate_->onNewConnection(std::make_unique<NetworkChannel>(std::move(socket)));

    // The delegate may have destroyed the server during the call.
    return delegate_ != nullptr;
}

// static
NetworkServer::Impl::AddressKey NetworkServer::Impl::keyOf(const sockaddr_storage& peer)
{
    // IPv4 as mapped into IPv6, so that both kinds share one table.
    AddressKey key = {};
    uint8_t bytes[16] = {};
    if (peer.ss_family == AF_INET6)
    {
        std::memcpy(bytes, &reinterpret_cast<const sockaddr_in6&>(peer).sin6_addr, 16);
    }
    else
    {
        bytes[10] = 0xFF;
        bytes[11] = 0xFF;
        std::memcpy(bytes + 12, &reinterpret_cast<const sockaddr_in&>(peer).sin_addr, 4);
    }
    std::memcpy(key.words.data(), bytes, sizeof(bytes));
    return key;
}

NetworkServer::Impl::Bucket& NetworkServer::Impl::bucketOf(const AddressKey& key,
                                                           bool priority,
                                                           Clock::time_point now)
{
    auto it = buckets_.find(key);
    if (it != buckets_.end())
    {
        use_order_.splice(use_order_.end(), use_order_, it->second.used);
    }
    else
    {
        // A full table forgets the address used longest ago once its budget is whole again but
        // for one connection: forgetting it forgives it that one at most. Otherwise the new
        // address is counted with all those the table has no room for, never let through
        // uncounted. An address with priority, one of few, is never counted with them.
        if (buckets_.size() >= max_tracked_ && !priority)
        {
            const auto oldest = buckets_.find(use_order_.front());
            refill(&oldest->second, now);
            if (oldest->second.tokens < kAcceptBurst - 1 || !oldest->second.held.empty())
            {
                refill(&overflow_, now);
                return overflow_;
            }
            use_order_.pop_front();
            buckets_.erase(oldest);
        }
        use_order_.push_back(key);
        it = buckets_.emplace(key, Bucket{ kAcceptBurst, now, {}, std::prev(use_order_.end()) })
                 .first;
    }

    refill(&it->second, now);
    return it->second;
}

// static
void NetworkServer::Impl::refill(Bucket* bucket, Clock::time_point now)
{
    const double elapsed = std::chrono::duration<double>(now - bucket->updated).count();
    bucket->tokens = std::min<double>(kAcceptBurst, bucket->tokens + elapsed * kAcceptsPerSecond);
    bucket->updated = now;
}

void NetworkServer::Impl::onHoldTimer()
{
    hold_timer_armed_ = false;
    const Clock::time_point now = Clock::now();

    // By index: a bucket that empties leaves the list, the last one takes its place.
    size_t index = 0;
    while (index < holding_.size())
    {
        Bucket& bucket = *holding_[index];
        refill(&bucket, now);

        while (!bucket.held.empty() && bucket.tokens >= 1)
        {
            const HeldSocket socket = bucket.held.front();
            bucket.held.erase(bucket.held.begin());
            if (!socket.priority)
                --held_count_;
            bucket.tokens -= 1;
            addReady(socket);
        }
        if (bucket.held.empty())
        {
            holding_[index] = holding_.back();
            holding_.pop_back();
        }
        else
        {
            ++index;
        }
    }

    scheduleServe();
    scheduleHoldTimer(now);
}

void NetworkServer::Impl::scheduleHoldTimer(Clock::time_point now)
{
    if (hold_timer_armed_ || holding_.empty())
        return;

    // When the first of the waiting addresses has its next connection's worth; not sooner
    // than a millisecond, so that rounding never makes the timer spin.
    double wait = 1.0 / kAcceptsPerSecond;
    for (const Bucket* bucket : holding_)
        wait = std::min(wait, (1 - bucket->tokens) / kAcceptsPerSecond);
    wait = std::max(wait, 0.001);

    hold_timer_armed_ = true;
    hold_timer_->expires_at(now + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(wait)));
    hold_timer_->async_wait([self = local_shared_from_this()](const std::error_code& error_code)
    {
        if (error_code || !self->delegate_)
            return;
        self->onHoldTimer();
    });
}

void NetworkServer::Impl::closeHeld()
{
    for (Bucket* bucket : holding_)
    {
        for (const HeldSocket& socket : bucket->held)
            close(socket.fd);
        bucket->held.clear();
    }
    holding_.clear();
    held_count_ = 0;
    for (std::deque<HeldSocket>& ready : ready_)
    {
        for (const HeldSocket& socket : ready)
            close(socket.fd);
        ready.clear();
    }
}

void NetworkServer::Impl::refuse(int fd, Clock::time_point now)
{
    // A reset rather than an orderly close: no state of the connection stays behind here.
    const linger option = { 1, 0 };
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &option, sizeof(option));
    close(fd);

    if (!refused_)
        refused_since_ = now;
    ++refused_;

    // The first at once, then at most one line an interval with the count.
    if (refusal_logged_ && now - last_refusal_log_ < kRefusalLogInterval)
        return;

    LOG(WARNING) << "Closed at accept: " << refused_ << " connection(s) in "
                 << std::chrono::duration<double>(now - refused_since_).count()
                 << " s from addresses that opened more than " << kAcceptsPerSecond
                 << " a second, or beyond the connections waiting to be taken";
    refusal_logged_ = true;
    last_refusal_log_ = now;
    refused_ = 0;
}

NetworkServer::NetworkServer()
{
    LOG(INFO) << "Ctor";

    MessageLoop* loop = MessageLoop::current();
    CHECK(loop && loop->type() == MessageLoop::TYPE_ASIO);
    impl_ = make_local_shared<Impl>(loop->pumpAsio()->ioContext());
}

NetworkServer::~NetworkServer()
{
    LOG(INFO) << "Dtor";
    impl_->stop();
    impl_.reset();
}

bool NetworkServer::start(std::u16string_view listen_interface, uint16_t port,
                          Delegate* delegate)
{
    return impl_->start(listen_interface, port, delegate);
}

uint16_t NetworkServer::port() const
{
    return impl_->port();
}

void NetworkServer::setAcceptLimitForTesting(bool enable)
{
    impl_->setAcceptLimit(enable);
}

void NetworkServer::setMaxTrackedAddressesForTesting(size_t count)
{
    impl_->setMaxTrackedAddresses(count);
}

// static
int64_t NetworkServer::acceptQueueDepth(uint16_t port)
{
    // For a listening socket the kernel shows the length of its accept queue as rx_queue.
    std::ifstream file("/proc/net/tcp");
    std::string line;
    std::getline(file, line);
    while (std::getline(file, line))
    {
        unsigned local_port = 0;
        unsigned state = 0;
        unsigned long long rx_queue = 0;
        if (std::sscanf(line.c_str(), " %*u: %*x:%x %*x:%*x %x %*x:%llx", &local_port, &state,
                        &rx_queue) == 3 &&
            local_port == port && state == 0x0A)
        {
            return static_cast<int64_t>(rx_queue);
        }
    }
    return -1;
}

// static
std::chrono::milliseconds NetworkServer::acceptRetryDelay(int failures)
{
    std::chrono::milliseconds delay = kFirstAcceptRetryDelay;
    for (int i = 1; i < failures && delay < kMaxAcceptRetryDelay; ++i)
        delay *= 2;
    return std::min(delay, kMaxAcceptRetryDelay);
}

} // namespace base
