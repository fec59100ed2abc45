#ifndef BASE_AUDIO_AUDIO_VOLUME_FILTER_PULSE_H
#define BASE_AUDIO_AUDIO_VOLUME_FILTER_PULSE_H

#include "base/audio/audio_volume_filter.h"

#include <memory>
#include <string>

namespace base {

class PulseAudioContext;

// The volume and mute state of the captured sink. Used on the capture thread.
class AudioVolumeFilterPulse final : public AudioVolumeFilter
{
public:
    explicit AudioVolumeFilterPulse(int silence_threshold);
    ~AudioVolumeFilterPulse() final;

    // Follows |sink| from now on and starts a new stream. Without access to the sink's volume the
    // filter only drops silence.
    void activateBy(std::shared_ptr<PulseAudioContext> context, const std::string& sink,
                    int sampling_rate, int channels);
    // Lets go of the sink and its connection.
    void deactivate();

protected:
    float audioLevel() final;

private:
    std::shared_ptr<PulseAudioContext> context_;
    std::string sink_;
};

} // namespace base

#endif // BASE_AUDIO_AUDIO_VOLUME_FILTER_PULSE_H
