#ifndef CLIENT_STATUS_WINDOW_H
#define CLIENT_STATUS_WINDOW_H

#include "base/net/network_channel.h"
#include "base/peer/authenticator.h"
#include "client/config.h"
#include "client/router_controller.h"

#include <string>

namespace client {

// Where a session core reports the life of its connection; implemented by the session window
// and always called through StatusWindowProxy, on the user-interface thread.
class StatusWindow
{
public:
    virtual ~StatusWindow() = default;

    // A start passed its checks and is about to connect to |address_or_id|.
    virtual void onStarted(const std::u16string& address_or_id) = 0;
    virtual void onStopped() = 0;
    virtual void onConnected(const PeerConfig& peer_config) = 0;
    virtual void onDisconnected(base::NetworkChannel::ErrorCode error_code) = 0;
    virtual void onAccessDenied(base::Authenticator::ErrorCode error_code) = 0;
    virtual void onRouterError(const RouterController::Error& error) = 0;
};

} // namespace client

#endif // CLIENT_STATUS_WINDOW_H
