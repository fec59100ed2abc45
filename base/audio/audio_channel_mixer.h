#ifndef BASE_AUDIO_AUDIO_CHANNEL_MIXER_H
#define BASE_AUDIO_AUDIO_CHANNEL_MIXER_H

#include <cstdint>
#include <vector>

namespace base {

// Turns interleaved 16-bit frames in one of the layouts of audioChannelLayout() into stereo: mono
// goes to both sides unchanged; centre, back and side channels are added to their side at -3 dB
// and the LFE channel is left out, with the weights scaled down so that the sum cannot clip.
class AudioChannelMixer
{
public:
    // |input_channels|: 1 to kMaxAudioChannels.
    explicit AudioChannelMixer(int input_channels);
    ~AudioChannelMixer();

    int inputChannels() const { return input_channels_; }

    void mixToStereo(const int16_t* source, int frames, int16_t* destination) const;

private:
    const int input_channels_;
    // Weights of every input channel for the left and right output, in units of 1 / 2^14.
    std::vector<int32_t> left_;
    std::vector<int32_t> right_;
};

} // namespace base

#endif // BASE_AUDIO_AUDIO_CHANNEL_MIXER_H
