/*
 * Links the X CLIPBOARD selection to the Clipboard base class through a message window. A change
 * of owner posts a message to that window; its handler then reads the text and hands it to
 * onData(), while setData() carries text the other way. Both directions do nothing until init()
 * has opened the X side.
 */
#include "common/clipboard/clipboard_win.h"

#include "base/logging.h"
#include "base/strings/string_util.h"
#include "base/win/message_window.h"
#include "common/clipboard/x11_clipboard.h"

namespace common {

namespace {

constexpr base::win::UINT kClipboardUpdateMessage = 0x031D;

} // namespace

ClipboardWin::ClipboardWin() = default;

ClipboardWin::~ClipboardWin()
{
    // The listener goes before the window it posts to.
    x11_clipboard_.reset();
    window_.reset();
}

void ClipboardWin::init()
{
    if (window_)
        return;

    auto window = std::make_unique<base::win::MessageWindow>();
    if (!window->create(std::bind_front(&ClipboardWin::onMessage, this)))
    {
        LOG(ERROR) << "Couldn't create clipboard window.";
        return;
    }
    window_ = std::move(window);

    auto x11_clipboard = std::make_unique<X11Clipboard>();
    base::win::HWND hwnd = window_->hwnd();
    // Posting, not reading here, matters: the callback can run inside open(), before
    // x11_clipboard_ is set, or while readText() is waiting for events.
    if (!x11_clipboard->open([hwnd]() {
            base::win::postMessage(hwnd, kClipboardUpdateMessage, 0, 0);
        }))
    {
        LOG(ERROR) << "AddClipboardFormatListener failed: " << x11_clipboard->errorText();
        return;
    }
    x11_clipboard_ = std::move(x11_clipboard);
}

bool ClipboardWin::onMessage(base::win::UINT message, base::win::WPARAM /* wparam */,
                             base::win::LPARAM /* lparam */, base::win::LRESULT& result)
{
    if (message != kClipboardUpdateMessage)
        return false;

    onClipboardUpdate();
    result = 0;
    return true;
}

void ClipboardWin::onClipboardUpdate()
{
    // An open() that failed may already have posted an update.
    if (!x11_clipboard_)
        return;

    std::string data;
    // This call also re-arms the callback: three owner changes before it runs post one message.
    switch (x11_clipboard_->readText(&data))
    {
        case X11Clipboard::ReadResult::NO_TEXT:
            return;

        case X11Clipboard::ReadResult::FAILED:
            LOG(WARNING) << "Couldn't get data from the clipboard: "
                         << x11_clipboard_->errorText();
            return;

        case X11Clipboard::ReadResult::TEXT:
            break;
    }

    if (!data.empty())
        onData(base::replaceCrLfByLf(data));
}

// Writing new, non-empty text changes the selection's owner, so the same text comes back through
// onClipboardUpdate().
void ClipboardWin::setData(const std::string& data)
{
    if (!window_ || !x11_clipboard_)
        return;

    // X applications expect "\n" line ends, the form the text already has.
    if (!x11_clipboard_->writeText(data))
        LOG(WARNING) << "Couldn't open the clipboard: " << x11_clipboard_->errorText();
}

} // namespace common
