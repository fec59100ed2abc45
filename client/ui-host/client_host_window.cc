/*
 * Builds the main window and runs its frame: menus, pages, tray icon, closing and language switch.
 * Calls from the host side arrive through window_proxy_; requests go back through agent_proxy_,
 * which may be null and is therefore tested before use. An ordinary close only hides the window in
 * the tray. Leaving for good goes through onExit, which asks and stops the clients when there is
 * an agent, then through realClose, which sets should_be_quit_ so that closeEvent lets the window
 * go and quits the application.
 */
#include "client/ui-host/client_host_window.h"

#include "base/logging.h"
#include "client/ui-host/client_host_window_util.h"
#include "client/ui/client_settings_dialog.h"
#include "client/ui/client_user_login_dialog.h"
#include "client/ui/update_settings_dialog.h"
#include "client/ui/client_settings.h"
#include "common/ui/about_dialog.h"
#include "common/ui/language_action.h"
#include "common/ui/status_dialog.h"
#include "common/ui/text_chat_widget.h"
#include "common/ui/theme_icon.h"
#include "common/ui/update_checker.h"
#include "host/host_settings.h"
#include "host/ui/client_list_windows.h"
#include "host/ui/notifier_window.h"
#include "host/ui/tray_window_util.h"
#include "host/ui/user_session_agent_proxy.h"
#include "host/ui/user_session_window_proxy.h"
#include "qt_base/locale_loader.h"
#include "ui_client_host_window.h"
// Last: it declares client::Ui, which would hide the global form namespace from the headers above.
#include "client/ui-host/config_dialog.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QMenu>
#include <QMessageBox>
#include <QUrl>

