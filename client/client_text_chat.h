#ifndef CLIENT_CLIENT_TEXT_CHAT_H
#define CLIENT_CLIENT_TEXT_CHAT_H

#include "client/client.h"
#include "client/text_chat_control.h"

#include <memory>

namespace client {

class TextChatControlProxy;
class TextChatWindowProxy;

// The session core of text chat sessions, on the IO thread: every chat message or status from
// the host goes to the window, and every one the window makes goes to the host.
//
//   auto core = std::make_unique<ClientTextChat>(io_task_runner);
//   core->setTextChatWindow(std::make_shared<TextChatWindowProxy>(ui_task_runner, window));
//   // then through ClientProxy; the window's start() receives the TextChatControlProxy.
class ClientTextChat final
    : public Client,
      public TextChatControl
{
public:
    explicit ClientTextChat(std::shared_ptr<base::TaskRunner> io_task_runner);
    ~ClientTextChat() final;

    // Before the session starts.
    void setTextChatWindow(std::shared_ptr<TextChatWindowProxy> text_chat_window_proxy);

    // TextChatControl implementation.
    void onTextChatMessage(const proto::TextChat& text_chat) final;

protected:
    // Client implementation.
    void onSessionStarted(const base::Version& peer_version) final;

    // base::NetworkChannel::Listener implementation.
    void onMessageReceived(const base::ByteArray& buffer) final;
    void onMessageWritten(size_t pending) final {}

private:
    std::shared_ptr<TextChatControlProxy> text_chat_control_proxy_;
    std::shared_ptr<TextChatWindowProxy> text_chat_window_proxy_;
};

} // namespace client

#endif // CLIENT_CLIENT_TEXT_CHAT_H
