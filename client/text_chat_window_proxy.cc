/*
 * Hands the chat core's two calls to the window through the base's invoke: start, which passes on
 * the proxy for the opposite direction, and each message from the host.
 */
#include "client/text_chat_window_proxy.h"

#include "client/text_chat_control_proxy.h"

namespace client {

TextChatWindowProxy::TextChatWindowProxy(std::shared_ptr<base::TaskRunner> ui_task_runner,
                                         TextChatWindow* text_chat_window)
    : CrossThreadProxy(std::move(ui_task_runner), text_chat_window)
{
    LOG(INFO) << "Ctor";
}

TextChatWindowProxy::~TextChatWindowProxy()
{
    LOG(INFO) << "Dtor";
}

void TextChatWindowProxy::dettach()
{
    LOG(INFO) << "Dettach text chat window";
    // The core may hold this proxy longer than the window lives, so the raw window pointer must be
    // given up here.
    resetTarget();
}

void TextChatWindowProxy::start(std::shared_ptr<TextChatControlProxy> text_chat_control_proxy)
{
    invoke(&TextChatWindow::start, text_chat_control_proxy);
}

void TextChatWindowProxy::onTextChatMessage(const proto::TextChat& text_chat)
{
    invoke(&TextChatWindow::onTextChatMessage, text_chat);
}

} // namespace client
