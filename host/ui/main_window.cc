/*
 * Shows the host's ID, password and router state, and keeps the program running in the tray when
 * the user closes the window. Requests go out through agent_proxy_, which is null before
 * connectToService() and after the service is lost, so its users check it or fetch it anew.
 * Reports come back through window_proxy_, shared with the agent, into the handlers of
 * UserSessionWindow. A real end goes through realClose(), whose flag makes closeEvent() quit
 * instead of hiding.
 */
#include "host/ui/main_window.h"

#include "base/files/base_paths.h"
#include "base/logging.h"
#include "base/net/address.h"
#include "base/strings/unicode.h"
#include "base/win/process_util.h"
#include "common/ui/about_dialog.h"
#include "common/ui/language_action.h"
#include "common/ui/status_dialog.h"
#include "common/ui/text_chat_widget.h"
#include "common/ui/theme_icon.h"
#include "host/ui/application.h"
#include "host/ui/check_password_dialog.h"
#include "host/ui/client_list_windows.h"
#include "host/ui/config_dialog.h"
#include "host/ui/connect_confirmation.h"
#include "host/host_settings.h"
#include "host/ui/notifier_window.h"
#include "host/ui/tray_window_util.h"
#include "host/ui/recording_notice.h"
#include "host/ui/router_state_texts.h"
#include "host/ui/user_session_agent_proxy.h"
#include "host/ui/user_session_window_proxy.h"
#include "qt_base/locale_loader.h"
#include "qt_base/qt_task_runner.h"
#include "ui_main_window.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileSystemWatcher>
#include <QMenu>
#include <QMessageBox>
#include <QUrl>

namespace host {

namespace {

const char kHelpUrl[] = "https://orvel.org/help";

} // namespace

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent),
      ui(std::make_unique<Ui::MainWindow>()),
      tray_menu_(new QMenu(this)),
      router_state_(proto::internal::RouterState::DISABLED)
{
    // The proxy gets a raw pointer to this window and is later shared with the agent, so it has to
    // be detached before the window goes.
    window_proxy_ = std::make_shared<UserSessionWindowProxy>(
        Application::instance()->uiTaskRunner(), this);

    LOG(INFO) << "Ctor";

    QSettings& settings = Application::instance()->settings();
    // Icons are shown until the user has chosen otherwise. The Qt attribute states the opposite
    // and holds for the whole application, hence the negation here and in the handler below.
    const bool show_icons = settings.value(QStringLiteral("ShowIconsInMenus"), true).toBool();
    QApplication::setAttribute(Qt::AA_DontShowIconsInMenus, !show_icons);

    ui->setupUi(this);
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    ui->edit_id->setText(QStringLiteral("-"));
    ui->edit_password->setText(QStringLiteral("-"));

    tray_menu_->addAction(ui->action_settings);
    tray_menu_->addSeparator();
    tray_menu_->addAction(ui->action_show_hide);
    tray_menu_->addAction(ui->action_exit);

    tray_icon_.setIcon(common::themeIcon(QStringLiteral(":/img/main.ico")));
    tray_icon_.setToolTip(tr("Orvel Host"));
    tray_icon_.setContextMenu(tray_menu_);
    tray_icon_.show();

    createLanguageMenu(Application::instance()->locale());
    onSettingsChanged();

    ui->action_show_icons_in_menus->setChecked(show_icons);

    connect(ui->action_show_icons_in_menus, &QAction::triggered, this, [](bool checked) {
        QApplication::setAttribute(Qt::AA_DontShowIconsInMenus, !checked);
        Application::instance()->settings().setValue(QStringLiteral("ShowIconsInMenus"), checked);
    });

    connect(&tray_icon_, &QSystemTrayIcon::activated,
            this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Context is the click that opens the tray menu; toggling the window on it as well would
        // make it jump while the user picks an entry.
        if (reason != QSystemTrayIcon::Context)
            onShowHide();
    });

    connect(ui->menu_language, &QMenu::triggered, this, &MainWindow::onLanguageChanged);
    connect(ui->action_settings, &QAction::triggered, this, &MainWindow::onSettings);
    connect(ui->action_show_hide, &QAction::triggered, this, &MainWindow::onShowHide);
    connect(ui->action_exit, &QAction::triggered, this, &MainWindow::onExit);
    connect(ui->action_help, &QAction::triggered, this, &MainWindow::onHelp);
    connect(ui->action_about, &QAction::triggered, this, &MainWindow::onAbout);

    setFixedHeight(sizeHint().height());

    connect(ui->button_new_password, &QPushButton::clicked, this, [this]() {
        if (agent_proxy_)
            agent_proxy_->updateCredentials(proto::internal::CredentialsRequest::NEW_PASSWORD);
    });
}

