/*
 * Fixes the entry's type at construction, for code that later branches on type().
 */
#include "common/ui/text_chat_message.h"

namespace common {

TextChatMessage::TextChatMessage(Type type, QWidget* parent)
    : QWidget(parent),
      type_(type)
{
}

TextChatMessage::~TextChatMessage() = default;

} // namespace common
