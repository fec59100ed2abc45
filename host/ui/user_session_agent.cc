/*
 * Carries messages between the service and the window over one IPC channel. start() tries to
 * connect once and reports the outcome; from then on each incoming buffer is parsed in
 * onMessageReceived() and passed to the window proxy, while the request methods fill
 * outgoing_message_ and end in sendMessage(). That one place checks connected_, which start() sets
 * and onDisconnected() clears. The list of connected clients is kept here, and the window gets the
 * whole list after each connect or disconnect event.
 */
#include "host/ui/user_session_agent.h"

#include "base/logging.h"
#include "host/ui/user_session_window_proxy.h"
#include "proto/serialization.h"

namespace host {

UserSessionAgent::UserSessionAgent(std::shared_ptr<UserSessionWindowProxy> window_proxy)
    : window_proxy_(std::move(window_proxy))
{
    LOG(INFO) << "Ctor";
    // The order of shutdown at the end of a session is the session manager's here: the process
    // gets SIGTERM like every other client of the session, so there is nothing to set up.
}

UserSessionAgent::~UserSessionAgent()
{
    LOG(INFO) << "Dtor";
    // Members go in reverse order of declaration, so without this the client list and both
    // messages would be destroyed before the channel that has this object as its listener.
    ipc_channel_.reset();
}

void UserSessionAgent::start()
{
    LOG(INFO) << "Starting user session agent";

    ipc_channel_ = std::make_unique<base::IpcChannel>();
    // The listener is set before connecting, so it is in place for whatever the channel reports.
    ipc_channel_->setListener(this);
    connected_ = false;

    if (ipc_channel_->connect(kChannelId))
    {
        LOG(INFO) << "IPC channel connected";
        connected_ = true;
        // The status goes out before resume(), so the window hears of the connection ahead of the
        // first message.
        window_proxy_->onStatusChanged(STATUS_CONNECTED);
        ipc_channel_->resume();
    }
    else
    {
        LOG(INFO) << "IPC channel not connected";
        window_proxy_->onStatusChanged(STATUS_NOT_AVAILABLE);
    }
}

void UserSessionAgent::updateCredentials(proto::internal::CredentialsRequest::Type request_type)
{
    LOG(INFO) << "Update credentials request: " << static_cast<int>(request_type);
    // The message object is reused for every request. Without Clear() a field from an earlier one,
    // such as a kill command, would travel along with this one.
    outgoing_message_.Clear();
    outgoing_message_.mutable_credentials_request()->set_type(request_type);
    sendMessage();
}

void UserSessionAgent::killClient(uint32_t id)
{
    LOG(INFO) << "Kill client request: " << id;
    outgoing_message_.Clear();
    proto::internal::ServiceControl* control = outgoing_message_.mutable_control();
    control->set_code(proto::internal::ServiceControl::CODE_KILL);
    // The id travels in a field that is wider than it, so every uint32_t value fits and stays
    // non-negative.
    control->set_signed_integer(static_cast<int64_t>(id));
    sendMessage();
}

void UserSessionAgent::connectConfirmation(uint32_t id, bool accept)
{
    LOG(INFO) << "Connect confirmation (id: " << id << " accept: " << accept << ")";
    outgoing_message_.Clear();
    proto::internal::ConnectConfirmation* confirmation =
        outgoing_message_.mutable_connect_confirmation();
    confirmation->set_id(id);
    confirmation->set_accept_connection(accept);
    sendMessage();
}

void UserSessionAgent::setVoiceChat(bool enable)
{
    LOG(INFO) << "Voice chat: " << enable;
    sendControl(proto::internal::ServiceControl::CODE_VOICE_CHAT, enable);
}

void UserSessionAgent::setMouseLock(bool enable)
{
    LOG(INFO) << "Mouse lock: " << enable;
    sendControl(proto::internal::ServiceControl::CODE_LOCK_MOUSE, enable);
}

void UserSessionAgent::setKeyboardLock(bool enable)
{
    LOG(INFO) << "Keyboard lock: " << enable;
    sendControl(proto::internal::ServiceControl::CODE_LOCK_KEYBOARD, enable);
}

void UserSessionAgent::setPause(bool enable)
{
    LOG(INFO) << "Pause: " << enable;
    sendControl(proto::internal::ServiceControl::CODE_PAUSE, enable);
}

void UserSessionAgent::sendTextChat(const proto::TextChat& text_chat)
{
    outgoing_message_.Clear();
    outgoing_message_.mutable_text_chat()->CopyFrom(text_chat);
    sendMessage();
}

void UserSessionAgent::onDisconnected()
{
    LOG(INFO) << "IPC channel disconncted";
    // Cleared first, so a request that follows is dropped in sendMessage().
    connected_ = false;
    window_proxy_->onStatusChanged(STATUS_DISCONNECTED);
}

void UserSessionAgent::onMessageReceived(const base::ByteArray& buffer)
{
    incoming_message_.Clear();
    // A buffer that cannot be parsed is dropped, and the channel stays open for the next.
    if (!base::parse(buffer, &incoming_message_))
    {
        LOG(ERROR) << "Invalid message from service";
        return;
    }

    // One field is handled per message, the first one present in this order: with both credentials
    // and a router state set, the window hears only of the credentials.
    if (incoming_message_.has_connect_confirmation_request())
    {
        LOG(INFO) << "Connect confirmation request received";
        window_proxy_->onConnectConfirmationRequest(
            incoming_message_.connect_confirmation_request());
    }
    else if (incoming_message_.has_connect_event())
    {
        LOG(INFO) << "Connect event received";
        const proto::internal::ConnectEvent& event = incoming_message_.connect_event();
        // Ids are not compared with those in the list: a second event with the same id adds a
        // second entry.
        clients_.emplace_back(event.id(), event.computer_name(), event.session_type());
        window_proxy_->onClientListChanged(clients_);
    }
    else if (incoming_message_.has_disconnect_event())
    {
        LOG(INFO) << "Disconnect event received";
        const uint32_t id = incoming_message_.disconnect_event().id();
        for (auto it = clients_.begin(); it != clients_.end(); ++it)
        {
            // Only the first entry with the id goes: from 1, 2, 1 a disconnect of 1 leaves 2, 1.
            // Leaving the loop at once also matters because erase() invalidates the iterator.
            if (it->id == id)
            {
                clients_.erase(it);
                break;
            }
        }
        // Sent even when no entry matched, so an unknown id repeats the same list.
        window_proxy_->onClientListChanged(clients_);
    }
    else if (incoming_message_.has_credentials())
    {
        LOG(INFO) << "Credentials received";
        window_proxy_->onCredentialsChanged(incoming_message_.credentials());
    }
    else if (incoming_message_.has_router_state())
    {
        LOG(INFO) << "Router state received";
        window_proxy_->onRouterStateChanged(incoming_message_.router_state());
    }
    else if (incoming_message_.has_text_chat())
    {
        window_proxy_->onTextChat(incoming_message_.text_chat());
    }
    else if (incoming_message_.has_ui_settings())
    {
        LOG(INFO) << "Settings received";
        window_proxy_->onUiSettingsChanged(incoming_message_.ui_settings());
    }
    else if (incoming_message_.has_video_recording_state())
    {
        const proto::internal::VideoRecordingState& state =
            incoming_message_.video_recording_state();
        window_proxy_->onVideoRecordingStateChanged(state.computer_name(), state.user_name(),
                                                    state.started());
    }
    else
    {
        LOG(ERROR) << "Unhandled message from service";
    }
}

void UserSessionAgent::sendControl(proto::internal::ServiceControl::Code code, bool value)
{
    outgoing_message_.Clear();
    proto::internal::ServiceControl* control = outgoing_message_.mutable_control();
    control->set_code(code);
    control->set_boolean(value);
    sendMessage();
}

void UserSessionAgent::sendMessage()
{
    // A channel that never connected (or broke) takes nothing: the window drops its agent on
    // that status, so only calls queued before it get here.
    if (!ipc_channel_ || !connected_)
    {
        LOG(WARNING) << "Message dropped: no connection to the service";
        return;
    }
    ipc_channel_->send(base::serialize(outgoing_message_));
}

} // namespace host
