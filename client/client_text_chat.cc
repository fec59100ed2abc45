/*
 * Carries chat messages between a client session and its window. What the window sends enters
 * through the control proxy and leaves on the session's channel; what the channel delivers is
 * parsed and passed to the window proxy. The window proxy has to be set before the session starts,
 * because the session hooks call it directly.
 */
#include "client/client_text_chat.h"

#include "base/logging.h"
#include "client/text_chat_control_proxy.h"
#include "client/text_chat_window_proxy.h"
#include "proto/serialization.h"

namespace client {

ClientTextChat::ClientTextChat(std::shared_ptr<base::TaskRunner> io_task_runner)
    : Client(io_task_runner),
      text_chat_control_proxy_(std::make_shared<TextChatControlProxy>(io_task_runner, this))
{
    LOG(INFO) << "Ctor";
}

ClientTextChat::~ClientTextChat()
{
    LOG(INFO) << "Dtor";
    // The window may still hold the shared proxy, so it is cut off from this object before the
    // object goes away.
    text_chat_control_proxy_->dettach();
}

void ClientTextChat::setTextChatWindow(std::shared_ptr<TextChatWindowProxy> text_chat_window_proxy)
{
    text_chat_window_proxy_ = std::move(text_chat_window_proxy);
}

void ClientTextChat::onTextChatMessage(const proto::TextChat& text_chat)
{
    // A message without content has no wire form: the channel would end the session for it.
    if (!text_chat.has_chat_message() && !text_chat.has_chat_status())
    {
        LOG(WARNING) << "Empty text chat message not sent";
        return;
    }

    sendMessage(text_chat);
}

void ClientTextChat::onSessionStarted(const base::Version& /* peer_version */)
{
    LOG(INFO) << "Text chat session started";
    text_chat_window_proxy_->start(text_chat_control_proxy_);
}

void ClientTextChat::onMessageReceived(const base::ByteArray& buffer)
{
    proto::TextChat text_chat;
    if (!base::parse(buffer, &text_chat))
    {
        LOG(WARNING) << "Unable to parse text chat message";
        return;
    }

    text_chat_window_proxy_->onTextChatMessage(text_chat);
}

} // namespace client