MainWindow::~MainWindow()
{
    LOG(INFO) << "Dtor";
    // The agent goes first because it was given window_proxy_ to report to. The proxy is shared
    // and may outlive this object, so it is detached as well; after a real close this is the
    // second such call.
    agent_proxy_.reset();
    window_proxy_->dettach();
}

NotifierWindow* MainWindow::notifier() const
{
    return notifier_.data();
}

common::TextChatWidget* MainWindow::textChatWidget() const
{
    return text_chat_widget_.data();
}

// Also serves a repeated activation: with an agent present it only asks for the credentials again.
// After STATUS_NOT_AVAILABLE the agent is gone, so the next call makes a new attempt.
void MainWindow::connectToService()
{
    if (agent_proxy_)
    {
        LOG(INFO) << "Already connected to service";
        agent_proxy_->updateCredentials(proto::internal::CredentialsRequest::REFRESH);
        return;
    }

    agent_proxy_ = std::make_unique<UserSessionAgentProxy>(
        Application::instance()->ioTaskRunner(), std::make_unique<UserSessionAgent>(window_proxy_));

    LOG(INFO) << "Connecting to service";
    agent_proxy_->start();
}

void MainWindow::activateHost()
{
    LOG(INFO) << "Activating host";
    ui->action_show_hide->setText(tr("Hide"));
    host::showFromTray(this);
    activateWindow();
    connectToService();
}

void MainWindow::hideToTray()
{
    LOG(INFO) << "Hide application to system tray";
    ui->action_show_hide->setText(tr("Show"));
    host::hideToTray(this);
}

// A lost connection ends the program, while a service that could not be reached in the first place
// leaves the window open for offline use. In both cases the agent is dropped first, so realClose()
// runs with agent_proxy_ already null.
void MainWindow::onStatusChanged(UserSessionAgent::Status status)
{
    switch (status)
    {
        case UserSessionAgent::STATUS_CONNECTED:
            LOG(INFO) << "The connection to the service was successfully established.";
            break;

        case UserSessionAgent::STATUS_DISCONNECTED:
            agent_proxy_.reset();
            LOG(INFO) << "The connection to the service is lost. The application will be closed.";
            realClose();
            break;

        case UserSessionAgent::STATUS_NOT_AVAILABLE:
            agent_proxy_.reset();
            LOG(INFO) << "The connection to the service has not been established. "
                      << "The application works offline.";
            break;

        default:
            LOG(WARNING) << "Unandled status code: " << static_cast<int>(status);
            break;
    }
}

void MainWindow::onClientListChanged(const UserSessionAgent::ClientList& clients)
{
    // The helper gets the addresses of both window pointers, so it can set them when it opens a
    // window. The agent is passed as a getter because agent_proxy_ may be reset while those
    // windows are still open.
    updateClientListWindows(
        this, ProgramVariant::HOST, clients, &notifier_, &text_chat_widget_,
        [this]() { return agent_proxy_.get(); },
        [this](uint32_t session_id) { onKillSession(session_id); });
}

// ID and password are judged separately, and zero or empty means missing. With ID 0 and a
// password, the ID field is disabled and reads "Not available" while the password field stays
// enabled.
void MainWindow::onCredentialsChanged(const proto::internal::Credentials& credentials)
{
    const bool has_id = credentials.host_id() != 0;
    ui->label_icon_id->setEnabled(has_id);
    ui->label_id->setEnabled(has_id);
    ui->edit_id->setEnabled(has_id);
    ui->edit_id->setText(has_id ? QString::number(credentials.host_id()) : tr("Not available"));

    const bool has_password = !credentials.password().empty();
    ui->label_icon_password->setEnabled(has_password);
    ui->button_new_password->setEnabled(has_password);
    ui->label_password->setEnabled(has_password);
    ui->edit_password->setEnabled(has_password);
    ui->edit_password->setText(QString::fromStdString(credentials.password()));
}

