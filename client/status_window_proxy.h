#ifndef CLIENT_STATUS_WINDOW_PROXY_H
#define CLIENT_STATUS_WINDOW_PROXY_H

#include "client/cross_thread_proxy.h"
#include "client/status_window.h"

namespace client {

// Carries a session core's status calls from the IO thread to its window. Calls after dettach()
// are dropped, and so is every call after onStopped() has been delivered.
class StatusWindowProxy final : public CrossThreadProxy<StatusWindowProxy, StatusWindow>
{
public:
    // Created on the window's thread with that thread's runner; always through make_shared.
    StatusWindowProxy(std::shared_ptr<base::TaskRunner> ui_task_runner,
                      StatusWindow* status_window);
    ~StatusWindowProxy();

    // On the window's thread, first thing in the window's destructor.
    void dettach();

    void onStarted(const std::u16string& address_or_id);
    void onStopped();
    void onConnected(const PeerConfig& peer_config);
    void onDisconnected(base::NetworkChannel::ErrorCode error_code);
    void onAccessDenied(base::Authenticator::ErrorCode error_code);
    void onRouterError(const RouterController::Error& error);
};

} // namespace client

#endif // CLIENT_STATUS_WINDOW_PROXY_H
