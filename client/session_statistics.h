#ifndef CLIENT_SESSION_STATISTICS_H
#define CLIENT_SESSION_STATISTICS_H

#include "client/desktop_window.h"

#include <chrono>
#include <cstdint>
#include <limits>

namespace base {
class CursorDecoder;
} // namespace base

namespace client {

class Client;
class InputEventFilter;

// Packet counts, sizes and rates of a desktop session's streams, gathered on request into the
// statistics record together with the connection's and the input filter's counters. IO thread.
class SessionStatistics
{
public:
    using Clock = std::chrono::steady_clock;

    SessionStatistics() = default;

    void onSessionStarted(Clock::time_point now);

    // |size| is the serialised size of the packet message.
    void addVideoPacket(uint32_t size);
    void addAudioPacket(uint32_t size);
    void setVideoCapturerType(int32_t type) { video_capturer_type_ = type; }
    void addCursorShape() { ++cursor_shape_count_; }
    void addCursorPosition() { ++cursor_pos_count_; }

    // Samples the frame rate over the interval since the previous request and fills the record.
    // |client| and |cursor_decoder| may be null.
    DesktopWindow::Metrics takeMetrics(Clock::time_point now, Client* client,
                                       const InputEventFilter& filter,
                                       const base::CursorDecoder* cursor_decoder);

private:
    struct PacketSizes
    {
        int64_t count = 0;
        uint32_t min = std::numeric_limits<uint32_t>::max();
        uint32_t max = 0;
        uint32_t avg = 0;

        void add(uint32_t size);
    };

    static int64_t toNanoseconds(Clock::time_point time);

    PacketSizes video_;
    PacketSizes audio_;
    int32_t video_capturer_type_ = 0;
    int64_t session_start_time_ = 0;
    int64_t fps_sample_time_ = 0;
    int64_t frames_since_sample_ = 0;
    int32_t fps_ = 0;
    int32_t cursor_shape_count_ = 0;
    int32_t cursor_pos_count_ = 0;
};

} // namespace client

#endif // CLIENT_SESSION_STATISTICS_H
