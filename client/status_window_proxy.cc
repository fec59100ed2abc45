/*
 * Forwards the session's status calls to the window through invoke(), which names the window
 * method to run. Stopping differs from the other calls: it also cuts the link to the window once
 * delivered.
 */
#include "client/status_window_proxy.h"

namespace client {

StatusWindowProxy::StatusWindowProxy(std::shared_ptr<base::TaskRunner> ui_task_runner,
                                     StatusWindow* status_window)
    : CrossThreadProxy(std::move(ui_task_runner), status_window)
{
    LOG(INFO) << "Ctor";
}

StatusWindowProxy::~StatusWindowProxy()
{
    LOG(INFO) << "Dtor";
}

void StatusWindowProxy::dettach()
{
    LOG(INFO) << "Dettach status window";
    // Calls already queued for the window find no target when they run.
    resetTarget();
}

void StatusWindowProxy::onStarted(const std::u16string& address_or_id)
{
    invoke(&StatusWindow::onStarted, address_or_id);
}

void StatusWindowProxy::onStopped()
{
    if (!taskRunner()->belongsToCurrentThread())
    {
        // Moves the whole method to the window's thread, so that delivery and the reset happen
        // there together, in that order. The captured pointer keeps the proxy alive until then.
        taskRunner()->postTask([self = shared_from_this()]() { self->onStopped(); });
        return;
    }

    invoke(&StatusWindow::onStopped);
    // The session is over: nothing it still reports may reach the window.
    resetTarget();
}

void StatusWindowProxy::onConnected(const PeerConfig& peer_config)
{
    invoke(&StatusWindow::onConnected, peer_config);
}

void StatusWindowProxy::onDisconnected(base::NetworkChannel::ErrorCode error_code)
{
    invoke(&StatusWindow::onDisconnected, error_code);
}

void StatusWindowProxy::onAccessDenied(base::Authenticator::ErrorCode error_code)
{
    invoke(&StatusWindow::onAccessDenied, error_code);
}

void StatusWindowProxy::onRouterError(const RouterController::Error& error)
{
    invoke(&StatusWindow::onRouterError, error);
}

} // namespace client
