#ifndef BASE_AUDIO_AUDIO_PLAYER_H
#define BASE_AUDIO_AUDIO_PLAYER_H

#include "proto/desktop_session.pb.h"

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>

namespace base {

class AudioOutput;

// Queues decoded packets from the session's IO thread and hands their bytes to the output's
// render thread. Mono is played on both channels. The queue holds at most 200 ms: when packets
// arrive faster than they play, the oldest go, so the delay behind the host cannot keep growing.
class AudioPlayer
{
public:
    // 200 ms of 48 kHz stereo 16-bit sound.
    static constexpr size_t kMaxQueuedBytes = 48000 * 4 / 5;

    // A player whose output has started; null when there is no sound device.
    static std::unique_ptr<AudioPlayer> create();

    // Without an output until init(); tests feed and drain it directly.
    AudioPlayer();
    ~AudioPlayer();

    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    // A decoded 48 kHz 16-bit packet of one or two channels; others are refused.
    void addPacket(std::unique_ptr<proto::AudioPacket> packet);

    // On the render thread: copies up to |size| bytes of queued sound; returns the bytes written.
    size_t onMoreDataRequired(void* data, size_t size);

    // Bytes waiting in the incoming queue.
    size_t queuedBytes();

private:
    bool init();

    std::unique_ptr<AudioOutput> output_;

    std::deque<std::unique_ptr<proto::AudioPacket>> incoming_queue_;
    size_t incoming_bytes_ = 0;
    std::mutex incoming_queue_lock_;

    // Render thread only.
    std::deque<std::unique_ptr<proto::AudioPacket>> work_queue_;
    size_t source_pos_ = 0;
};

} // namespace base

#endif // BASE_AUDIO_AUDIO_PLAYER_H
