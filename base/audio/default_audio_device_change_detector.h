#ifndef BASE_AUDIO_DEFAULT_AUDIO_DEVICE_CHANGE_DETECTOR_H
#define BASE_AUDIO_DEFAULT_AUDIO_DEVICE_CHANGE_DETECTOR_H

#include <memory>
#include <mutex>
#include <string>

namespace base {

class PulseAudioContext;

// Notices when the sound server's default sink changes. The server reports on its event thread;
// the capture thread asks with getAndReset().
class DefaultAudioDeviceChangeDetector
{
public:
    explicit DefaultAudioDeviceChangeDetector(std::shared_ptr<PulseAudioContext> context);
    ~DefaultAudioDeviceChangeDetector();

    DefaultAudioDeviceChangeDetector(const DefaultAudioDeviceChangeDetector&) = delete;
    DefaultAudioDeviceChangeDetector& operator=(const DefaultAudioDeviceChangeDetector&) = delete;

    // True once after each change of the default sink.
    bool getAndReset();

private:
    void onDefaultSinkReported(const std::string& name);

    std::shared_ptr<PulseAudioContext> context_;
    bool registered_ = false;

    std::mutex lock_;
    std::string default_sink_;
    bool changed_ = false;
};

} // namespace base

#endif // BASE_AUDIO_DEFAULT_AUDIO_DEVICE_CHANGE_DETECTOR_H
