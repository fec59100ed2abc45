#ifndef COMMON_UI_TEXT_CHAT_OUTGOING_MESSAGE_H
#define COMMON_UI_TEXT_CHAT_OUTGOING_MESSAGE_H

#include "common/ui/text_chat_message.h"

#include <memory>

namespace Ui {
class TextChatOutgoingMessage;
} // namespace Ui

namespace common {

// A message of the local user with the local time it was sent.
class TextChatOutgoingMessage final : public TextChatMessage
{
    Q_OBJECT

public:
    explicit TextChatOutgoingMessage(QWidget* parent = nullptr);
    ~TextChatOutgoingMessage() final;

    void setMessageTimeText(const QString& time);

    void setMessageText(const QString& text) final;
    QString messageText() const final;
    QString messageTime() const final;

protected:
    void resizeEvent(QResizeEvent* event) final;

private:
    void updateBubbleWidth();

    std::unique_ptr<Ui::TextChatOutgoingMessage> ui;

    Q_DISABLE_COPY(TextChatOutgoingMessage)
};

} // namespace common

#endif // COMMON_UI_TEXT_CHAT_OUTGOING_MESSAGE_H
