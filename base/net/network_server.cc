#include "base/net/network_server.h"

#include "base/logging.h"
#include "base/message_loop/message_loop.h"
#include "base/message_loop/message_pump_asio.h"
#include "base/net/network_channel.h"
#include "base/strings/unicode.h"

#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>

namespace base {

namespace {

constexpr std::chrono::milliseconds kFirstAcceptRetryDelay{ 100 };
constexpr std::chrono::milliseconds kMaxAcceptRetryDelay{ 1000 };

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
    struct Bucket
    {
        double tokens;
        Clock::time_point updated;
    };

    void doAccept();
    void onAccept(const std::error_code& error_code, asio::ip::tcp::socket socket);
    // Takes one connection from the budget of |address|; false when it is used up.
    bool admit(const asio::ip::address& address, Clock::time_point now);
    void refuse(asio::ip::tcp::socket& socket, Clock::time_point now);

    asio::io_context& io_context_;
    std::unique_ptr<asio::ip::tcp::acceptor> acceptor_;
    // Holds accepting back after a failure, so a persistent error (out of descriptors) neither
    // spins nor floods the log.
    std::unique_ptr<asio::steady_timer> retry_timer_;
    Delegate* delegate_ = nullptr;
    std::u16string listen_interface_;
    uint16_t port_ = 0;
    int accept_failures_ = 0;

    asio::ip::tcp::endpoint peer_endpoint_;
    bool accept_limit_ = true;
    std::unordered_map<AddressKey, Bucket, AddressKeyHash> buckets_;
    Clock::time_point next_sweep_;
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

    if (failed_step)
    {
        LOG(ERROR) << "Unable to listen on " << listen_interface_ << ":" << port_ << ": "
                   << failed_step << " failed: " << error_code.message();
        return false;
    }

    acceptor_ = std::move(acceptor);
    retry_timer_ = std::make_unique<asio::steady_timer>(io_context_);
    doAccept();
    return true;
}

void NetworkServer::Impl::stop()
{
    delegate_ = nullptr;
    retry_timer_.reset();
    acceptor_.reset();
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
    acceptor_->async_accept(io_context_, peer_endpoint_,
        [self = local_shared_from_this()](const std::error_code& error_code,
                                          asio::ip::tcp::socket socket)
    {
        self->onAccept(error_code, std::move(socket));
    });
}

void NetworkServer::Impl::onAccept(const std::error_code& error_code,
                                   asio::ip::tcp::socket socket)
{
    // Stopped: the cancelled accept ends the chain.
    if (!delegate_)
        return;

    if (error_code)
    {
        ++accept_failures_;
        LOG(ERROR) << "Error while accepting connection: " << error_code.message();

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

    accept_failures_ = 0;

    const Clock::time_point now = Clock::now();
    if (accept_limit_ && !admit(peer_endpoint_.address(), now))
    {
        refuse(socket, now);
        doAccept();
        return;
    }

    delegate_->onNewConnection(std::make_unique<NetworkChannel>(std::move(socket)));

    // The delegate may have destroyed the server during the call.
    if (!delegate_)
        return;

    doAccept();
}

bool NetworkServer::Impl::admit(const asio::ip::address& address, Clock::time_point now)
{
    AddressKey key;
    const asio::ip::address_v6::bytes_type bytes = address.is_v4() ?
        asio::ip::make_address_v6(asio::ip::v4_mapped, address.to_v4()).to_bytes() :
        address.to_v6().to_bytes();
    static_assert(sizeof(bytes) == sizeof(key.words));
    std::memcpy(key.words.data(), bytes.data(), sizeof(key.words));

    constexpr double kBurst = kAcceptBurst;
    // The time after which an address's budget is whole again: it need not be kept.
    constexpr std::chrono::milliseconds kRefill{ 1000 * kAcceptBurst / kAcceptsPerSecond };

    auto it = buckets_.find(key);
    if (it == buckets_.end())
    {
        if (buckets_.size() >= kMaxTrackedAddresses && now >= next_sweep_)
        {
            std::erase_if(buckets_, [now, kRefill](const auto& entry)
            {
                return now - entry.second.updated >= kRefill;
            });
            // At most once a second, so that many addresses cannot make every accept sweep.
            next_sweep_ = now + std::chrono::seconds(1);
        }
        if (buckets_.size() >= kMaxTrackedAddresses)
            return true;
        it = buckets_.emplace(key, Bucket{ kBurst, now }).first;
    }

    Bucket& bucket = it->second;
    const double elapsed = std::chrono::duration<double>(now - bucket.updated).count();
    bucket.tokens = std::min(kBurst, bucket.tokens + elapsed * kAcceptsPerSecond);
    bucket.updated = now;
    if (bucket.tokens < 1)
        return false;
    bucket.tokens -= 1;
    return true;
}

void NetworkServer::Impl::refuse(asio::ip::tcp::socket& socket, Clock::time_point now)
{
    // A reset rather than an orderly close: no state of the connection stays behind here.
    std::error_code ignored;
    socket.set_option(asio::socket_base::linger(true, 0), ignored);
    socket.close(ignored);

    if (!refused_)
        refused_since_ = now;
    ++refused_;

    // The first at once, then at most one line an interval with the count.
    if (refusal_logged_ && now - last_refusal_log_ < kRefusalLogInterval)
        return;

    LOG(WARNING) << "Closed at accept: " << refused_ << " connection(s) in "
                 << std::chrono::duration<double>(now - refused_since_).count()
                 << " s from addresses that opened more than " << kAcceptsPerSecond
                 << " a second";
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

// static
std::chrono::milliseconds NetworkServer::acceptRetryDelay(int failures)
{
    std::chrono::milliseconds delay = kFirstAcceptRetryDelay;
    for (int i = 1; i < failures && delay < kMaxAcceptRetryDelay; ++i)
        delay *= 2;
    return std::min(delay, kMaxAcceptRetryDelay);
}

} // namespace base
