/*
 * Turns the router state reported by the service into texts for the session windows: a full line
 * that names the router, or a short label with an icon for a button. statusMessage builds the
 * router's name through routerText; statusButton gets only the state number and so names no
 * router. Both go through the same four states and signal an unknown one in their own way. Nothing
 * is kept between calls.
 */
#include "host/ui/router_state_texts.h"

#include "base/net/address.h"
#include "base/strings/unicode.h"

namespace host {

namespace {

constexpr uint16_t kDefaultRouterPort = 8060;

} // namespace

// static
QString RouterStateTexts::routerText(const std::string& host_name, uint32_t port)
{
    std::u16string host = base::utf16FromUtf8(host_name);
    // A colon can only belong to an IPv6 host here, as the port comes separately. "::1" becomes
    // "[::1]", so the port appended below is not read as part of the address.
    if (host.find(u':') != std::u16string::npos)
        host = u"[" + host + u"]";

    const base::Address address = base::Address::fromString(
        host + u":" + base::utf16FromUtf8(std::to_string(port)), kDefaultRouterPort);
    // What does not parse as an address is shown as given: no brackets, no port.
    if (!address.isValid())
        return QString::fromStdString(host_name);
    return QString::fromStdU16String(address.toString());
}

// static
QString RouterStateTexts::statusMessage(const proto::internal::RouterState& router_state)
{
    // Stays empty when the router is disabled, since that text has no place for a name.
    QString router;
    if (router_state.state() != proto::internal::RouterState::DISABLED)
        router = routerText(router_state.host_name(), router_state.host_port());

    switch (router_state.state())
    {
        case proto::internal::RouterState::DISABLED:
            return tr("Router is disabled");
        case proto::internal::RouterState::CONNECTING:
            return tr("Connecting to a router %1...").arg(router);
        case proto::internal::RouterState::CONNECTED:
            return tr("Connected to a router %1").arg(router);
        case proto::internal::RouterState::FAILED:
            return tr("Failed to connect to router %1").arg(router);
        default:
            return QString();
    }
}

// static
bool RouterStateTexts::statusButton(int state, QString* text, QString* icon)
{
    // |state| is a plain int, so any number may arrive; for an unknown one |text| and |icon| are
    // not written.
    switch (state)
    {
        case proto::internal::RouterState::DISABLED:
            *text = tr("Router is disabled");
            *icon = QStringLiteral(":/img/cross-script.png");
            return true;
        case proto::internal::RouterState::CONNECTING:
            *text = tr("Connecting to a router...");
            *icon = QStringLiteral(":/img/arrow-circle-double.png");
            return true;
        case proto::internal::RouterState::CONNECTED:
            *text = tr("Connected to a router");
            *icon = QStringLiteral(":/img/tick.png");
            return true;
        case proto::internal::RouterState::FAILED:
            *text = tr("Connection error");
            *icon = QStringLiteral(":/img/cross-script.png");
            return true;
        default:
            return false;
    }
}

} // namespace host
