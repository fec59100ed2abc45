#ifndef CLIENT_INPUT_EVENT_FILTER_H
#define CLIENT_INPUT_EVENT_FILTER_H

#include "proto/common.pb.h"
#include "proto/desktop_session.pb.h"

#include <cstdint>
#include <optional>

namespace client {

// Decides which input and clipboard events may cross the connection: only in desktop manage
// sessions, clipboard only when enabled, and no mouse move of at most one pixel with unchanged
// buttons. Counts what it sent and dropped. IO thread only.
class InputEventFilter
{
public:
    InputEventFilter() = default;

    void setSessionType(proto::SessionType session_type);
    void setClipboardEnabled(bool enable);

    std::optional<proto::MouseEvent> mouseEvent(const proto::MouseEvent& event);
    std::optional<proto::KeyEvent> keyEvent(const proto::KeyEvent& event);
    std::optional<proto::TextEvent> textEvent(const proto::TextEvent& event);
    std::optional<proto::ClipboardEvent> readClipboardEvent(const proto::ClipboardEvent& event);
    std::optional<proto::ClipboardEvent> sendClipboardEvent(const proto::ClipboardEvent& event);

    int sendMouseCount() const { return send_mouse_count_; }
    int dropMouseCount() const { return drop_mouse_count_; }
    int sendKeyCount() const { return send_key_count_; }
    int sendTextCount() const { return send_text_count_; }
    int readClipboardCount() const { return read_clipboard_count_; }
    int sendClipboardCount() const { return send_clipboard_count_; }

private:
    bool isManage() const { return session_type_ == proto::SESSION_TYPE_DESKTOP_MANAGE; }

    proto::SessionType session_type_ = proto::SESSION_TYPE_UNKNOWN;
    bool clipboard_enabled_ = false;
    int32_t last_pos_x_ = 0;
    int32_t last_pos_y_ = 0;
    uint32_t last_mask_ = 0;
    int32_t send_mouse_count_ = 0;
    int32_t drop_mouse_count_ = 0;
    int32_t send_key_count_ = 0;
    int32_t send_text_count_ = 0;
    int32_t read_clipboard_count_ = 0;
    int32_t send_clipboard_count_ = 0;
};

} // namespace client

#endif // CLIENT_INPUT_EVENT_FILTER_H
