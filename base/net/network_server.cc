#include "base/net/network_server.h"

#include "base/logging.h"
#include "base/message_loop/message_loop.h"
#include "base/message_loop/message_pump_asio.h"
#include "base/net/network_channel.h"
#include "base/strings/unicode.h"

#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>

#include <algorithm>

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

private:
    void doAccept();
    void onAccept(const std::error_code& error_code, asio::ip::tcp::socket socket);

    asio::io_context& io_context_;
    std::unique_ptr<asio::ip::tcp::acceptor> acceptor_;
    // Holds accepting back after a failure, so a persistent error (out of descriptors) neither
    // spins nor floods the log.
    std::unique_ptr<asio::steady_timer> retry_timer_;
    Delegate* delegate_ = nullptr;
    std::u16string listen_interface_;
    uint16_t port_ = 0;
    int accept_failures_ = 0;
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
    acceptor_->async_accept(io_context_,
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

    delegate_->onNewConnection(std::make_unique<NetworkChannel>(std::move(socket)));

    // The delegate may have destroyed the server during the call.
    if (!delegate_)
        return;

    doAccept();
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

// static
std::chrono::milliseconds NetworkServer::acceptRetryDelay(int failures)
{
    std::chrono::milliseconds delay = kFirstAcceptRetryDelay;
    for (int i = 1; i < failures && delay < kMaxAcceptRetryDelay; ++i)
        delay *= 2;
    return std::min(delay, kMaxAcceptRetryDelay);
}

} // namespace base
