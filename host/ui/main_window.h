#ifndef HOST_UI_MAIN_WINDOW_H
#define HOST_UI_MAIN_WINDOW_H

#include "host/ui/user_session_window.h"

#include <QMainWindow>
#include <QPointer>
#include <QSystemTrayIcon>

#include <memory>

class QAction;
class QFileSystemWatcher;
class QMenu;

namespace Ui {
class MainWindow;
} // namespace Ui

namespace common {
class StatusDialog;
class TextChatWidget;
} // namespace common

namespace host {

class NotifierWindow;
class UserSessionAgentProxy;
class UserSessionWindowProxy;

// The tray window: host ID, one-time password and router state, and the user-interface end of
// everything the service reports (notifier, confirmation, recording notices, chat).
class MainWindow final : public QMainWindow, public UserSessionWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() final;

    // For tests: the tray icon and its menu, the notifier and the chat window while they exist.
    QSystemTrayIcon* trayIcon() { return &tray_icon_; }
    QMenu* trayMenu() { return tray_menu_; }
    NotifierWindow* notifier() const;
    common::TextChatWidget* textChatWidget() const;
    bool hasAgent() const { return agent_proxy_ != nullptr; }

public slots:
    void connectToService();
    void activateHost();
    void hideToTray();

protected:
    // UserSessionWindow implementation.
    void onStatusChanged(UserSessionAgent::Status status) final;
    void onClientListChanged(const UserSessionAgent::ClientList& clients) final;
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
    void realClose();
    void onLanguageChanged(QAction* action);
    void onSettings();
    void onShowHide();
    void onHelp();
    void onAbout();
    void onExit();
    void onSettingsChanged();
    void onKillSession(uint32_t session_id);

private:
    void createLanguageMenu(const QString& current_locale);
    void updateStatusBar();

    std::unique_ptr<Ui::MainWindow> ui;

    bool should_be_quit_ = false;
    // What the service says of the host settings, which this account may not read itself.
    bool exit_disabled_by_service_ = false;
    QSystemTrayIcon tray_icon_;
    QMenu* tray_menu_;
    QPointer<NotifierWindow> notifier_;
    QPointer<common::TextChatWidget> text_chat_widget_;
    common::StatusDialog* status_dialog_ = nullptr;
    QFileSystemWatcher* settings_watcher_ = nullptr;
    int router_state_;

    std::unique_ptr<UserSessionAgentProxy> agent_proxy_;
    std::shared_ptr<UserSessionWindowProxy> window_proxy_;

    Q_DISABLE_COPY(MainWindow)
};

} // namespace host

#endif // HOST_UI_MAIN_WINDOW_H
