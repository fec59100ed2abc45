#ifndef HOST_UI_CONNECT_CONFIRMATION_H
#define HOST_UI_CONNECT_CONFIRMATION_H

#include "host/ui/user_session_agent.h"

#include <functional>

class QWidget;

namespace host {

class UserSessionAgentProxy;

// Asks the user whether the client of |request| may connect and sends the answer through the
// proxy |agent_proxy| returns once the dialog has closed: the link to the service may be gone by
// then, and the answer is dropped.
void confirmConnection(const proto::internal::ConnectConfirmationRequest& request, QWidget* parent,
                       const std::function<UserSessionAgentProxy*()>& agent_proxy);

} // namespace host

#endif // HOST_UI_CONNECT_CONFIRMATION_H
