/*
 * Turns the address in a config into a logged-in channel that a derived session type can use. A
 * host ID goes through a router controller, which hands over a connected channel; an address is
 * dialled directly, and both routes meet in startAuthentication(). The channel changes owner on
 * the way: channel_ is empty while the authenticator holds it and is filled again after a
 * successful login. Counters and sendMessage() therefore check for it first. The status window
 * must be set before start(), which uses it unchecked.
 */
#include "client/client.h"

#include "base/logging.h"
#include "base/net/tcp_keep_alive.h"
#include "base/peer/client_authenticator.h"
#include "base/peer/host_id.h"
#include "base/strings/unicode.h"
#include "base/task_runner.h"
#include "client/status_window_proxy.h"
#include "proto/serialization.h"

namespace client {

namespace {

constexpr size_t kReadBufferSize = 2 * 1024 * 1024;
constexpr std::chrono::seconds kKeepAliveInterval{ 45 };
constexpr std::chrono::seconds kKeepAliveTimeout{ 15 };
constexpr std::chrono::milliseconds kTcpKeepAliveTime{ 45000 };
constexpr std::chrono::milliseconds kTcpKeepAliveInterval{ 5000 };

} // namespace

Client::Client(std::shared_ptr<base::TaskRunner> io_task_runner)
    : io_task_runner_(std::move(io_task_runner))
{
    LOG(INFO) << "Ctor";
    DCHECK(io_task_runner_);
}

Client::~Client()
{
    LOG(INFO) << "Dtor";
    // Does the teardown if nobody called stop() before; after an explicit stop() it just logs a
    // warning and returns.
    stop();
}

void Client::setStatusWindow(std::shared_ptr<StatusWindowProxy> status_window)
{
    status_window_ = std::move(status_window);
}

void Client::start(const Config& config)
{
    DCHECK(io_task_runner_->belongsToCurrentThread());

    // A client is good for one session: state_ leaves CREATED here and nothing sets it back, so a
    // new connection after stop() needs a new object.
    if (state_ != State::CREATED)
    {
        LOG(ERROR) << "Client already started before";
        return;
    }

    config_ = config;
    state_ = State::STARTED;

    if (base::isHostId(config_.address_or_id))
    {
        LOG(INFO) << "Starting RELAY connection";

        // The config is dereferenced below, so it has to be checked first. The direct route
        // doesn't need it.
        if (!config_.router_config.has_value())
        {
            LOG(ERROR) << "No router config. Continuation is impossible";
            // The user must see why nothing happens: the window shows this as a router error.
            status_window_->onStarted(config_.address_or_id);
            status_window_->onRouterError(
                { RouterController::Error::ROUTER, RouterController::Error::NO_ROUTER_CONFIG });
            return;
        }

        status_window_->onStarted(config_.address_or_id);

        router_controller_ =
            std::make_unique<RouterController>(*config_.router_config, io_task_runner_);
        router_controller_->connectTo(base::stringToHostId(config_.address_or_id), this);
    }
    else
    {
        LOG(INFO) << "Starting DIRECT connection";

        status_window_->onStarted(config_.address_or_id);

        channel_ = std::make_unique<base::NetworkChannel>();
        // Set before connect(), so that the result of the attempt has a listener to go to.
        channel_->setListener(this);
        channel_->connect(config_.address_or_id, config_.port);
    }
}

void Client::stop()
{
    if (state_ == State::STOPPED)
    {
        LOG(WARNING) << "Client already stopped";
        return;
    }

    LOG(INFO) << "Stopping client...";
    state_ = State::STOPPED;

    // The channel may be with the authenticator or in channel_, depending on how far the
    // connection got. Dropping all three members covers each stage.
    router_controller_.reset();
    authenticator_.reset();
    channel_.reset();

    if (status_window_)
        status_window_->onStopped();

    LOG(INFO) << "Client stopped";
}

// static
Client::KeepAlive Client::keepAliveFor(const base::Version& peer_version)
{
    return peer_version.compare(base::Version(2, 0, 0, 0)) >= 0 ? KeepAlive::OWN
                                                                 : KeepAlive::TCP;
}

// static
void Client::setKeepAlive(base::NetworkChannel* channel, KeepAlive keep_alive)
{
    if (keep_alive == KeepAlive::OWN)
    {
        LOG(INFO) << "Using OWN keep alive";
        channel->setOwnKeepAlive(kKeepAliveInterval, kKeepAliveTimeout);
    }
    else
    {
        LOG(INFO) << "Using TCP keep alive";
        // A failure is logged there; the session goes on without probes.
        base::setTcpKeepAlive(channel->nativeHandle(), true, kTcpKeepAliveTime,
                              kTcpKeepAliveInterval);
    }
}

uint64_t Client::totalRx()
{
    // There is no channel before the connection, during the login and after a refused login, so 0
    // here doesn't mean an idle connection.
    if (!channel_)
    {
        LOG(WARNING) << "totalRx called but channel not initialized";
        return 0;
    }
    return channel_->totalRx();
}

uint64_t Client::totalTx()
{
    if (!channel_)
    {
        LOG(WARNING) << "totalTx called but channel not initialized";
        return 0;
    }
    return channel_->totalTx();
}

int32_t Client::speedRx()
{
    if (!channel_)
    {
        LOG(WARNING) << "speedRx called but channel not initialized";
        return 0;
    }
    return channel_->speedRx();
}

int32_t Client::speedTx()
{
    if (!channel_)
    {
        LOG(WARNING) << "speedTx called but channel not initialized";
        return 0;
    }
    return channel_->speedTx();
}

void Client::sendMessage(const google::protobuf::MessageLite& message)
{
    // Without a channel the message is dropped, not queued, and the caller gets no sign of it but
    // the log.
    if (!channel_)
    {
        LOG(WARNING) << "sendMessage called but channel not initialized";
        return;
    }
    channel_->send(base::serialize(message));
}

void Client::onConnected()
{
    LOG(INFO) << "Connection established";
    startAuthentication();
}

void Client::onDisconnected(base::NetworkChannel::ErrorCode error_code)
{
    LOG(INFO) << "Connection terminated: " << base::NetworkChannel::errorToString(error_code);
    // Only reports the loss. The channel object and state_ stay as they are until stop(), so the
    // counters can still be read.
    status_window_->onDisconnected(error_code);
}

void Client::onHostConnected(std::unique_ptr<base::NetworkChannel> channel)
{
    LOG(INFO) << "Host connected";

    channel_ = std::move(channel);
    channel_->setListener(this);

    // The router's channel arrives already connected, so the login starts here without waiting for
    // onConnected().
    startAuthentication();

    // This call comes from inside the controller.
    io_task_runner_->deleteSoon(std::move(router_controller_));
}

void Client::onErrorOccurred(const RouterController::Error& error)
{
    status_window_->onRouterError(error);
}

void Client::startAuthentication()
{
    LOG(INFO) << "Start authentication for '" << config_.username << "'";

    // Both routes pass through here, so these options are set in one place, while the channel is
    // still ours.
    channel_->setReadBufferSize(kReadBufferSize);
    channel_->setNoDelay(true);

    authenticator_ = std::make_unique<base::ClientAuthenticator>(io_task_runner_);
    authenticator_->setIdentify(proto::IDENTIFY_SRP);
    authenticator_->setUserName(config_.username);
    authenticator_->setPassword(config_.password);
    authenticator_->setSessionType(static_cast<uint32_t>(config_.session_type));

    // From this move until takeChannel() below, channel_ is null.
    authenticator_->start(std::move(channel_), [this](base::Authenticator::ErrorCode error_code)
    {
        if (error_code == base::Authenticator::ErrorCode::SUCCESS)
        {
            LOG(INFO) << "Successful authentication";

            channel_ = authenticator_->takeChannel();
            channel_->setListener(this);

            // May refer to data inside the authenticator, which is why that object has to outlive
            // onSessionStarted() and is deleted later through the task runner.
            const base::Version& peer_version = authenticator_->peerVersion();
            setKeepAlive(channel_.get(), keepAliveFor(peer_version));

            PeerConfig peer_config;
            peer_config.version = base::utf16FromUtf8(peer_version.toString());
            peer_config.os_name = base::utf16FromUtf8(authenticator_->peerOsName());
            peer_config.computer_name = base::utf16FromUtf8(authenticator_->peerComputerName());
            status_window_->onConnected(peer_config);

            onSessionStarted(peer_version);

            // Reading resumes last: the window and the session type must be set up before the
            // first message from the host arrives.
            channel_->resume();
        }
        else
        {
            LOG(INFO) << "Failed authentication: "
                      << base::Authenticator::errorToString(error_code);
            status_window_->onAccessDenied(error_code);
        }

        // This runs inside the authenticator; after a failure the channel dies with it.
        io_task_runner_->deleteSoon(std::move(authenticator_));
    });
}

} // namespace client