void MainWindow::onRouterStateChanged(const proto::internal::RouterState& router_state)
{
    router_state_ = router_state.state();

    ui->button_status->setEnabled(router_state_ != proto::internal::RouterState::DISABLED);

    // Credentials are only wiped here, not restored: after CONNECTED the fields fill again when
    // onCredentialsChanged() brings values.
    if (router_state_ != proto::internal::RouterState::CONNECTED)
    {
        ui->label_icon_id->setEnabled(false);
        ui->label_icon_password->setEnabled(false);
        ui->button_new_password->setEnabled(false);
        ui->edit_id->setText(QStringLiteral("-"));
        ui->edit_password->setText(QStringLiteral("-"));
    }

    const QString message = RouterStateTexts::statusMessage(router_state);
    // A null message ends the handling before the status button's text or the dialog changes; the
    // state is already stored and the fields above are already updated.
    if (message.isNull())
        return;

    updateStatusBar();

    // The dialog is made with the first message, and only then does the status button get
    // something to open. Later messages are added to the same dialog.
    if (!status_dialog_)
    {
        status_dialog_ = new common::StatusDialog(this);
        status_dialog_->setWindowTitle(tr("Connection Status"));
        connect(ui->button_status, &QPushButton::clicked, status_dialog_, &QDialog::show);
    }

    status_dialog_->addMessage(message);
}

void MainWindow::onConnectConfirmationRequest(
    const proto::internal::ConnectConfirmationRequest& request)
{
    confirmConnection(request, this, [this]() { return agent_proxy_.get(); });
}

void MainWindow::onVideoRecordingStateChanged(const std::string& computer_name,
                                              const std::string& user_name, bool started)
{
    showRecordingNotice(&tray_icon_, computer_name, user_name, started);
}

void MainWindow::onTextChat(const proto::TextChat& text_chat)
{
    showIncomingTextChat(text_chat_widget_, text_chat);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Closing by the user only hides the window, and ignoring the event keeps Qt from closing it
    // afterwards. The lower part runs once realClose() has set the flag.
    if (!should_be_quit_)
    {
        LOG(INFO) << "Ignored close event";
        hideToTray();
        event->ignore();
        return;
    }

    window_proxy_->dettach();

    closeNotifierWindow(notifier_);

    LOG(INFO) << "Application quit";
    QApplication::quit();
}

void MainWindow::realClose()
{
    LOG(INFO) << "realClose called";
    should_be_quit_ = true;
    close();
}

void MainWindow::onLanguageChanged(QAction* action)
{
    common::LanguageAction* language_action = dynamic_cast<common::LanguageAction*>(action);
    if (!language_action)
        return;

    const QString new_locale = language_action->locale();
    LOG(INFO) << "Language changed: " << new_locale.toStdString();

    Application* application = Application::instance();
    application->settings().setValue(QStringLiteral("Locale"), new_locale);
    application->localeLoader()->installTranslators(new_locale);

    // This puts the form's own texts back, so those set at run time are renewed after it: the
    // router status from router_state_, and the credentials by a request to the service, as "Not
    // available" is translated too.
    ui->retranslateUi(this);

    if (notifier_)
        notifier_->retranslateUi();
    if (status_dialog_)
        status_dialog_->setWindowTitle(tr("Connection Status"));

    updateStatusBar();

    if (agent_proxy_)
        agent_proxy_->updateCredentials(proto::internal::CredentialsRequest::REFRESH);
    else
        LOG(WARNING) << "No agent proxy";
}

