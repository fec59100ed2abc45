/*
 * Keeps the list of UserSession objects in step with the computer's sessions and stands between
 * them, the interface channel and the delegate. Starting an interface program does not by itself
 * add a session: the program connects back through onNewConnection(), which checks it and passes
 * its channel to addUserSession(). A session with nobody logged on is added at once, without a
 * channel. An authenticated client goes to the session that is the active console at that moment
 * or is refused. Host ID requests travel up to the delegate, and the answers return through
 * onHostIdChanged(). Finished sessions are removed in a posted task, so callbacks do not change
 * the list while it is being walked.
 */
#include "host/user_session_manager.h"

#include "base/command_line.h"
#include "base/files/base_paths.h"
#include "base/ipc/ipc_channel.h"
#include "base/logging.h"
#include "base/scoped_task_runner.h"
#include "base/strings/string_util.h"
#include "base/strings/unicode.h"
#include "base/task_runner.h"
#include "base/threading/scoped_alternate_signal_stack.h"
#include "base/win/process_util.h"
#include "base/win/session_enumerator.h"
#include "base/win/session_info.h"
#include "base/win/session_source.h"
#include "base/win/session_status.h"
#include "base/win/user_token.h"
#include "host/client_session.h"

#include <sys/wait.h>

#include <mutex>
#include <thread>

#include <unistd.h>

