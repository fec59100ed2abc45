#ifndef COMMON_CLIPBOARD_CLIPBOARD_H
#define COMMON_CLIPBOARD_CLIPBOARD_H

#include "proto/desktop_session.pb.h"

#include <atomic>
#include <cstddef>
#include <string>

namespace common {

// The platform-neutral half of clipboard sharing: the wire form of clipboard text, its
// compression and the echo rule (text that came from the peer is never sent back). A platform
// class supplies init() and setData() and reports local changes through onData(). Created, used
// and destroyed on one thread; forgetSentText() may also be called from another.
class Clipboard
{
public:
    class Delegate
    {
    public:
        virtual ~Delegate() = default;
        virtual void onClipboardEvent(const proto::ClipboardEvent& event) = 0;
    };

    static constexpr char kMimeTypeTextUtf8[] = "text/plain; charset=UTF-8";
    static constexpr char kMimeTypeTextUtf8Zstd[] = "text/plain; charset=UTF-8; compression=ZSTD";
    // Longer text travels compressed.
    static constexpr size_t kMaxUncompressedSize = 512;
    // Largest text either side accepts; a compressed frame announcing more is refused unopened.
    static constexpr size_t kMaxDataSize = 16 * 1024 * 1024;

    virtual ~Clipboard();

    void start(Delegate* delegate);
    void injectClipboardEvent(const proto::ClipboardEvent& event);
    // The text sent last may not be held by every peer now (one has joined since): the local
    // clipboard's next text goes out even when it is that text again.
    void forgetSentText();

protected:
    virtual void init() = 0;
    // UTF-8 text with "\n" line ends; empty text empties the clipboard.
    virtual void setData(const std::string& data) = 0;

    // The local clipboard's text, already in "\n" form.
    void onData(const std::string& data);

private:
    friend class ClipboardMonitor;

    Delegate* delegate_ = nullptr;
    // The last text received from the peer.
    std::string last_data_;
    // The last local text sent, while the peer holds it: read again (one owner handing over to
    // the next, each announced), it is not sent twice.
    std::string sent_data_;
    std::atomic<bool> forget_sent_data_{ false };
};

} // namespace common

#endif // COMMON_CLIPBOARD_CLIPBOARD_H
