/*
 * Maps a channel count to the fixed speaker order of one frame. The tables are static, so the
 * returned span stays valid for the life of the program and can be kept without copying.
 */
#include "base/audio/audio_channel_layout.h"

namespace base {

namespace {

using enum AudioChannel;

constexpr AudioChannel kMono[] = { MONO };
constexpr AudioChannel kStereo[] = { FRONT_LEFT, FRONT_RIGHT };
constexpr AudioChannel kSurround[] = { FRONT_LEFT, FRONT_RIGHT, FRONT_CENTER };
constexpr AudioChannel kQuad[] = { FRONT_LEFT, FRONT_RIGHT, BACK_LEFT, BACK_RIGHT };
// The order depends on the count: the LFE sample is at index 2 here but at index 3 in 5.1, so an
// index means nothing without its layout.
constexpr AudioChannel k4_1[] = { FRONT_LEFT, FRONT_RIGHT, LOW_FREQUENCY, BACK_LEFT, BACK_RIGHT };
constexpr AudioChannel k5_1[] = { FRONT_LEFT, FRONT_RIGHT, FRONT_CENTER,
                                  LOW_FREQUENCY, BACK_LEFT, BACK_RIGHT };
// The single back channel comes before the side pair here.
constexpr AudioChannel k6_1[] = { FRONT_LEFT,  FRONT_RIGHT, FRONT_CENTER, LOW_FREQUENCY,
                                  BACK_CENTER, SIDE_LEFT,   SIDE_RIGHT };
constexpr AudioChannel k7_1[] = { FRONT_LEFT, FRONT_RIGHT, FRONT_CENTER, LOW_FREQUENCY,
                                  BACK_LEFT,  BACK_RIGHT,  SIDE_LEFT,    SIDE_RIGHT };

} // namespace

std::span<const AudioChannel> audioChannelLayout(int channels)
{
    switch (channels)
    {
        case 1: return kMono;
        case 2: return kStereo;
        case 3: return kSurround;
        case 4: return kQuad;
        case 5: return k4_1;
        case 6: return k5_1;
        case 7: return k6_1;
        case 8: return k7_1;
        default: return {};
    }
}

} // namespace base
