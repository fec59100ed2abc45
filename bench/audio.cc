// Opus encoding of one second of desktop sound per iteration: our encoder (resampling, mixing and
// framing included) against bare libopus calls on 48 kHz stereo input of the same music. The time
// per iteration is the CPU share of one core that one stream costs (10 ms = 1 %).

#include "base/audio/audio_encoder_opus.h"

#include <benchmark/benchmark.h>
#include <opus/opus.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

// One second of a chord with a melody and some noise, as interleaved 16-bit samples.
std::vector<int16_t> music(int rate, int channels)
{
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 0.01);
    std::vector<int16_t> samples;
    samples.reserve(static_cast<size_t>(rate * channels));
    for (int i = 0; i < rate; ++i)
    {
        const double t = static_cast<double>(i) / rate;
        const double melody = 440.0 * std::pow(2.0, static_cast<double>((i * 8 / rate) % 5) / 12.0);
        for (int c = 0; c < channels; ++c)
        {
            const double value = 0.2 * std::sin(2 * M_PI * 220.0 * t) +
                0.15 * std::sin(2 * M_PI * 277.2 * t + c) + 0.15 * std::sin(2 * M_PI * 329.6 * t) +
                0.2 * std::sin(2 * M_PI * melody * t) + noise(random);
            samples.push_back(static_cast<int16_t>(std::lround(std::clamp(value, -1.0, 1.0) * 32767)));
        }
    }
    return samples;
}

// Raw packets of 10 ms, as the capturer delivers them.
std::vector<proto::AudioPacket> rawPackets(int rate, int channels)
{
    const std::vector<int16_t> samples = music(rate, channels);
    const size_t packet_samples = static_cast<size_t>(rate / 100 * channels);
    std::vector<proto::AudioPacket> packets;
    for (size_t start = 0; start < samples.size(); start += packet_samples)
    {
        proto::AudioPacket packet;
        packet.set_encoding(proto::AUDIO_ENCODING_RAW);
        packet.set_sampling_rate(static_cast<proto::AudioPacket::SamplingRate>(rate));
        packet.set_bytes_per_sample(proto::AudioPacket::BYTES_PER_SAMPLE_2);
        packet.set_channels(static_cast<proto::AudioPacket::Channels>(channels));
        packet.add_data()->assign(reinterpret_cast<const char*>(samples.data() + start),
                                  packet_samples * sizeof(int16_t));
        packets.push_back(std::move(packet));
    }
    return packets;
}

void BM_EncoderOpus(benchmark::State& state)
{
    const int rate = static_cast<int>(state.range(0));
    const int channels = static_cast<int>(state.range(1));
    const std::vector<proto::AudioPacket> packets = rawPackets(rate, channels);

    base::AudioEncoderOpus encoder;
    size_t bytes = 0;
    for (auto _ : state)
    {
        for (const proto::AudioPacket& packet : packets)
        {
            proto::AudioPacket encoded;
            if (encoder.encode(packet, &encoded))
            {
                for (const std::string& frame : encoded.data())
                    bytes += frame.size();
            }
        }
    }
    state.counters["kbit/s of audio"] = benchmark::Counter(
        static_cast<double>(bytes) * 8 / 1000 / static_cast<double>(state.iterations()));
}

// opus_encode of 50 frames of 960 stereo samples at 48 kHz with the same settings.
void BM_BareOpus(benchmark::State& state)
{
    const std::vector<int16_t> samples = music(48000, 2);
    int error = OPUS_OK;
    OpusEncoder* encoder = opus_encoder_create(48000, 2, OPUS_APPLICATION_AUDIO, &error);
    opus_encoder_ctl(encoder, OPUS_SET_BITRATE(base::AudioEncoderOpus::kBitrate));

    std::vector<unsigned char> output(960 * 2 * 2);
    size_t bytes = 0;
    for (auto _ : state)
    {
        for (size_t start = 0; start < samples.size(); start += 960 * 2)
        {
            const int result = opus_encode(encoder, samples.data() + start, 960, output.data(),
                                           static_cast<opus_int32>(output.size()));
            bytes += result > 0 ? static_cast<size_t>(result) : 0;
        }
    }
    opus_encoder_destroy(encoder);
    state.counters["kbit/s of audio"] = benchmark::Counter(
        static_cast<double>(bytes) * 8 / 1000 / static_cast<double>(state.iterations()));
}

BENCHMARK(BM_EncoderOpus)
    ->Args({ 44100, 2 })
    ->Args({ 48000, 2 })
    ->Args({ 96000, 2 })
    ->Args({ 48000, 1 })
    ->Args({ 48000, 6 })
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareOpus)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
