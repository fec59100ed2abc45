/*
 * Keeps a desktop session running behind a proxy while the agent process that feeds it is started,
 * lost and replaced. attachSession() opens an IPC server and starts the agent; a connection passes
 * an identity check, waits as a pending agent and becomes the real session once its first message
 * proves the secret. When a session stops, dettachSession() puts the fake one in its place and
 * starts a timer within which a new agent must attach. What either session captures is passed on
 * to the delegate. Objects that may be on the call stack are deleted through the task runner.
 */
#include "host/desktop_session_manager.h"

#include "base/ipc/ipc_channel.h"
#include "base/ipc/ipc_child_secret.h"
#include "base/logging.h"
#include "base/strings/unicode.h"
#include "base/task_runner.h"
#include "host/desktop_session_fake.h"
#include "host/desktop_session_ipc.h"
#include "host/desktop_session_process.h"
#include "host/desktop_session_proxy.h"

#include <algorithm>
#include <atomic>

namespace host {

namespace {

// Read each time the attach timer is started, so a change affects the next start and not a timer
// already running.
std::atomic<int64_t> g_attach_timeout_ms{ 60000 };

std::chrono::milliseconds attachTimeout()
{
    return std::chrono::milliseconds(g_attach_timeout_ms.load());
}

} // namespace

// A connection from the agent program that has not yet sent the secret of its start.
class DesktopSessionManager::PendingAgent final : public base::IpcChannel::Listener
{
public:
    PendingAgent(DesktopSessionManager* manager, std::unique_ptr<base::IpcChannel> channel)
        : manager_(manager),
          channel_(std::move(channel))
    {
        // Nothing.
    }

    // A message may be delivered from inside this call.
    void start()
    {
        // The pending agent must already be in the manager's list here, since a message delivered
        // during resume() makes the manager look it up there.
        channel_->setListener(this);
        channel_->resume();
    }

    ~PendingAgent() final
    {
        // channel_ is null after takeChannel(). Otherwise the listener is cleared, so that the
        // channel cannot call into a destroyed object.
        if (channel_)
            channel_->setListener(nullptr);
    }

    std::unique_ptr<base::IpcChannel> takeChannel()
    {
        // The pending agent outlives this call until its queued deletion runs, and must receive
        // nothing more from a channel it no longer owns.
        channel_->setListener(nullptr);
        return std::move(channel_);
    }

    // A connection lost before its proof counts as a failed one.
    void onDisconnected() final { manager_->onAgentAuthenticated(this, false); }

