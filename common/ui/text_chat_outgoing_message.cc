/*
 * Shows a sent message in a bubble whose minimum width follows its text. The width is worked out
 * again whenever the text or the row's size changes, because it depends on both.
 */
#include "common/ui/text_chat_outgoing_message.h"

#include "ui_text_chat_outgoing_message.h"

#include <algorithm>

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
    // The minimum width has to be set before adjustSize(), which takes it into account.
    updateBubbleWidth();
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
    updateBubbleWidth();
    ui->label_message->adjustSize();
}

void TextChatOutgoingMessage::updateBubbleWidth()
{
    // As wide as the text needs, up to three quarters of the row; a word-wrapping label would
    // otherwise pick a narrow width of its own.
    QLabel* label = ui->label_message;
    // Line breaks in the text start new lines on screen, so the widest single line counts, not the
    // whole text.
    int text_width = 0;
    for (const QString& line : label->text().split(QLatin1Char('\n')))
        text_width = std::max(text_width, label->fontMetrics().horizontalAdvance(line));

    constexpr int kPaddingAndBorder = 2 * (6 + 1) + 4;
    // With the extra 18 pixels, a 100 pixel text in a 400 pixel row gets min(118, 300) = 118, and
    // a 500 pixel text gets min(518, 300) = 300 and wraps.
    label->setMinimumWidth(std::min(text_width + kPaddingAndBorder, width() * 3 / 4));
}

} // namespace common
