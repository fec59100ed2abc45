#ifndef BASE_AUDIO_AUDIO_OUTPUT_PULSE_H
#define BASE_AUDIO_AUDIO_OUTPUT_PULSE_H

#include "base/audio/audio_output.h"

#include <memory>

struct pa_stream;

namespace base {

class PulseAudioContext;

// A playback stream on the sound server's default sink. The server asks for data on the
// connection's event thread, which is the render thread here: requests are served in whole 10 ms
// chunks. A stream the server ends (its sink gone with no other to move to, or killed) is made
// again once; if that fails too, sound stays off.
class AudioOutputPulse final : public AudioOutput
{
public:
    // 60 ms queued at the server: enough against scheduling hiccups, little added latency.
    static constexpr size_t kTargetChunks = 6;

    explicit AudioOutputPulse(const NeedMoreDataCB& callback);
    ~AudioOutputPulse() final;

    bool start() final;
    bool stop() final;

    // Streams made after the first, for tests.
    int restartCount() const;

private:
    bool init();
    // With the event thread's lock held.
    bool createStream(bool corked);
    void destroyStream();
    void handleDataRequest(size_t bytes);
    void handleStateChange();

    std::shared_ptr<PulseAudioContext> context_;
    pa_stream* stream_ = nullptr;
    bool is_initialized_ = false;
    // Under the event thread's lock from here on.
    bool is_active_ = false;
    // The current stream has played; a stream that fails before that is not made again.
    bool stream_ready_ = false;
    int restart_count_ = 0;
};

} // namespace base

#endif // BASE_AUDIO_AUDIO_OUTPUT_PULSE_H
