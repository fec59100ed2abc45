/*
 * Takes the filter's level from a sink's volume and mute state. activateBy() keeps the connection
 * only if the sink can be queried, and audioLevel() queries it again on each call, so changes are
 * picked up while the stream runs. When the sink cannot be read the level is 1 and samples stay
 * unscaled.
 */
#include "base/audio/audio_volume_filter_pulse.h"

#include "base/audio/pulse_audio_context.h"
#include "base/logging.h"

namespace base {

AudioVolumeFilterPulse::AudioVolumeFilterPulse(int silence_threshold)
    : AudioVolumeFilter(silence_threshold)
{
}

AudioVolumeFilterPulse::~AudioVolumeFilterPulse() = default;

void AudioVolumeFilterPulse::activateBy(std::shared_ptr<PulseAudioContext> context,
                                        const std::string& sink, int sampling_rate, int channels)
{
    // Lets go first, so that a failed query below does not leave the previous sink in use.
    deactivate();

    PulseAudioContext::SinkInfo info;
    int error = 0;
    if (!context || !context->sinkInfo(sink, &info, &error))
    {
        LOG(WARNING) << "Failed to get an IAudioEndpointVolume. Error " << error;
    }
    else
    {
        context_ = std::move(context);
        sink_ = sink;
    }

    initialize(sampling_rate, channels);
}

void AudioVolumeFilterPulse::deactivate()
{
    context_.reset();
    sink_.clear();
}

float AudioVolumeFilterPulse::audioLevel()
{
    if (!context_)
        return 1;

    PulseAudioContext::SinkInfo info;
    int error = 0;
    if (!context_->sinkInfo(sink_, &info, &error))
    {
        LOG(ERROR) << "Failed to get mute status from IAudioEndpointVolume, error " << error;
        return 1;
    }

    // Mute is tested before the kind of volume: a muted software sink gives 0, an unmuted one at
    // 0.5 gives 1, and a hardware sink at 0.5 gives 0.5.
    if (info.muted)
        return 0;

    // A software sink has already scaled what its monitor delivers.
    if (!info.hardware_volume)
        return 1;

    if (info.volume > 1)
        return 1;
    if (info.volume < 0)
        return 0;
    return static_cast<float>(info.volume);
}

} // namespace base
