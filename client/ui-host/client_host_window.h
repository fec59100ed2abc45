#ifndef CLIENT_UI_HOST_CLIENT_HOST_WINDOW_H
#define CLIENT_UI_HOST_CLIENT_HOST_WINDOW_H

#include "client/config.h"
#include "host/ui/user_session_window.h"

#include <QJsonObject>
#include <QMainWindow>
#include <QPointer>
#include <QSystemTrayIcon>

#include <memory>
#include <optional>
#include <string>

class QAction;
class QComboBox;
class QMenu;

namespace Ui {
class ClientHostWindow;
} // namespace Ui

namespace common {
class StatusDialog;
class TextChatWidget;
} // namespace common

namespace host {
class NotifierWindow;
class UserSessionAgentProxy;
class UserSessionWindowProxy;
} // namespace host

namespace client {

class QRCombobox;

// The main program's window. For the user it is the client's start window (connect by address or
// ID, remembered computers, settings); in a user session started by the host service it is also
// the host's tray user interface (this computer's ID and one-time password, router state,
// connection confirmation, connected clients). Split over four sources: the frame with its menus
// and tray (client_host_window.cc), the client half (client_host_window_connect.cc) with the
// remembered computers (client_host_window_lists.cc) and the host half
// (client_host_window_host.cc).
class ClientHostWindow final : public QMainWindow, public host::UserSessionWindow
{
    Q_OBJECT

public:
    ClientHostWindow();
    ~ClientHostWindow() final;

    // For tests.
    QSystemTrayIcon* trayIcon() { return &tray_icon_; }
    QMenu* trayMenu() { return tray_menu_; }
    host::NotifierWindow* notifier() const;
    common::TextChatWidget* textChatWidget() const;
    common::StatusDialog* statusDialog() const { return status_dialog_; }
    bool hasAgent() const { return agent_proxy_ != nullptr; }
    // The editable box the user types the computer into, and the addresses of its rows.
    QComboBox* addressCombo() const;
    QStringList addressRows() const;

    // Tests: the host settings always start |command| with "--config" appended, as for a user
    // without full rights (the default is the system's elevation launcher around this program).
    // An empty command restores the default.
    static void setSettingsLauncherForTesting(const QStringList& command);

public slots:
    void connectToService();
    void activateHost();
    void hideToTray();

protected:
    // host::UserSessionWindow implementation.
    void onStatusChanged(host::UserSessionAgent::Status status) final;
    void onClientListChanged(const host::UserSessionAgent::ClientList& clients) final;
    void onCredentialsChanged(const proto::internal::Credentials& credentials) final;
    void onRouterStateChanged(const proto::internal::RouterState& router_state) final;
    void onConnectConfirmationRequest(
        const proto::internal::ConnectConfirmationRequest& request) final;
    void onVideoRecordingStateChanged(const std::string& computer_name,
                                      const std::string& user_name, bool started) final;
    void onTextChat(const proto::TextChat& text_chat) final;
    void onUiSettingsChanged(const proto::internal::UiSettings& settings) final;

    // QMainWindow implementation.
    void closeEvent(QCloseEvent* event) final;

private slots:
    void onLanguageChanged(QAction* action);
    void onClientSettings();
    void onHelp();
    void onAbout();
    void sessionTypeChanged(int item_index);
    void sessionConfigButtonPressed();
    void connectToHost();
    void connectToHostFromCollection(const QString& address);
    bool connectToHostImpl(const QString& address, const std::u16string& username,
                           const std::u16string& passwd);
    void onCheckUpdates();
    void onUpdateChecked(const QByteArray& result);
    void onUserLogin(const QString& errorString, const QJsonObject& result);
    void onMenuDesktopManage();
    void onMenuDeviceList();
    void onMenuSettings();
    void onMenuAbout();
    void onSessionConnected(const client::Config& config, const client::PeerConfig& peerConfig);
    void OnSessionAccessDenied(const client::Config& config);
    void realClose();
    void onHostSettings();
    void onShowHide();
    void onUserCenter();
    void onExit();
    void onSettingsChanged();
    void onKillSession(uint32_t session_id);

private:
    // Client half.
    void fillSessionTypes();
    void fillAddressList();
    void fillDeviceList();
    void removeRecentAddress(const QString& address);
    void toggleCollection(const QString& address);
    void removeFromCollection(const QString& address);

    // Host half.
    void updateRouterStatus();

    // Joins of the pieces other parts of the program provide.
    void initAddressCombo();
    void loadComputerLists();
    void connectAddressCombo();
    void addHostSettingsPage();
    void runUpdateSettingsDialog();
    // The user name and password remembered with |address| in the recent list; false when none.
    bool recentCredentials(const QString& address, std::u16string* username,
                           std::u16string* password) const;
    // The router of relayed connections when one is configured completely.
    std::optional<RouterConfig> relayRouterConfig() const;

    std::unique_ptr<::Ui::ClientHostWindow> ui;

    bool should_be_quit_ = false;
    // What the service says of the host settings, which this account may not read itself.
    bool exit_disabled_by_service_ = false;
    QSystemTrayIcon tray_icon_;
    QMenu* tray_menu_;
    QPointer<host::NotifierWindow> notifier_;
    QPointer<common::TextChatWidget> text_chat_widget_;
    common::StatusDialog* status_dialog_ = nullptr;
    int router_state_ = proto::internal::RouterState::DISABLED;
    QRCombobox* address_box_ = nullptr; // Child of the window.

    std::unique_ptr<host::UserSessionAgentProxy> agent_proxy_;
    std::shared_ptr<host::UserSessionWindowProxy> window_proxy_;

    Q_DISABLE_COPY(ClientHostWindow)
};

} // namespace client

#endif // CLIENT_UI_HOST_CLIENT_HOST_WINDOW_H
