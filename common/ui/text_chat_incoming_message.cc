/*
 * Fills the form of a received message: each setter writes straight to a label and each getter
 * reads it back, so the labels are the only store for sender, time and text.
 */
#include "common/ui/text_chat_incoming_message.h"

#include "common/ui/resources.h"
#include "ui_text_chat_incoming_message.h"

namespace common {

TextChatIncomingMessage::TextChatIncomingMessage(QWidget* parent)
    : TextChatMessage(Type::INCOMING, parent)
{
    // Runs before setupUi(), which is why ui is created in the body and not in the initializer
    // list.
    initCommonUiResources();
    ui = std::make_unique<Ui::TextChatIncomingMessage>();
    ui->setupUi(this);
}

TextChatIncomingMessage::~TextChatIncomingMessage() = default;

void TextChatIncomingMessage::setSource(const QString& source)
{
    ui->label_source->setText(source);
}

QString TextChatIncomingMessage::source() const
{
    return ui->label_source->text();
}

void TextChatIncomingMessage::setMessageTimeText(const QString& time)
{
    ui->label_time->setText(time);
}

void TextChatIncomingMessage::setMessageText(const QString& text)
{
    ui->label_message->setText(text);
}

QString TextChatIncomingMessage::messageText() const
{
    return ui->label_message->text();
}

QString TextChatIncomingMessage::messageTime() const
{
    return ui->label_time->text();
}

} // namespace common
