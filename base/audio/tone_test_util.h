#ifndef BASE_AUDIO_TONE_TEST_UTIL_H
#define BASE_AUDIO_TONE_TEST_UTIL_H

#include "proto/desktop_session.pb.h"

#include <cstdint>
#include <string>
#include <vector>

struct OpusDecoder;

namespace base {

// Interleaved 16-bit samples of a sine tone in every channel, starting at frame |first_frame| of
// an endless tone.
std::vector<int16_t> makeTone(int rate, int channels, int frames, double frequency,
                              double amplitude, int64_t first_frame = 0);

// A raw packet as the desktop agent sends it.
proto::AudioPacket makeRawPacket(int rate, int channels, const std::vector<int16_t>& samples);

// Amplitude (full scale = 1) of the |frequency| component in one channel of interleaved samples.
double toneAmplitude(const std::vector<int16_t>& samples, int channels, int channel, double frequency,
                     int rate);

// 20 ms windows of interleaved 48 kHz stereo in which |frequency| sounds at about half of full
// scale (0.4 to 0.6) in both channels.
int loudToneWindows(const std::vector<int16_t>& samples, double frequency);

// The frequency between 50 Hz and 12 kHz, in 25 Hz steps, with the largest amplitude.
double dominantFrequency(const std::vector<int16_t>& samples, int channels, int channel, int rate);

// Decodes the Opus frames of encoded packets into interleaved 48 kHz stereo.
class OpusTestDecoder
{
public:
    OpusTestDecoder();
    ~OpusTestDecoder();

    OpusTestDecoder(const OpusTestDecoder&) = delete;
    OpusTestDecoder& operator=(const OpusTestDecoder&) = delete;

    // False when a frame does not decode.
    bool decode(const proto::AudioPacket& packet);

    std::vector<int16_t>& samples() { return samples_; }

private:
    OpusDecoder* decoder_ = nullptr;
    std::vector<int16_t> samples_;
};

} // namespace base

#endif // BASE_AUDIO_TONE_TEST_UTIL_H
