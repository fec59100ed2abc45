// The client half of the main window: the connect box, the remembered computers (recent list,
// collection and the device-list page) and the replies of the update check and the account login.

#include "client/ui-host/client_host_window.h"

#include "base/command_line.h"
#include "base/logging.h"
#include "base/net/address.h"
#include "base/peer/host_id.h"
#include "client/ui-host/client_host_window_util.h"
#include "client/ui/client_settings.h"
#include "client/ui/desktop_config_dialog.h"
#include "client/ui/qt_desktop_window.h"
#include "client/ui/qt_file_manager_window.h"
#include "client/ui/qt_system_info_window.h"
#include "client/ui/qt_text_chat_window.h"
#include "common/ui/current_version.h"
#include "common/ui/session_type.h"
#include "common/ui/theme_icon.h"
#include "common/ui/update_dialog.h"
#include "common/ui/update_info.h"
#include "ui_client_host_window.h"

#include <QLineEdit>
#include <QMessageBox>

namespace client {

namespace {

// Holds no label: the text is looked up from the type whenever the box is filled, so it follows a
// language switch.
struct SessionTypeItem
{
    const char* icon;
    proto::SessionType type;
};

// The box shows its rows in this order and carries the type as item data, so rows can be moved
// without touching the stored setting. A type handled by createSessionWindow but absent here
// cannot be picked in the box.
const SessionTypeItem kSessionTypes[] = {
    { ":/img/monitor-keyboard.png", proto::SESSION_TYPE_DESKTOP_MANAGE },
    { ":/img/monitor.png", proto::SESSION_TYPE_DESKTOP_VIEW },
    { ":/img/folder-stand.png", proto::SESSION_TYPE_FILE_TRANSFER },
    { ":/img/text-chat.png", proto::SESSION_TYPE_TEXT_CHAT },
};

// The instance the host service started in a user session is the host's user interface there:
// nothing about updates may end it, or the computer could no longer be reached.
bool isHostModeInstance()
{
    std::vector<std::u16string> arguments;
    for (const QString& argument : QCoreApplication::arguments())
        arguments.push_back(argument.toStdU16String());

    base::CommandLine command_line(base::CommandLine::NO_PROGRAM);
    command_line.initFromArgv(arguments);
    // The mere presence of the switch decides; a value is not looked at.
    return command_line.containsSwitch(u"hidden");
}

// Returns a new window without a parent, or null for a type that has none. The caller must see to
// its deletion. Both desktop types use the same class but start from their own stored
// configuration.
SessionWindow* createSessionWindow(proto::SessionType session_type)
{
    switch (session_type)
    {
        case proto::SESSION_TYPE_DESKTOP_MANAGE:
            return new QtDesktopWindow(session_type, settings().desktopManageConfig());
        case proto::SESSION_TYPE_DESKTOP_VIEW:
            return new QtDesktopWindow(session_type, settings().desktopViewConfig());
        case proto::SESSION_TYPE_FILE_TRANSFER:
            return new QtFileManagerWindow();
        case proto::SESSION_TYPE_SYSTEM_INFO:
            return new QtSystemInfoWindow();
        case proto::SESSION_TYPE_TEXT_CHAT:
            return new QtTextChatWindow();
        default:
            return nullptr;
    }
}

} // namespace

void ClientHostWindow::fillSessionTypes()
{
    const proto::SessionType stored = settings().sessionType();

    // After a language switch the change signal is already connected. Unblocked, clear() would
    // report index -1, whose empty item data reads as 0, and the first addItem would then report
    // row 0; sessionTypeChanged would save both over the user's stored type.
    QSignalBlocker blocker(ui->combo_session_type);
    ui->combo_session_type->clear();
    for (const SessionTypeItem& item : kSessionTypes)
    {
        ui->combo_session_type->addItem(common::themeIcon(QString::fromLatin1(item.icon)),
                                        common::sessionTypeToLocalizedString(item.type),
                                        QVariant(static_cast<int>(item.type)));
    }
    blocker.unblock();

    const int index = ui->combo_session_type->findData(QVariant(static_cast<int>(stored)));
    // A stored type without a row gives -1; the box then stays on its first row and the setting is
    // left alone.
    if (index != -1)
    {
        ui->combo_session_type->setCurrentIndex(index);
        // Called directly because setCurrentIndex emits nothing when the index stays the same, as
        // with row 0 after filling, and because the constructor connects the signal later. When
        // the signal does fire, the slot runs twice with the same result.
        sessionTypeChanged(index);
    }
}

void ClientHostWindow::sessionTypeChanged(int item_index)
{
    const proto::SessionType session_type = static_cast<proto::SessionType>(
        ui->combo_session_type->itemData(item_index).toInt());

    // Matches the two branches of sessionConfigButtonPressed; a new type with a configuration
    // dialog has to be added in both places.
    ui->button_session_config->setEnabled(session_type == proto::SESSION_TYPE_DESKTOP_MANAGE ||
                                          session_type == proto::SESSION_TYPE_DESKTOP_VIEW);
    // Saved at each change, so the next start and the next refill of the box select this type
    // again.
    settings().setSessionType(session_type);
}

void ClientHostWindow::sessionConfigButtonPressed()
{
    const proto::SessionType session_type =
        static_cast<proto::SessionType>(ui->combo_session_type->currentData().toInt());

    if (session_type == proto::SESSION_TYPE_DESKTOP_MANAGE)
    {
        // The dialog works on the configuration passed in, and the settings are written only when
        // it is accepted, so cancelling changes nothing. Managing and viewing keep separate
        // configurations.
        DesktopConfigDialog dialog(session_type, settings().desktopManageConfig(), this);
        if (dialog.exec() == QDialog::Accepted)
            settings().setDesktopManageConfig(dialog.config());
    }
    else if (session_type == proto::SESSION_TYPE_DESKTOP_VIEW)
    {
        DesktopConfigDialog dialog(session_type, settings().desktopViewConfig(), this);
        if (dialog.exec() == QDialog::Accepted)
            settings().setDesktopViewConfig(dialog.config());
    }
}

void ClientHostWindow::connectToHost()
{
    const QString address = addressCombo()->currentText();

    std::u16string username;
    std::u16string password;
    // The result is not needed: an address without remembered credentials is connected to all the
    // same.
    recentCredentials(address, &username, &password);

    const bool started = connectToHostImpl(address, username, password);
    // connectToHostImpl has copied the password into its own config, so this copy is wiped on
    // success and failure alike.
    wipeString(&password);

    if (!started)
        addressCombo()->setFocus();
}

// Returns false when no session window was created, which sends the focus back to the address box.
// True means only that a window was created; the connection may still fail later or be refused at
// once.
bool ClientHostWindow::connectToHostImpl(const QString& address, const std::u16string& username,
                                         const std::u16string& passwd)
{
    Config config;
    config.username = username;
    config.password = passwd;

    const std::u16string text = address.toStdU16String();
    // The text alone decides the way: a host ID goes through the router, and anything else must
    // parse as a computer address.
    if (base::isHostId(text))
    {
        LOG(INFO) << "Relay connection selected";

        std::optional<RouterConfig> router_config = relayRouterConfig();
        if (!router_config)
        {
            QMessageBox::warning(this, tr("Warning"),
                tr("A host ID was entered, but the router was not configured. You need to "
                   "configure your router before connecting."),
                QMessageBox::Ok);
            return false;
        }

        config.address_or_id = text;
        // The copy inside |config| wipes its password when it dies, as |router_config| does.
        config.router_config = std::move(router_config);
    }
    else
    {
        LOG(INFO) << "Direct connection selected";

        // The default port applies when the text names none. The parsed host and port go into the
        // config separately below, so the raw text is not used further.
        const base::Address parsed = base::Address::fromString(text, Config::kDefaultPort);
        if (!parsed.isValid())
        {
            QMessageBox::warning(this, tr("Warning"), tr("An invalid computer address was entered."),
                                 QMessageBox::Ok);
            return false;
        }

        config.address_or_id = parsed.host();
        config.port = parsed.port();
    }

    config.session_type =
        static_cast<proto::SessionType>(ui->combo_session_type->currentData().toInt());

    // Nothing has been allocated before this point, so the early returns above have nothing to
    // release.
    SessionWindow* session_window = createSessionWindow(config.session_type);
    if (!session_window)
        return false;

    // Connected before connectToHost runs, so a state reported during that call is not missed.
    connect(session_window, &SessionWindow::stateOnConnected,
            this, &ClientHostWindow::onSessionConnected);
    connect(session_window, &SessionWindow::stateOnAccessDenied,
            this, &ClientHostWindow::OnSessionAccessDenied);

    // No pointer to the window is kept here, so it has to delete itself on closing. That also
    // makes close() below enough to dispose of a window whose connection could not be started.
    session_window->setAttribute(Qt::WA_DeleteOnClose);
    if (!session_window->connectToHost(config))
        session_window->close();

    return true;
}

void ClientHostWindow::onCheckUpdates()
{
    common::UpdateDialog(settings().updateServer(), QStringLiteral("client"), this).exec();
}

void ClientHostWindow::onUpdateChecked(const QByteArray& result)
{
    const common::UpdateInfo update_info = common::UpdateInfo::fromXml(result);
    // This check runs unasked at program start, so an unreadable or incomplete answer ends it
    // without a message.
    if (!update_info.isValid() || !update_info.version().isValid() || update_info.url().isEmpty())
        return;

    // Zero means the same version and a negative value an older one. With 2.1.0 running, an
    // offered 2.1.0 compares as 0 and stops here, while 2.2.0 goes on.
    if (update_info.version().compare(common::currentVersion()) <= 0)
        return;

    LOG(INFO) << "New Package Version Found";

    const int answer = common::UpdateDialog(update_info, this).exec();
    // 0 is QDialog::Rejected, so the code goes on only when the user declined an update marked as
    // forced. The mark is a text and must be exactly "true"; "1" or "True" counts as optional.
    if (answer != 0 || update_info.forceUpdate() != QLatin1String("true"))
        return;

    // Must stand before the warning, which announces an exit that this instance does not make.
    if (isHostModeInstance())
    {
        LOG(WARNING) << "Forced update declined; the host's user interface keeps running";
        return;
    }

    QMessageBox::warning(this, tr("Warning"),
                         tr("This version of the program is too old. The program will now exit."),
                         QMessageBox::Ok);
    QApplication::quit();
}

void ClientHostWindow::onUserLogin(const QString& errorString, const QJsonObject& result)
{
    if (!errorString.isEmpty())
    {
        // After an error the reply is not read, and the stored user name and password stay as they
        // are.
        ui->label_username->clear();
        LOG(WARNING) << errorString.toStdString();
        return;
    }

    // A key missing from the reply yields an empty string: without "username" the label is
    // emptied, and without "cmd" neither branch below is taken.
    ui->label_username->setText(result.value(QStringLiteral("username")).toString());

    const QString command = result.value(QStringLiteral("cmd")).toString();
    if (command == QLatin1String("logout"))
    {
        // The stored login is cleared as well, so it cannot be reused after a logout.
        settings().setUsername(QString());
        settings().setPasswd(QString());
    }
    else if (command == QLatin1String("update"))
    {
        QMessageBox::warning(this, tr("Warning"),
                             result.value(QStringLiteral("desc")).toString(), QMessageBox::Ok);
        // The service's message has been shown by now in either mode; only the exit is left out
        // here.
        if (isHostModeInstance())
        {
            LOG(WARNING) << "Update demanded by the account service; the host's user interface "
                            "keeps running";
            return;
        }
        QApplication::quit();
    }
}

} // namespace client