// The dialog runs in this process only when it is elevated, and then after a password check if
// protection is on. Otherwise the program is started once more with --config and this call returns
// without waiting for it.
void MainWindow::onSettings()
{
    if (base::win::isProcessElevated())
    {
        LOG(INFO) << "Settings dialog open";

        bool allowed = true;
        if (HostSettings().passwordProtection())
        {
            CheckPasswordDialog dialog(this);
            allowed = dialog.exec() == QDialog::Accepted;
        }

        if (allowed)
        {
            ConfigDialog(this).exec();
            onSettingsChanged();
        }

        LOG(INFO) << "Settings dialog close";
        return;
    }

    LOG(INFO) << "Process not elevated";

    std::filesystem::path file_path;
    if (!base::BasePaths::currentExecFile(&file_path))
    {
        LOG(ERROR) << "currentExecFile failed";
        return;
    }

    if (!base::win::createProcess(file_path, { "--config" }))
    {
        LOG(ERROR) << "ShellExecuteExW failed";
        return;
    }

    // The elevated instance runs outside our reach (the elevation launcher stands between us);
    // its only effect on this window is through the settings file, so watch that.
    if (!settings_watcher_)
    {
        // Made once and kept for later rounds. The folder is watched too, because the file may not
        // exist yet and a watch on a file ends when it is removed or replaced.
        settings_watcher_ = new QFileSystemWatcher(this);
        const std::filesystem::path settings_path = HostSettings::defaultFilePath();
        settings_watcher_->addPath(QString::fromStdString(settings_path.parent_path().string()));
        if (std::filesystem::exists(settings_path))
            settings_watcher_->addPath(QString::fromStdString(settings_path.string()));
        connect(settings_watcher_, &QFileSystemWatcher::directoryChanged,
                this, &MainWindow::onSettingsChanged);
        connect(settings_watcher_, &QFileSystemWatcher::fileChanged,
                this, &MainWindow::onSettingsChanged);
    }
}

void MainWindow::onShowHide()
{
    // A minimised window counts as visible to Qt, so the first call hides it and the second brings
    // it back.
    if (isVisible())
    {
        ui->action_show_hide->setText(tr("Show"));
        hide();
    }
    else
    {
        ui->action_show_hide->setText(tr("Hide"));
        host::showFromTray(this);
    }
}

void MainWindow::onHelp()
{
    QDesktopServices::openUrl(QUrl(QString::fromLatin1(kHelpUrl)));
}

void MainWindow::onAbout()
{
    LOG(INFO) << "About dialog open";
    common::AboutDialog(tr("Orvel Host"), this).exec();
    LOG(INFO) << "About dialog close";
}

void MainWindow::onExit()
{
    if (!agent_proxy_)
    {
        LOG(INFO) << "No agent proxy";
        realClose();
        return;
    }

    // No is the default button, so pressing Enter out of habit keeps the computer reachable.
    const QMessageBox::StandardButton answer = QMessageBox::question(this, tr("Confirmation"),
        tr("If you exit from Orvel, it will not be possible to connect to this computer until "
           "you turn on the computer or Orvel again manually. Do you really want to exit the "
           "application?"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;

    stopClientsThen(this, notifier_, [this]() { realClose(); });
}

// Called from the constructor, after the settings dialog, by the file watcher and on a message
// from the service. The service's flag is kept in a field so that it is still passed on when only
// the file has changed.
void MainWindow::onSettingsChanged()
{
    ui->action_exit->setEnabled(!isExitDisabled(exit_disabled_by_service_));
}

void MainWindow::onUiSettingsChanged(const proto::internal::UiSettings& settings)
{
    exit_disabled_by_service_ = settings.application_shutdown_disabled();
    onSettingsChanged();
}

void MainWindow::onKillSession(uint32_t session_id)
{
    if (agent_proxy_)
    {
        LOG(INFO) << "Killing session with ID: " << session_id;
        agent_proxy_->killClient(session_id);
    }
    else
    {
        LOG(WARNING) << "No agent proxy";
    }
}

// The entries are LanguageAction objects, by which onLanguageChanged() knows them and reads their
// locale. If no code equals the current one, no entry is checked.
void MainWindow::createLanguageMenu(const QString& current_locale)
{
    QActionGroup* language_group = new QActionGroup(this);

    for (const qt_base::LocaleLoader::Locale& locale :
         Application::instance()->localeLoader()->localeList())
    {
        common::LanguageAction* action =
            new common::LanguageAction(locale.code, locale.name, language_group);
        action->setCheckable(true);
        action->setChecked(locale.code == current_locale);
        ui->menu_language->addAction(action);
    }
}

void MainWindow::updateStatusBar()
{
    QString text;
    QString icon;
    // When there is nothing to show for the state, the button keeps its former text and icon.
    if (!RouterStateTexts::statusButton(router_state_, &text, &icon))
        return;

    ui->button_status->setText(text);
    ui->button_status->setIcon(common::themeIcon(icon));
}

} // namespace host