    void onMessageReceived(const base::ByteArray& buffer) final
    {
        // The first message decides. Right or wrong, the manager then takes this agent off its
        // list, so a second attempt on the same connection has no effect.
        const bool valid = manager_->agent_secret_ && manager_->agent_secret_->verify(buffer);
        manager_->onAgentAuthenticated(this, valid);
    }

private:
    DesktopSessionManager* manager_;
    std::unique_ptr<base::IpcChannel> channel_;
};

DesktopSessionManager::DesktopSessionManager(std::shared_ptr<base::TaskRunner> task_runner,
                                             DesktopSession::Delegate* delegate)
    : task_runner_(task_runner),
      session_proxy_(base::make_local_shared<DesktopSessionProxy>()),
      session_attach_timer_(base::WaitableTimer::SINGLE_SHOT, task_runner),
      delegate_(delegate)
{
    LOG(INFO) << "Ctor";
}

DesktopSessionManager::~DesktopSessionManager()
{
    LOG(INFO) << "Dtor";
    // STOPPING is set first: it makes dettachSession() run even from DETACHED, where it would
    // return early, and keeps it from creating another fake session and timer.
    setState(FROM_HERE, State::STOPPING);
    dettachSession(FROM_HERE);
}

void DesktopSessionManager::attachSession(const base::Location& location, uint32_t session_id)
{
    if (state_ == State::ATTACHED)
    {
        LOG(INFO) << "Already attached. Session ID: " << session_id << " (from: "
                  << location.toString() << ")";
        return;
    }

    LOG(INFO) << "Attach session with ID: " << session_id << " current state: "
              << stateToString(state_) << " (from: " << location.toString() << ")";

    // Coming from DETACHED, the timer started by dettachSession() is still running and is left
    // alone, so the time allowed counts from the loss of the agent, not from this call.
    if (state_ == State::STOPPED)
    {
        session_attach_timer_.start(attachTimeout(), [this]()
        {
            LOG(WARNING) << "Session attach timeout";
            onErrorOccurred();
        });
    }

    setState(FROM_HERE, State::STARTING);

    const std::u16string channel_id = base::IpcServer::createUniqueId();

    // The server listens before the process is created, because the process is given the channel
    // id to connect to.
    server_ = std::make_unique<base::IpcServer>();
    if (!server_->start(channel_id, this))
    {
        LOG(ERROR) << "Failed to start IPC server";
        onErrorOccurred();
        return;
    }

    // Only the child started now can know this; it proves itself with its first message.
    agent_secret_ = base::IpcChildSecret::create();
    if (!agent_secret_)
    {
        LOG(ERROR) << "Failed to create session process";
        onErrorOccurred();
        return;
    }

    std::unique_ptr<DesktopSessionProcess> process =
        DesktopSessionProcess::create(session_id, channel_id, agent_secret_->childEnd());
    // The child's end was needed here only to create the process, so it is closed whether or not
    // that succeeded.
    agent_secret_->closeChildEnd();
    if (!process)
    {
        LOG(ERROR) << "Failed to create session process";
        onErrorOccurred();
        return;
    }

    // onNewConnection() accepts only peers that run under this account.
    agent_uid_ = process->userId();
    LOG(INFO) << "Desktop session process created";
}

void DesktopSessionManager::dettachSession(const base::Location& location)
{
    // A repeated stop report ends here, so a fake session already in place is not replaced by
    // another.
    if (state_ == State::STOPPED || state_ == State::DETACHED)
    {
        LOG(INFO) << "Session already stopped or dettached (" << stateToString(state_) << ")";
        return;
    }

    LOG(INFO) << "Dettach session. Current state: " << stateToString(state_) << " (from: "
              << location.toString() << ")";

    // STOPPING is kept, since the check further down uses it to tell a final stop from a wait for
    // the next agent.
    if (state_ != State::STOPPING)
        setState(FROM_HERE, State::DETACHED);

    session_attach_timer_.stop();
    // The proxy lets go of the session before its deletion is queued, so it is not left with a
    // pointer to a deleted object.
    session_proxy_->stopAndDettach();

    // The session may be the caller (a link reporting its own disconnection).
    if (session_)
        task_runner_->deleteSoon(std::move(session_));

    LOG(INFO) << "Session process is detached";

    if (state_ == State::STOPPING)
        return;

    // If no agent authenticates in time, onErrorOccurred() removes the fake session and the state
    // ends as STOPPED.
    session_attach_timer_.start(attachTimeout(), [this]()
    {
        LOG(ERROR) << "Timeout while waiting for session";
        onErrorOccurred();
    });

    session_ = std::make_unique<DesktopSessionFake>(task_runner_, this);
    session_proxy_->attachAndStart(session_.get());
}

base::local_shared_ptr<DesktopSessionProxy> DesktopSessionManager::sessionProxy() const
{
    return session_proxy_;
}

// static
const char* DesktopSessionManager::stateToString(State state)
{
    switch (state)
    {
        case State::STOPPED:
            return "STOPPED";
        case State::STARTING:
            return "STARTING";
        case State::STOPPING:
            return "STOPPING";
        case State::DETACHED:
            return "DETACHED";
        case State::ATTACHED:
            return "ATTACHED";
        default:
            return "Unknown";
    }
}

// static
void DesktopSessionManager::setAttachTimeoutForTesting(std::chrono::milliseconds timeout)
{
    g_attach_timeout_ms = timeout.count();
}

void DesktopSessionManager::onNewConnection(std::unique_ptr<base::IpcChannel> channel)
{
    // The program and the account first; the executable alone proves nothing, so the secret of
    // the start must follow as the first message.
    const std::filesystem::path expected = DesktopSessionProcess::filePath();
    const base::IpcChannel::PeerIdentity peer = channel->peerIdentity();

    // Empty paths are refused explicitly, because two failed lookups would otherwise compare
    // equal. lexically_normal() works on the text alone: "/a/b/../c" equals "/a/c", but symbolic
    // links are not resolved. A refused channel is destroyed on return.
    if (expected.empty() || peer.file_path.empty() ||
        peer.file_path.lexically_normal() != expected.lexically_normal() ||
        peer.user_id != agent_uid_)
    {
        LOG(ERROR) << "An attempt was made to connect from an unknown application";
        return;
    }

    // Stored before start(), which may call onAgentAuthenticated() before it returns. The entry
    // may be off the list by then, so nothing touches it afterwards.
    pending_agents_.push_back(std::make_unique<PendingAgent>(this, std::move(channel)));
    pending_agents_.back()->start();
}

void DesktopSessionManager::onAgentAuthenticated(PendingAgent* agent, bool authenticated)
{
    auto it = std::find_if(pending_agents_.begin(), pending_agents_.end(),
                           [agent](const auto& item) { return item.get() == agent; });
    // An agent already taken off the list but not yet deleted can still report; it is not found,
    // and the report is ignored.
    if (it == pending_agents_.end())
        return;

    // We are inside the pending agent's own callback.
    std::unique_ptr<PendingAgent> pending = std::move(*it);
    pending_agents_.erase(it);
    // On success the channel is saved from the pending agent; otherwise it stays inside and is
    // destroyed with it.
    std::unique_ptr<base::IpcChannel> channel = authenticated ? pending->takeChannel() : nullptr;
    task_runner_->deleteSoon(std::move(pending));

    // A failed proof changes nothing else: the server, the timer and the other pending agents
    // stay, so the right agent can still connect.
    if (!authenticated)
    {
        LOG(ERROR) << "An attempt was made to connect from an unknown application";
        // The channel goes with the pending agent, after this call.
        return;
    }

    LOG(INFO) << "Session process successfully connected";
    session_attach_timer_.stop();

    // The server may be on the call stack, through onNewConnection() and start(), so it is stopped
    // now and deleted later.
    if (server_)
    {
        LOG(INFO) << "IPC server already exists. Stop it";
        server_->stop();
        task_runner_->deleteSoon(std::move(server_));
    }

    // Other connections still waiting can no longer prove anything: the secret is spent.
    for (std::unique_ptr<PendingAgent>& other : pending_agents_)
        task_runner_->deleteSoon(std::move(other));
    pending_agents_.clear();

    // The channel is reading already: the link takes over as its listener at start.
    session_ = std::make_unique<DesktopSessionIpc>(std::move(channel), this);
    // The state changes before the session starts, so that a stop reported during the start is
    // handled as the loss of an attached session.
    setState(FROM_HERE, State::ATTACHED);
    session_proxy_->attachAndStart(session_.get());
}

void DesktopSessionManager::onErrorOccurred()
{
    if (state_ == State::STOPPED || state_ == State::STOPPING)
        return;

    // Passing through STOPPING makes dettachSession() clean up without a fake session. Ending in
    // STOPPED lets a later attachSession() start afresh with its own timer.
    setState(FROM_HERE, State::STOPPING);
    dettachSession(FROM_HERE);
    setState(FROM_HERE, State::STOPPED);
}

void DesktopSessionManager::onDesktopSessionStarted()
{
    delegate_->onDesktopSessionStarted();
}

void DesktopSessionManager::onDesktopSessionStopped()
{
    // The delegate is not told of the loss; the fake session's frames reach it through the same
    // callbacks instead.
    dettachSession(FROM_HERE);
}

void DesktopSessionManager::onScreenCaptured(const base::Frame* frame,
                                             const base::MouseCursor* mouse_cursor)
{
    delegate_->onScreenCaptured(frame, mouse_cursor);
}

void DesktopSessionManager::onAudioCaptured(const proto::AudioPacket& audio_packet)
{
    delegate_->onAudioCaptured(audio_packet);
}

void DesktopSessionManager::onCursorPositionChanged(const proto::CursorPosition& cursor_position)
{
    delegate_->onCursorPositionChanged(cursor_position);
}

void DesktopSessionManager::onScreenListChanged(const proto::ScreenList& list)
{
    delegate_->onScreenListChanged(list);
}

void DesktopSessionManager::onClipboardEvent(std::shared_ptr<const base::ByteArray> message)
{
    // Only the pointer is handed on, so a large clipboard is not copied here.
    delegate_->onClipboardEvent(std::move(message));
}

void DesktopSessionManager::setState(const base::Location& location, State state)
{
    LOG(INFO) << "State changed from " << stateToString(state_) << " to " << stateToString(state)
              << " (from: " << location.toString() << ")";
    // No transition is checked: the callers are responsible for the order of states.
    state_ = state;
}

} // namespace host
