#ifndef HOST_DESKTOP_SESSION_MANAGER_H
#define HOST_DESKTOP_SESSION_MANAGER_H

#include "base/ipc/ipc_server.h"
#include "base/location.h"
#include "base/memory/local_memory.h"
#include "base/waitable_timer.h"
#include "host/desktop_session.h"

#include <chrono>
#include <memory>
#include <vector>

#include <sys/types.h>

namespace base {
class IpcChildSecret;
class TaskRunner;
} // namespace base

namespace host {

class DesktopSessionProxy;

// Keeps one session's desktop available to the service: starts the desktop agent, accepts it on
// a one-time IPC server only from the agent program, running as the session's user, that sends
// the one-time secret it was started with; serves the desktop through the agent link, and shows
// the test picture while a lost agent is replaced. Service thread only.
class DesktopSessionManager final
    : public base::IpcServer::Delegate,
      public DesktopSession::Delegate
{
public:
    enum class State
    {
        STOPPED = 0,
        STARTING = 1,
        STOPPING = 2,
        DETACHED = 3,
        ATTACHED = 4
    };

    DesktopSessionManager(std::shared_ptr<base::TaskRunner> task_runner,
                          DesktopSession::Delegate* delegate);
    ~DesktopSessionManager() final;

    DesktopSessionManager(const DesktopSessionManager&) = delete;
    DesktopSessionManager& operator=(const DesktopSessionManager&) = delete;

    void attachSession(const base::Location& location, uint32_t session_id);
    void dettachSession(const base::Location& location);

    base::local_shared_ptr<DesktopSessionProxy> sessionProxy() const;
    State state() const { return state_; }

    static const char* stateToString(State state);

    // Test seam: both waits for an agent (60 s otherwise).
    static void setAttachTimeoutForTesting(std::chrono::milliseconds timeout);

protected:
    // base::IpcServer::Delegate implementation.
    void onNewConnection(std::unique_ptr<base::IpcChannel> channel) final;
    void onErrorOccurred() final;

    // DesktopSession::Delegate implementation.
    void onDesktopSessionStarted() final;
    void onDesktopSessionStopped() final;
    void onScreenCaptured(const base::Frame* frame, const base::MouseCursor* mouse_cursor) final;
    void onAudioCaptured(const proto::AudioPacket& audio_packet) final;
    void onCursorPositionChanged(const proto::CursorPosition& cursor_position) final;
    void onScreenListChanged(const proto::ScreenList& list) final;
    void onClipboardEvent(std::shared_ptr<const base::ByteArray> message) final;

private:
    class PendingAgent;

    // A connection from the agent program proved to be our child; |agent| is gone afterwards.
    void onAgentAuthenticated(PendingAgent* agent, bool authenticated);
    void setState(const base::Location& location, State state);

    std::shared_ptr<base::TaskRunner> task_runner_;
    std::unique_ptr<base::IpcServer> server_;
    // The secret the agent of the last attach must send first, and the account it runs under.
    std::unique_ptr<base::IpcChildSecret> agent_secret_;
    uid_t agent_uid_ = static_cast<uid_t>(-1);
    std::vector<std::unique_ptr<PendingAgent>> pending_agents_;
    std::unique_ptr<DesktopSession> session_;
    base::local_shared_ptr<DesktopSessionProxy> session_proxy_;
    base::WaitableTimer session_attach_timer_;
    State state_ = State::STOPPED;
    DesktopSession::Delegate* delegate_;
};

} // namespace host

#endif // HOST_DESKTOP_SESSION_MANAGER_H
