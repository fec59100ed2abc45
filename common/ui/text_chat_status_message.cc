/*
 * Shows one line of status text held in a single label; it has no time field of its own.
 */
#include "common/ui/text_chat_status_message.h"

#include "ui_text_chat_status_message.h"

namespace common {

TextChatStatusMessage::TextChatStatusMessage(QWidget* parent)
    : TextChatMessage(Type::STATUS, parent),
      ui(std::make_unique<Ui::TextChatStatusMessage>())
{
    ui->setupUi(this);
}

TextChatStatusMessage::~TextChatStatusMessage() = default;

void TextChatStatusMessage::setMessageText(const QString& text)
{
    ui->label_message->setText(text);
}

QString TextChatStatusMessage::messageText() const
{
    return ui->label_message->text();
}

QString TextChatStatusMessage::messageTime() const
{
    // A time, where wanted, is already part of the text that TextChatWidget passes in.
    return QString();
}

} // namespace common
