#ifndef BASE_WIN_MESSAGE_WINDOW_H
#define BASE_WIN_MESSAGE_WINDOW_H

#include "base/win/message_queue.h"

#include <functional>

namespace base::win {

// An invisible top-level window that hands every message it receives to one callback. Messages
// posted to it (and broadcasts) are delivered on the creating thread by that thread's WIN loop.
class MessageWindow
{
public:
    // Returns true when it handled the message and set |result|.
    using MessageCallback =
        std::function<bool(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result)>;

    MessageWindow() = default;
    ~MessageWindow();

    MessageWindow(const MessageWindow&) = delete;
    MessageWindow& operator=(const MessageWindow&) = delete;

    bool create(MessageCallback message_callback);
    HWND hwnd() const { return hwnd_; }

    static LRESULT windowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

private:
    static bool registerWindowClass();

    MessageCallback message_callback_;
    HWND hwnd_ = nullptr;
};

} // namespace base::win

#endif // BASE_WIN_MESSAGE_WINDOW_H
