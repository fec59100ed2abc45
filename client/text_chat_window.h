#ifndef CLIENT_TEXT_CHAT_WINDOW_H
#define CLIENT_TEXT_CHAT_WINDOW_H

#include "proto/text_chat.pb.h"

#include <memory>

namespace client {

class TextChatControlProxy;

// The text chat window as its session core sees it; called through TextChatWindowProxy, on the
// user-interface thread.
class TextChatWindow
{
public:
    virtual ~TextChatWindow() = default;

    // The session runs; the window sends through |text_chat_control_proxy| from now on.
    virtual void start(std::shared_ptr<TextChatControlProxy> text_chat_control_proxy) = 0;
    // A message or status from the host.
    virtual void onTextChatMessage(const proto::TextChat& text_chat) = 0;
};

} // namespace client

#endif // CLIENT_TEXT_CHAT_WINDOW_H
