/*
 * Declares the object that talks to the service on behalf of the user interface. start() has to
 * come first: it creates the channel, and requests made without a connection are dropped. Results
 * come back not as return values but as calls on the shared window proxy, set off by the channel's
 * listener methods.
 */
#ifndef HOST_UI_USER_SESSION_AGENT_H
#define HOST_UI_USER_SESSION_AGENT_H

#include "base/ipc/ipc_channel.h"
#include "host/ui/service_messages.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace host {

class UserSessionWindowProxy;

// The user interface's end of the service channel "ipc_channel_for_ui". Lives on the IO thread;
// the user-interface thread reaches it through UserSessionAgentProxy.
class UserSessionAgent final : public base::IpcChannel::Listener
{
public:
    // One connected client as the service announced it; a disconnect event finds its entry by
    // |id|.
    struct Client
    {
        Client(uint32_t id, const std::string& computer_name, proto::SessionType session_type)
            : id(id), computer_name(computer_name), session_type(session_type)
        {
        }

        uint32_t id;
        std::string computer_name;
        proto::SessionType session_type;
    };

    using ClientList = std::vector<Client>;

    // NOT_AVAILABLE means start() could not connect; DISCONNECTED means a working connection was
    // lost.
    enum Status
    {
        STATUS_CONNECTED = 0,
        STATUS_DISCONNECTED = 1,
        STATUS_NOT_AVAILABLE = 2
    };

    static constexpr char16_t kChannelId[] = u"ipc_channel_for_ui";

    explicit UserSessionAgent(std::shared_ptr<UserSessionWindowProxy> window_proxy);
    ~UserSessionAgent() final;

    void start();
    void updateCredentials(proto::internal::CredentialsRequest::Type request_type);
    void killClient(uint32_t id);
    void connectConfirmation(uint32_t id, bool accept);
    void setVoiceChat(bool enable);
    void setMouseLock(bool enable);
    void setKeyboardLock(bool enable);
    void setPause(bool enable);
    void sendTextChat(const proto::TextChat& text_chat);

protected:
    // base::IpcChannel::Listener implementation.
    void onDisconnected() final;
    void onMessageReceived(const base::ByteArray& buffer) final;

private:
    void sendControl(proto::internal::ServiceControl::Code code, bool value);
    void sendMessage();

    std::shared_ptr<UserSessionWindowProxy> window_proxy_;
    std::unique_ptr<base::IpcChannel> ipc_channel_;
    // True from a successful connect() until onDisconnected(); sendMessage() sends only while it
    // is set.
    bool connected_ = false;

    proto::internal::ServiceToUi incoming_message_;
    proto::internal::UiToService outgoing_message_;

    // In order of arrival; an id can occur more than once.
    ClientList clients_;

    UserSessionAgent(const UserSessionAgent&) = delete;
    UserSessionAgent& operator=(const UserSessionAgent&) = delete;
};

} // namespace host

#endif // HOST_UI_USER_SESSION_AGENT_H
