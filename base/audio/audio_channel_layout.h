#ifndef BASE_AUDIO_AUDIO_CHANNEL_LAYOUT_H
#define BASE_AUDIO_AUDIO_CHANNEL_LAYOUT_H

#include <span>

namespace base {

enum class AudioChannel
{
    MONO,
    FRONT_LEFT,
    FRONT_RIGHT,
    FRONT_CENTER,
    LOW_FREQUENCY,
    BACK_LEFT,
    BACK_RIGHT,
    BACK_CENTER,
    SIDE_LEFT,
    SIDE_RIGHT
};

inline constexpr int kMaxAudioChannels = 8;

// The speaker of each sample in a frame of a raw audio packet with |channels| channels (mono,
// stereo, 3.0, 4.0, 4.1, 5.1, 6.1 and 7.1 for 1 to 8); empty for any other count. The capturer asks
// the sound server for exactly this order, and the encoder's down-mix relies on it.
std::span<const AudioChannel> audioChannelLayout(int channels);

} // namespace base

#endif // BASE_AUDIO_AUDIO_CHANNEL_LAYOUT_H
