/*
 * Runs the router connection as a cycle: connectToRouter opens a channel, onConnected hands it to
 * an authenticator, and success takes it back and starts the message flow. A failed login or a
 * lost connection leads to delayedConnectToRouter, whose timer begins the cycle again. ID answers
 * are matched to requests by order alone, so pending_requests_ must hold one entry per unanswered
 * request, in the order of sending.
 */
#include "host/router_controller.h"

#include "base/logging.h"
#include "base/peer/client_authenticator.h"
#include "base/strings/unicode.h"
#include "base/task_runner.h"
#include "proto/router_common.pb.h"
#include "proto/router_peer.pb.h"
#include "proto/serialization.h"

#include <algorithm>

namespace host {

namespace {

constexpr std::chrono::seconds kKeepAliveInterval{ 45 };
constexpr std::chrono::seconds kKeepAliveTimeout{ 15 };

} // namespace

// Members are initialised in the order of their declaration, so task_runner_ is already set when
// the relay manager and the timer take it; the parameter has been moved from by then.
RouterController::RouterController(std::shared_ptr<base::TaskRunner> task_runner,
                                   KeyStorage* key_storage)
    : task_runner_(std::move(task_runner)),
      key_storage_(key_storage),
      relay_peer_manager_(std::make_unique<base::RelayPeerManager>(task_runner_, this)),
      reconnect_timer_(base::WaitableTimer::SINGLE_SHOT, task_runner_)
{
    LOG(INFO) << "Ctor";
}

RouterController::~RouterController()
{
    LOG(INFO) << "Dtor";
    // Stopped first, so that no reconnect can begin while the members it uses are being released.
    reconnect_timer_.stop();
    relay_peer_manager_.reset();
    authenticator_.reset();
    channel_.reset();
}

void RouterController::start(const RouterInfo& router_info, Delegate* delegate)
{
    router_info_ = router_info;
    delegate_ = delegate;

    // Without a delegate no connection is attempted.
    if (!delegate_)
    {
        LOG(ERROR) << "Invalid parameters";
        return;
    }

    LOG(INFO) << "Starting host controller for router: "
              << base::utf8FromUtf16(router_info_.address) << ":" << router_info_.port;
    connectToRouter();
}

void RouterController::hostIdRequest(const std::string& session_name)
{
    LOG(INFO) << "Started ID request for session '" << session_name << "'";

    // channel_ is null while the authenticator holds it. A request made without a connection is
    // dropped, not queued, so the caller has to ask again after CONNECTED.
    if (!channel_ || !channel_->isConnected())
    {
        LOG(INFO) << "No active connection to the router";
        return;
    }

    // No key storage counts as no key and leads to a request for a new ID.
    const base::ByteArray key = key_storage_ ? key_storage_->key(session_name) : base::ByteArray();
    pending_requests_.push_back({ session_name, 0 });

    proto::PeerToRouter message;
    proto::HostIdRequest* request = message.mutable_host_id_request();
    if (key.empty())
    {
        LOG(INFO) << "Host key is empty. Request for a new ID";
        request->set_type(proto::HostIdRequest::NEW_ID);
    }
    else
    {
        LOG(INFO) << "Host key is present. Request for an existing ID";
        request->set_type(proto::HostIdRequest::EXISTING_ID);
        request->set_key(base::toStdString(key));
    }

    LOG(INFO) << "Send ID request to router";
    channel_->send(base::serialize(message));
}

void RouterController::resetHostId(base::HostId host_id)
{
    LOG(INFO) << "ResetHostId request: " << host_id;

    // No entry joins pending_requests_ here, as no answer to a reset is awaited; adding one would
    // shift the matching of later ID answers.
    if (!channel_ || !channel_->isConnected())
    {
        LOG(INFO) << "No active connection to the router";
        return;
    }

    proto::PeerToRouter message;
    message.mutable_reset_host_id()->set_host_id(host_id);
    channel_->send(base::serialize(message));
}

// static
const char* RouterController::stateToString(proto::internal::RouterState::State state)
{
    switch (state)
    {
        case proto::internal::RouterState::DISABLED:
            return "DISABLED";
        case proto::internal::RouterState::CONNECTING:
            return "CONNECTING";
        case proto::internal::RouterState::CONNECTED:
            return "CONNECTED";
        case proto::internal::RouterState::FAILED:
            return "FAILED";
        default:
            return "UNKNOWN";
    }
}

void RouterController::onConnected()
{
    LOG(INFO) << "Connection to the router is established";

    // Both settings are made before the channel is moved into the authenticator, which leaves
    // channel_ null.
    channel_->setOwnKeepAlive(kKeepAliveInterval, kKeepAliveTimeout);
    channel_->setNoDelay(true);

    authenticator_ = std::make_unique<base::ClientAuthenticator>(task_runner_);
    authenticator_->setIdentify(proto::IDENTIFY_ANONYMOUS);
    authenticator_->setPeerPublicKey(router_info_.public_key);
    authenticator_->setSessionType(proto::ROUTER_SESSION_HOST);

    authenticator_->start(std::move(channel_), [this](base::Authenticator::ErrorCode error_code)
    {
        if (error_code == base::Authenticator::ErrorCode::SUCCESS)
        {
            // The channel is back in place before CONNECTED is reported, so a delegate that asks
            // for an ID from within that call finds it.
            channel_ = authenticator_->takeChannel();
            channel_->setListener(this);

            LOG(INFO) << "Router connected";
            // The delay drops back after the login, not after the bare connection: a router that
            // accepts connections but fails the login is still retried ever more slowly.
            next_delay_ = base_delay_;
            routerStateChanged(proto::internal::RouterState::CONNECTED);
            // Comes last, when the listener is set and the delegate knows of the connection.
            channel_->resume();
        }
        else
        {
            LOG(WARNING) << "Authentication failed: "
                         << base::Authenticator::errorToString(error_code);
            // No state is reported here, so a delegate keeps seeing CONNECTING through repeated
            // failed logins.
            delayedConnectToRouter();
        }

        // The callback runs inside the authenticator.
        task_runner_->deleteSoon(std::move(authenticator_));
    });
}

void RouterController::onDisconnected(base::NetworkChannel::ErrorCode error_code)
{
    LOG(INFO) << "Connection to the router is lost ("
              << base::NetworkChannel::errorToString(error_code) << ")";

    // Answers of a lost connection never come; keeping their names would match the next
    // connection's answers to the wrong sessions.
    clearPending();
    routerStateChanged(proto::internal::RouterState::FAILED);
    // channel_ stays in place until the timer's connectToRouter replaces it, so the channel is not
    // destroyed inside its own callback.
    delayedConnectToRouter();
}

void RouterController::onMessageReceived(const base::ByteArray& buffer)
{
    proto::RouterToPeer message;
    // An unreadable message is skipped; the connection and the waiting requests stay as they are.
    if (!base::parse(buffer, &message))
    {
        LOG(ERROR) << "Invalid message from router";
        return;
    }

    if (message.has_host_id_response())
    {
        if (pending_requests_.empty())
        {
            LOG(ERROR) << "ID received, but no request was sent";
            return;
        }

        const proto::HostIdResponse& response = message.host_id_response();
        switch (response.error_code())
        {
            // The one case that goes on below the switch; the others return after removing or
            // moving their entry.
            case proto::HostIdResponse::SUCCESS:
                break;

            case proto::HostIdResponse::NO_HOST_FOUND:
            {
                PendingRequest& pending = pending_requests_.front();
                // With a cap of 3, the first three NO_HOST_FOUND answers each send a new-ID
                // request; the fourth finds the count at 3 and drops the entry.
                if (pending.new_id_retries >= kMaxNewIdRetries)
                {
                    LOG(ERROR) << "Router keeps not finding the host; giving up the ID request "
                               << "for session '" << pending.session_name << "'";
                    pending_requests_.pop_front();
                    return;
                }

                LOG(INFO) << "Host is not in the router's database. Reset ID";
                // The entry stays first and its answer is matched by order, but a request sent
                // now goes after the others still waiting; move it behind them.
                PendingRequest moved = std::move(pending);
                ++moved.new_id_retries;
                // |pending| refers to this entry, so its contents had to be moved out first. A
                // queue of alice, bob becomes bob, alice, matching the order in which the answers
                // will come.
                pending_requests_.pop_front();
                pending_requests_.push_back(std::move(moved));
                sendNewIdRequest();
                return;
            }

            default:
                LOG(WARNING) << "Unknown error code: " << response.error_code();
                // A failed answer still uses up its entry; left in front, it would take the next
                // session's ID. The delegate is not told.
                pending_requests_.pop_front();
                return;
        }

        // Checked before the key is looked at, so such an answer cannot replace a stored key.
        if (response.host_id() == 0)
        {
            LOG(ERROR) << "Invalid host ID received";
            pending_requests_.pop_front();
            return;
        }

        const std::string session_name = std::move(pending_requests_.front().session_name);
        // Removed before the delegate is called, so a request made from that call joins a queue
        // that is already up to date.
        pending_requests_.pop_front();

        // An empty key leaves the stored one in place. A new key is stored before the delegate
        // hears of the ID, so a repeated request from that call already presents it.
        if (!response.key().empty())
        {
            LOG(INFO) << "New host key received";
            if (key_storage_)
                key_storage_->setKey(session_name,
                                    base::ByteArray(response.key().begin(), response.key().end()));
        }

        LOG(INFO) << "Host ID received: " << response.host_id() << " session name: '"
                  << session_name << "'";
        if (delegate_)
            delegate_->onHostIdAssigned(session_name, response.host_id());
        return;
    }

    if (message.has_connection_offer())
    {
        LOG(INFO) << "New connection offer";

        const proto::ConnectionOffer& offer = message.connection_offer();
        if (offer.error_code() == proto::ConnectionOffer::SUCCESS &&
            offer.peer_role() == proto::ConnectionOffer::HOST)
        {
            relay_peer_manager_->addConnectionOffer(offer);
        }
        else
        {
            LOG(WARNING) << "Invalid connection offer";
        }
        return;
    }

    LOG(WARNING) << "Unhandled message from router";
}

void RouterController::onMessageWritten(size_t /* pending */)
{
    // Nothing to do.
}

void RouterController::onNewPeerConnected(std::unique_ptr<base::NetworkChannel> channel)
{
    LOG(INFO) << "New peer connected";

    // Without a delegate the channel is destroyed on return.
    if (!delegate_)
    {
        LOG(WARNING) << "Invalid delegate";
        return;
    }
    delegate_->onClientConnected(std::move(channel));
}

void RouterController::connectToRouter()
{
    LOG(INFO) << "Connecting to router...";

    // Each connection starts with an empty queue, so its first answer belongs to the first request
    // sent on it.
    clearPending();
    routerStateChanged(proto::internal::RouterState::CONNECTING);

    channel_ = std::make_unique<base::NetworkChannel>();
    // Set before connecting, so that the outcome of the attempt has a listener.
    channel_->setListener(this);
    channel_->connect(router_info_.address, router_info_.port);
}

void RouterController::delayedConnectToRouter()
{
    // Taken before the doubling, so the first wait is the base delay itself. From 20 seconds the
    // waits are 20, 40, 80, 160, then 300 for every further failure.
    const std::chrono::milliseconds delay = next_delay_;
    LOG(INFO) << "Reconnect after "
              << std::chrono::duration_cast<std::chrono::seconds>(delay).count() << " seconds";

    // A base delay above the maximum becomes the limit itself: with 600 seconds every wait is 600,
    // never shortened to 300.
    const std::chrono::milliseconds limit =
        std::max<std::chrono::milliseconds>(kMaxReconnectDelay, base_delay_);
    next_delay_ = std::min(next_delay_ * 2, limit);

    reconnect_timer_.start(delay, [this]() { connectToRouter(); });
}

void RouterController::routerStateChanged(proto::internal::RouterState::State state)
{
    LOG(INFO) << "Router state changed: " << stateToString(state);

    if (!delegate_)
    {
        LOG(INFO) << "Invalid delegate";
        return;
    }

    proto::internal::RouterState router_state;
    router_state.set_state(state);
    router_state.set_host_name(base::utf8FromUtf16(router_info_.address));
    router_state.set_host_port(router_info_.port);
    delegate_->onRouterStateChanged(router_state);
}

// Adds no queue entry: the caller must already have put the session at the back. No key goes along
// even if one is stored, since the router has just failed to find the host it belongs to.
void RouterController::sendNewIdRequest()
{
    proto::PeerToRouter message;
    message.mutable_host_id_request()->set_type(proto::HostIdRequest::NEW_ID);

    LOG(INFO) << "Send ID request to router";
    channel_->send(base::serialize(message));
}

void RouterController::clearPending()
{
    if (!pending_requests_.empty())
        LOG(INFO) << "Dropping " << pending_requests_.size() << " unanswered ID requests";
    // The delegate is not told which sessions lost their request; they have to be requested again
    // on the next connection.
    pending_requests_.clear();
}

} // namespace host
