#ifndef HOST_CLIENT_SESSION_TEXT_CHAT_H
#define HOST_CLIENT_SESSION_TEXT_CHAT_H

#include "host/client_session.h"
#include "proto/text_chat.pb.h"

namespace host {

// Carries chat between one client and the session's host user interface (through the user
// session), and tells the client when nobody is there to read.
class ClientSessionTextChat final : public ClientSession
{
public:
    explicit ClientSessionTextChat(std::unique_ptr<base::NetworkChannel> channel);
    ~ClientSessionTextChat() final;

    void sendTextChat(const proto::TextChat& text_chat);
    void sendStatus(proto::TextChatStatus::Status status);
    void setHasUser(bool has_user) { has_user_ = has_user; }
    bool hasUser() const { return has_user_; }

protected:
    void onStarted() final {}
    void onMessageReceived(const base::ByteArray& buffer) final;

private:
    bool has_user_ = false;
};

} // namespace host

#endif // HOST_CLIENT_SESSION_TEXT_CHAT_H
