/*
 * Mixes frames of 1 to 8 channels down to stereo with fixed-point weights. The constructor
 * computes one left and one right weight for each input channel from the layout, and mixToStereo()
 * then needs only integer multiplications, additions and a shift for each frame. Nothing changes
 * after construction, so frames can be mixed in blocks of any size.
 */
#include "base/audio/audio_channel_mixer.h"

#include "base/audio/audio_channel_layout.h"
#include "base/logging.h"

#include <algorithm>
#include <cmath>

namespace base {

namespace {

constexpr int kWeightShift = 14;
constexpr double kMinus3dB = 0.70710678118654752;

struct Weights
{
    double left;
    double right;
};

Weights stereoWeights(AudioChannel channel)
{
    switch (channel)
    {
        case AudioChannel::MONO: return { 1, 1 };
        case AudioChannel::FRONT_LEFT: return { 1, 0 };
        case AudioChannel::FRONT_RIGHT: return { 0, 1 };
        case AudioChannel::FRONT_CENTER: return { kMinus3dB, kMinus3dB };
        case AudioChannel::LOW_FREQUENCY: return { 0, 0 };
        case AudioChannel::BACK_LEFT: return { kMinus3dB, 0 };
        case AudioChannel::BACK_RIGHT: return { 0, kMinus3dB };
        case AudioChannel::BACK_CENTER: return { 0.5, 0.5 };
        case AudioChannel::SIDE_LEFT: return { kMinus3dB, 0 };
        case AudioChannel::SIDE_RIGHT: return { 0, kMinus3dB };
    }
    return { 0, 0 };
}

} // namespace

AudioChannelMixer::AudioChannelMixer(int input_channels)
    : input_channels_(input_channels)
{
    const std::span<const AudioChannel> layout = audioChannelLayout(input_channels);
    // A count without a layout, such as 9, yields an empty span and fails here. It also ensures
    // that both weight vectors have an entry for each channel that mixToStereo() reads.
    CHECK_EQ(layout.size(), static_cast<size_t>(input_channels));

    double left_sum = 0;
    double right_sum = 0;
    for (AudioChannel channel : layout)
    {
        left_sum += stereoWeights(channel).left;
        right_sum += stereoWeights(channel).right;
    }
    // Both sides share the scale of the louder one, which keeps the balance, and the 1.0 prevents
    // amplification. For 5.1 each side sums to 1 + 0.7071 + 0.7071 = 2.4142, so the scale is
    // 0.4142; the front weight becomes 6786 and the centre and back weights 4798, together 16382
    // of 16384.
    const double scale = 1.0 / std::max({ left_sum, right_sum, 1.0 });

    for (AudioChannel channel : layout)
    {
        const Weights weights = stereoWeights(channel);
        // Rounded down, so the weights of one side never add up to more than one.
        left_.push_back(static_cast<int32_t>(std::floor(weights.left * scale * (1 << kWeightShift))));
        right_.push_back(static_cast<int32_t>(std::floor(weights.right * scale * (1 << kWeightShift))));
    }
}

AudioChannelMixer::~AudioChannelMixer() = default;

// |source| holds frames * input_channels_ samples and |destination| takes 2 * frames. For mono the
// buffers must not overlap, because destination[1] is written before source[1] is read.
void AudioChannelMixer::mixToStereo(const int16_t* source, int frames, int16_t* destination) const
{
    if (input_channels_ == 1)
    {
        for (int i = 0; i < frames; ++i)
        {
            destination[2 * i] = source[i];
            destination[2 * i + 1] = source[i];
        }
        return;
    }

    for (int i = 0; i < frames; ++i)
    {
        // 32 bits are enough: the weights of a side add up to at most 2^14 and a sample's
        // magnitude is at most 2^15, so the sum stays within 2^29.
        int32_t left = 0;
        int32_t right = 0;
        for (int c = 0; c < input_channels_; ++c)
        {
            left += left_[static_cast<size_t>(c)] * source[c];
            right += right_[static_cast<size_t>(c)] * source[c];
        }
        // Arithmetic shift: rounds toward minus infinity, within range by the weights' sum.
        destination[0] = static_cast<int16_t>(left >> kWeightShift);
        destination[1] = static_cast<int16_t>(right >> kWeightShift);
        source += input_channels_;
        destination += 2;
    }
}

} // namespace base
