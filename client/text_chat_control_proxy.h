#ifndef CLIENT_TEXT_CHAT_CONTROL_PROXY_H
#define CLIENT_TEXT_CHAT_CONTROL_PROXY_H

#include "client/cross_thread_proxy.h"
#include "client/text_chat_control.h"

namespace client {

// Carries the text chat window's calls to its session core on the IO thread. Calls after
// dettach() (made by the core first thing in its destructor) are dropped.
class TextChatControlProxy final : public CrossThreadProxy<TextChatControlProxy, TextChatControl>
{
public:
    // Created by the core on the IO thread with that thread's runner; always through make_shared.
    TextChatControlProxy(std::shared_ptr<base::TaskRunner> io_task_runner,
                         TextChatControl* text_chat_control);
    ~TextChatControlProxy();

    // On the IO thread.
    void dettach();

    void onTextChatMessage(const proto::TextChat& text_chat);
};

} // namespace client

#endif // CLIENT_TEXT_CHAT_CONTROL_PROXY_H
