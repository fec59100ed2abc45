#ifndef COMMON_CLIPBOARD_CLIPBOARD_TEST_UTIL_H
#define COMMON_CLIPBOARD_CLIPBOARD_TEST_UTIL_H

#include "proto/desktop_session.pb.h"

#include <string>

namespace common {

// The text an event carries: its data, decompressed when the event holds compressed UTF-8.
std::string clipboardEventText(const proto::ClipboardEvent& event);

// Events as a peer sends them: plain UTF-8, and UTF-8 in one zstd frame.
proto::ClipboardEvent plainClipboardEvent(const std::string& text);
proto::ClipboardEvent compressedClipboardEvent(const std::string& text);

} // namespace common

#endif // COMMON_CLIPBOARD_CLIPBOARD_TEST_UTIL_H
