/*
 * Hands the chat window's outgoing messages to the session core through the base's invoke;
 * dettach() ends this by dropping the core as the target, while windows may still share the proxy.
 */
#include "client/text_chat_control_proxy.h"

namespace client {

TextChatControlProxy::TextChatControlProxy(std::shared_ptr<base::TaskRunner> io_task_runner,
                                           TextChatControl* text_chat_control)
    : CrossThreadProxy(std::move(io_task_runner), text_chat_control)
{
    LOG(INFO) << "Ctor";
}

TextChatControlProxy::~TextChatControlProxy()
{
    LOG(INFO) << "Dtor";
}

void TextChatControlProxy::dettach()
{
    LOG(INFO) << "Dettach text chat control";
    resetTarget();
}

void TextChatControlProxy::onTextChatMessage(const proto::TextChat& text_chat)
{
    invoke(&TextChatControl::onTextChatMessage, text_chat);
}

} // namespace client
