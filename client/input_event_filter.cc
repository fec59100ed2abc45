/*
 * Each event method returns a copy of its event when it may pass and nullopt when it must not. The
 * session type and the clipboard flag are the gate; until setSessionType() gets the manage type,
 * nothing passes. Mouse events are also compared with the last one that passed, so their outcome
 * depends on the order of calls.
 */
#include "client/input_event_filter.h"

#include "base/logging.h"

#include <cstdlib>

namespace client {

namespace {

constexpr uint32_t kWheelMask =
    proto::MouseEvent::WHEEL_UP | proto::MouseEvent::WHEEL_DOWN;

} // namespace

void InputEventFilter::setSessionType(proto::SessionType session_type)
{
    LOG(INFO) << "Session type changed: " << static_cast<int>(session_type);
    session_type_ = session_type;
}

void InputEventFilter::setClipboardEnabled(bool enable)
{
    LOG(INFO) << "Clipboard enabled: " << enable;
    clipboard_enabled_ = enable;
}

std::optional<proto::MouseEvent> InputEventFilter::mouseEvent(const proto::MouseEvent& event)
{
    // Returns before any state changes, so an event refused here is not counted as dropped and
    // does not move the reference position.
    if (!isManage())
        return std::nullopt;

    // In 64 bits: positions are the host's whole int32 range.
    const int64_t dx = std::llabs(int64_t(event.x()) - last_pos_x_);
    const int64_t dy = std::llabs(int64_t(event.y()) - last_pos_y_);

    // The distance is taken from the last event that passed, not the last one seen, so slow drift
    // adds up: after (2, 0) passes, (3, 0) is dropped but (4, 0) passes with dx = 2.
    if (dx > 1 || dy > 1 || event.mask() != last_mask_)
    {
        last_pos_x_ = event.x();
        last_pos_y_ = event.y();
        // Wheel bits are never kept, so every wheel event differs from the last one and passes.
        last_mask_ = event.mask() & ~kWheelMask;
        ++send_mouse_count_;
        return event;
    }

    ++drop_mouse_count_;
    return std::nullopt;
}

std::optional<proto::KeyEvent> InputEventFilter::keyEvent(const proto::KeyEvent& event)
{
    if (!isManage())
        return std::nullopt;

    ++send_key_count_;
    return event;
}

std::optional<proto::TextEvent> InputEventFilter::textEvent(const proto::TextEvent& event)
{
    if (!isManage())
        return std::nullopt;

    ++send_text_count_;
    return event;
}

std::optional<proto::ClipboardEvent> InputEventFilter::readClipboardEvent(
    const proto::ClipboardEvent& event)
{
    if (!isManage() || !clipboard_enabled_)
        return std::nullopt;

    ++read_clipboard_count_;
    return event;
}

std::optional<proto::ClipboardEvent> InputEventFilter::sendClipboardEvent(
    const proto::ClipboardEvent& event)
{
    if (!isManage() || !clipboard_enabled_)
        return std::nullopt;

    ++send_clipboard_count_;
    return event;
}

} // namespace client
