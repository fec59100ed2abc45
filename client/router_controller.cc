/*
 * Takes one connection attempt through its stages on the IO thread. connectTo() opens the router
 * channel, onConnected() lends it to the authenticator and, after a successful login, takes it
 * back and sends the host ID. The router's offer arrives in onMessageReceived() and starts the
 * relay peer, whose channel goes on to the delegate. Network, login, offer and relay failures all
 * leave through reportError(), while messages that cannot be used are only logged.
 */
#include "client/router_controller.h"

#include "base/logging.h"
#include "base/peer/client_authenticator.h"
#include "base/task_runner.h"
#include "proto/router_common.pb.h"
#include "proto/serialization.h"

namespace client {

namespace {

constexpr std::chrono::seconds kKeepAliveInterval{ 45 };
constexpr std::chrono::seconds kKeepAliveTimeout{ 15 };

} // namespace

// Keeps its own copy of the configuration, password included; nothing is connected until
// connectTo().
RouterController::RouterController(const RouterConfig& router_config,
                                   std::shared_ptr<base::TaskRunner> io_task_runner)
    : io_task_runner_(std::move(io_task_runner)),
      router_config_(router_config)
{
    LOG(INFO) << "Ctor";
}

RouterController::~RouterController()
{
    LOG(INFO) << "Dtor";
    wipeString(&router_config_.password);
    // These three call back into this object as listener, delegate or through a lambda, so they go
    // while its other members still exist.
    relay_peer_.reset();
    authenticator_.reset();
    channel_.reset();
}

void RouterController::connectTo(base::HostId host_id, Delegate* delegate)
{
    // Stored before connecting, because the later callbacks need both: the ID for the request and
    // the delegate for every outcome.
    host_id_ = host_id;
    delegate_ = delegate;

    LOG(INFO) << "Connecting to router...";

    channel_ = std::make_unique<base::NetworkChannel>();
    channel_->setListener(this);
    channel_->connect(router_config_.address, router_config_.port);
}

// static
int32_t RouterController::routerCodeForOffer(const proto::ConnectionOffer& offer)
{
    // Translated by name and not cast, so the delegate gets RouterCode values whatever numbers the
    // protocol uses.
    switch (offer.error_code())
    {
        case proto::ConnectionOffer::SUCCESS:
            return Error::UNKNOWN_ERROR; // Only reached with the wrong peer role.
        case proto::ConnectionOffer::PEER_NOT_FOUND:
            return Error::PEER_NOT_FOUND;
        case proto::ConnectionOffer::ACCESS_DENIED:
            return Error::ACCESS_DENIED;
        case proto::ConnectionOffer::KEY_POOL_EMPTY:
            return Error::KEY_POOL_EMPTY;
        case proto::ConnectionOffer::VERSION_DENIED:
            return Error::VERSION_DENIED;
        // Covers codes without a case of their own: a value of 77 gives UNKNOWN_ERROR, which is 1.
        default:
            return Error::UNKNOWN_ERROR;
    }
}

void RouterController::onConnected()
{
    LOG(INFO) << "Connection to the router is established";

    channel_->setOwnKeepAlive(kKeepAliveInterval, kKeepAliveTimeout);
    channel_->setNoDelay(true);

    authenticator_ = std::make_unique<base::ClientAuthenticator>(io_task_runner_);
    authenticator_->setIdentify(proto::IDENTIFY_SRP);
    authenticator_->setUserName(router_config_.username);
    authenticator_->setPassword(router_config_.password);
    authenticator_->setSessionType(proto::ROUTER_SESSION_CLIENT);

    // The channel belongs to the authenticator during login, so channel_ must not be used until
    // the callback has taken it back.
    authenticator_->start(std::move(channel_), [this](base::Authenticator::ErrorCode error_code)
    {
        if (error_code == base::Authenticator::ErrorCode::SUCCESS)
        {
            channel_ = authenticator_->takeChannel();
            // The listener is set again before resume(), so that what the channel delivers from
            // then on reaches this object.
            channel_->setListener(this);

            LOG(INFO) << "Sending connection request (host_id: " << host_id_ << ")";
            channel_->resume();

            proto::PeerToRouter message;
            message.mutable_connection_request()->set_host_id(host_id_);
            channel_->send(base::serialize(message));
        }
        else
        {
            LOG(WARNING) << "Authentication failed: "
                         << base::Authenticator::errorToString(error_code);
            // The channel is not taken back on failure; it stays with the authenticator.
            reportError({ Error::AUTHENTICATION, static_cast<int32_t>(error_code) });
        }

        // This runs inside the authenticator.
        io_task_runner_->deleteSoon(std::move(authenticator_));
    });
}

void RouterController::onDisconnected(base::NetworkChannel::ErrorCode error_code)
{
    LOG(INFO) << "Connection to the router is lost ("
              << base::NetworkChannel::errorToString(error_code) << ")";
    // |code| has a meaning only together with the type: here it is the channel's own error number.
    reportError({ Error::NETWORK, static_cast<int32_t>(error_code) });
}

void RouterController::onMessageReceived(const base::ByteArray& buffer)
{
    proto::RouterToPeer message;
    if (!base::parse(buffer, &message))
    {
        // A message that cannot be parsed is dropped without telling the delegate, and the attempt
        // goes on.
        LOG(ERROR) << "Invalid message from router";
        return;
    }

    if (!message.has_connection_offer())
    {
        LOG(WARNING) << "Unhandled message from router";
        return;
    }

    // One offer per controller: relay_peer_ is not cleared after a relay error, so a later offer
    // is ignored then too.
    if (relay_peer_)
    {
        LOG(ERROR) << "Re-offer connection detected";
        return;
    }

    const proto::ConnectionOffer& offer = message.connection_offer();
    // Both conditions must hold. PEER_NOT_FOUND is reported as { ROUTER, 2 }, and SUCCESS with the
    // role HOST as { ROUTER, 1 }.
    if (offer.error_code() != proto::ConnectionOffer::SUCCESS ||
        offer.peer_role() != proto::ConnectionOffer::CLIENT)
    {
        reportError({ Error::ROUTER, routerCodeForOffer(offer) });
        return;
    }

    relay_peer_ = std::make_unique<base::RelayPeer>();
    relay_peer_->start(offer, this);
}

void RouterController::onMessageWritten(size_t /* pending */)
{
    // Nothing to do.
}

void RouterController::onRelayConnectionReady(std::unique_ptr<base::NetworkChannel> channel)
{
    if (!delegate_)
    {
        LOG(WARNING) << "Invalid delegate";
        return;
    }
    // Ownership passes to the delegate; the controller keeps no hold on the relayed channel.
    delegate_->onHostConnected(std::move(channel));
}

void RouterController::onRelayConnectionError()
{
    reportError({ Error::ROUTER, Error::RELAY_ERROR });
}

void RouterController::reportError(const Error& error)
{
    // The delegate is null only until connectTo() has been given one.
    if (!delegate_)
    {
        LOG(WARNING) << "Invalid delegate";
        return;
    }
    delegate_->onErrorOccurred(error);
}

} // namespace client
