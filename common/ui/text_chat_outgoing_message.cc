#include "common/ui/text_chat_outgoing_message.h"

#include "ui_text_chat_outgoing_message.h"

namespace common {

TextChatOutgoingMessage::TextChatOutgoingMessage(QWidget* parent)
    : TextChatMessage(Type::OUTGOING, parent),
      ui(std::make_unique<Ui::TextChatOutgoingMessage>())
{
    ui->setupUi(this);
}

TextChatOutgoingMessage::~TextChatOutgoingMessage() = default;

void TextChatOutgoingMessage::setMessageTimeText(const QString& time)
{
    ui->label_time->setText(time);
}

void TextChatOutgoingMessage::setMessageText(const QString& text)
{
    ui->label_message->setText(text);
    adjustSize();
}

QString TextChatOutgoingMessage::messageText() const
{
    return ui->label_message->text();
}

QString TextChatOutgoingMessage::messageTime() const
{
    return ui->label_time->text();
}

void TextChatOutgoingMessage::resizeEvent(QResizeEvent* event)
{
    TextChatMessage::resizeEvent(event);
    ui->label_message->adjustSize();
}

} // namespace common
