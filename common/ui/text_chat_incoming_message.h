#ifndef COMMON_UI_TEXT_CHAT_INCOMING_MESSAGE_H
#define COMMON_UI_TEXT_CHAT_INCOMING_MESSAGE_H

#include "common/ui/text_chat_message.h"

#include <memory>

namespace Ui {
class TextChatIncomingMessage;
} // namespace Ui

namespace common {

// A message from the peer: sender, text and the local time of arrival. The peer's text is
// shown as plain text.
class TextChatIncomingMessage final : public TextChatMessage
{
    Q_OBJECT

public:
    explicit TextChatIncomingMessage(QWidget* parent = nullptr);
    ~TextChatIncomingMessage() final;

    void setSource(const QString& source);
    QString source() const;
    void setMessageTimeText(const QString& time);

    void setMessageText(const QString& text) final;
    QString messageText() const final;
    QString messageTime() const final;

private:
    std::unique_ptr<Ui::TextChatIncomingMessage> ui;

    Q_DISABLE_COPY(TextChatIncomingMessage)
};

} // namespace common

#endif // COMMON_UI_TEXT_CHAT_INCOMING_MESSAGE_H
