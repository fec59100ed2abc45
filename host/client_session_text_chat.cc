/*
 * Relays chat between one client's channel and the session's delegate. Each incoming message is
 * parsed, then the has_user_ flag, false until set from outside, decides whether it goes up to the
 * delegate or is answered here with a status.
 */
#include "host/client_session_text_chat.h"

#include "base/logging.h"
#include "base/sys_info.h"
#include "proto/common.pb.h"

namespace host {

ClientSessionTextChat::ClientSessionTextChat(std::unique_ptr<base::NetworkChannel> channel)
    : ClientSession(proto::SESSION_TYPE_TEXT_CHAT, std::move(channel))
{
    LOG(INFO) << "Ctor";
}

ClientSessionTextChat::~ClientSessionTextChat()
{
    LOG(INFO) << "Dtor";
}

void ClientSessionTextChat::sendTextChat(const proto::TextChat& text_chat)
{
    sendMessage(text_chat);
}

void ClientSessionTextChat::sendStatus(proto::TextChatStatus::Status status)
{
    proto::TextChat text_chat;
    proto::TextChatStatus* chat_status = text_chat.mutable_chat_status();
    // This is the host's own name; the session's computerName(), used for incoming messages, names
    // the client.
    chat_status->set_source(base::SysInfo::computerName());
    chat_status->set_status(status);
    sendMessage(text_chat);
}

void ClientSessionTextChat::onMessageReceived(const base::ByteArray& buffer)
{
    proto::TextChat text_chat;
    // Bytes that do not parse are dropped without a reply, and the session stays open.
    if (!text_chat.ParseFromArray(buffer.data(), static_cast<int>(buffer.size())))
    {
        LOG(WARNING) << "Unable to parse text chat message";
        return;
    }

    if (has_user_)
    {
        // The sender is who authenticated, not whatever the client wrote into the field: one
        // client must not pass its words off as another's.
        if (text_chat.has_chat_message())
            text_chat.mutable_chat_message()->set_source(computerName());
        // The has_ check matters because mutable_chat_status() would create the field, giving a
        // plain chat message an empty status.
        if (text_chat.has_chat_status())
            text_chat.mutable_chat_status()->set_source(computerName());

        if (delegate())
            delegate()->onClientSessionTextChat(id(), text_chat);
        return;
    }

    // A lone status gets no answer: "hello" followed by STATUS_TYPING yields one reply, not two.
    if (text_chat.has_chat_message())
        sendStatus(proto::TextChatStatus::STATUS_USER_DISCONNECTED);
}

} // namespace host
