/*
 * Ties together one desktop session's remote clients, the local user interface and the one-time
 * password. A new client enters through onClientSession(), which admits it, refuses it or parks it
 * until the user or a timer decides; addNewClientSession() files it by type in one of four lists.
 * Pictures, sound and clipboard data flow from the desktop session to the desktop clients, and
 * notices go to the interface through one reused message object. The state falls from STARTED to
 * DETTACHED when the interface leaves, then to FINISHED unless restart() comes in time.
 */
#include "host/user_session.h"

#include "base/desktop/frame.h"
#include "base/desktop/geometry.h"
#include "base/logging.h"
#include "base/memory/free_memory.h"
#include "base/scoped_task_runner.h"
#include "base/strings/string_util.h"
#include "base/strings/unicode.h"
#include "base/task_runner.h"
#include "base/win/session_enumerator.h"
#include "base/win/session_info.h"
#include "base/win/session_source.h"
#include "base/win/session_status.h"
#include "host/client_session_desktop.h"
#include "host/client_session_text_chat.h"
#include "host/desktop_session_manager.h"
#include "host/desktop_session_proxy.h"
#include "host/host_settings.h"
#include "host/one_time_password.h"
#include "proto/common.pb.h"
#include "proto/desktop_extensions.pb.h"

#include <algorithm>
#include <atomic>

