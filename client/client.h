#ifndef CLIENT_CLIENT_H
#define CLIENT_CLIENT_H

#include "base/net/network_channel.h"
#include "base/version.h"
#include "client/config.h"
#include "client/router_controller.h"

#include <cstdint>
#include <memory>

namespace google::protobuf {
class MessageLite;
} // namespace google::protobuf

namespace base {
class ClientAuthenticator;
class TaskRunner;
} // namespace base

namespace client {

class StatusWindowProxy;

// The base of every session core: connects to the host directly or through the router, logs in,
// keeps the channel alive as the host's version allows, then hands the channel's messages to the
// session type. Reports each step to the status window. Lives and dies on the IO thread.
class Client
    : public RouterController::Delegate,
      public base::NetworkChannel::Listener
{
public:
    enum class State
    {
        CREATED = 0,
        STARTED = 1,
        STOPPED = 2
    };

    enum class KeepAlive
    {
        OWN, // The channel's own keep-alive messages: 45 s interval, 15 s timeout.
        TCP  // The system's TCP probes: first after 45 s of silence, then every 5 s.
    };

    explicit Client(std::shared_ptr<base::TaskRunner> io_task_runner);
    ~Client() override;

    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Required before start().
    void setStatusWindow(std::shared_ptr<StatusWindowProxy> status_window);

    void start(const Config& config);
    void stop();

    State state() const { return state_; }
    const Config& config() const { return config_; }

    // Hosts from version 2.0.0 answer the channel's own keep-alive; older ones only TCP.
    static KeepAlive keepAliveFor(const base::Version& peer_version);
    static void setKeepAlive(base::NetworkChannel* channel, KeepAlive keep_alive);

    // Counters of the connection to the host; 0 while there is no channel.
    uint64_t totalRx();
    uint64_t totalTx();
    int32_t speedRx();
    int32_t speedTx();

protected:
    // Once, after the host accepted us.
    virtual void onSessionStarted(const base::Version& peer_version) = 0;

    void sendMessage(const google::protobuf::MessageLite& message);

    // base::NetworkChannel::Listener implementation; session types add onMessageReceived and
    // onMessageWritten.
    void onConnected() override;
    void onDisconnected(base::NetworkChannel::ErrorCode error_code) override;

    // RouterController::Delegate implementation.
    void onHostConnected(std::unique_ptr<base::NetworkChannel> channel) override;
    void onErrorOccurred(const RouterController::Error& error) override;

    std::shared_ptr<base::TaskRunner> ioTaskRunner() const { return io_task_runner_; }

private:
    void startAuthentication();

    std::shared_ptr<base::TaskRunner> io_task_runner_;
    std::unique_ptr<RouterController> router_controller_;
    std::unique_ptr<base::NetworkChannel> channel_;
    std::unique_ptr<base::ClientAuthenticator> authenticator_;
    std::shared_ptr<StatusWindowProxy> status_window_;
    Config config_;
    State state_ = State::CREATED;
};

} // namespace client

#endif // CLIENT_CLIENT_H
