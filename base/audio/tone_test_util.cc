/*
 * Makes test tones, wraps them in packets, decodes Opus packets and measures which tones a
 * recording contains. The measuring functions work on interleaved 16-bit samples: toneAmplitude()
 * correlates one channel with one frequency, and the other two build on it, one scanning
 * frequencies and one scanning time. The decoder gathers its output in one growing buffer that can
 * be passed to them.
 */
#include "base/audio/tone_test_util.h"

#include <opus/opus.h>

#include <cmath>

namespace base {

// |amplitude| may be at most 1, which peaks at 32767 and just fits 16 bits. Passing the number of
// frames made so far as |first_frame| continues the tone without a jump in phase.
std::vector<int16_t> makeTone(int rate, int channels, int frames, double frequency,
                              double amplitude, int64_t first_frame)
{
    std::vector<int16_t> samples;
    samples.reserve(static_cast<size_t>(frames * channels));
    for (int64_t i = first_frame; i < first_frame + frames; ++i)
    {
        const double value =
            amplitude * 32767.0 * std::sin(2.0 * M_PI * frequency * static_cast<double>(i) / rate);
        for (int c = 0; c < channels; ++c)
            samples.push_back(static_cast<int16_t>(std::lround(value)));
    }
    return samples;
}

proto::AudioPacket makeRawPacket(int rate, int channels, const std::vector<int16_t>& samples)
{
    proto::AudioPacket packet;
    packet.set_encoding(proto::AUDIO_ENCODING_RAW);
    // The casts rely on the enumerators having the plain rate and channel count as their values.
    packet.set_sampling_rate(static_cast<proto::AudioPacket::SamplingRate>(rate));
    packet.set_bytes_per_sample(proto::AudioPacket::BYTES_PER_SAMPLE_2);
    packet.set_channels(static_cast<proto::AudioPacket::Channels>(channels));
    packet.add_data()->assign(reinterpret_cast<const char*>(samples.data()),
                              samples.size() * sizeof(int16_t));
    return packet;
}

double toneAmplitude(const std::vector<int16_t>& samples, int channels, int channel, double frequency,
                     int rate)
{
    // Drops an incomplete last frame. Without a whole frame the result is 0, which avoids dividing
    // by zero.
    const size_t frames = samples.size() / static_cast<size_t>(channels);
    if (!frames)
        return 0;

    double re = 0;
    double im = 0;
    for (size_t i = 0; i < frames; ++i)
    {
        const double phase = 2.0 * M_PI * frequency * static_cast<double>(i) / rate;
        const double value = samples[i * static_cast<size_t>(channels) + static_cast<size_t>(channel)] / 32768.0;
        re += value * std::cos(phase);
        im += value * std::sin(phase);
    }
    return 2.0 * std::sqrt(re * re + im * im) / static_cast<double>(frames);
}

double dominantFrequency(const std::vector<int16_t>& samples, int channels, int channel, int rate)
{
    // A tenth of a second is plenty for 25 Hz steps and keeps the scan quick.
    const size_t frames = std::min(samples.size() / static_cast<size_t>(channels),
                                   static_cast<size_t>(rate / 10));
    const std::vector<int16_t> head(samples.begin(),
                                    samples.begin() + static_cast<ptrdiff_t>(frames * static_cast<size_t>(channels)));

    double best_frequency = 0;
    // Below what toneAmplitude() can return, so silence still selects a candidate: the first, 50
    // Hz. Ties keep the lower frequency.
    double best_amplitude = -1;
    for (double frequency = 50; frequency <= 12000; frequency += 25)
    {
        const double amplitude = toneAmplitude(head, channels, channel, frequency, rate);
        if (amplitude > best_amplitude)
        {
            best_amplitude = amplitude;
            best_frequency = frequency;
        }
    }
    return best_frequency;
}

OpusTestDecoder::OpusTestDecoder()
{
    int error = OPUS_OK;
    // If creation fails, |decoder_| is null and decode() returns false.
    decoder_ = opus_decoder_create(48000, 2, &error);
}

OpusTestDecoder::~OpusTestDecoder()
{
    if (decoder_)
        opus_decoder_destroy(decoder_);
}

// The decoder carries state from frame to frame, so packets must arrive in stream order. After a
// failure, samples of earlier frames in the packet remain in |samples_|.
bool OpusTestDecoder::decode(const proto::AudioPacket& packet)
{
    if (!decoder_ || packet.encoding() != proto::AUDIO_ENCODING_OPUS ||
        packet.sampling_rate() != proto::AudioPacket::SAMPLING_RATE_48000 ||
        packet.channels() != proto::AudioPacket::CHANNELS_STEREO)
    {
        return false;
    }

    for (const std::string& frame : packet.data())
    {
        // 5760 frames are 120 ms at 48 kHz, the longest an Opus packet can hold. |count| is per
        // channel, so twice as many values are appended.
        int16_t pcm[5760 * 2];
        const int count = opus_decode(decoder_, reinterpret_cast<const unsigned char*>(frame.data()),
                                      static_cast<opus_int32>(frame.size()), pcm, 5760, 0);
        if (count <= 0)
            return false;
        samples_.insert(samples_.end(), pcm, pcm + count * 2);
    }
    return true;
}

int loudToneWindows(const std::vector<int16_t>& samples, double frequency)
{
    int windows = 0;
    // 1920 values are 960 stereo frames, or 20 ms. Windows do not overlap and a shorter rest is
    // ignored: 4000 values give two windows.
    for (size_t start = 0; start + 1920 <= samples.size(); start += 1920)
    {
        const std::vector<int16_t> window(samples.begin() + static_cast<ptrdiff_t>(start),
                                          samples.begin() + static_cast<ptrdiff_t>(start + 1920));
        const double left = toneAmplitude(window, 2, 0, frequency, 48000);
        const double right = toneAmplitude(window, 2, 1, frequency, 48000);
        if (left > 0.4 && left < 0.6 && right > 0.4 && right < 0.6)
            ++windows;
    }
    return windows;
}

} // namespace base
