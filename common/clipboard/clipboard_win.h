#ifndef COMMON_CLIPBOARD_CLIPBOARD_WIN_H
#define COMMON_CLIPBOARD_CLIPBOARD_WIN_H

#include "base/win/message_queue.h"
#include "common/clipboard/clipboard.h"

#include <memory>

namespace base::win {
class MessageWindow;
} // namespace base::win

namespace common {

class X11Clipboard;

// The platform half of the clipboard: a message window that receives a clipboard-update
// message for every change of the X CLIPBOARD selection, reads the new text and writes the
// peer's text. Lives on a thread that runs a WIN loop.
class ClipboardWin final : public Clipboard
{
public:
    ClipboardWin();
    ~ClipboardWin() final;

protected:
    void init() final;
    void setData(const std::string& data) final;

private:
    bool onMessage(base::win::UINT message, base::win::WPARAM wparam, base::win::LPARAM lparam,
                   base::win::LRESULT& result);
    void onClipboardUpdate();

    std::unique_ptr<base::win::MessageWindow> window_;
    std::unique_ptr<X11Clipboard> x11_clipboard_;

    ClipboardWin(const ClipboardWin&) = delete;
    ClipboardWin& operator=(const ClipboardWin&) = delete;
};

} // namespace common

#endif // COMMON_CLIPBOARD_CLIPBOARD_WIN_H
