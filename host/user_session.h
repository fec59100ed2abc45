#ifndef HOST_USER_SESSION_H
#define HOST_USER_SESSION_H

#include "base/ipc/ipc_channel.h"
#include "base/location.h"
#include "base/memory/local_memory.h"
#include "base/peer/user.h"
#include "base/waitable_timer.h"
#include "host/client_session.h"
#include "host/desktop_frame_copy.h"
#include "host/desktop_session.h"
#include "host/unconfirmed_client_session.h"
#include "proto/text_chat.pb.h"
#include "proto/ui_internal.pb.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace base {
class ScopedTaskRunner;
class TaskRunner;
} // namespace base

namespace host {

class DesktopSessionManager;
class DesktopSessionProxy;

// The service's object for one session of the computer: owns the link to the session's host
// user interface, the desktop-session manager and every client session admitted to it; routes
// the desktop's output to the desktop clients, merges their settings, keeps the session's host
// ID and one-time password. Service thread only.
class UserSession final
    : public base::IpcChannel::Listener,
      public DesktopSession::Delegate,
      public UnconfirmedClientSession::Delegate,
      public ClientSession::Delegate
{
public:
    enum class Type
    {
        CONSOLE = 0,
        RDP = 1
    };

    enum class State
    {
        STARTED = 0,
        DETTACHED = 1,
        FINISHED = 2
    };

    class Delegate
    {
    public:
        virtual ~Delegate() = default;

        virtual void onUserSessionHostIdRequest(const std::string& session_name) = 0;
        virtual void onUserSessionCredentialsChanged() = 0;
        virtual void onUserSessionDettached() = 0;
        virtual void onUserSessionFinished() = 0;
    };

    // |channel| may be null (a session without a user interface); it is used from start().
    UserSession(uint32_t session_id, std::unique_ptr<base::IpcChannel> channel,
                Delegate* delegate, std::shared_ptr<base::TaskRunner> task_runner);
    ~UserSession() final;

    UserSession(const UserSession&) = delete;
    UserSession& operator=(const UserSession&) = delete;

    void start(const proto::internal::RouterState& router_state);
    void restart(std::unique_ptr<base::IpcChannel> channel);

    void onClientSession(std::unique_ptr<ClientSession> client_session);
    // |event| is a base::win::SessionStatus value.
    void onUserSessionEvent(uint32_t event, uint32_t session_id);
    void onRouterStateChanged(const proto::internal::RouterState& router_state);
    void onHostIdChanged(uint64_t host_id);
    void onSettingsChanged();
    // A failed login saw a challenge under the one-time password: it is replaced as on expiry.
    void renewPassword();

    std::optional<std::string> sessionName() const;
    // The one-time-password account, or an empty one.
    base::User user() const;

    Type type() const { return type_; }
    State state() const { return state_; }
    uint32_t sessionId() const { return session_id_; }
    uint64_t hostId() const { return host_id_; }
    const std::string& password() const { return password_; }
    bool hasChannel() const { return channel_ != nullptr; }
    // The door to the session's desktop that all its desktop clients share.
    const base::local_shared_ptr<DesktopSessionProxy>& desktopSessionProxy() const
    {
        return desktop_session_proxy_;
    }

    // Pictures of the desktop copied for its clients so far.
    uint64_t picturesCopied() const { return frame_copy_.pictures(); }

    // Written by the user-session manager for sessions other than the console.
    void setDisplayedCredentials(uint64_t host_id, const std::string& password)
    {
        displayed_host_id_ = host_id;
        displayed_password_ = password;
    }

    static const char* typeToString(Type type);
    static const char* stateToString(State state);

    struct Timeouts
    {
        std::chrono::milliseconds attach{ 60000 };
        std::chrono::milliseconds desktop_dettach{ 5000 };
    };
    // Test seam for the session's own waits.
    static void setTimeoutsForTesting(const Timeouts& timeouts);

protected:
    // base::IpcChannel::Listener implementation.
    void onDisconnected() final;
    void onMessageReceived(const base::ByteArray& buffer) final;

    // DesktopSession::Delegate implementation.
    void onDesktopSessionStarted() final;
    void onDesktopSessionStopped() final;
    void onScreenCaptured(const base::Frame* frame, const base::MouseCursor* mouse_cursor) final;
    void onAudioCaptured(const proto::AudioPacket& audio_packet) final;
    void onCursorPositionChanged(const proto::CursorPosition& cursor_position) final;
    void onScreenListChanged(const proto::ScreenList& list) final;
    void onClipboardEvent(std::shared_ptr<const base::ByteArray> message) final;

    // UnconfirmedClientSession::Delegate implementation.
    void onUnconfirmedSessionAccept(uint32_t id) final;
    void onUnconfirmedSessionReject(uint32_t id) final;

    // ClientSession::Delegate implementation.
    void onClientSessionConfigured() final;
    void onClientSessionFinished() final;
    void onClientSessionVideoRecording(const std::string& computer_name,
                                       const std::string& user_name, bool started) final;
    void onClientSessionTextChat(uint32_t id, const proto::TextChat& text_chat) final;

private:
    using ClientList = std::vector<std::unique_ptr<ClientSession>>;

    void readSettings(bool password_settings);
    void setState(const base::Location& location, State state);
    void onSessionDettached(const base::Location& location);
    void addNewClientSession(std::unique_ptr<ClientSession> client_session);
    void killClientSession(uint32_t id);
    void onServiceControl(const proto::internal::ServiceControl& control);

    void updateCredentials(const base::Location& location);
    void sendCredentials(const base::Location& location);
    void sendRouterState(const base::Location& location);
    void sendUiSettings(const base::Location& location);
    void sendHostIdRequest(const base::Location& location);
    void sendConnectEvent(const ClientSession& client_session);
    void sendDisconnectEvent(uint32_t id);
    void sendToUi();

    void onTextChatHasUser(const base::Location& location, bool has_user);
    void onTextChatSessionStarted(uint32_t id);
    void onTextChatSessionFinished(uint32_t id, const std::string& computer_name);
    void onTextChatSessionChanged(uint32_t id, proto::TextChatStatus::Status status,
                                  const std::string& computer_name);

    void mergeAndApplyConfig();

    std::shared_ptr<base::TaskRunner> task_runner_;
    std::unique_ptr<base::ScopedTaskRunner> scoped_task_runner_;
    std::unique_ptr<base::IpcChannel> channel_;
    Type type_ = Type::CONSOLE;
    State state_ = State::DETTACHED;
    base::WaitableTimer attach_timer_;
    base::WaitableTimer desktop_dettach_timer_;
    uint32_t session_id_;
    proto::internal::RouterState router_state_;
    uint64_t host_id_ = 0;

    bool password_enabled_ = true;
    uint32_t password_characters_ = 4;
    uint32_t password_length_ = 6;
    int64_t password_expire_ = 0;
    base::WaitableTimer password_expire_timer_;
    std::string password_;

    uint64_t displayed_host_id_ = 0;
    std::string displayed_password_;

    bool conn_confirm_ = false;
    int32_t conn_confirm_no_user_action_ = 0;
    int64_t auto_conn_confirm_interval_ = 0;
    // Told to the user interface, which may not read the settings itself.
    bool application_shutdown_disabled_ = false;

    std::vector<std::unique_ptr<UnconfirmedClientSession>> pending_clients_;
    ClientList desktop_clients_;
    ClientList file_transfer_clients_;
    ClientList system_info_clients_;
    ClientList text_chat_clients_;

    std::unique_ptr<DesktopSessionManager> desktop_session_manager_;
    base::local_shared_ptr<DesktopSessionProxy> desktop_session_proxy_;
    // The newest frame for the desktop clients' encoders.
    DesktopFrameCopy frame_copy_;

    Delegate* delegate_;

    proto::internal::UiToService incoming_message_;
    proto::internal::ServiceToUi outgoing_message_;
};

} // namespace host

#endif // HOST_USER_SESSION_H
