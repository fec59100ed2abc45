#ifndef CLIENT_ROUTER_CONTROLLER_H
#define CLIENT_ROUTER_CONTROLLER_H

#include "base/net/network_channel.h"
#include "base/peer/host_id.h"
#include "base/peer/relay_peer.h"
#include "client/config.h"

#include <cstdint>
#include <memory>

namespace base {
class ClientAuthenticator;
class TaskRunner;
} // namespace base

namespace client {

// Reaches a host by its ID: logs in to the router as a router client, asks for the host, takes
// the router's connection offer and connects to the offered relay; the relayed channel goes to
// the delegate, which authenticates to the host over it. Never retries. Lives on the IO thread.
class RouterController final
    : public base::NetworkChannel::Listener,
      public base::RelayPeer::Delegate
{
public:
    struct Error
    {
        enum Type : int32_t
        {
            NETWORK = 0,        // |code| is a base::NetworkChannel::ErrorCode.
            AUTHENTICATION = 1, // |code| is a base::Authenticator::ErrorCode.
            ROUTER = 2          // |code| is a RouterCode.
        };

        enum RouterCode : int32_t
        {
            UNKNOWN_ERROR = 1,
            PEER_NOT_FOUND = 2,
            ACCESS_DENIED = 3,
            KEY_POOL_EMPTY = 4,
            RELAY_ERROR = 5,
            VERSION_DENIED = 6,
            // A host ID was given but no router is configured (raised by the client itself).
            NO_ROUTER_CONFIG = 7
        };

        int32_t type = NETWORK;
        int32_t code = 0;

        bool operator==(const Error& other) const = default;
    };

    class Delegate
    {
    public:
        virtual ~Delegate() = default;

        virtual void onHostConnected(std::unique_ptr<base::NetworkChannel> channel) = 0;
        virtual void onErrorOccurred(const Error& error) = 0;
    };

    RouterController(const RouterConfig& router_config,
                     std::shared_ptr<base::TaskRunner> io_task_runner);
    ~RouterController() final;

    RouterController(const RouterController&) = delete;
    RouterController& operator=(const RouterController&) = delete;

    // |delegate| must outlive the controller.
    void connectTo(base::HostId host_id, Delegate* delegate);

    // The router code for an offer's error (SUCCESS with a peer role other than CLIENT is an
    // unknown error).
    static int32_t routerCodeForOffer(const proto::ConnectionOffer& offer);

private:
    // base::NetworkChannel::Listener implementation.
    void onConnected() final;
    void onDisconnected(base::NetworkChannel::ErrorCode error_code) final;
    void onMessageReceived(const base::ByteArray& buffer) final;
    void onMessageWritten(size_t pending) final;

    // base::RelayPeer::Delegate implementation.
    void onRelayConnectionReady(std::unique_ptr<base::NetworkChannel> channel) final;
    void onRelayConnectionError() final;

    void reportError(const Error& error);

    std::shared_ptr<base::TaskRunner> io_task_runner_;
    std::unique_ptr<base::NetworkChannel> channel_;
    std::unique_ptr<base::ClientAuthenticator> authenticator_;
    std::unique_ptr<base::RelayPeer> relay_peer_;
    RouterConfig router_config_;
    base::HostId host_id_ = 0;
    Delegate* delegate_ = nullptr;
};

} // namespace client

#endif // CLIENT_ROUTER_CONTROLLER_H
