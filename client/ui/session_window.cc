/*
 * Takes a session from credentials to shutdown. connectToHost sets the title, asks for a missing
 * user name or password, has the subclass build its client and starts it through a ClientProxy.
 * Progress then comes back through the status callbacks, which write lines to a dialog created in
 * onStarted. Finishing that dialog closes the window, and closing the window stops the client.
 * client_proxy_ also serves as the running flag: it is set by connectToHost and cleared on close,
 * so callbacks test it before reading its config.
 */
#include "client/ui/session_window.h"

#include "base/logging.h"
#include "base/peer/host_id.h"
#include "client/client.h"
#include "client/client_proxy.h"
#include "client/status_window_proxy.h"
#include "client/ui/authorization_dialog.h"
#include "common/ui/status_dialog.h"
#include "qt_base/application.h"
#include "qt_base/qt_task_runner.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QLineEdit>

namespace client {

namespace {

// The cast is unchecked: the running application object must be a qt_base::Application, because
// its UI and IO task runners are used below.
qt_base::Application* application()
{
    return static_cast<qt_base::Application*>(QApplication::instance());
}

} // namespace

SessionWindow::SessionWindow(QWidget* parent)
    : QWidget(parent)
{
    status_window_proxy_ = std::make_shared<StatusWindowProxy>(application()->uiTaskRunner(), this);
    LOG(INFO) << "Ctor";
}

SessionWindow::~SessionWindow()
{
    LOG(INFO) << "Dtor";
    // The client shares this proxy and may hold it longer than the window lives, so the link to
    // this window is cut before the members are released.
    status_window_proxy_->dettach();
    client_proxy_.reset();
}

// The config is taken by value because the credentials are completed in it, leaving the caller's
// copy as it was. True means that the client was started, not that it connected; the outcome
// arrives later through the callbacks.
bool SessionWindow::connectToHost(Config config)
{
    LOG(INFO) << "Connecting to host";

    // A window runs one client at a time. The proxy stays set after a failed connection too, so a
    // new attempt is refused until the window has been closed.
    if (client_proxy_)
    {
        LOG(ERROR) << "Attempt to start an already running client";
        return false;
    }

    setSessionTitle(config);

    if (config.username.empty() || config.password.empty())
    {
        LOG(INFO) << "Empty user name or password";

        AuthorizationDialog dialog(this);

        if (base::isHostId(config.address_or_id))
        {
            // For a host ID the dialog opens in one-time password mode. Qt emits toggled only when
            // a box changes state, so the direct call applies the mode whatever the box held
            // before.
            dialog.oneTimePasswordCheckBox()->setChecked(true);
            dialog.onOneTimePasswordToggled(true);
            dialog.oneTimePasswordCheckBox()->setVisible(true);
        }

        dialog.setUserName(QString::fromStdU16String(config.username));
        dialog.setPassword(QString::fromStdU16String(config.password));

        // exec() blocks here until the user answers. On rejection client_proxy_ is still null, so
        // there is nothing to stop.
        if (dialog.exec() == QDialog::Rejected)
        {
            LOG(INFO) << "Authorization rejected by user";
            return false;
        }

        config.username = dialog.userName().toStdU16String();
        config.password = dialog.password().toStdU16String();
    }

    // The name can be empty here only if the dialog was accepted without one. It is then built
    // from the target, so the ID 123 gives the user name "#123".
    if (config.username.empty())
    {
        LOG(INFO) << "User name is empty. Connection by ID";
        config.username = u"#" + config.address_or_id;
    }

    std::unique_ptr<Client> client = createClient();
    // The status window must be set before the client is moved into the proxy, and so before
    // start(), or the first progress callbacks would have no receiver.
    client->setStatusWindow(status_window_proxy_);

    client_proxy_ = std::make_unique<ClientProxy>(application()->ioTaskRunner(), std::move(client),
                                                  config);

    LOG(INFO) << "Start client proxy";
    client_proxy_->start();
    return true;
}

// static
QString SessionWindow::netErrorToString(base::NetworkChannel::ErrorCode error_code)
{
    using ErrorCode = base::NetworkChannel::ErrorCode;
    // QT_TR_NOOP only marks the literals for the translation tools, which can't see through a
    // variable; the lookup itself happens in the tr() call at the end.
    const char* message;

    switch (error_code)
    {
        case ErrorCode::UNKNOWN: message = QT_TR_NOOP("An unknown error occurred."); break;
        case ErrorCode::INVALID_PROTOCOL: message = QT_TR_NOOP("Violation of the communication protocol."); break;
        case ErrorCode::ACCESS_DENIED: message = QT_TR_NOOP("Cryptography error (message encryption or decryption failed)."); break;
        case ErrorCode::NETWORK_ERROR: message = QT_TR_NOOP("An error occurred with the network (e.g., the network cable was accidentally plugged out)."); break;
        case ErrorCode::CONNECTION_REFUSED: message = QT_TR_NOOP("Connection was refused by the peer (or timed out)."); break;
        case ErrorCode::REMOTE_HOST_CLOSED: message = QT_TR_NOOP("Remote host closed the connection."); break;
        case ErrorCode::SPECIFIED_HOST_NOT_FOUND: message = QT_TR_NOOP("Host address was not found."); break;
        case ErrorCode::SOCKET_TIMEOUT: message = QT_TR_NOOP("Socket operation timed out."); break;
        case ErrorCode::ADDRESS_IN_USE: message = QT_TR_NOOP("Address specified is already in use and was set to be exclusive."); break;
        case ErrorCode::ADDRESS_NOT_AVAILABLE: message = QT_TR_NOOP("Address specified does not belong to the host."); break;
        // SUCCESS has no case of its own, so it ends here like an unlisted number and is logged
        // with its value.
        default:
            LOG(WARNING) << "Unknown error code: " << static_cast<int>(error_code);
            message = QT_TR_NOOP("An unknown error occurred.");
            break;
    }

    return tr(message);
}

// static
QString SessionWindow::authErrorToString(base::Authenticator::ErrorCode error_code)
{
    using ErrorCode = base::Authenticator::ErrorCode;
    const char* message;

    switch (error_code)
    {
        case ErrorCode::SUCCESS: message = QT_TR_NOOP("Authentication successfully completed."); break;
        case ErrorCode::NETWORK_ERROR: message = QT_TR_NOOP("Network authentication error."); break;
        case ErrorCode::PROTOCOL_ERROR: message = QT_TR_NOOP("Violation of the data exchange protocol."); break;
        case ErrorCode::ACCESS_DENIED: message = QT_TR_NOOP("Wrong user name or password."); break;
        case ErrorCode::SESSION_DENIED: message = QT_TR_NOOP("Specified session type is not allowed for the user."); break;
        case ErrorCode::VERSION_DENIED: message = QT_TR_NOOP("The current version is no longer supported."); break;
        case ErrorCode::HOST_BUSY:
            message = QT_TR_NOOP("The host is too busy to check the password. Try again later.");
            break;
        default: message = QT_TR_NOOP("An unknown error occurred."); break;
    }

    return tr(message);
}

// static
QString SessionWindow::sessionTypeToString(proto::SessionType session_type)
{
    switch (session_type)
    {
        case proto::SESSION_TYPE_DESKTOP_MANAGE: return tr("Desktop Manage");
        case proto::SESSION_TYPE_DESKTOP_VIEW: return tr("Desktop View");
        case proto::SESSION_TYPE_FILE_TRANSFER: return tr("File Transfer");
        case proto::SESSION_TYPE_SYSTEM_INFO: return tr("System Information");
        case proto::SESSION_TYPE_TEXT_CHAT: return tr("Text Chat");
        // An unlisted type gives an empty string, so a title built from it stops after the dash.
        default: return QString();
    }
}

QDialog* SessionWindow::statusDialog() const
{
    return status_dialog_;
}

void SessionWindow::closeEvent(QCloseEvent* event)
{
    LOG(INFO) << "Close event";

    if (client_proxy_)
    {
        LOG(INFO) << "Stopping client proxy";
        // The client is stopped before its proxy is released. Later callbacks and a repeated close
        // then find a null pointer and leave the client alone.
        client_proxy_->stop();
        client_proxy_.reset();
    }
    else
    {
        LOG(INFO) << "No client proxy";
    }

    QWidget::closeEvent(event);
}

void SessionWindow::onStarted(const std::u16string& address_or_id)
{
    LOG(INFO) << "Attempt to establish a connection";

    status_dialog_ = new common::StatusDialog(this);
    // However the dialog is finished, by its button or by code, the session window closes with it
    // and the client is stopped.
    connect(status_dialog_, &QDialog::finished, this, &SessionWindow::close);
    status_dialog_->setWindowFlag(Qt::WindowStaysOnTopHint);

    if (status_dialog_->isHidden())
    {
        status_dialog_->show();
        status_dialog_->activateWindow();
    }
    QString target = QString::fromStdU16String(address_or_id);
    // A host ID is shown alone, while an address gets its port. With port 5000, "localhost"
    // becomes "localhost:5000" and "::1" becomes "[::1]:5000", the brackets keeping the port apart
    // from the address's own colons.
    if (client_proxy_ && !base::isHostId(address_or_id))
    {
        // A direct connection names its port too: the same computer may run several hosts.
        if (target.contains(QLatin1Char(':')))
            target = QLatin1Char('[') + target + QLatin1Char(']');
        target += QLatin1Char(':') + QString::number(client_proxy_->config().port);
    }
    status_dialog_->addMessage(tr("Attempt to connect to %1.").arg(target));
}

void SessionWindow::onStopped()
{
    LOG(INFO) << "Connection stopped";
    if (status_dialog_)
        status_dialog_->close();
}

void SessionWindow::onConnected(const PeerConfig& peer_config)
{
    LOG(INFO) << "Connection established";

    if (status_dialog_)
    {
        if (status_dialog_->isHidden())
        {
            status_dialog_->show();
            status_dialog_->activateWindow();
        }
        status_dialog_->addMessage(tr("Connection established."));
        // The dialog is hidden rather than closed: closing would emit finished and take the
        // session window down just as it connects. It also keeps its lines for a later error.
        status_dialog_->hide();
    }

    if (client_proxy_)
        emit stateOnConnected(client_proxy_->config(), peer_config);
}

void SessionWindow::onDisconnected(base::NetworkChannel::ErrorCode error_code)
{
    LOG(INFO) << "Network error";
    showError(netErrorToString(error_code));
}

void SessionWindow::onAccessDenied(base::Authenticator::ErrorCode error_code)
{
    LOG(INFO) << "Authentication error";
    // The error is shown first, so slots of stateOnAccessDenied run with the window hidden and the
    // message already in the dialog.
    showError(authErrorToString(error_code));

    if (client_proxy_)
        emit stateOnAccessDenied(client_proxy_->config());
}

void SessionWindow::onRouterError(const RouterController::Error& error)
{
    LOG(INFO) << "Router error";

    QString message;
    // The meaning of error.code depends on error.type: a network error, an authentication error or
    // one of the router's own codes. It must be cast to the enum that fits the type before it is
    // turned into text.
    switch (error.type)
    {
        case RouterController::Error::NETWORK:
            message = tr("Network error when connecting to the router: %1")
                          .arg(netErrorToString(static_cast<base::NetworkChannel::ErrorCode>(error.code)));
            break;

        case RouterController::Error::AUTHENTICATION:
            message = tr("Authentication error when connecting to the router: %1")
                          .arg(authErrorToString(static_cast<base::Authenticator::ErrorCode>(error.code)));
            break;

        case RouterController::Error::ROUTER:
            switch (error.code)
            {
                case RouterController::Error::PEER_NOT_FOUND:
                    message = tr("No host with the specified ID was found.");
                    break;
                case RouterController::Error::ACCESS_DENIED:
                    message = tr("Access is denied.");
                    break;
                case RouterController::Error::KEY_POOL_EMPTY:
                    message = tr("There are no relays available or the key pool is empty.");
                    break;
                case RouterController::Error::RELAY_ERROR:
                    message = tr("Failed to connect to the relay server.");
                    break;
                case RouterController::Error::VERSION_DENIED:
                    message = tr("Version is denied.");
                    break;
                default:
                    message = tr("Unknown error.");
                    break;
            }
            break;

        // An unknown type leaves the window as it is, unlike an unknown router code, which is
        // reported as an error.
        default:
            return;
    }

    showError(message);
}

void SessionWindow::setSessionTitle(const Config& config)
{
    QString computer_name = QString::fromStdU16String(config.computer_name);
    if (computer_name.isEmpty())
        computer_name = QString::fromStdU16String(config.address_or_id);

    // The two-argument arg() replaces both markers in one pass, so a "%2" inside a computer name
    // stays as typed.
    setWindowTitle(tr("%1 - %2").arg(computer_name, sessionTypeToString(config.session_type)));
}

void SessionWindow::showError(const QString& message)
{
    hide();

    // Dialogs among the children are windows of their own, so they are hidden one by one. That
    // includes the status dialog, which is why it is shown again below and ends up as the only one
    // left.
    for (QObject* object : children())
    {
        if (QWidget* widget = qobject_cast<QWidget*>(object))
            widget->hide();
    }

    // The pointer is null until onStarted has run, and again once the dialog has been destroyed.
    if (!status_dialog_)
        return;

    if (status_dialog_->isHidden())
    {
        status_dialog_->show();
        status_dialog_->activateWindow();
    }
    status_dialog_->addMessage(message);
}

} // namespace client
