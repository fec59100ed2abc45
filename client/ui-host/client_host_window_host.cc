// The host half of the main window: the link to the host service, this computer's ID and
// one-time password, the router state, connection confirmation, connected clients, the host side
// of the text chat and the launch of the host settings.

#include "client/ui-host/client_host_window.h"

#include "base/files/base_paths.h"
#include "base/logging.h"
#include "base/net/address.h"
#include "base/strings/unicode.h"
#include "base/win/process_util.h"
#include "client/ui-host/client_host_window_util.h"
#include "client/ui/client_settings.h"
#include "common/ui/status_dialog.h"
#include "common/ui/text_chat_widget.h"
#include "common/ui/theme_icon.h"
#include "host/host_settings.h"
#include "host/ui/check_password_dialog.h"
#include "host/ui/client_list_windows.h"
#include "host/ui/connect_confirmation.h"
#include "host/ui/notifier_window.h"
#include "host/ui/tray_window_util.h"
#include "host/ui/recording_notice.h"
#include "host/ui/router_state_texts.h"
#include "host/ui/user_session_agent_proxy.h"
#include "host/ui/user_session_window_proxy.h"
#include "ui_client_host_window.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>

namespace client {

namespace {

// pkexec answers 126 when the user dismissed the request and 127 when the user may not act as
// the administrator (or the authentication failed).
constexpr int kLauncherDismissed = 126;
constexpr int kLauncherNotAuthorized = 127;

// Holds the command that replaces the elevation launcher. An empty list, the initial state, means
// that the real launcher is used. The list is created on first use and lives until the process
// ends.
QStringList& settingsLauncherForTesting()
{
    static QStringList command;
    return command;
}

} // namespace

// static
void ClientHostWindow::setSettingsLauncherForTesting(const QStringList& command)
{
    settingsLauncherForTesting() = command;
}

// A set agent_proxy_ means a connection exists or is being made, so repeated calls do nothing.
// onStatusChanged clears it when the service is lost or not available, after which a new call
// starts afresh.
void ClientHostWindow::connectToService()
{
    if (agent_proxy_)
    {
        LOG(INFO) << "Already connected to service";
        return;
    }

    agent_proxy_ = std::make_unique<host::UserSessionAgentProxy>(
        ioTaskRunner(), std::make_unique<host::UserSessionAgent>(window_proxy_));

    LOG(INFO) << "Connecting to service";
    agent_proxy_->start();
}

// May be called again for a window that is already active: it brings the window forward, and
// connectToService returns early if there is a proxy.
void ClientHostWindow::activateHost()
{
    LOG(INFO) << "Activating host";
    ui->action_show_hide->setText(tr("Hide"));
    host::showFromTray(this);
    activateWindow();
    connectToService();
}

void ClientHostWindow::onStatusChanged(host::UserSessionAgent::Status status)
{
    switch (status)
    {
        case host::UserSessionAgent::STATUS_CONNECTED:
            LOG(INFO) << "The connection to the service was successfully established.";
            break;

        case host::UserSessionAgent::STATUS_DISCONNECTED:
        {
            // The proxy leaves the member before it is stopped, so code that asks for agent_proxy_
            // meanwhile finds null and not an object on its way out. The local variable destroys
            // it at the end of the block.
            std::unique_ptr<host::UserSessionAgentProxy> agent_proxy = std::move(agent_proxy_);
            agent_proxy->stop();
            LOG(INFO) << "The connection to the service is lost. The application will be closed.";
            realClose();
        }
        break;

        case host::UserSessionAgent::STATUS_NOT_AVAILABLE:
        {
            // Unlike a lost connection, this leaves the window open. With the member empty, a
            // later connectToService can try again.
            std::unique_ptr<host::UserSessionAgentProxy> agent_proxy = std::move(agent_proxy_);
            if (agent_proxy)
                agent_proxy->stop();
            LOG(INFO) << "The connection to the service has not been established. "
                      << "The application works offline.";
        }
        break;

        default:
            LOG(WARNING) << "Unandled status code: " << static_cast<int>(status);
            break;
    }
}

void ClientHostWindow::onCredentialsChanged(const proto::internal::Credentials& credentials)
{
    // An ID of 0 stands for no ID; the field is then greyed out and shows a text in place of the
    // number.
    const bool has_id = credentials.host_id() != 0;
    ui->label_id->setEnabled(has_id);
    ui->edit_id->setEnabled(has_id);
    ui->edit_id->setText(has_id ? QString::number(credentials.host_id()) : tr("Not available"));

    const bool has_password = !credentials.password().empty();
    ui->label_password->setEnabled(has_password);
    ui->edit_password->setEnabled(has_password);
    ui->button_new_password->setEnabled(has_password);
    if (has_password)
        ui->edit_password->setText(QString::fromStdString(credentials.password()));
    else
        ui->edit_password->clear();
}

void ClientHostWindow::onRouterStateChanged(const proto::internal::RouterState& router_state)
{
    // Stored before anything else because updateRouterStatus reads the member and not the message.
    router_state_ = router_state.state();

    ui->button_status->setEnabled(router_state_ != proto::internal::RouterState::DISABLED);
    // This place only switches the button off; onCredentialsChanged switches it on when a password
    // arrives.
    if (router_state_ != proto::internal::RouterState::CONNECTED)
        ui->button_new_password->setEnabled(false);

    const QString message = host::RouterStateTexts::statusMessage(router_state);
    // A null text means there is nothing to report for this state. The buttons above have been
    // updated by then, but the status text, the account and the dialog stay as they were.
    if (message.isNull())
        return;

    if (router_state_ == proto::internal::RouterState::FAILED)
    {
        ui->label_username->clear();
        settings().setAccountText(QString());
    }

    updateRouterStatus();

    // Created at the first message and kept, so later messages add to the same dialog. The click
    // is connected here, inside the check, because connecting on each state change would pile up
    // connections.
    if (!status_dialog_)
    {
        status_dialog_ = new common::StatusDialog(this);
        connect(ui->button_status, &QPushButton::clicked, status_dialog_, &QDialog::show);
    }

    status_dialog_->addMessage(message);
}

void ClientHostWindow::updateRouterStatus()
{
    QString text;
    QString icon;
    // False means the state has no text and icon of its own, and the button keeps what it showed
    // before.
    if (!host::RouterStateTexts::statusButton(router_state_, &text, &icon))
        return;

    ui->button_status->setText(text);
    ui->button_status->setIcon(common::themeIcon(icon));
}

void ClientHostWindow::onConnectConfirmationRequest(
    const proto::internal::ConnectConfirmationRequest& request)
{
    // The proxy is fetched through a function at the moment it is needed. It may be dropped while
    // the question is still on screen, and a pointer taken now would then dangle; the function
    // gives null instead.
    host::confirmConnection(request, this, [this]() { return agent_proxy_.get(); });
}

void ClientHostWindow::onVideoRecordingStateChanged(const std::string& computer_name,
                                                    const std::string& user_name, bool started)
{
    host::showRecordingNotice(&tray_icon_, computer_name, user_name, started);
}

void ClientHostWindow::onClientListChanged(const host::UserSessionAgent::ClientList& clients)
{
    // The addresses of the two members are passed so that the helper can change them as clients
    // come and go; onTextChat then uses whatever text_chat_widget_ holds.
    host::updateClientListWindows(
        this, host::ProgramVariant::MAIN_PROGRAM, clients, &notifier_, &text_chat_widget_,
        [this]() { return agent_proxy_.get(); },
        [this](uint32_t session_id) { onKillSession(session_id); });
}

void ClientHostWindow::onTextChat(const proto::TextChat& text_chat)
{
    host::showIncomingTextChat(text_chat_widget_, text_chat);
}

void ClientHostWindow::onUiSettingsChanged(const proto::internal::UiSettings& settings)
{
    // The flag is stored first, so that onSettingsChanged already runs with the new value.
    exit_disabled_by_service_ = settings.application_shutdown_disabled();
    onSettingsChanged();
}

void ClientHostWindow::onKillSession(uint32_t session_id)
{
    if (!agent_proxy_)
    {
        LOG(WARNING) << "No agent proxy";
        return;
    }

    LOG(INFO) << "Killing session with ID: " << session_id;
    agent_proxy_->killClient(session_id);
}

// Edits the settings in this process if it has the rights, and otherwise in an elevated copy of
// the program. The copy runs alongside without blocking the window, and its end is handled by the
// two connections below.
void ClientHostWindow::onHostSettings()
{
    // A launcher set for testing takes precedence even in an elevated process, so the launching
    // path can also be tested as an administrator.
    if (base::win::isProcessElevated() && settingsLauncherForTesting().isEmpty())
    {
        LOG(INFO) << "Settings dialog open";
        if (runHostSettingsDialog(this))
            onSettingsChanged();
        LOG(INFO) << "Settings dialog close";
        return;
    }

    LOG(INFO) << "Process not elevated";

    std::filesystem::path exec_file;
    if (!base::BasePaths::currentExecFile(&exec_file))
    {
        LOG(ERROR) << "currentExecFile failed";
        return;
    }

    // The settings file belongs to the administrator: a copy of this program with full rights
    // edits it, started through the system's elevation launcher, which asks the user.
    QStringList command = settingsLauncherForTesting();
    // Without a test command the list becomes, for example, pkexec env DISPLAY=:0
    // XAUTHORITY=/home/user/.Xauthority, then the program's path and --config. A variable with no
    // value is left out altogether.
    if (command.isEmpty())
    {
        command << QStringLiteral("pkexec") << QStringLiteral("env");
        // The launcher starts programs with a clean environment; the copy needs our display and
        // the key to it (by default the user's own, which root would not look for).
        const QByteArray display = qgetenv("DISPLAY");
        if (!display.isEmpty())
            command << QStringLiteral("DISPLAY=") + QString::fromLocal8Bit(display);
        QString xauthority = QString::fromLocal8Bit(qgetenv("XAUTHORITY"));
        if (xauthority.isEmpty())
        {
            const QString own = QDir::home().filePath(QStringLiteral(".Xauthority"));
            if (QFileInfo::exists(own))
                xauthority = own;
        }
        if (!xauthority.isEmpty())
            command << QStringLiteral("XAUTHORITY=") + xauthority;
        command << QString::fromStdString(exec_file.string());
    }
    command << QStringLiteral("--config");

    QProcess* process = new QProcess(this);
    // takeFirst removes the program from the list, so what remains is exactly the arguments; the
    // two calls cannot change places. The list is never empty here, as --config has just been
    // added.
    process->setProgram(command.takeFirst());
    process->setArguments(command);
    process->setProcessChannelMode(QProcess::ForwardedChannels);

    connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished),
            this, [this, process](int exit_code, QProcess::ExitStatus exit_status) {
        process->deleteLater();
        ui->action_host_settings->setEnabled(true);

        // The exit code means something only after a normal exit, so a crashed launcher is not
        // mistaken for a refusal.
        if (exit_status == QProcess::NormalExit &&
            (exit_code == kLauncherDismissed || exit_code == kLauncherNotAuthorized))
        {
            LOG(INFO) << "Elevation refused (" << exit_code << ")";
            QMessageBox::warning(this, tr("Warning"),
                tr("The host settings can only be changed by an administrator of this "
                   "computer. Your account is not allowed to act as an administrator, or the "
                   "request was cancelled."),
                QMessageBox::Ok);
        }

        // Runs after each exit, whatever the code, since the settings may have been changed by the
        // copy.
        onSettingsChanged();
    });
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        // Other errors, such as a crash, are followed by finished, which does the cleaning up. A
        // process that failed to start never emits it, so the object is released and the menu
        // entry enabled here.
        if (error != QProcess::FailedToStart)
            return;
        PLOG_CODE(ERROR, ENOENT) << "ShellExecuteExW failed";
        process->deleteLater();
        ui->action_host_settings->setEnabled(true);
        QMessageBox::warning(this, tr("Warning"),
            tr("The host settings need administrator rights, but this computer offers no way to "
               "obtain them (the program \"pkexec\" is missing)."),
            QMessageBox::Ok);
    });

    // Keeps a second copy from being started while one runs. It comes before start() because a
    // failure may be reported from within that call, and disabling afterwards would leave the
    // entry off for good.
    ui->action_host_settings->setEnabled(false);
    process->start();
}

} // namespace client
