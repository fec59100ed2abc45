/*
 * Decides for each captured packet whether it goes out, and scales it when needed. initialize()
 * has to come before apply(), since the channel count and the silence period start at 0. apply()
 * counts silence first and asks the subclass for a level only if the packet was not dropped as
 * silence.
 */
#include "base/audio/audio_volume_filter.h"

#include <algorithm>
#include <cstdlib>

namespace base {

AudioVolumeFilter::AudioVolumeFilter(int silence_threshold)
    : silence_threshold_(silence_threshold)
{
}

AudioVolumeFilter::~AudioVolumeFilter() = default;

void AudioVolumeFilter::initialize(int sampling_rate, int channels)
{
    silent_samples_ = 0;
    channels_ = channels;
    silence_period_ = channels * sampling_rate;
}

bool AudioVolumeFilter::apply(int16_t* data, int frames)
{
    if (frames <= 0)
        return false;

    const int samples = frames * channels_;

    bool silent = true;
    for (int i = 0; i < samples; ++i)
    {
        if (std::abs(data[i]) > silence_threshold_)
        {
            silent = false;
            break;
        }
    }

    if (!silent)
    {
        silent_samples_ = 0;
    }
    else
    {
        // The first second of silence still goes out, so that the client's playback drains.
        silent_samples_ += samples;
        // At 48 kHz stereo the period is 96000 samples: 100 silent packets of 960 samples go out
        // and the 101st is dropped.
        if (silent_samples_ > silence_period_)
        {
            // Stays just above the period instead of growing without bound.
            silent_samples_ = silence_period_ + 1;
            return false;
        }
    }

    const float level = std::clamp(audioLevel(), 0.0f, 1.0f);
    if (level == 0)
        return false;
    if (level == 1)
        return true;

    // Fixed point with 16 fractional bits: level 0.5 gives 32768 and turns 1000 into 500. The
    // level is below 1 here, so the factor is at most 65535 and its product with -32768 still fits
    // 32 bits.
    const int32_t factor = static_cast<int32_t>(level * 65536);
    for (int i = 0; i < samples; ++i)
        data[i] = static_cast<int16_t>((data[i] * factor) >> 16);

    return true;
}

} // namespace base
