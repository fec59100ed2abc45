#ifndef CLIENT_DESKTOP_WINDOW_H
#define CLIENT_DESKTOP_WINDOW_H

#include <cstdint>

namespace client {

// The desktop session window as its session core sees it (through DesktopWindowProxy). The
// operations come with the desktop session core; the statistics record is shared with the
// statistics dialog.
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
};

} // namespace client

#endif // CLIENT_DESKTOP_WINDOW_H
