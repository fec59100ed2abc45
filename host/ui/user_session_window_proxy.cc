/*
 * Moves window notifications onto the user-interface thread. Each handler has two halves: called
 * on another thread, it posts a task holding copies of its arguments and returns; the task calls
 * the same handler again, which now finds itself on the right thread and forwards to the window.
 * After construction the window pointer is read and cleared on that thread only, so it needs no
 * lock.
 */
#include "host/ui/user_session_window_proxy.h"

#include "base/logging.h"
#include "base/task_runner.h"
#include "host/ui/user_session_window.h"

namespace host {

UserSessionWindowProxy::UserSessionWindowProxy(std::shared_ptr<base::TaskRunner> ui_task_runner,
                                               UserSessionWindow* window)
    : ui_task_runner_(std::move(ui_task_runner)),
      window_(window)
{
    // Checked on the member because the parameter has been moved from.
    DCHECK(ui_task_runner_);
}

UserSessionWindowProxy::~UserSessionWindowProxy() = default;

void UserSessionWindowProxy::dettach()
{
    // Clearing on the thread that also reads the pointer means a handler cannot lose the window
    // between its null test and its call.
    DCHECK(ui_task_runner_->belongsToCurrentThread());
    window_ = nullptr;
}

void UserSessionWindowProxy::onStatusChanged(UserSessionAgent::Status status)
{
    if (!ui_task_runner_->belongsToCurrentThread())
    {
        // The task holds a shared reference, so the proxy outlives the queue even when its owner
        // lets go first.
        ui_task_runner_->postTask(
            [self = shared_from_this(), status]() { self->onStatusChanged(status); });
        return;
    }
    // Tested on delivery, not on posting: a status queued before dettach() but run after it finds
    // null and goes no further.
    if (window_)
        window_->onStatusChanged(status);
}

void UserSessionWindowProxy::onClientListChanged(const UserSessionAgent::ClientList& clients)
{
    if (!ui_task_runner_->belongsToCurrentThread())
    {
        // The list is captured by value, since the caller's reference may be gone when the task
        // runs.
        ui_task_runner_->postTask(
            [self = shared_from_this(), clients]() { self->onClientListChanged(clients); });
        return;
    }
    if (window_)
        window_->onClientListChanged(clients);
}

void UserSessionWindowProxy::onCredentialsChanged(const proto::internal::Credentials& credentials)
{
    if (!ui_task_runner_->belongsToCurrentThread())
    {
        ui_task_runner_->postTask([self = shared_from_this(), credentials]() {
            self->onCredentialsChanged(credentials);
        });
        return;
    }
    if (window_)
        window_->onCredentialsChanged(credentials);
}

void UserSessionWindowProxy::onRouterStateChanged(const proto::internal::RouterState& router_state)
{
    if (!ui_task_runner_->belongsToCurrentThread())
    {
        ui_task_runner_->postTask([self = shared_from_this(), router_state]() {
            self->onRouterStateChanged(router_state);
        });
        return;
    }
    if (window_)
        window_->onRouterStateChanged(router_state);
}

void UserSessionWindowProxy::onConnectConfirmationRequest(
    const proto::internal::ConnectConfirmationRequest& request)
{
    if (!ui_task_runner_->belongsToCurrentThread())
    {
        ui_task_runner_->postTask([self = shared_from_this(), request]() {
            self->onConnectConfirmationRequest(request);
        });
        return;
    }
    if (window_)
        window_->onConnectConfirmationRequest(request);
}

void UserSessionWindowProxy::onVideoRecordingStateChanged(const std::string& computer_name,
                                                          const std::string& user_name,
                                                          bool started)
{
    if (!ui_task_runner_->belongsToCurrentThread())
    {
        // Both names are copied into the task as strings, not as references to the caller's.
        ui_task_runner_->postTask([self = shared_from_this(), computer_name, user_name, started]() {
            self->onVideoRecordingStateChanged(computer_name, user_name, started);
        });
        return;
    }
    if (window_)
        window_->onVideoRecordingStateChanged(computer_name, user_name, started);
}

void UserSessionWindowProxy::onTextChat(const proto::TextChat& text_chat)
{
    if (!ui_task_runner_->belongsToCurrentThread())
    {
        ui_task_runner_->postTask(
            [self = shared_from_this(), text_chat]() { self->onTextChat(text_chat); });
        return;
    }
    if (window_)
        window_->onTextChat(text_chat);
}

void UserSessionWindowProxy::onUiSettingsChanged(const proto::internal::UiSettings& settings)
{
    if (!ui_task_runner_->belongsToCurrentThread())
    {
        ui_task_runner_->postTask(
            [self = shared_from_this(), settings]() { self->onUiSettingsChanged(settings); });
        return;
    }
    if (window_)
        window_->onUiSettingsChanged(settings);
}

} // namespace host
