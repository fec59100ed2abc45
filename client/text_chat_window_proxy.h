#ifndef CLIENT_TEXT_CHAT_WINDOW_PROXY_H
#define CLIENT_TEXT_CHAT_WINDOW_PROXY_H

#include "client/cross_thread_proxy.h"
#include "client/text_chat_window.h"

namespace client {

// Carries the text chat core's calls to its window on the user-interface thread. Calls after
// dettach() (made by the window first thing in its destructor) are dropped.
class TextChatWindowProxy final : public CrossThreadProxy<TextChatWindowProxy, TextChatWindow>
{
public:
    // Created by the window on its thread with that thread's runner; always through make_shared.
    TextChatWindowProxy(std::shared_ptr<base::TaskRunner> ui_task_runner,
                        TextChatWindow* text_chat_window);
    ~TextChatWindowProxy();

    // On the window's thread.
    void dettach();

    void start(std::shared_ptr<TextChatControlProxy> text_chat_control_proxy);
    void onTextChatMessage(const proto::TextChat& text_chat);
};

} // namespace client

#endif // CLIENT_TEXT_CHAT_WINDOW_PROXY_H