namespace client {

namespace {

const char kHelpUrl[] = "https://orvel.org/help";

} // namespace

ClientHostWindow::ClientHostWindow()
    : ui(std::make_unique<::Ui::ClientHostWindow>()),
      tray_menu_(new QMenu(this))
{
    LOG(INFO) << "Ctor";

    window_proxy_ = std::make_shared<host::UserSessionWindowProxy>(uiTaskRunner(), this);

    // The Qt attribute is the negation of the setting: true means that menus show no icons.
    QApplication::setAttribute(Qt::AA_DontShowIconsInMenus, !settings().showIconsInMenus());

    // Creates the widgets behind ui, so nothing above this line may use them.
    ui->setupUi(this);
    ui->action_user->setVisible(false);

    // The box's change signal is connected further down, so this call applies the stored type by
    // calling sessionTypeChanged itself.
    fillSessionTypes();

    initAddressCombo();
    loadComputerLists();
    connectAddressCombo();
    fillAddressList();

    ui->action_show_icons_in_menus->setChecked(settings().showIconsInMenus());

    // QAction emits triggered for a user's click but not for setChecked, so setting the initial
    // state above does not write the setting back.
    connect(ui->action_show_icons_in_menus, &QAction::triggered, this, [](bool checked) {
        QApplication::setAttribute(Qt::AA_DontShowIconsInMenus, !checked);
        settings().setShowIconsInMenus(checked);
    });
    connect(ui->action_client_settings, &QAction::triggered,
            this, &ClientHostWindow::onClientSettings);
    connect(ui->action_host_settings, &QAction::triggered, this, &ClientHostWindow::onHostSettings);
    connect(ui->action_help, &QAction::triggered, this, &ClientHostWindow::onHelp);
    connect(ui->action_about, &QAction::triggered, this, &ClientHostWindow::onAbout);
    connect(ui->action_exit, &QAction::triggered, this, &ClientHostWindow::onExit);
    connect(ui->action_show_hide, &QAction::triggered, this, &ClientHostWindow::onShowHide);
    connect(ui->action_user, &QAction::triggered, this, &ClientHostWindow::onUserCenter);
    connect(ui->combo_session_type, QOverload<int>::of(&QComboBox::currentIndexChanged),
            this, &ClientHostWindow::sessionTypeChanged);
    connect(ui->button_session_config, &QPushButton::clicked,
            this, &ClientHostWindow::sessionConfigButtonPressed);
    connect(ui->button_connect, &QPushButton::clicked, this, &ClientHostWindow::connectToHost);
    connect(ui->menu_desktop_manage, &QPushButton::clicked,
            this, &ClientHostWindow::onMenuDesktopManage);
    connect(ui->menu_device_list, &QPushButton::clicked, this, &ClientHostWindow::onMenuDeviceList);
    connect(ui->menu_settings, &QPushButton::clicked, this, &ClientHostWindow::onMenuSettings);
    connect(ui->menu_about, &QPushButton::clicked, this, &ClientHostWindow::onMenuAbout);
    connect(ui->action_check_for_updates, &QAction::triggered,
            this, &ClientHostWindow::onCheckUpdates);
    connect(ui->action_update_settings, &QAction::triggered, this, [this]() {
        runUpdateSettingsDialog();
    });

    if (settings().checkUpdates())
    {
        LOG(INFO) << "Check Update...";
        common::UpdateChecker* checker = new common::UpdateChecker(this);
        checker->setUpdateServer(settings().updateServer());
        checker->setPackageName(QStringLiteral("client"));
        // Both connections are made before start() so that no result can be missed. The second one
        // frees the checker after its single check; otherwise it would stay until its parent, this
        // window, is destroyed.
        connect(checker, &common::UpdateChecker::finished,
                this, &ClientHostWindow::onUpdateChecked);
        connect(checker, &common::UpdateChecker::finished,
                checker, &common::UpdateChecker::deleteLater);
        checker->start();
    }

    ui->stacked_panel->setCurrentIndex(0);

    addHostSettingsPage();

    addressCombo()->setFocus();

    fillDeviceList();
    // Equal stretch factors share the spare width evenly between the two columns of device
    // entries.
    ui->gridLayout_device->setColumnStretch(0, 1);
    ui->gridLayout_device->setColumnStretch(1, 1);

    tray_menu_->addAction(ui->action_show_hide);
    tray_menu_->addAction(ui->action_exit);

    tray_icon_.setIcon(common::themeIcon(QStringLiteral(":/img/main.ico")));
    tray_icon_.setToolTip(tr("Ravlin"));
    tray_icon_.setContextMenu(tray_menu_);
    tray_icon_.show();

    // A context request opens the menu set above, so it must not show or hide the window as well;
    // other kinds of activation do.
    connect(&tray_icon_, &QSystemTrayIcon::activated,
            this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason != QSystemTrayIcon::Context)
            onShowHide();
    });
    connect(ui->button_new_password, &QPushButton::clicked, this, [this]() {
        // Without an agent there is no one to make a new password, and the click does nothing.
        if (agent_proxy_)
            agent_proxy_->updateCredentials(proto::internal::CredentialsRequest::NEW_PASSWORD);
    });
}

ClientHostWindow::~ClientHostWindow()
{
    LOG(INFO) << "Dtor";
    agent_proxy_.reset();
    // The proxy is shared and can outlive the window, so it must lose its pointer to the window
    // here. This also covers a window destroyed without passing through the quitting branch of
    // closeEvent.
    window_proxy_->dettach();
}

host::NotifierWindow* ClientHostWindow::notifier() const
{
    // The QPointer turns null when the notifier is destroyed, so callers must expect null.
    return notifier_.data();
}

common::TextChatWidget* ClientHostWindow::textChatWidget() const
{
    return text_chat_widget_.data();
}

void ClientHostWindow::hideToTray()
{
    LOG(INFO) << "Hide application to system tray";
    // The action names what its next click will do, so its text changes together with the
    // visibility, here and in onShowHide.
    ui->action_show_hide->setText(tr("Show"));
    host::hideToTray(this);
}

void ClientHostWindow::closeEvent(QCloseEvent* event)
{
    // The flag is false unless realClose ran, so the title bar's close button leaves the program
    // running in the tray.
    if (!should_be_quit_)
    {
        LOG(INFO) << "Ignored close event";
        hideToTray();
        event->ignore();
        return;
    }

    // Calls still on their way from the IO thread must not reach a closing window.
    window_proxy_->dettach();

    host::closeNotifierWindow(notifier_);

    LOG(INFO) << "Application quit";
    QApplication::quit();
}

