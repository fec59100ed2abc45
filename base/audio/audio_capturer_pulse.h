#ifndef BASE_AUDIO_AUDIO_CAPTURER_PULSE_H
#define BASE_AUDIO_AUDIO_CAPTURER_PULSE_H

#include "base/audio/audio_capturer.h"
#include "base/audio/audio_volume_filter_pulse.h"

#include <asio/steady_timer.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <system_error>

namespace base {

class DefaultAudioDeviceChangeDetector;
class PulseAudioContext;
class PulseAudioStream;

// Records the monitor of the sound server's default sink: every device period a timer reads what
// has arrived, drops long silence, applies the sink's volume and hands out one packet per
// fragment. When the default sink changes or the stream is lost, the next tick starts over on the
// sink of then.
class AudioCapturerPulse final : public AudioCapturer
{
public:
    // The period a device reports, in 100-ns units (10 ms).
    static constexpr int64_t kDefaultDevicePeriod = 100000;
    static constexpr int kSilenceThreshold = 2;

    // Must be created on a thread with an ASIO loop.
    AudioCapturerPulse();
    ~AudioCapturerPulse() final;

    AudioCapturerPulse(const AudioCapturerPulse&) = delete;
    AudioCapturerPulse& operator=(const AudioCapturerPulse&) = delete;

    bool start(const PacketCapturedCallback& callback) final;

    // Timer period for a device period in 100-ns units: whole milliseconds, never under 30.
    static std::chrono::milliseconds devicePeriodMs(int64_t default_period);
    // What the server may hold for us: one timer period and 30 ms more.
    static std::chrono::milliseconds bufferDuration(std::chrono::milliseconds device_period);

private:
    void onCaptureTimeout(const std::error_code& error_code);
    void captureAvailablePackets();
    bool initialize();
    void deinitialize();
    void armTimer();

    PacketCapturedCallback packet_callback_;
    int sampling_rate_ = 0;
    int channels_ = 0;
    int block_align_ = 0;
    asio::steady_timer capture_timer_;
    AudioVolumeFilterPulse volume_filter_;
    std::chrono::milliseconds device_period_{ 0 };

    std::shared_ptr<PulseAudioContext> context_;
    std::unique_ptr<PulseAudioStream> stream_;
    std::unique_ptr<DefaultAudioDeviceChangeDetector> device_change_detector_;
    bool in_failure_streak_ = false;
};

} // namespace base

#endif // BASE_AUDIO_AUDIO_CAPTURER_PULSE_H
