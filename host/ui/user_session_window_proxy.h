/*
 * Lets code on another thread report to a window without touching it there. The handlers mirror
 * the window's own interface and may be called from any thread, while dettach() cuts the link
 * before the window goes away. An instance must be owned by a shared_ptr, because queued calls
 * keep it alive through shared_from_this().
 */
#ifndef HOST_UI_USER_SESSION_WINDOW_PROXY_H
#define HOST_UI_USER_SESSION_WINDOW_PROXY_H

#include "host/ui/user_session_agent.h"

#include <memory>
#include <string>

namespace base {
class TaskRunner;
} // namespace base

namespace host {

class UserSessionWindow;

// Carries the agent's calls from the IO thread to the window on the user-interface thread.
class UserSessionWindowProxy final : public std::enable_shared_from_this<UserSessionWindowProxy>
{
public:
    // The runner must not be null and must serve the thread on which the window lives.
    UserSessionWindowProxy(std::shared_ptr<base::TaskRunner> ui_task_runner,
                           UserSessionWindow* window);
    ~UserSessionWindowProxy();

    // User-interface thread only: calls delivered afterwards are dropped.
    void dettach();

    void onStatusChanged(UserSessionAgent::Status status);
    void onClientListChanged(const UserSessionAgent::ClientList& clients);
    void onCredentialsChanged(const proto::internal::Credentials& credentials);
    void onRouterStateChanged(const proto::internal::RouterState& router_state);
    void onConnectConfirmationRequest(const proto::internal::ConnectConfirmationRequest& request);
    void onVideoRecordingStateChanged(const std::string& computer_name,
                                      const std::string& user_name, bool started);
    void onTextChat(const proto::TextChat& text_chat);
    void onUiSettingsChanged(const proto::internal::UiSettings& settings);

private:
    std::shared_ptr<base::TaskRunner> ui_task_runner_;
    // Not owned. Whoever destroys the window calls dettach() first; null from then on.
    UserSessionWindow* window_;

    UserSessionWindowProxy(const UserSessionWindowProxy&) = delete;
    UserSessionWindowProxy& operator=(const UserSessionWindowProxy&) = delete;
};

} // namespace host

#endif // HOST_UI_USER_SESSION_WINDOW_PROXY_H
