/*
 * Converts between text and the events a peer would send, so tests can compare plain strings
 * whichever form an event takes.
 */
#include "common/clipboard/clipboard_test_util.h"

#include "common/clipboard/clipboard.h"

#include <zstd.h>

namespace common {

std::string clipboardEventText(const proto::ClipboardEvent& event)
{
    if (event.mime_type() != Clipboard::kMimeTypeTextUtf8Zstd)
        return event.data();
    // The buffer gets the size announced in the frame header, so the frame has to carry one, as
    // those from ZSTD_compress() do.
    std::string out(ZSTD_getFrameContentSize(event.data().data(), event.data().size()), '\0');
    out.resize(ZSTD_decompress(out.data(), out.size(), event.data().data(), event.data().size()));
    return out;
}

proto::ClipboardEvent plainClipboardEvent(const std::string& text)
{
    proto::ClipboardEvent event;
    event.set_mime_type(Clipboard::kMimeTypeTextUtf8);
    event.set_data(text);
    return event;
}

proto::ClipboardEvent compressedClipboardEvent(const std::string& text)
{
    std::string frame(ZSTD_compressBound(text.size()), '\0');
    // The buffer starts at the worst-case size and is then cut to the bytes written.
    frame.resize(ZSTD_compress(frame.data(), frame.size(), text.data(), text.size(), 8));
    proto::ClipboardEvent event;
    event.set_mime_type(Clipboard::kMimeTypeTextUtf8Zstd);
    event.set_data(frame);
    return event;
}

} // namespace common
