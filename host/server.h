#ifndef HOST_SERVER_H
#define HOST_SERVER_H

#include "base/net/network_server.h"
#include "base/peer/server_authenticator_manager.h"
#include "base/peer/user_list.h"
#include "base/waitable_timer.h"
#include "host/host_key_storage.h"
#include "host/router_controller.h"
#include "host/user_session_manager.h"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace base {
class FilePathWatcher;
class TaskRunner;
} // namespace base

namespace host {

class HostSettings;

// The centre of the host service: listens for direct connections, keeps the router connection
// for relayed ones, authenticates every connection against the host's users and the one-time
// users of the user sessions, and hands the resulting client sessions to the user-session
// manager. Follows changes of the settings file while it runs. Service thread only.
class Server final
    : public base::NetworkServer::Delegate,
      public RouterController::Delegate,
      public base::ServerAuthenticatorManager::Delegate,
      public UserSessionManager::Delegate
{
public:
    explicit Server(std::shared_ptr<base::TaskRunner> task_runner);
    ~Server() final;

    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Starts serving. When another program holds the port the reason is logged and the server
    // goes on (router link, user sessions) while it tries to listen again every few seconds.
    void start();
    // |status| is a base::win::SessionStatus value.
    void setSessionEvent(uint32_t status, uint32_t session_id);
    void setPowerEvent(uint32_t power_event);

    static constexpr uint32_t kPowerSuspend = 4;          // PBT_APMSUSPEND
    static constexpr uint32_t kPowerResumeAutomatic = 18; // PBT_APMRESUMEAUTOMATIC

    // The port the listener is bound to; 0 before start() or while it cannot listen.
    uint16_t listenPort() const;
    bool hasRouterController() const { return router_controller_ != nullptr; }
    UserSessionManager* userSessionManager() const { return user_session_manager_.get(); }
    // Every user of the last reload, in order: the settings' users, then the one-time users.
    const base::local_shared_ptr<base::UserList>& userList() const { return user_list_; }

    // Test seams: the listen address (tests use 127.0.0.1) and the reconnect delay of the router
    // controllers made afterwards.
    static void setListenAddressForTesting(const std::u16string& address);
    static void setRouterReconnectDelayForTesting(std::chrono::milliseconds delay);
    // Test seam: how long a server that could not listen waits before it tries again.
    static void setListenRetryDelayForTesting(std::chrono::milliseconds delay);

protected:
    // base::NetworkServer::Delegate implementation.
    void onNewConnection(std::unique_ptr<base::NetworkChannel> channel) final;
    bool hasPriority(std::u16string_view address) final;

    // RouterController::Delegate implementation.
    void onRouterStateChanged(const proto::internal::RouterState& router_state) final;
    void onHostIdAssigned(const std::string& session_name, base::HostId host_id) final;
    void onClientConnected(std::unique_ptr<base::NetworkChannel> channel) final;

    // base::ServerAuthenticatorManager::Delegate implementation.
    void onNewSession(base::ServerAuthenticatorManager::SessionInfo&& session_info) final;
    void onPasswordExposed(const std::string& user_name) final;

    // UserSessionManager::Delegate implementation.
    void onHostIdRequest(const std::string& session_name) final;
    void onResetHostId(base::HostId host_id) final;
    void onUserListChanged() final;

private:
    // Listens on the port of the settings, or tries again later.
    void listen();
    void startAuthentication(std::unique_ptr<base::NetworkChannel> channel);
    void addFirewallRules();
    void deleteFirewallRules();
    void updateConfiguration(const std::filesystem::path& path, bool error);
    void reloadUserList();
    void rememberSettingsFile();
    void connectToRouter();
    void disconnectFromRouter();

    std::shared_ptr<base::TaskRunner> task_runner_;
    std::unique_ptr<base::FilePathWatcher> settings_watcher_;
    std::unique_ptr<HostSettings> settings_;
    // The settings file as last applied (or written by the server itself): the watcher also
    // reports changes of the other files of its folder, the host keys among them.
    std::string settings_text_;
    HostKeyStorage key_storage_;
    std::unique_ptr<base::NetworkServer> server_;
    std::unique_ptr<RouterController> router_controller_;
    RouterController::RouterInfo router_info_;
    std::unique_ptr<base::ServerAuthenticatorManager> authenticator_manager_;
    std::unique_ptr<UserSessionManager> user_session_manager_;
    base::local_shared_ptr<base::UserList> user_list_;
    bool listening_ = false;
    base::WaitableTimer listen_timer_;
    bool listen_failed_ = false;
};

} // namespace host

#endif // HOST_SERVER_H
