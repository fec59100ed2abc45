#ifndef CLIENT_UI_QT_TEXT_CHAT_WINDOW_H
#define CLIENT_UI_QT_TEXT_CHAT_WINDOW_H

#include "client/text_chat_window.h"
#include "client/ui/session_window.h"

#include <memory>

class QAction;

namespace common {
class TextChatWidget;
} // namespace common

namespace client {

class TextChatControlProxy;
class TextChatWindowProxy;

// The window of a text chat session: the shared chat panel, wired to the session core.
class QtTextChatWindow final : public SessionWindow, public TextChatWindow
{
    Q_OBJECT

public:
    explicit QtTextChatWindow(QWidget* parent = nullptr);
    ~QtTextChatWindow() final;

    // TextChatWindow implementation.
    void start(std::shared_ptr<TextChatControlProxy> text_chat_control_proxy) final;
    void onTextChatMessage(const proto::TextChat& text_chat) final;

    common::TextChatWidget* textChatWidget() const { return text_chat_widget_; }

protected:
    // SessionWindow implementation.
    std::unique_ptr<Client> createClient() final;

private:
    void onSendMessage(const proto::TextChatMessage& message);
    void onSendStatus(const proto::TextChatStatus& status);

    common::TextChatWidget* text_chat_widget_;
    std::shared_ptr<TextChatControlProxy> text_chat_control_proxy_;
    std::shared_ptr<TextChatWindowProxy> text_chat_window_proxy_;
};

} // namespace client

#endif // CLIENT_UI_QT_TEXT_CHAT_WINDOW_H
