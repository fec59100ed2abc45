#ifndef HOST_UI_USER_SESSION_WINDOW_H
#define HOST_UI_USER_SESSION_WINDOW_H

#include "host/ui/user_session_agent.h"

#include <string>

namespace host {

// What the service tells the user interface, as the user-session agent reports it. Called on the
// user-interface thread only (through UserSessionWindowProxy).
class UserSessionWindow
{
public:
    virtual ~UserSessionWindow() = default;

    virtual void onStatusChanged(UserSessionAgent::Status status) = 0;
    virtual void onClientListChanged(const UserSessionAgent::ClientList& clients) = 0;
    virtual void onCredentialsChanged(const proto::internal::Credentials& credentials) = 0;
    virtual void onRouterStateChanged(const proto::internal::RouterState& router_state) = 0;
    virtual void onConnectConfirmationRequest(
        const proto::internal::ConnectConfirmationRequest& request) = 0;
    virtual void onVideoRecordingStateChanged(const std::string& computer_name,
                                              const std::string& user_name, bool started) = 0;
    virtual void onTextChat(const proto::TextChat& text_chat) = 0;
    virtual void onUiSettingsChanged(const proto::internal::UiSettings& settings) = 0;
};

} // namespace host

#endif // HOST_UI_USER_SESSION_WINDOW_H
