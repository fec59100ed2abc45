/*
 * Collects packet and cursor counts as they happen and copies them into one record on request.
 * takeMetrics() also drives the frame rate, which it measures from the video packets since its
 * last sample, so the figure depends on how often it is called. onSessionStarted() must come
 * first, or the duration would be counted from the clock's epoch.
 */
#include "client/session_statistics.h"

#include "base/codec/cursor_decoder.h"
#include "client/client.h"
#include "client/input_event_filter.h"

namespace client {

namespace {

// The largest value is the starting minimum and means that no packet has come yet; it is reported
// as 0.
uint32_t reportedMin(uint32_t min)
{
    return min == std::numeric_limits<uint32_t>::max() ? 0 : min;
}

} // namespace

void SessionStatistics::PacketSizes::add(uint32_t size)
{
    ++count;
    // A moving average in which the new packet weighs a tenth. It starts from 0 and climbs: two
    // packets of 1000 bytes give 100, then 190.
    avg = static_cast<uint32_t>(double(size) * 0.1 + double(avg) * 0.9);
    min = std::min(min, size);
    max = std::max(max, size);
}

// static
int64_t SessionStatistics::toNanoseconds(Clock::time_point time)
{
    // The epoch of a steady clock is arbitrary, so only differences between these values mean
    // anything.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

void SessionStatistics::onSessionStarted(Clock::time_point now)
{
    session_start_time_ = toNanoseconds(now);
}

void SessionStatistics::addVideoPacket(uint32_t size)
{
    video_.add(size);
    // Each video packet counts as one frame.
    ++frames_since_sample_;
}

void SessionStatistics::addAudioPacket(uint32_t size)
{
    audio_.add(size);
}

DesktopWindow::Metrics SessionStatistics::takeMetrics(Clock::time_point now, Client* client,
                                                      const InputEventFilter& filter,
                                                      const base::CursorDecoder* cursor_decoder)
{
    const int64_t now_ns = toNanoseconds(now);

    // Zero means no sample yet: the first request only opens the interval and reports 0 frames per
    // second.
    if (fps_sample_time_ != 0)
    {
        const int64_t elapsed_ms = (now_ns - fps_sample_time_) / 1000000;
        if (elapsed_ms > 0)
        {
            // Smoothed like the packet average and cut to a whole number: 60 frames in 500 ms are
            // 120 per second, so a previous 25 becomes 12 + 22.5, stored as 34.
            fps_ = static_cast<int32_t>(double(frames_since_sample_) * (1000.0 / double(elapsed_ms)) * 0.1 +
                                        double(fps_) * 0.9);
            fps_sample_time_ = now_ns;
            frames_since_sample_ = 0;
        }
        // Under a millisecond there is no rate to measure: the last one stands and the frames
        // count towards the next sample.
    }
    else
    {
        fps_ = 0;
        fps_sample_time_ = now_ns;
        frames_since_sample_ = 0;
    }

    DesktopWindow::Metrics metrics;
    // Whole seconds, rounded down.
    metrics.duration = (now_ns - session_start_time_) / 1000000000;
    // Without a client the traffic fields keep the record's defaults.
    if (client)
    {
        metrics.total_rx = client->totalRx();
        metrics.total_tx = client->totalTx();
        metrics.speed_rx = client->speedRx();
        metrics.speed_tx = client->speedTx();
    }
    // Unlike the frame counter, the packet and cursor counts are not reset by a request.
    metrics.video_packet_count = video_.count;
    metrics.min_video_packet = reportedMin(video_.min);
    metrics.max_video_packet = video_.max;
    metrics.avg_video_packet = video_.avg;
    metrics.audio_packet_count = audio_.count;
    metrics.min_audio_packet = reportedMin(audio_.min);
    metrics.max_audio_packet = audio_.max;
    metrics.avg_audio_packet = audio_.avg;
    metrics.video_capturer = video_capturer_type_;
    metrics.fps = fps_;
    metrics.send_mouse = filter.sendMouseCount();
    metrics.drop_mouse = filter.dropMouseCount();
    metrics.send_key = filter.sendKeyCount();
    metrics.send_text = filter.sendTextCount();
    metrics.read_clipboard = filter.readClipboardCount();
    metrics.send_clipboard = filter.sendClipboardCount();
    metrics.cursor_shape_count = cursor_shape_count_;
    metrics.cursor_pos_count = cursor_pos_count_;
    if (cursor_decoder)
    {
        metrics.cursor_cached = cursor_decoder->cachedCursors();
        metrics.cursor_taken_from_cache = cursor_decoder->takenCursorsFromCache();
    }
    return metrics;
}

} // namespace client
