#ifndef COMMON_UI_TEXT_CHAT_STATUS_MESSAGE_H
#define COMMON_UI_TEXT_CHAT_STATUS_MESSAGE_H

#include "common/ui/text_chat_message.h"

#include <memory>

namespace Ui {
class TextChatStatusMessage;
} // namespace Ui

namespace common {

// A status line (someone joined, left, logged in or out).
class TextChatStatusMessage final : public TextChatMessage
{
    Q_OBJECT

public:
    explicit TextChatStatusMessage(QWidget* parent = nullptr);
    ~TextChatStatusMessage() final;

    void setMessageText(const QString& text) final;
    QString messageText() const final;
    QString messageTime() const final;

private:
    std::unique_ptr<Ui::TextChatStatusMessage> ui;

    Q_DISABLE_COPY(TextChatStatusMessage)
};

} // namespace common

#endif // COMMON_UI_TEXT_CHAT_STATUS_MESSAGE_H