void ClientHostWindow::realClose()
{
    LOG(INFO) << "realClose called";
    // Must be set before close(), which delivers closeEvent before it returns; with the flag still
    // false the window would only be hidden.
    should_be_quit_ = true;
    close();
}

void ClientHostWindow::onShowHide()
{
    // Qt counts a minimised window as visible, so in that state the action hides it rather than
    // restoring it.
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

void ClientHostWindow::onExit()
{
    // Without an agent this instance has no host clients to stop, so it leaves without asking.
    if (!agent_proxy_)
    {
        LOG(INFO) << "No agent proxy";
        realClose();
        return;
    }

    const QMessageBox::StandardButton answer = QMessageBox::question(this, tr("Confirmation"),
        tr("If you exit from Orvel, it will not be possible to connect to this computer until "
           "you turn on the computer or Orvel again manually. Do you really want to exit the "
           "application?"),
        QMessageBox::Yes | QMessageBox::No);
    // Tested against Yes, so closing the question in another way keeps the program running.
    if (answer != QMessageBox::Yes)
        return;

    // realClose is handed over as the last step, to run after the clients have been dealt with,
    // not straight after this call.
    host::stopClientsThen(this, notifier_, [this]() { realClose(); });
}

void ClientHostWindow::onSettingsChanged()
{
    // Passes along what the service reported, because this account may be unable to read the host
    // settings itself.
    ui->action_exit->setEnabled(!host::isExitDisabled(exit_disabled_by_service_));
}

void ClientHostWindow::onHelp()
{
    QDesktopServices::openUrl(QUrl(QString::fromLatin1(kHelpUrl)));
}

void ClientHostWindow::onAbout()
{
    common::AboutDialog(tr("Orvel Client"), this).exec();
}

void ClientHostWindow::addHostSettingsPage()
{
    // The host settings in place; locked while they are password-protected until the password
    // is given on the page.
    ui->layout_settings->addWidget(new ConfigDialog(this));
}

void ClientHostWindow::runUpdateSettingsDialog()
{
    UpdateSettingsDialog(this).exec();
}

void ClientHostWindow::onClientSettings()
{
    ClientSettingsDialog(this).exec();
}

void ClientHostWindow::onUserCenter()
{
    ClientUserLoginDialog(this).exec();
}

void ClientHostWindow::onMenuDesktopManage()
{
    // The four menu slots select pages by position: 0 for connecting, 1 for the device list, 2 for
    // settings and 3 for about. Reordering the pages in the form means changing these numbers, and
    // the start page chosen in the constructor, too.
    ui->stacked_panel->setCurrentIndex(0);
}

void ClientHostWindow::onMenuDeviceList()
{
    ui->stacked_panel->setCurrentIndex(1);
}

void ClientHostWindow::onMenuSettings()
{
    ui->stacked_panel->setCurrentIndex(2);
}

void ClientHostWindow::onMenuAbout()
{
    ui->stacked_panel->setCurrentIndex(3);
}

void ClientHostWindow::onLanguageChanged(QAction* action)
{
    common::LanguageAction* language_action = dynamic_cast<common::LanguageAction*>(action);
    // An action that carries no locale is ignored, and the language stays as it is.
    if (!language_action)
        return;

    const QString locale = language_action->locale();
    settings().setLocale(locale);
    // The translators must be in place before the steps below, since each of them looks up its
    // texts anew.
    localeLoader()->installTranslators(locale);

    ui->retranslateUi(this);
    // retranslateUi renews only the texts of the form. The rows of this box are added in code, so
    // they are built again, and the selection is restored from the settings.
    fillSessionTypes();

    // The notifier and the status dialog exist only at times, and their texts are not part of this
    // window's form.
    if (notifier_)
        notifier_->retranslateUi();
    if (status_dialog_)
        status_dialog_->setWindowTitle(tr("Connection Status"));

    updateRouterStatus();

    if (agent_proxy_)
        agent_proxy_->updateCredentials(proto::internal::CredentialsRequest::REFRESH);
    else
        LOG(WARNING) << "No agent proxy";
}

} // namespace client
