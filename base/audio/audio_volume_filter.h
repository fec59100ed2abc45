#ifndef BASE_AUDIO_AUDIO_VOLUME_FILTER_H
#define BASE_AUDIO_AUDIO_VOLUME_FILTER_H

#include <cstdint>

namespace base {

// Drops silence that lasts longer than one second and scales captured samples by the output
// volume, so that a client hears what the local user hears (nothing when muted).
class AudioVolumeFilter
{
public:
    // Samples whose magnitude is at most |silence_threshold| count as silence.
    explicit AudioVolumeFilter(int silence_threshold);
    virtual ~AudioVolumeFilter();

    // Starts a new stream: the silence count restarts and one second becomes
    // |channels| x |sampling_rate| samples.
    void initialize(int sampling_rate, int channels);

    // False when the packet is to be dropped; otherwise the samples may have been scaled in place.
    bool apply(int16_t* data, int frames);

protected:
    // 0 (muted) to 1 (full volume).
    virtual float audioLevel() = 0;

private:
    const int silence_threshold_;
    int silence_period_ = 0;
    int silent_samples_ = 0;
    int channels_ = 0;
};

} // namespace base

#endif // BASE_AUDIO_AUDIO_VOLUME_FILTER_H