namespace host {

namespace {

const char16_t kUiChannelId[] = u"ipc_channel_for_ui";
const char kUiProgramName[] = "ravlin";

constexpr std::chrono::milliseconds kRefusalLogInterval{ 60000 };

// Guards the three overrides below. Their readers return a copy made under the lock, so no caller
// holds a reference to a value that a test may replace.
std::mutex g_test_mutex;
std::filesystem::path g_ui_program_for_testing;
std::u16string g_channel_id_for_testing;
// Zero means no override, just as an empty path or id does above.
std::chrono::milliseconds g_refusal_log_interval_for_testing{ 0 };

std::chrono::milliseconds refusalLogInterval()
{
    std::scoped_lock lock(g_test_mutex);
    return g_refusal_log_interval_for_testing.count() ? g_refusal_log_interval_for_testing
                                                      : kRefusalLogInterval;
}

std::u16string channelId()
{
    std::scoped_lock lock(g_test_mutex);
    return g_channel_id_for_testing.empty() ? std::u16string(kUiChannelId)
                                            : g_channel_id_for_testing;
}

// Ignores case, so "Console" and "console" both count as the console.
bool isConsoleName(const std::string& name)
{
    return base::compareCaseInsensitive(base::utf16FromUtf8(name), u"console") == 0;
}

// The logged-on user of the session; false when the session cannot be read. |user_name| is empty
// when nobody is logged on there.
bool sessionUser(uint32_t session_id, base::win::SessionRecord* record)
{
    std::shared_ptr<base::win::SessionSource> source = base::win::SessionSource::current();
    return source && source->session(session_id, record);
}

// Without a login manager processes carry no session of their own; the peer then belongs to
// the one session of its account, if there is exactly one.
uint32_t onlySessionOfUser(uint32_t uid)
{
    std::shared_ptr<base::win::SessionSource> source = base::win::SessionSource::current();
    std::vector<base::win::SessionRecord> records;
    if (!source || !source->sessions(&records))
        return base::win::kInvalidSessionId;

    // Doubles as the "nothing found yet" mark. If the account has session 3 alone, the result is
    // 3; if it has 3 and 5, the second match returns the invalid ID, since choosing either would
    // be a guess. Records without a user name are skipped, because their uid stands for nobody who
    // is logged on.
    uint32_t result = base::win::kInvalidSessionId;
    for (const auto& record : records)
    {
        if (static_cast<uint32_t>(record.uid) != uid || record.user_name.empty())
            continue;
        if (result != base::win::kInvalidSessionId)
            return base::win::kInvalidSessionId;
        result = record.id;
    }
    return result;
}

} // namespace

UserSessionManager::UserSessionManager(std::shared_ptr<base::TaskRunner> task_runner)
    : task_runner_(std::move(task_runner)),
      scoped_task_runner_(std::make_unique<base::ScopedTaskRunner>(task_runner_)),
      refusal_timer_(base::WaitableTimer::SINGLE_SHOT, task_runner_)
{
    LOG(INFO) << "Ctor";
    // Sessions added before the first onRouterStateChanged() are started with this state.
    router_state_.set_state(proto::internal::RouterState::DISABLED);
}

UserSessionManager::~UserSessionManager()
{
    LOG(INFO) << "Dtor";
    // Sessions go first: they hold a raw pointer to this object as their delegate, so the manager
    // must still be whole while they are destroyed.
    sessions_.clear();
    ipc_server_.reset();
    scoped_task_runner_.reset();
}

// static
void UserSessionManager::setUiProgramForTesting(const std::filesystem::path& program)
{
    std::scoped_lock lock(g_test_mutex);
    g_ui_program_for_testing = program;
}

// static
void UserSessionManager::setChannelIdForTesting(const std::u16string& channel_id)
{
    std::scoped_lock lock(g_test_mutex);
    g_channel_id_for_testing = channel_id;
}

// static
void UserSessionManager::setRefusalLogIntervalForTesting(std::chrono::milliseconds interval)
{
    std::scoped_lock lock(g_test_mutex);
    g_refusal_log_interval_for_testing = interval;
}

// static
std::filesystem::path UserSessionManager::uiProgram()
{
    {
        // The block ends the lock before the directory lookup, which needs no protection.
        std::scoped_lock lock(g_test_mutex);
        if (!g_ui_program_for_testing.empty())
            return g_ui_program_for_testing;
    }

    std::filesystem::path dir;
    // The empty path tells both callers that the program is unknown: startSessionProcess() then
    // starts nothing and onNewConnection() accepts nobody.
    if (!base::BasePaths::currentExecDir(&dir))
        return {};
    return dir / kUiProgramName;
}

bool UserSessionManager::start(Delegate* delegate)
{
    LOG(INFO) << "Starting user session manager";

    // The server doubles as the mark that start() has run, so a second call changes neither the
    // delegate nor the sessions.
    if (ipc_server_)
    {
        LOG(WARNING) << "IPC server already exists";
        return false;
    }

    // Set before the server starts, so that it is in place for whatever a first connection sets
    // off.
    delegate_ = delegate;
    ipc_server_ = std::make_unique<base::IpcServer>();
    if (!ipc_server_->start(channelId(), this))
    {
        LOG(WARNING) << "Failed to start IPC server for UI";
        return false;
    }

    for (base::win::SessionEnumerator enumerator; !enumerator.isAtEnd(); enumerator.advance())
    {
        const uint32_t session_id = enumerator.sessionId();
        // Session 0 gets no interface even when its record names a user; startSessionProcess()
        // refuses it too.
        if (session_id == base::win::kInvalidSessionId || session_id == 0)
            continue;

        // The console gets its interface in whatever state it is, while another session must be
        // active. One that is skipped here can still get its interface later, through the events
        // handled in onUserSessionEvent().
        if (!isConsoleName(enumerator.sessionName()) &&
            enumerator.state() != base::win::ConnectState::ACTIVE)
        {
            LOG(INFO) << "RDP session with ID " << session_id << " not in active state. "
                      << "Session process will not be started";
            continue;
        }

        startSessionProcess(FROM_HERE, session_id);
    }

    LOG(INFO) << "User session manager is started";
    return true;
}

void UserSessionManager::onUserSessionEvent(uint32_t event, uint32_t session_id)
{
    // Every session sees every event, together with the ID it concerns. The existing sessions hear
    // of it before a process is started below, which may itself add or restart a session.
    for (const auto& session : sessions_)
        session->onUserSessionEvent(event, session_id);

    switch (static_cast<base::win::SessionStatus>(event))
    {
        case base::win::SessionStatus::CONSOLE_CONNECT:
        case base::win::SessionStatus::REMOTE_CONNECT:
        case base::win::SessionStatus::SESSION_LOGON:
            startSessionProcess(FROM_HERE, session_id);
            break;
        default:
            break;
    }
}

void UserSessionManager::onRouterStateChanged(const proto::internal::RouterState& router_state)
{
    LOG(INFO) << "New router state";
    // Kept as well as passed on, because addUserSession() starts later sessions with the stored
    // copy.
    router_state_ = router_state;
    for (const auto& session : sessions_)
        session->onRouterStateChanged(router_state);
}

// Gives the named session its host ID and, for a session other than the console, the console's
// credentials to display. The console's values are copied at this moment, so the console should
// get its own ID first; a session served earlier keeps showing the older values until its next
// call here.
void UserSessionManager::onHostIdChanged(const std::string& session_name, base::HostId host_id)
{
    LOG(INFO) << "Set host ID for session '" << session_name << "': " << host_id;

    UserSession* console = nullptr;
    // An empty name means the console itself. |console| then stays null, and the console's
    // displayed values are set to 0 and an empty password.
    if (!session_name.empty())
    {
        for (const auto& session : sessions_)
        {
            std::optional<std::string> name = session->sessionName();
            // The console's session is the one with an empty name; a session that cannot tell its
            // name yields no value and is passed over.
            if (name.has_value() && name->empty())
            {
                console = session.get();
                break;
            }
        }
    }

    UserSession* target = nullptr;
    for (const auto& session : sessions_)
    {
        std::optional<std::string> name = session->sessionName();
        if (name.has_value() && *name == session_name)
        {
            target = session.get();
            break;
        }
    }

    if (!target)
    {
        LOG(WARNING) << "Session '" << session_name << "' NOT found";
        return;
    }

    LOG(INFO) << "Session '" << session_name << "' found. Host ID assigned";

    base::HostId console_host_id = 0;
    std::string console_password;
    if (console)
    {
        console_host_id = console->hostId();

        // The console's password opens the console's desktop: it is shown only to the same
        // account, never in another user's session.
        base::win::SessionRecord console_record;
        base::win::SessionRecord target_record;
        // The password stays empty unless both records can be read, someone is logged on at the
        // console and the accounts match. Without the check of the user name, the uid of a console
        // with nobody logged on would be compared as if it meant something.
        if (sessionUser(console->sessionId(), &console_record) &&
            sessionUser(target->sessionId(), &target_record) &&
            !console_record.user_name.empty() &&
            console_record.uid == target_record.uid)
        {
            console_password = console->password();
        }
    }

    // The setter does no more than store the two values, so it comes first: they are in place when
    // the session handles its new ID.
    target->setDisplayedCredentials(console_host_id, console_password);
    target->onHostIdChanged(host_id);

    if (delegate_)
        delegate_->onUserListChanged();
}

void UserSessionManager::onPasswordExposed(const std::string& user_name)
{
    for (const auto& session : sessions_)
    {
        // A one-time account is named "#" and the host ID, so "#1001" renews the password of the
        // session with host ID 1001. A session without an ID still holds 0 and is left out, or the
        // name "#0" would match it.
        if (session->hostId() != 0 && user_name == "#" + std::to_string(session->hostId()))
            session->renewPassword();
    }
}

// Takes ownership of the client. Each path ends by handing it to the console's user session or to
// refuseClientSession(), so it is not destroyed within this call.
void UserSessionManager::onClientSession(std::unique_ptr<ClientSession> client_session)
{
    LOG(INFO) << "Adding a new client connection (user: '" << client_session->userName()
              << "', host_id: '" << client_session->hostId() << "')";
    LOG(INFO) << "Using CONSOLE session id";

    // Looked up anew for each client, since the active console session can change between two
    // connections.
    std::shared_ptr<base::win::SessionSource> source = base::win::SessionSource::current();
    const uint32_t session_id =
        source ? source->activeConsoleSessionId() : base::win::kInvalidSessionId;
    if (session_id == base::win::kInvalidSessionId)
    {
        LOG(ERROR) << "Failed to get session id";
        refuseClientSession(std::move(client_session));
        return;
    }

    UserSession* user_session = nullptr;
    for (const auto& session : sessions_)
    {
        if (session->sessionId() == session_id)
        {
            user_session = session.get();
            break;
        }
    }

    if (!user_session)
    {
        LOG(WARNING) << "User session with id " << session_id << " not found";
        refuseClientSession(std::move(client_session));
        return;
    }

    // A session that is not detached takes the client directly; the checks further down are for a
    // detached one.
    if (user_session->state() != UserSession::State::DETTACHED)
    {
        user_session->onClientSession(std::move(client_session));
        return;
    }

    base::win::SessionInfo session_info(session_id);
    if (!session_info.isValid())
    {
        LOG(ERROR) << "Unable to determine session state. Connection aborted";
        refuseClientSession(std::move(client_session));
        return;
    }

    // Connected without a logged-on user is the login screen, where no user's interface can be
    // expected to attach. The session is therefore restarted without a channel before it gets the
    // client. In other states somebody's interface is missing, and the client is refused.
    if (session_info.connectState() == base::win::ConnectState::CONNECTED)
    {
        LOG(INFO) << "Session exists, but there are no logged in users";
        user_session->restart(nullptr);
        user_session->onClientSession(std::move(client_session));
        return;
    }

    LOG(INFO) << "No connected UI. Connection rejected";
    refuseClientSession(std::move(client_session));
}

void UserSessionManager::refuseClientSession(std::unique_ptr<ClientSession> client_session)
{
    // The client arrives from inside its own channel's callback (the end of its login): the
    // channel must outlive that call, so the client goes in a later task, which closes it.
    task_runner_->deleteSoon(std::move(client_session));
}

void UserSessionManager::startSessionProcess(const base::Location& location, uint32_t session_id)
{
    LOG(INFO) << "Starting UI process for session ID: " << session_id << " (from: "
              << location.toString() << ")";

    if (session_id == 0)
    {
        LOG(WARNING) << "Invalid session ID";
        return;
    }

    base::win::SessionRecord record;
    if (!sessionUser(session_id, &record))
    {
        LOG(WARNING) << "Failed to get user token";
        return;
    }

    // With nobody logged on there is no account to run the interface under. The session is added
    // without a channel all the same, so that onClientSession() can find it and a client can reach
    // the login screen.
    if (record.user_name.empty())
    {
        LOG(INFO) << "Invalid user token. User is not logged in";
        addUserSession(session_id, nullptr);
        return;
    }

    base::win::UserToken token;
    if (!base::win::UserToken::forSession(session_id, &token))
    {
        LOG(WARNING) << "Failed to get user token";
        return;
    }

    const std::filesystem::path program = uiProgram();
    if (program.empty())
    {
        LOG(WARNING) << "Failed to get current exec directory";
        return;
    }

    // The arguments are passed as a list, not as one command line, so a space in the program's
    // path does not split it.
    const std::vector<std::string> argv = { program.string(), "--hidden" };
    pid_t pid = -1;
    if (!base::win::createProcessAsUser(token, argv, &pid))
    {
        LOG(WARNING) << "Failed to start process with user token (" << program << " --hidden)";
        return;
    }

    // The interface is not tracked; reap it in the background so it leaves no zombie.
    std::thread([pid]()
    {
        // Works on its copy of the pid alone and touches nothing of the manager, so it may outlive
        // it.
        base::ScopedAlternateSignalStack signal_stack;
        int status = 0;
        waitpid(pid, &status, 0);
    }).detach();
}

// Decides which session a new interface belongs to and whether it may serve it. Each early return
// drops |channel|, which ends the connection.
void UserSessionManager::onNewConnection(std::unique_ptr<base::IpcChannel> channel)
{
    LOG(INFO) << "New IPC connection";

    // The same function names the program that startSessionProcess() launches, so the program
    // started is also the program accepted.
    const std::filesystem::path expected = uiProgram();
    if (expected.empty())
    {
        LOG(WARNING) << "currentExecDir failed";
        return;
    }

    const base::IpcChannel::PeerIdentity peer = channel->peerIdentity();
    // The session comes from the peer's identity as the channel reports it, not from anything the
    // peer writes. The search by account is a fallback for a peer that carries no session.
    uint32_t session_id = peer.session_id;
    if (session_id == base::win::kInvalidSessionId)
        session_id = onlySessionOfUser(peer.user_id);
    if (session_id == base::win::kInvalidSessionId)
    {
        onConnectionRefused("no session", peer);
        return;
    }

    // The executable alone can be swapped under a connected socket: the peer must also run as
    // the user of the session it claims (an interface of a session nobody is logged on to runs
    // under the service's own account).
    std::optional<uint32_t> expected_user;
    base::win::SessionRecord record;
    if (sessionUser(session_id, &record) && !record.user_name.empty())
        expected_user = static_cast<uint32_t>(record.uid);
    else
        expected_user = static_cast<uint32_t>(geteuid());

    if (!base::IpcChannel::isPeerTrusted(peer, expected, expected_user))
    {
        onConnectionRefused("unknown application", peer);
        return;
    }

    addUserSession(session_id, std::move(channel));
}

void UserSessionManager::onConnectionRefused(const char* reason,
                                             const base::IpcChannel::PeerIdentity& peer)
{
    // Anyone may connect, as often as they like: a few lines per interval and then a count keep
    // a flood from filling the disk.
    if (refusals_logged_ >= kRefusalLinesPerInterval)
    {
        ++refusals_suppressed_;
        return;
    }

    ++refusals_logged_;
    LOG(ERROR) << "An attempt was made to connect from an unknown application (" << reason
               << "): process " << peer.process_id << ", user " << peer.user_id << ", program '"
               << peer.file_path.string() << "'";

    // The first refusal of an interval starts the timer and later ones leave it running;
    // restarting it each time would let a steady flood put off the summary for good.
    if (!refusal_timer_.isActive())
    {
        refusal_timer_.start(refusalLogInterval(), [this]()
        {
            if (refusals_suppressed_)
            {
                LOG(ERROR) << refusals_suppressed_
                           << " more connections to the user interface channel refused in the last "
                           << refusalLogInterval().count() / 1000.0 << " s";
            }
            refusals_logged_ = 0;
            refusals_suppressed_ = 0;
            // Leaves the timer inactive, so that the next refusal opens a new interval.
            refusal_timer_.stop();
        });
    }
}

void UserSessionManager::onErrorOccurred()
{
    // Nothing to do.
}

// The name passed up here is the one that onHostIdChanged() later uses to find the session again.
void UserSessionManager::onUserSessionHostIdRequest(const std::string& session_name)
{
    if (delegate_)
        delegate_->onHostIdRequest(session_name);
}

void UserSessionManager::onUserSessionCredentialsChanged()
{
    if (delegate_)
        delegate_->onUserListChanged();
}

void UserSessionManager::onUserSessionDettached()
{
    if (delegate_)
        delegate_->onUserListChanged();
}

void UserSessionManager::onUserSessionFinished()
{
    // This is called from inside a session, possibly while a loop over |sessions_| is running.
    // Sweeping at once would erase from the list under that loop and pull the session from under
    // its own call.
    scoped_task_runner_->postTask([this]() { sweepFinishedSessions(); });
}

// Keeps one UserSession per session ID. For a known ID the object stays and gets the new channel,
// which may be null; otherwise a new one is created and started.
void UserSessionManager::addUserSession(uint32_t session_id,
                                        std::unique_ptr<base::IpcChannel> channel)
{
    LOG(INFO) << "Add user session: " << session_id;

    for (const auto& session : sessions_)
    {
        if (session->sessionId() == session_id)
        {
            LOG(INFO) << "Restart user session";
            session->restart(std::move(channel));
            return;
        }
    }

    auto session = std::make_unique<UserSession>(session_id, std::move(channel), this, task_runner_);
    LOG(INFO) << "Start user session";
    UserSession* raw = session.get();
    // Listed before it is started, so that callbacks made from start() already find it among the
    // sessions. |raw| is needed because the list now owns the object.
    sessions_.emplace_back(std::move(session));
    raw->start(router_state_);
}

// Removes every finished session in the list, not just the one that reported, so a second sweep
// posted meanwhile finds nothing left to do.
void UserSessionManager::sweepFinishedSessions()
{
    for (auto it = sessions_.begin(); it != sessions_.end();)
    {
        if ((*it)->state() != UserSession::State::FINISHED)
        {
            ++it;
            continue;
        }

        LOG(INFO) << "Finished session " << (*it)->sessionId()
                  << " found in list. Reset host ID " << (*it)->hostId() << " for invalid session";
        // Must come before the move below, which empties *it. The ID is 0 if the session was never
        // given one.
        if (delegate_)
            delegate_->onResetHostId((*it)->hostId());

        // Taken out of the list first, so erase() removes an empty pointer and the session itself
        // is destroyed in a later task.
        std::unique_ptr<UserSession> finished = std::move(*it);
        it = sessions_.erase(it);
        task_runner_->deleteSoon(std::move(finished));
    }
}

} // namespace host
