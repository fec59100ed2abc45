#include "client/status_window_proxy.h"

#include "base/logging.h"
#include "base/task_runner.h"

namespace client {

StatusWindowProxy::StatusWindowProxy(std::shared_ptr<base::TaskRunner> ui_task_runner,
                                     StatusWindow* status_window)
    : ui_task_runner_(std::move(ui_task_runner)),
      status_window_(status_window)
{
    LOG(INFO) << "Ctor";
    DCHECK(ui_task_runner_);
}

StatusWindowProxy::~StatusWindowProxy()
{
    LOG(INFO) << "Dtor";
}

void StatusWindowProxy::dettach()
{
    LOG(INFO) << "Dettach status window";
    DCHECK(ui_task_runner_->belongsToCurrentThread());
    status_window_ = nullptr;
}

void StatusWindowProxy::onStarted(const std::u16string& address_or_id)
{
    if (!ui_task_runner_->belongsToCurrentThread())
    {
        ui_task_runner_->postTask(
            [self = shared_from_this(), address_or_id]() { self->onStarted(address_or_id); });
        return;
    }

    if (status_window_)
        status_window_->onStarted(address_or_id);
}

void StatusWindowProxy::onStopped()
{
    if (!ui_task_runner_->belongsToCurrentThread())
    {
        ui_task_runner_->postTask([self = shared_from_this()]() { self->onStopped(); });
        return;
    }

    if (status_window_)
    {
        status_window_->onStopped();
        // The session is over: nothing it still reports may reach the window.
        status_window_ = nullptr;
    }
}

void StatusWindowProxy::onConnected(const PeerConfig& peer_config)
{
    if (!ui_task_runner_->belongsToCurrentThread())
    {
        ui_task_runner_->postTask(
            [self = shared_from_this(), peer_config]() { self->onConnected(peer_config); });
        return;
    }

    if (status_window_)
        status_window_->onConnected(peer_config);
}

void StatusWindowProxy::onDisconnected(base::NetworkChannel::ErrorCode error_code)
{
    if (!ui_task_runner_->belongsToCurrentThread())
    {
        ui_task_runner_->postTask(
            [self = shared_from_this(), error_code]() { self->onDisconnected(error_code); });
        return;
    }

    if (status_window_)
        status_window_->onDisconnected(error_code);
}

void StatusWindowProxy::onAccessDenied(base::Authenticator::ErrorCode error_code)
{
    if (!ui_task_runner_->belongsToCurrentThread())
    {
        ui_task_runner_->postTask(
            [self = shared_from_this(), error_code]() { self->onAccessDenied(error_code); });
        return;
    }

    if (status_window_)
        status_window_->onAccessDenied(error_code);
}

void StatusWindowProxy::onRouterError(const RouterController::Error& error)
{
    if (!ui_task_runner_->belongsToCurrentThread())
    {
        ui_task_runner_->postTask(
            [self = shared_from_this(), error]() { self->onRouterError(error); });
        return;
    }

    if (status_window_)
        status_window_->onRouterError(error);
}

} // namespace client
