#ifndef CLIENT_DESKTOP_WINDOW_H
#define CLIENT_DESKTOP_WINDOW_H

#include "base/version.h"
#include "proto/desktop_extensions.pb.h"
#include "proto/desktop_session.pb.h"
#include "proto/system_info.pb.h"

#include <cstdint>
#include <memory>
#include <string>

namespace base {
class Frame;
class MouseCursor;
class Size;
} // namespace base

namespace client {

class DesktopControlProxy;
class FrameFactory;

// The desktop session window as its session core sees it. Implemented by the window; the core
// calls it only through DesktopWindowProxy, so every operation runs on the user-interface thread
// (frameFactory() is asked once, by the proxy's constructor, on that thread too).
class DesktopWindow
{
public:
    virtual ~DesktopWindow() = default;

    // One sample of the session statistics, passed by value.
    struct Metrics
    {
        int64_t duration = 0; // Seconds since the session started.
        uint64_t total_rx = 0;
        uint64_t total_tx = 0;
        int32_t speed_rx = 0; // Bytes per second.
        int32_t speed_tx = 0;
        int64_t video_packet_count = 0;
        uint32_t min_video_packet = 0;
        uint32_t max_video_packet = 0;
        uint32_t avg_video_packet = 0;
        int64_t audio_packet_count = 0;
        uint32_t min_audio_packet = 0;
        uint32_t max_audio_packet = 0;
        uint32_t avg_audio_packet = 0;
        int32_t video_capturer = 0;
        int32_t fps = 0;
        int32_t send_mouse = 0;
        int32_t drop_mouse = 0;
        int32_t send_key = 0;
        int32_t send_text = 0;
        int32_t read_clipboard = 0;
        int32_t send_clipboard = 0;
        int32_t cursor_shape_count = 0;
        int32_t cursor_pos_count = 0;
        int32_t cursor_cached = 0;
        int32_t cursor_taken_from_cache = 0;
    };

    // The session runs: the window shows itself and from now on controls the core through
    // |desktop_control_proxy|.
    virtual void showWindow(std::shared_ptr<DesktopControlProxy> desktop_control_proxy,
                            const base::Version& peer_version) = 0;
    // The host cannot serve the current configuration: ask the user for one and call
    // DesktopControl::setDesktopConfig.
    virtual void configRequired() = 0;
    // |extensions|: the host's extension names joined by ';'. |video_encodings|: bit mask.
    virtual void setCapabilities(const std::string& extensions, uint32_t video_encodings) = 0;
    virtual void setScreenList(const proto::ScreenList& screen_list) = 0;
    virtual void setCursorPosition(const proto::CursorPosition& cursor_position) = 0;
    virtual void setSystemInfo(const proto::system_info::SystemInfo& system_info) = 0;
    virtual void setMetrics(const Metrics& metrics) = 0;
    // Must return a factory usable from any thread.
    virtual std::unique_ptr<FrameFactory> frameFactory() = 0;
    // A new frame (from the window's factory) for a new picture size; |screen_size| is the size
    // of the remote screen it shows.
    virtual void setFrame(const base::Size& screen_size, std::shared_ptr<base::Frame> frame) = 0;
    // The frame holds a new picture.
    virtual void drawFrame() = 0;
    virtual void setMouseCursor(std::shared_ptr<base::MouseCursor> mouse_cursor) = 0;
    // The recording stopped because its files could not be written; |error_text| says why.
    virtual void onRecordingError(const std::string& error_text) = 0;
};

} // namespace client

#endif // CLIENT_DESKTOP_WINDOW_H
