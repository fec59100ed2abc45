#ifndef COMMON_CLIPBOARD_X11_CLIPBOARD_H
#define COMMON_CLIPBOARD_X11_CLIPBOARD_H

#include <functional>
#include <memory>
#include <string>

namespace common {

// The X11 CLIPBOARD selection, seen from one thread: a connection of its own to the display, a
// window that owns the selection while it holds our text (serving TARGETS and UTF8_STRING, large
// texts by INCR), and change notification through XFixes. The connection's descriptor is served
// by the calling thread's WIN loop, so that thread must run one. Created, used and destroyed on
// that thread.
class X11Clipboard
{
public:
    enum class ReadResult
    {
        TEXT,        // |text| holds the selection's text.
        NO_TEXT,     // No owner, or the owner offers no text.
        FAILED       // The transfer broke off or timed out; see errorText().
    };

    X11Clipboard();
    ~X11Clipboard();

    // Connects to $DISPLAY. |on_change| runs on this thread (outside any call of ours) once per
    // change of the selection's owner that was not yet followed by readText().
    bool open(std::function<void()> on_change);
    bool isOpen() const;

    // Blocks this thread for the transfer (at most 30 seconds without progress).
    ReadResult readText(std::string* text);
    // Makes our window the owner with |text|; empty text leaves the selection without owner.
    bool writeText(const std::string& text);

    std::string errorText() const;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;

    X11Clipboard(const X11Clipboard&) = delete;
    X11Clipboard& operator=(const X11Clipboard&) = delete;
};

} // namespace common

#endif // COMMON_CLIPBOARD_X11_CLIPBOARD_H
