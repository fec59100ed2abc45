#ifndef HOST_UI_ROUTER_STATE_TEXTS_H
#define HOST_UI_ROUTER_STATE_TEXTS_H

#include "host/ui/user_session_agent.h"

#include <QCoreApplication>
#include <QString>

#include <cstdint>
#include <string>

namespace host {

// What the session windows show about the link to the router.
class RouterStateTexts
{
    Q_DECLARE_TR_FUNCTIONS(RouterStateTexts)

public:
    // The router as an address text: an IPv6 host in brackets, the port only when not the default.
    static QString routerText(const std::string& host_name, uint32_t port);

    // The line for the connection status log; a null string for a state it does not know.
    static QString statusMessage(const proto::internal::RouterState& router_state);

    // The text and icon of the status button for |state|; false for a state it does not know.
    static bool statusButton(int state, QString* text, QString* icon);

private:
    RouterStateTexts() = delete;
};

} // namespace host

#endif // HOST_UI_ROUTER_STATE_TEXTS_H
