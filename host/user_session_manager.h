#ifndef HOST_USER_SESSION_MANAGER_H
#define HOST_USER_SESSION_MANAGER_H

#include "base/ipc/ipc_channel.h"
#include "base/ipc/ipc_server.h"
#include "base/location.h"
#include "base/peer/host_id.h"
#include "base/waitable_timer.h"
#include "host/user_session.h"
#include "proto/ui_internal.pb.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace base {
class ScopedTaskRunner;
class TaskRunner;
} // namespace base

namespace host {

class ClientSession;

// Keeps one UserSession for every session of the computer that the host serves: accepts the
// session user interfaces on "ipc_channel_for_ui", starts them in every session with a user,
// hands every authenticated client to the active console session, spreads router state and host
// IDs, and sweeps finished sessions. Service thread only.
class UserSessionManager final
    : public base::IpcServer::Delegate,
      public UserSession::Delegate
{
public:
    class Delegate
    {
    public:
        virtual ~Delegate() = default;
        virtual void onHostIdRequest(const std::string& session_name) = 0;
        virtual void onResetHostId(base::HostId host_id) = 0;
        virtual void onUserListChanged() = 0;
    };

    using UserSessionList = std::vector<std::unique_ptr<UserSession>>;

    explicit UserSessionManager(std::shared_ptr<base::TaskRunner> task_runner);
    ~UserSessionManager() final;

    UserSessionManager(const UserSessionManager&) = delete;
    UserSessionManager& operator=(const UserSessionManager&) = delete;

    bool start(Delegate* delegate);
    // |event| is a base::win::SessionStatus value.
    void onUserSessionEvent(uint32_t event, uint32_t session_id);
    void onRouterStateChanged(const proto::internal::RouterState& router_state);
    void onHostIdChanged(const std::string& session_name, base::HostId host_id);
    void onClientSession(std::unique_ptr<ClientSession> client_session);
    // A failed login saw a challenge under the password of |user_name|: a session's one-time
    // password of that name is replaced.
    void onPasswordExposed(const std::string& user_name);

    // Starts the session's user interface, or keeps a user session without one when nobody is
    // logged on there.
    void startSessionProcess(const base::Location& location, uint32_t session_id);

    const UserSessionList& userSessions() const { return sessions_; }

    // The user interface program started in every session; tests put another program here. An
    // empty path restores the default ("ravlin" beside the service).
    static void setUiProgramForTesting(const std::filesystem::path& program);
    // The channel id the user interfaces connect to; tests use a unique one.
    static void setChannelIdForTesting(const std::u16string& channel_id);
    // How long refused connections beyond the first few are only counted; zero restores the
    // default.
    static void setRefusalLogIntervalForTesting(std::chrono::milliseconds interval);

protected:
    // base::IpcServer::Delegate implementation.
    void onNewConnection(std::unique_ptr<base::IpcChannel> channel) final;
    void onErrorOccurred() final;

    // UserSession::Delegate implementation.
    void onUserSessionHostIdRequest(const std::string& session_name) final;
    void onUserSessionCredentialsChanged() final;
    void onUserSessionDettached() final;
    void onUserSessionFinished() final;

private:
    void addUserSession(uint32_t session_id, std::unique_ptr<base::IpcChannel> channel);
    void refuseClientSession(std::unique_ptr<ClientSession> client_session);
    void onConnectionRefused(const char* reason, const base::IpcChannel::PeerIdentity& peer);
    void sweepFinishedSessions();
    static std::filesystem::path uiProgram();

    std::shared_ptr<base::TaskRunner> task_runner_;
    std::unique_ptr<base::ScopedTaskRunner> scoped_task_runner_;
    std::unique_ptr<base::IpcServer> ipc_server_;
    UserSessionList sessions_;
    Delegate* delegate_ = nullptr;
    proto::internal::RouterState router_state_;

    // Refused interface connections: the first few of an interval are logged, the rest counted.
    static constexpr int kRefusalLinesPerInterval = 5;
    base::WaitableTimer refusal_timer_;
    int refusals_logged_ = 0;
    int64_t refusals_suppressed_ = 0;
};

} // namespace host

#endif // HOST_USER_SESSION_MANAGER_H
