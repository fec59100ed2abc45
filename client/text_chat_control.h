#ifndef CLIENT_TEXT_CHAT_CONTROL_H
#define CLIENT_TEXT_CHAT_CONTROL_H

#include "proto/text_chat.pb.h"

namespace client {

// What the text chat window asks of its session core; called through TextChatControlProxy, on
// the IO thread.
class TextChatControl
{
public:
    virtual ~TextChatControl() = default;

    // A message or status of the local user, sent to the host unchanged.
    virtual void onTextChatMessage(const proto::TextChat& text_chat) = 0;
};

} // namespace client

#endif // CLIENT_TEXT_CHAT_CONTROL_H