namespace host {

namespace {

// Milliseconds, read at the moment a timer starts: a change does not touch a timer that is already
// running.
std::atomic<int64_t> g_attach_timeout_ms{ 60000 };
std::atomic<int64_t> g_desktop_dettach_timeout_ms{ 5000 };

// A clipboard message from this size on has its freed copies given back to the system.
constexpr size_t kLargeClipboard = 1024 * 1024;

const char* routerStateToString(proto::internal::RouterState::State state)
{
    switch (state)
    {
        case proto::internal::RouterState::DISABLED:
            return "DISABLED";
        case proto::internal::RouterState::CONNECTING:
            return "CONNECTING";
        case proto::internal::RouterState::CONNECTED:
            return "CONNECTED";
        case proto::internal::RouterState::FAILED:
            return "FAILED";
        default:
            return "UNKNOWN";
    }
}

// An unchecked cast. It holds only for entries of desktop_clients_, which addNewClientSession()
// fills with the two desktop session types and nothing else.
ClientSessionDesktop* asDesktop(const std::unique_ptr<ClientSession>& client)
{
    return static_cast<ClientSessionDesktop*>(client.get());
}

// Valid only for entries of text_chat_clients_, for the same reason.
ClientSessionTextChat* asTextChat(const std::unique_ptr<ClientSession>& client)
{
    return static_cast<ClientSessionTextChat*>(client.get());
}

} // namespace

// The timers are built from the member task_runner_, because the parameter has been moved from;
// the member must therefore stay declared ahead of them.
UserSession::UserSession(uint32_t session_id, std::unique_ptr<base::IpcChannel> channel,
                         Delegate* delegate, std::shared_ptr<base::TaskRunner> task_runner)
    : task_runner_(std::move(task_runner)),
      channel_(std::move(channel)),
      attach_timer_(base::WaitableTimer::SINGLE_SHOT, task_runner_),
      desktop_dettach_timer_(base::WaitableTimer::SINGLE_SHOT, task_runner_),
      session_id_(session_id),
      password_expire_timer_(base::WaitableTimer::SINGLE_SHOT, task_runner_),
      delegate_(delegate)
{
    CHECK(task_runner_) << "task_runner_";
    CHECK(delegate_) << "delegate_";

    scoped_task_runner_ = std::make_unique<base::ScopedTaskRunner>(task_runner_);

    // The type is settled here and stays the same when a later CONSOLE_CONNECT changes the session
    // id. Without a valid console id the session counts as RDP, which makes it finish as soon as
    // it is dettached.
    const uint32_t console_id = base::win::SessionSource::current()->activeConsoleSessionId();
    if (console_id == base::win::kInvalidSessionId)
        LOG(WARNING) << "Invalid console session ID";
    type_ = (console_id != base::win::kInvalidSessionId && console_id == session_id_)
        ? Type::CONSOLE : Type::RDP;

    // Until start() supplies the real state, sendHostIdRequest() sees a router that is not
    // connected and asks for nothing.
    router_state_.set_state(proto::internal::RouterState::DISABLED);

    LOG(INFO) << "Ctor (session ID: " << session_id_ << " type: " << typeToString(type_) << ")";
    readSettings(true);
}

UserSession::~UserSession()
{
    LOG(INFO) << "Dtor (session ID: " << session_id_ << " type: " << typeToString(type_)
              << " state: " << stateToString(state_) << ")";

    // The desktop side and the clients were given this object to call back, so they are torn down
    // here, while the remaining members still exist.
    desktop_session_proxy_.reset();
    desktop_session_manager_.reset();
    text_chat_clients_.clear();
    system_info_clients_.clear();
    file_transfer_clients_.clear();
    desktop_clients_.clear();
    pending_clients_.clear();
    if (channel_)
        channel_->setListener(nullptr);
}

// static
void UserSession::setTimeoutsForTesting(const Timeouts& timeouts)
{
    g_attach_timeout_ms = timeouts.attach.count();
    g_desktop_dettach_timeout_ms = timeouts.desktop_dettach.count();
}

// The password values are optional so that they can be loaded without a comparison at
// construction; onSettingsChanged() reads them itself because it has to compare old with new.
void UserSession::readSettings(bool password_settings)
{
    HostSettings settings;
    if (password_settings)
    {
        password_enabled_ = settings.oneTimePassword();
        password_characters_ = settings.oneTimePasswordCharacters();
        password_length_ = static_cast<uint32_t>(settings.oneTimePasswordLength());
        password_expire_ = settings.oneTimePasswordExpire();
    }
    conn_confirm_ = settings.connConfirm();
    conn_confirm_no_user_action_ = settings.connConfirmNoUserAction();
    auto_conn_confirm_interval_ = settings.autoConnConfirmInterval();
    application_shutdown_disabled_ = settings.isApplicationShutdownDisabled();
}

// Brings the session up in a fixed order: router state, desktop session, password, interface, and
// finally the host ID request, which depends on the router state stored first. A null channel is
// allowed and means that no interface is connected.
void UserSession::start(const proto::internal::RouterState& router_state)
{
    LOG(INFO) << "User session started " << (channel_ ? "WITH" : "WITHOUT")
              << " connection to UI";

    router_state_ = router_state;

    desktop_session_manager_ = std::make_unique<DesktopSessionManager>(task_runner_, this);
    // The proxy is fetched before attaching, so it is in place for callbacks that the attach leads
    // to and for clients added later.
    desktop_session_proxy_ = desktop_session_manager_->sessionProxy();
    desktop_session_manager_->attachSession(FROM_HERE, session_id_);

    // Comes before the channel block, so that sendCredentials() has a password to work with
    // instead of an empty one.
    updateCredentials(FROM_HERE);

    if (channel_)
    {
        LOG(INFO) << "IPC channel exists";
        // The listener is set before the channel resumes, so that no message arrives without a
        // receiver.
        channel_->setListener(this);
        channel_->resume();
        sendRouterState(FROM_HERE);
        sendCredentials(FROM_HERE);
        sendUiSettings(FROM_HERE);
        onTextChatHasUser(FROM_HERE, true);
    }
    else
    {
        LOG(INFO) << "IPC channel does NOT exist";
    }

    setState(FROM_HERE, State::STARTED);
    sendHostIdRequest(FROM_HERE);
}

// Takes a new interface connection for a session that already has its clients and password. The
// password is kept, and the interface is told again about what it could not have seen.
void UserSession::restart(std::unique_ptr<base::IpcChannel> channel)
{
    // The old channel must not report its own end here: onDisconnected() would dettach the session
    // that is being restarted.
    if (channel_)
        channel_->setListener(nullptr);
    channel_ = std::move(channel);

    LOG(INFO) << "User session restarted " << (channel_ ? "WITH" : "WITHOUT")
              << " connection to UI";

    // Both timers belong to the previous disconnect. Left running, one would finish this session
    // and the other would dettach its desktop although the interface is back.
    attach_timer_.stop();
    desktop_dettach_timer_.stop();

    if (desktop_session_manager_)
        desktop_session_manager_->attachSession(FROM_HERE, session_id_);

    if (channel_)
    {
        LOG(INFO) << "IPC channel exists";
        channel_->setListener(this);
        channel_->resume();

        // A new interface process knows none of the connected clients, so each is announced again;
        // sendConnectEvent() itself leaves out system info sessions.
        for (const ClientList* list : { &desktop_clients_, &file_transfer_clients_,
                                        &system_info_clients_, &text_chat_clients_ })
        {
            for (const auto& client : *list)
                sendConnectEvent(*client);
        }

        sendRouterState(FROM_HERE);
        sendCredentials(FROM_HERE);
        sendUiSettings(FROM_HERE);
        onTextChatHasUser(FROM_HERE, true);
    }
    else
    {
        LOG(INFO) << "IPC channel does NOT exist";
    }

    setState(FROM_HERE, State::STARTED);
}

// Records and logs the state without checking the transition; callers are responsible for the
// order.
void UserSession::setState(const base::Location& location, State state)
{
    LOG(INFO) << "State changed from " << stateToString(state_) << " to " << stateToString(state)
              << " (from: " << location.toString() << ")";
    state_ = state;
}

// The interface has gone. The desktop gets a grace period while the rest is dettached at once:
// with the default 5000 ms, a restart() after 3 seconds stops the timer and the desktop session is
// never dettached.
void UserSession::onDisconnected()
{
    desktop_dettach_timer_.start(std::chrono::milliseconds(g_desktop_dettach_timeout_ms.load()),
                                 [this]()
    {
        if (desktop_session_manager_)
            desktop_session_manager_->dettachSession(FROM_HERE);
    });

    onSessionDettached(FROM_HERE);
}

// Shared end of the interface connection, reached from a lost channel, a console disconnect or the
// end of an RDP desktop. A second call while DETTACHED does nothing, so these causes may overlap.
void UserSession::onSessionDettached(const base::Location& location)
{
    if (state_ == State::DETTACHED)
    {
        LOG(INFO) << "Session already dettached";
        return;
    }

    LOG(INFO) << "Dettach session (from: " << location.toString() << ")";

    if (channel_)
    {
        channel_->setListener(nullptr);
        // This can run inside the channel's own onDisconnected(), so the channel is deleted in a
        // later task. The move leaves channel_ null, and the code below already sees a session
        // without an interface.
        task_runner_->deleteSoon(std::move(channel_));
    }

    // Stopping removes the client from the list at once; walk a snapshot of the ids.
    std::vector<uint32_t> file_transfer_ids;
    for (const auto& client : file_transfer_clients_)
        file_transfer_ids.push_back(client->id());
    for (uint32_t id : file_transfer_ids)
    {
        // The list is searched afresh for each id, and the break leaves the loop before its
        // iterator, which stop() may have invalidated, is used again.
        for (const auto& client : file_transfer_clients_)
        {
            if (client->id() == id)
            {
                client->stop();
                break;
            }
        }
    }

    onTextChatHasUser(FROM_HERE, false);

    // Set before the delegate is told, so that a call coming back into this method meets the early
    // return above.
    setState(FROM_HERE, State::DETTACHED);
    delegate_->onUserSessionDettached();

    // An RDP session ends with its interface. A console session waits for the attach timeout,
    // 60000 ms by default, in which restart() can revive it.
    if (type_ == Type::RDP)
    {
        LOG(INFO) << "RDP session finished";
        setState(FROM_HERE, State::FINISHED);
        delegate_->onUserSessionFinished();
    }
    else
    {
        LOG(INFO) << "Starting attach timer";
        if (attach_timer_.isActive())
            LOG(INFO) << "Attach timer is active";

        attach_timer_.start(std::chrono::milliseconds(g_attach_timeout_ms.load()), [this]()
        {
            LOG(INFO) << "Session attach timeout";
            setState(FROM_HERE, State::FINISHED);
            delegate_->onUserSessionFinished();
        });
    }

    LOG(INFO) << "Session dettached";
}

// Reacts to session changes reported by the system. The event's session id may differ from the
// current one: CONSOLE_CONNECT adopts it, while the two disconnect events are ignored unless it
// matches.
void UserSession::onUserSessionEvent(uint32_t event, uint32_t session_id)
{
    const auto status = static_cast<base::win::SessionStatus>(event);
    LOG(INFO) << "Session event: " << base::win::sessionStatusToString(status)
              << " (event ID: " << session_id << " current ID: " << session_id_
              << " type: " << typeToString(type_) << " state: " << stateToString(state_) << ")";

    switch (status)
    {
        case base::win::SessionStatus::CONSOLE_CONNECT:
        {
            if (state_ == State::FINISHED)
            {
                LOG(INFO) << "User session is finished";
                return;
            }
            // Only a dettached session may move to another id; one that is STARTED still serves
            // its current session.
            if (state_ != State::DETTACHED)
            {
                LOG(INFO) << "User session not in DETTACHED state";
                return;
            }

            LOG(INFO) << "User session ID changed from " << session_id_ << " to " << session_id;
            // The clients are kept and told the new id, so a remote user follows the console from
            // one session to the next. The state stays DETTACHED and the attach timer runs on
            // until restart().
            session_id_ = session_id;
            for (const auto& client : desktop_clients_)
                client->setSessionId(static_cast<int32_t>(session_id_));

            desktop_dettach_timer_.stop();
            if (desktop_session_manager_)
                desktop_session_manager_->attachSession(FROM_HERE, session_id_);
        }
        break;

        case base::win::SessionStatus::CONSOLE_DISCONNECT:
        {
            if (session_id != session_id_)
            {
                LOG(WARNING) << "Not equals session IDs (event ID: '" << session_id
                             << "' current ID: '" << session_id_ << "')";
                return;
            }

            // The desktop is dettached right here, so a pending delayed dettach would be a repeat,
            // and might hit a session attached in the meantime.
            desktop_dettach_timer_.stop();
            if (desktop_session_manager_)
                desktop_session_manager_->dettachSession(FROM_HERE);
            onSessionDettached(FROM_HERE);
        }
        break;

        case base::win::SessionStatus::REMOTE_DISCONNECT:
        {
            if (session_id != session_id_)
            {
                LOG(WARNING) << "Not equals session IDs (event ID: '" << session_id
                             << "' current ID: '" << session_id_ << "')";
                return;
            }

            if (type_ != Type::RDP)
                LOG(WARNING) << "REMOTE_DISCONNECT not for RDP session";

            setState(FROM_HERE, State::FINISHED);
            delegate_->onUserSessionFinished();
        }
        break;

        // An RDP session has no name until somebody logs on, so an earlier request may have ended
        // without reaching the delegate; now it can be made.
        case base::win::SessionStatus::SESSION_LOGON:
            sendHostIdRequest(FROM_HERE);
            break;

        default:
            break;
    }
}

void UserSession::onSettingsChanged()
{
    HostSettings settings;
    const bool enabled = settings.oneTimePassword();
    const uint32_t characters = settings.oneTimePasswordCharacters();
    const uint32_t length = static_cast<uint32_t>(settings.oneTimePasswordLength());
    const int64_t expire = settings.oneTimePasswordExpire();

    // The password is replaced only when one of its own settings changed. Saving an unrelated
    // setting must not invalidate the password that the user may just have read out to somebody.
    if (enabled == password_enabled_ && characters == password_characters_ &&
        length == password_length_ && expire == password_expire_)
    {
        LOG(INFO) << "No changes in password settings";
    }
    else
    {
        password_enabled_ = enabled;
        password_characters_ = characters;
        password_length_ = length;
        password_expire_ = expire;
        updateCredentials(FROM_HERE);
        sendCredentials(FROM_HERE);
    }

    // These apply to clients that arrive from now on; a client already waiting keeps the timer it
    // was given.
    conn_confirm_ = settings.connConfirm();
    conn_confirm_no_user_action_ = settings.connConfirmNoUserAction();
    auto_conn_confirm_interval_ = settings.autoConnConfirmInterval();

    if (settings.isApplicationShutdownDisabled() != application_shutdown_disabled_)
    {
        // The two values are known to differ, so flipping the stored one is the same as taking the
        // new one.
        application_shutdown_disabled_ = !application_shutdown_disabled_;
        sendUiSettings(FROM_HERE);
    }
}

// Admission.

void UserSession::onClientSession(std::unique_ptr<ClientSession> client_session)
{
    const bool system_info = client_session->sessionType() == proto::SESSION_TYPE_SYSTEM_INFO;
    if (system_info)
        LOG(INFO) << "Confirmation for system info session NOT required";

    if (!conn_confirm_ || system_info)
    {
        LOG(INFO) << "No confirmation of connection is required from the user";
        addNewClientSession(std::move(client_session));
        return;
    }

    LOG(INFO) << "User confirmation of connection is required (state: " << stateToString(state_)
              << ")";

    // Started without an interface means there is nobody to ask, so the setting decides: zero
    // admits the client, any other value refuses it. A dettached session does not take this path;
    // there the client waits on its timer.
    if (state_ == State::STARTED && !channel_)
    {
        if (conn_confirm_no_user_action_ == 0)
        {
            LOG(INFO) << "Accept client session";
            addNewClientSession(std::move(client_session));
        }
        else
        {
            LOG(INFO) << "Reject client session";
            // The client may arrive from inside its own channel's callback; it goes in a later
            // task, which closes the connection.
            task_runner_->deleteSoon(std::move(client_session));
        }
        return;
    }

    LOG(INFO) << "New unconfirmed client session";

    // The request is filled in before the client is moved into the waiting object, since
    // client_session is null afterwards.
    outgoing_message_.Clear();
    proto::internal::ConnectConfirmationRequest* request =
        outgoing_message_.mutable_connect_confirmation_request();
    request->set_id(client_session->id());
    request->set_session_type(static_cast<proto::SessionType>(client_session->sessionType()));
    request->set_user_name(client_session->userName());
    request->set_computer_name(client_session->computerName());
    request->set_timeout(static_cast<uint32_t>(auto_conn_confirm_interval_));

    auto pending = std::make_unique<UnconfirmedClientSession>(std::move(client_session),
                                                              task_runner_, this);
    // The same number goes to the interface and to the timer. With 30000 an unanswered client is
    // admitted after 30 seconds; with 0 it is refused after the reject timeout.
    pending->setTimeout(auto_conn_confirm_interval_);
    pending_clients_.push_back(std::move(pending));

    if (channel_)
    {
        LOG(INFO) << "Sending connect request to UI process";
        sendToUi();
    }
    else
    {
        LOG(ERROR) << "Invalid IPC channel";
    }
}

void UserSession::onUnconfirmedSessionAccept(uint32_t id)
{
    LOG(INFO) << "Client session '" << id << "' is accepted";

    // The decision can come from the waiting object's own timer, and erasing the entry there would
    // destroy the timer during its callback. Hence the separate task.
    scoped_task_runner_->postTask([this, id]()
    {
        auto it = std::find_if(pending_clients_.begin(), pending_clients_.end(),
                               [id](const auto& pending) { return pending->id() == id; });
        // The entry may be gone already, for example when the user answered just as the timer
        // fired. The first decision to run wins and the second finds nothing.
        if (it == pending_clients_.end())
            return;

        std::unique_ptr<ClientSession> client_session = (*it)->takeClientSession();
        addNewClientSession(std::move(client_session));

        // The list may have changed while the client was added; look the entry up again.
        it = std::find_if(pending_clients_.begin(), pending_clients_.end(),
                          [id](const auto& pending) { return pending->id() == id; });
        if (it != pending_clients_.end())
            pending_clients_.erase(it);
    });
}

void UserSession::onUnconfirmedSessionReject(uint32_t id)
{
    LOG(INFO) << "Client session '" << id << "' is rejected";

    scoped_task_runner_->postTask([this, id]()
    {
        auto it = std::find_if(pending_clients_.begin(), pending_clients_.end(),
                               [id](const auto& pending) { return pending->id() == id; });
        // Erasing the entry destroys the client with it, as it was never taken out.
        if (it != pending_clients_.end())
            pending_clients_.erase(it);
    });
}

// Takes ownership of an admitted client, files it by type, starts it and announces it. A session
// type without a list is dropped in a later task.
void UserSession::addNewClientSession(std::unique_ptr<ClientSession> client_session)
{
    // Kept because ownership moves into a list below, while the client is still needed for
    // starting and announcing.
    ClientSession* client = client_session.get();

    switch (client->sessionType())
    {
        case proto::SESSION_TYPE_DESKTOP_MANAGE:
        case proto::SESSION_TYPE_DESKTOP_VIEW:
        {
            LOG(INFO) << "New desktop session";
            // Taken before the insertion: only the step from no desktop client to one switches the
            // desktop on. A second client finds it running.
            const bool was_empty = desktop_clients_.empty();
            static_cast<ClientSessionDesktop*>(client)->setDesktopSessionProxy(
                desktop_session_proxy_);
            desktop_clients_.push_back(std::move(client_session));
            if (was_empty && desktop_session_proxy_)
                desktop_session_proxy_->control(DesktopSession::Control::ENABLE);
        }
        break;

        case proto::SESSION_TYPE_FILE_TRANSFER:
            LOG(INFO) << "New file transfer session";
            file_transfer_clients_.push_back(std::move(client_session));
            break;

        case proto::SESSION_TYPE_SYSTEM_INFO:
            LOG(INFO) << "New system info session";
            system_info_clients_.push_back(std::move(client_session));
            break;

        case proto::SESSION_TYPE_TEXT_CHAT:
            LOG(INFO) << "New text chat session";
            text_chat_clients_.push_back(std::move(client_session));
            break;

        default:
            task_runner_->deleteSoon(std::move(client_session));
            return;
    }

    LOG(INFO) << "Starting session...";
    client->setSessionId(static_cast<int32_t>(session_id_));
    // The client is already in its list, so a finish reported during the start can find it there.
    // onClientSessionFinished() puts off the deletion to a later task, which keeps this pointer
    // valid for the check that follows.
    client->start(this);

    // The start may already have finished the client (a closed connection).
    if (client->state() == ClientSession::State::FINISHED)
        return;

    sendConnectEvent(*client);

    if (client->sessionType() == proto::SESSION_TYPE_TEXT_CHAT)
    {
        // The other chat participants and the interface learn of the newcomer, and then the
        // clients are told whether a local user is present.
        onTextChatSessionStarted(client->id());
        for (const auto& text_chat : text_chat_clients_)
            asTextChat(text_chat)->setHasUser(channel_ != nullptr);
    }
}

// Searches all four lists, because the caller gives an id without a type. An unknown id does
// nothing.
void UserSession::killClientSession(uint32_t id)
{
    LOG(INFO) << "Kill client session with ID: " << id;

    for (ClientList* list : { &desktop_clients_, &file_transfer_clients_,
                              &system_info_clients_, &text_chat_clients_ })
    {
        auto it = std::find_if(list->begin(), list->end(),
                               [id](const auto& client) { return client->id() == id; });
        // The iterator is not touched after stop(), which may remove the entry from this list.
        if (it != list->end())
            (*it)->stop();
    }
}

// Client session events.

void UserSession::onClientSessionConfigured()
{
    if (desktop_clients_.empty())
    {
        LOG(INFO) << "No desktop clients";
        return;
    }

    LOG(INFO) << "Client session configured";
    mergeAndApplyConfig();
}

// Builds one configuration for the single desktop that all desktop clients share. Flags are joined
// with OR: if one client asks for no wallpaper and another for blocked input, both take effect for
// everybody.
void UserSession::mergeAndApplyConfig()
{
    DesktopSession::Config merged;
    for (const auto& client : desktop_clients_)
    {
        const DesktopSession::Config& config = asDesktop(client)->desktopConfig();
        merged.disable_font_smoothing |= config.disable_font_smoothing;
        merged.disable_wallpaper |= config.disable_wallpaper;
        merged.disable_effects |= config.disable_effects;
        merged.block_input |= config.block_input;
        merged.lock_at_disconnect |= config.lock_at_disconnect;
        merged.clear_clipboard |= config.clear_clipboard;
        merged.cursor_position |= config.cursor_position;
        merged.audio |= config.audio;
    }

    // Nothing is lost by leaving here while no desktop is attached: onDesktopSessionStarted()
    // comes back to this merge once there is one.
    if (!desktop_session_proxy_ || desktop_session_proxy_->isPaused() ||
        !desktop_session_proxy_->isAttached())
    {
        return;
    }

    // Configured first, so that the capture is requested under the new settings.
    desktop_session_proxy_->configure(merged);
    desktop_session_proxy_->captureScreen();
}

// Sweeps all lists for finished clients, as the callback does not say which one ended. Several may
// be collected in one pass, and a pass that finds none changes nothing.
void UserSession::onClientSessionFinished()
{
    LOG(INFO) << "Client session finished";

    bool desktop_client_left = false;
    // Deleted together in a later task, never inside their own callbacks; the memory they leave
    // is given back only after that.
    auto finished_sessions = std::make_shared<ClientList>();

    for (ClientList* list : { &desktop_clients_, &file_transfer_clients_,
                              &system_info_clients_, &text_chat_clients_ })
    {
        auto it = list->begin();
        while (it != list->end())
        {
            if ((*it)->state() != ClientSession::State::FINISHED)
            {
                ++it;
                continue;
            }

            // Moved out before the erase, so the erase destroys an empty pointer and the client
            // can still give its id and name below.
            std::unique_ptr<ClientSession> finished = std::move(*it);
            it = list->erase(it);

            if (list == &desktop_clients_)
                desktop_client_left = true;
            // The client has left the list by now, so the notice about its end goes to the
            // remaining participants.
            if (list == &text_chat_clients_)
                onTextChatSessionFinished(finished->id(), finished->computerName());

            sendDisconnectEvent(finished->id());
            finished_sessions->push_back(std::move(finished));
        }
    }

    if (desktop_client_left)
    {
        // Clients that remain may still be using a shared picture, so the copies are cleared
        // completely only when the last desktop client has gone.
        if (desktop_clients_.empty())
            frame_copy_.clear();
        else
            frame_copy_.dropUnheld();
    }
    if (!finished_sessions->empty())
    {
        // After the sessions are gone: their frames, encoders, channel buffers and the large
        // replies written to them leave free pages in the heap that the allocator keeps.
        task_runner_->postTask([finished_sessions]()
        {
            finished_sessions->clear();
            base::releaseFreeMemory();
        });
    }

    if (desktop_clients_.empty())
    {
        // The desktop is switched off only when this pass removed its last client. The end of a
        // file transfer with no desktop client around must not repeat it.
        if (desktop_client_left)
        {
            LOG(INFO) << "No desktop clients connected. Disabling the desktop agent";
            if (desktop_session_proxy_)
            {
                // Clearing the pause enables the desktop again, so it comes before the disable.
                desktop_session_proxy_->setMouseLock(false);
                desktop_session_proxy_->setKeyboardLock(false);
                if (desktop_session_proxy_->isPaused())
                    desktop_session_proxy_->setPaused(false);
                desktop_session_proxy_->control(DesktopSession::Control::DISABLE);
            }
        }
    }
    else if (desktop_client_left)
    {
        // A departed client's block-input or lock setting must not stay in force.
        mergeAndApplyConfig();
    }
}

void UserSession::onClientSessionVideoRecording(const std::string& computer_name,
                                                const std::string& user_name, bool started)
{
    if (!channel_)
    {
        LOG(INFO) << "IPC channel not exists";
        return;
    }

    outgoing_message_.Clear();
    proto::internal::VideoRecordingState* state =
        outgoing_message_.mutable_video_recording_state();
    state->set_computer_name(computer_name);
    state->set_user_name(user_name);
    state->set_started(started);
    sendToUi();
}

void UserSession::onClientSessionTextChat(uint32_t id, const proto::TextChat& text_chat)
{
    if (!channel_)
    {
        LOG(INFO) << "IPC channel not exists";
        return;
    }

    // Passed on to the other participants; the sender is skipped by id, or it would get its own
    // message back.
    for (const auto& client : text_chat_clients_)
    {
        if (client->id() != id)
            asTextChat(client)->sendTextChat(text_chat);
    }

    outgoing_message_.Clear();
    outgoing_message_.mutable_text_chat()->CopyFrom(text_chat);
    sendToUi();
}

// Desktop session events.

void UserSession::onDesktopSessionStarted()
{
    LOG(INFO) << "Desktop session is connected";

    DesktopSession::Control action;
    if (desktop_clients_.empty())
    {
        LOG(INFO) << "No desktop clients. Disable session";
        action = DesktopSession::Control::DISABLE;
    }
    else
    {
        desktop_session_proxy_->setMouseLock(false);
        desktop_session_proxy_->setKeyboardLock(false);
        if (desktop_session_proxy_->isPaused())
            desktop_session_proxy_->setPaused(false);
        action = DesktopSession::Control::ENABLE;
    }

    if (desktop_session_proxy_ && desktop_session_proxy_->isAttached())
        desktop_session_proxy_->control(action);

    // The desktop that has just started has not been given the merged settings, so they are
    // applied again; with no desktop clients this returns at once.
    onClientSessionConfigured();
}

void UserSession::onDesktopSessionStopped()
{
    LOG(INFO) << "Desktop session is disconnected";

    // A console session keeps its clients here, since its desktop can be attached again and the
    // same clients carry on.
    if (type_ != Type::RDP)
        return;

    LOG(INFO) << "Session type is RDP. Disconnect all";
    // With the lists emptied first, onSessionDettached() has no file transfers left to stop and
    // goes straight on to finishing the session.
    desktop_clients_.clear();
    file_transfer_clients_.clear();
    onSessionDettached(FROM_HERE);
}

// Hands a picture, a cursor or both to the desktop clients. Either pointer may be null, and a null
// picture still lets the cursor through.
void UserSession::onScreenCaptured(const base::Frame* frame, const base::MouseCursor* cursor)
{
    if (desktop_clients_.empty())
        return;

    // Stays null when there is no picture or no client wants one. Otherwise the clients share this
    // one copy.
    std::shared_ptr<const base::Frame> copy;
    if (frame)
    {
        // The region comes from the agent; the encoders read exactly the rectangles in it.
        base::Frame* mutable_frame = const_cast<base::Frame*>(frame);
        // Cut to the picture's own bounds: in a frame of 1920 by 1080, a changed area reaching to
        // x = 2000 would make an encoder read beyond the row.
        mutable_frame->updatedRegion()->intersectWith(base::Rect::makeSize(frame->size()));

        // A picture is copied only for a client that codes it: a client whose link is behind
        // would let it go for a later one unread.
        const bool wanted = std::any_of(desktop_clients_.begin(), desktop_clients_.end(),
                                        [](const std::unique_ptr<ClientSession>& client)
        {
            return asDesktop(client)->wantsFrame();
        });
        if (wanted)
        {
            copy = frame_copy_.update(*frame);
        }
        else if (!frame->constUpdatedRegion().isEmpty())
        {
            // Changes that nobody takes are still recorded, here and in each client, so that a
            // later picture can make up for them. A frame without changes needs no such note.
            frame_copy_.skip(*frame);
            for (const auto& client : desktop_clients_)
                asDesktop(client)->skipScreen();
        }
    }

    // Runs for skipped pictures as well, because the cursor must not wait for a client to want a
    // frame.
    for (const auto& client : desktop_clients_)
        asDesktop(client)->encodeScreen(copy, cursor);
}

void UserSession::onAudioCaptured(const proto::AudioPacket& audio_packet)
{
    for (const auto& client : desktop_clients_)
        asDesktop(client)->encodeAudio(audio_packet);
}

void UserSession::onCursorPositionChanged(const proto::CursorPosition& cursor_position)
{
    for (const auto& client : desktop_clients_)
        asDesktop(client)->setCursorPosition(cursor_position);
}

void UserSession::onScreenListChanged(const proto::ScreenList& list)
{
    LOG(INFO) << "Screen list changed";
    LOG(INFO) << "Primary screen: " << list.primary_screen();
    LOG(INFO) << "Current screen: " << list.current_screen();
    for (int i = 0; i < list.screen_size(); ++i)
    {
        LOG(INFO) << "Screen #" << i << ": id=" << list.screen(i).id()
                  << ", title=" << list.screen(i).title();
    }

    for (const auto& client : desktop_clients_)
        asDesktop(client)->setScreenList(list);
}

void UserSession::onClipboardEvent(std::shared_ptr<const base::ByteArray> message)
{
    // The clients it goes to share the bytes while they wait for their links.
    const bool large = message->size() >= kLargeClipboard;
    // The clients are given the same shared message, so a large clipboard is not duplicated here
    // for each of them.
    for (const auto& client : desktop_clients_)
        asDesktop(client)->injectClipboardEvent(message);
    // Drops this method's own reference first; otherwise the bytes would still be in use when the
    // free memory is returned below.
    message.reset();

    // The copies of a large clipboard that were written or replaced leave holes in the heap that
    // the next one, a little larger, does not fit: give their pages back at once.
    if (large)
        base::releaseFreeMemory();
}

// The user interface.

void UserSession::onMessageReceived(const base::ByteArray& buffer)
{
    incoming_message_.Clear();
    // A message that cannot be parsed is dropped whole, before any of its fields is looked at.
    if (!incoming_message_.ParseFromArray(buffer.data(), static_cast<int>(buffer.size())))
    {
        LOG(ERROR) << "Invalid message from UI";
        return;
    }

    if (incoming_message_.has_credentials_request())
    {
        if (incoming_message_.credentials_request().type() ==
            proto::internal::CredentialsRequest::NEW_PASSWORD)
        {
            LOG(INFO) << "New credentials requested";
            // A new password is made before the reply below is sent, so the reply carries it; any
            // other request type just repeats the current one.
            updateCredentials(FROM_HERE);
        }
        else
        {
            LOG(INFO) << "Credentials update requested";
        }
        sendCredentials(FROM_HERE);
    }
    else if (incoming_message_.has_connect_confirmation())
    {
        const proto::internal::ConnectConfirmation& confirmation =
            incoming_message_.connect_confirmation();
        // The user's answer takes the same path as the timer's decision, so an answer for a client
        // that is no longer waiting is harmless.
        if (confirmation.accept_connection())
            onUnconfirmedSessionAccept(confirmation.id());
        else
            onUnconfirmedSessionReject(confirmation.id());
    }
    else if (incoming_message_.has_control())
    {
        onServiceControl(incoming_message_.control());
    }
    else if (incoming_message_.has_text_chat())
    {
        // Text typed by the local user goes to all chat clients, as none of them is its sender.
        for (const auto& client : text_chat_clients_)
            asTextChat(client)->sendTextChat(incoming_message_.text_chat());
    }
    else
    {
        LOG(WARNING) << "Unhandled message from UI";
    }
}

void UserSession::onServiceControl(const proto::internal::ServiceControl& control)
{
    switch (control.code())
    {
        case proto::internal::ServiceControl::CODE_KILL:
            // An absent field would read as its default, so a kill without a number would aim at
            // id 0. The boolean commands below are guarded in the same way, since a missing value
            // would read as false.
            if (!control.has_signed_integer())
            {
                LOG(ERROR) << "Invalid parameter for CODE_KILL";
                return;
            }
            killClientSession(static_cast<uint32_t>(control.signed_integer()));
            break;

        case proto::internal::ServiceControl::CODE_PAUSE:
            if (!control.has_boolean())
            {
                LOG(ERROR) << "Invalid parameter for CODE_PAUSE";
                return;
            }
            // Acts on the desktop that the clients share, so a pause, like the two locks below,
            // affects all of them at once.
            if (desktop_session_proxy_)
                desktop_session_proxy_->setPaused(control.boolean());
            break;

        case proto::internal::ServiceControl::CODE_LOCK_MOUSE:
            if (!control.has_boolean())
            {
                LOG(ERROR) << "Invalid parameter for CODE_LOCK_MOUSE";
                return;
            }
            if (desktop_session_proxy_)
                desktop_session_proxy_->setMouseLock(control.boolean());
            break;

        case proto::internal::ServiceControl::CODE_LOCK_KEYBOARD:
            if (!control.has_boolean())
            {
                LOG(ERROR) << "Invalid parameter for CODE_LOCK_KEYBOARD";
                return;
            }
            if (desktop_session_proxy_)
                desktop_session_proxy_->setKeyboardLock(control.boolean());
            break;

        case proto::internal::ServiceControl::CODE_VOICE_CHAT:
            LOG(ERROR) << "NOT IMPLEMENTED";
            break;

        default:
            LOG(ERROR) << "Unhandled control code: " << control.code();
            break;
    }
}

// Sends whatever outgoing_message_ holds. The caller must have checked channel_ and must clear the
// message before filling it, or fields of the previous notice would go along.
void UserSession::sendToUi()
{
    // ByteSizeLong() also stores the sizes that the serializing call relies on, so the message
    // must not change between the two.
    base::ByteArray buffer(outgoing_message_.ByteSizeLong());
    if (!buffer.empty())
        outgoing_message_.SerializeWithCachedSizesToArray(buffer.data());
    channel_->send(std::move(buffer));
}

void UserSession::sendConnectEvent(const ClientSession& client_session)
{
    // System info sessions were admitted without asking the user, and the user is not told of them
    // here either.
    if (client_session.sessionType() == proto::SESSION_TYPE_SYSTEM_INFO)
    {
        LOG(INFO) << "Notify for system info session NOT required";
        return;
    }

    if (!channel_)
    {
        LOG(WARNING) << "No active IPC channel";
        return;
    }

    LOG(INFO) << "Sending connect event for session ID " << client_session.id();

    outgoing_message_.Clear();
    proto::internal::ConnectEvent* event = outgoing_message_.mutable_connect_event();
    event->set_id(client_session.id());
    event->set_computer_name(client_session.computerName());
    event->set_session_type(static_cast<proto::SessionType>(client_session.sessionType()));
    sendToUi();
}

void UserSession::sendDisconnectEvent(uint32_t id)
{
    if (!channel_)
    {
        LOG(WARNING) << "No active IPC channel";
        return;
    }

    LOG(INFO) << "Sending disconnect event for session ID " << id;

    outgoing_message_.Clear();
    outgoing_message_.mutable_disconnect_event()->set_id(id);
    sendToUi();
}

// Credentials.

void UserSession::updateCredentials(const base::Location& location)
{
    LOG(INFO) << "Updating credentials (from: " << location.toString() << ")";

    if (password_enabled_)
    {
        password_ = generateOneTimePassword(password_characters_, password_length_);

        if (password_expire_ > 0)
        {
            // The callback comes back to this method and so starts the timer again: with 300000
            // the password changes every five minutes until the setting is changed.
            password_expire_timer_.start(std::chrono::milliseconds(password_expire_), [this]()
            {
                updateCredentials(FROM_HERE);
                sendCredentials(FROM_HERE);
            });
        }
        else
        {
            password_expire_timer_.stop();
        }
    }
    else
    {
        // With the feature off, a timer left from before has nothing to renew.
        password_expire_timer_.stop();
        password_.clear();
    }

    // user() contains the password, so the delegate hears of each change, including the removal.
    delegate_->onUserSessionCredentialsChanged();
}

void UserSession::renewPassword()
{
    // An empty password means that none is in force, so there is nothing to replace.
    if (password_.empty())
        return;

    LOG(INFO) << "One-time password seen by a failed login: replaced";
    updateCredentials(FROM_HERE);
    sendCredentials(FROM_HERE);
}

void UserSession::sendCredentials(const base::Location& location)
{
    LOG(INFO) << "Send credentials for host ID: " << host_id_ << " (from: "
              << location.toString() << ")";

    if (!channel_)
    {
        LOG(WARNING) << "No active IPC channel";
        return;
    }

    // Without a router there is no host ID, and so nothing to show.
    if (host_id_ == 0)
    {
        LOG(INFO) << "No host ID: no credentials to send";
        return;
    }

    outgoing_message_.Clear();
    proto::internal::Credentials* credentials = outgoing_message_.mutable_credentials();
    if (type_ == Type::RDP)
    {
        credentials->set_host_id(displayed_host_id_);
        credentials->set_password(displayed_password_);
    }
    else
    {
        credentials->set_host_id(host_id_);
        credentials->set_password(password_);
    }
    sendToUi();
}

// Builds the account under which a remote client logs in with the one-time password. It exists
// only while there are both a host ID and a password; otherwise a default User is returned, which
// callers must expect.
base::User UserSession::user() const
{
    if (host_id_ == 0)
    {
        LOG(INFO) << "Invalid host ID";
        return base::User();
    }

    if (password_.empty())
    {
        LOG(INFO) << "No password for user";
        return base::User();
    }

    std::string name = std::to_string(host_id_);
    // Host ID 123 gives the name "#123".
    name.insert(name.begin(), '#');
    base::User user = base::User::create(base::utf16FromUtf8(name), base::utf16FromUtf8(password_));
    // The account is not limited to one kind of session; what the user allows is decided later, at
    // admission.
    user.sessions = proto::SESSION_TYPE_ALL;
    user.flags = base::User::ENABLED;
    return user;
}

// Has three outcomes: an empty string for the console session, user@domain@index for an RDP
// session, and nullopt when the session cannot be read or nobody is logged on. An empty string is
// therefore a valid name, not a failure.
std::optional<std::string> UserSession::sessionName() const
{
    LOG(INFO) << "Session name request (session ID: " << session_id_ << " type: "
              << typeToString(type_) << " state: " << stateToString(state_) << ")";

    if (type_ == Type::CONSOLE)
    {
        LOG(INFO) << "Session name for console session is empty string";
        return std::string();
    }

    base::win::SessionInfo info(session_id_);
    if (!info.isValid())
    {
        LOG(ERROR) << "Failed to get session information";
        return std::nullopt;
    }

    // Lower case on both sides of the comparison below, so differing spelling of the same account
    // does not change the name.
    const std::string user_name = base::toLowerASCII(info.userName());
    if (user_name.empty())
    {
        LOG(INFO) << "User is not logged in yet";
        return std::nullopt;
    }
    const std::string domain = base::toLowerASCII(info.domain());

    // Sessions of the same user, oldest first. Session ids grow with every new session, so their
    // order is the order in which the sessions were made.
    std::vector<base::win::SessionId> sessions;
    for (base::win::SessionEnumerator it; !it.isAtEnd(); it.advance())
    {
        if (base::toLowerASCII(it.userName()) != user_name)
            continue;
        // A session may end between the listing and this query; one that can no longer be read is
        // not counted.
        base::win::SessionInfo other(it.sessionId());
        if (other.isValid())
            sessions.push_back(it.sessionId());
    }
    std::sort(sessions.begin(), sessions.end());

    // The index is the position among the user's sessions. With ids 3, 7 and 9, session 7 gets 1,
    // as in "tester@desk@1". It stays 0 if this session is not in the list.
    size_t index = 0;
    auto it = std::find(sessions.begin(), sessions.end(), session_id_);
    if (it != sessions.end())
        index = static_cast<size_t>(it - sessions.begin());

    std::string name = user_name + "@" + domain + "@" + std::to_string(index);
    LOG(INFO) << "Session name for RDP session: " << name;
    return name;
}

void UserSession::sendHostIdRequest(const base::Location& location)
{
    LOG(INFO) << "Send host id request (from: " << location.toString() << ")";

    // Asking too early does no harm: onRouterStateChanged() asks again when the router becomes
    // connected.
    if (router_state_.state() != proto::internal::RouterState::CONNECTED)
    {
        LOG(INFO) << "Router not connected yet";
        return;
    }

    std::optional<std::string> name = sessionName();
    // Tested for a value, not for emptiness, because the console session's name is the empty
    // string.
    if (name.has_value())
        delegate_->onUserSessionHostIdRequest(*name);
}

void UserSession::onHostIdChanged(uint64_t host_id)
{
    // Stored before sending, since sendCredentials() sends nothing while the ID is 0.
    host_id_ = host_id;
    sendCredentials(FROM_HERE);
}

void UserSession::onRouterStateChanged(const proto::internal::RouterState& router_state)
{
    LOG(INFO) << "Router state updated";
    router_state_ = router_state;
    sendRouterState(FROM_HERE);

    // Each new connection asks for the ID afresh. Without one the ID is reset to 0, which makes
    // user() return no account and sendCredentials() send nothing.
    if (router_state_.state() == proto::internal::RouterState::CONNECTED)
        sendHostIdRequest(FROM_HERE);
    else
        host_id_ = 0;
}

void UserSession::sendRouterState(const base::Location& location)
{
    LOG(INFO) << "Sending router state to UI (from: " << location.toString() << ")";

    if (!channel_)
    {
        LOG(WARNING) << "No active IPC channel";
        return;
    }

    LOG(INFO) << "Router: " << router_state_.host_name() << ":" << router_state_.host_port();
    LOG(INFO) << "New state: " << routerStateToString(router_state_.state());

    outgoing_message_.Clear();
    outgoing_message_.mutable_router_state()->CopyFrom(router_state_);
    sendToUi();
}

void UserSession::sendUiSettings(const base::Location& location)
{
    LOG(INFO) << "Sending settings to UI (from: " << location.toString() << ")";

    if (!channel_)
    {
        LOG(WARNING) << "No active IPC channel";
        return;
    }

    outgoing_message_.Clear();
    outgoing_message_.mutable_ui_settings()->set_application_shutdown_disabled(
        application_shutdown_disabled_);
    sendToUi();
}

// Text chat.

void UserSession::onTextChatHasUser(const base::Location& location, bool has_user)
{
    LOG(INFO) << "User state changed: " << has_user << " (from: " << location.toString() << ")";

    for (const auto& client : text_chat_clients_)
    {
        ClientSessionTextChat* text_chat = asTextChat(client);
        // The flag is set before the status goes out, so the client object already agrees with
        // what its remote side is told.
        text_chat->setHasUser(has_user);
        text_chat->sendStatus(has_user ? proto::TextChatStatus::STATUS_USER_CONNECTED
                                       : proto::TextChatStatus::STATUS_USER_DISCONNECTED);
    }
}

void UserSession::onTextChatSessionStarted(uint32_t id)
{
    outgoing_message_.Clear();

    std::string computer_name;
    for (const auto& client : text_chat_clients_)
    {
        if (client->id() != id)
            continue;
        // A participant who joins while no interface is connected learns at once that the local
        // user is away; the others heard it when the interface left.
        if (!channel_)
            asTextChat(client)->sendStatus(proto::TextChatStatus::STATUS_USER_DISCONNECTED);
        computer_name = client->computerName();
        break;
    }

    onTextChatSessionChanged(id, proto::TextChatStatus::STATUS_STARTED, computer_name);
}

void UserSession::onTextChatSessionFinished(uint32_t id, const std::string& computer_name)
{
    onTextChatSessionChanged(id, proto::TextChatStatus::STATUS_STOPPED, computer_name);
}

// Builds one status notice and uses it twice: for the chat clients other than the one it is about,
// and for the interface.
void UserSession::onTextChatSessionChanged(uint32_t id, proto::TextChatStatus::Status status,
                                           const std::string& computer_name)
{
    outgoing_message_.Clear();
    proto::TextChatStatus* chat_status = outgoing_message_.mutable_text_chat()->mutable_chat_status();
    chat_status->set_status(status);
    chat_status->set_source(computer_name);

    for (const auto& client : text_chat_clients_)
    {
        if (client->id() != id)
            asTextChat(client)->sendTextChat(outgoing_message_.text_chat());
    }

    // The clients have been served by now, so a missing interface costs only its own copy of the
    // notice.
    if (channel_)
        sendToUi();
    else
        LOG(INFO) << "IPC channel not exists";
}

// static
const char* UserSession::typeToString(Type type)
{
    switch (type)
    {
        case Type::CONSOLE:
            return "CONSOLE";
        case Type::RDP:
            return "RDP";
        default:
            return "UNKNOWN";
    }
}

// static
const char* UserSession::stateToString(State state)
{
    switch (state)
    {
        case State::STARTED:
            return "STARTED";
        case State::DETTACHED:
            return "DETTACHED";
        case State::FINISHED:
            return "FINISHED";
        default:
            return "UNKNOWN";
    }
}

} // namespace host
