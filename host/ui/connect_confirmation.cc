/*
 * Runs the question modally and reports the answer under the request's id; exec() keeps processing
 * events meanwhile, so a proxy fetched before it could be stale afterwards.
 */
#include "host/ui/connect_confirmation.h"

#include "host/ui/connect_confirm_dialog.h"
#include "host/ui/user_session_agent_proxy.h"

namespace host {

void confirmConnection(const proto::internal::ConnectConfirmationRequest& request, QWidget* parent,
                       const std::function<UserSessionAgentProxy*()>& agent_proxy)
{
    ConnectConfirmDialog dialog(request, parent);
    const bool accept = dialog.exec() == QDialog::Accepted;

    if (UserSessionAgentProxy* proxy = agent_proxy())
        proxy->connectConfirmation(request.id(), accept);
}

} // namespace host
