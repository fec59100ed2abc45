/*
 * Checks the resampler with generated sine waves, whose expected output is known at any rate. The
 * tests cover the buffer arithmetic and the moments of reading, the pitch and level of converted
 * tones, the agreement of the two convolutions, and a multi-channel resampler against independent
 * single-channel ones. The tone source keeps its position between reads, so a lost or repeated
 * sample would show up as a break in the wave. The switch for the eight-lane convolution is
 * global, so tests that change it turn it back on.
 */
#include "base/audio/sinc_resampler.h"

#include "base/audio/audio_bus.h"
#include "base/audio/multi_channel_resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace base {

namespace {

// A sine wave of |frequency| Hz at |rate|, read in whatever pieces the resampler asks for.
class SineSource
{
public:
    SineSource(double frequency, double rate, double amplitude = 0.5)
        : step_(2.0 * M_PI * frequency / rate), amplitude_(amplitude)
    {
    }

    // The phase comes from the running position, so the wave is the same however the reads are
    // split.
    void read(int frames, float* destination)
    {
        for (int i = 0; i < frames; ++i)
            destination[i] = static_cast<float>(amplitude_ * std::sin(step_ * static_cast<double>(position_++)));
    }

    int64_t position() const { return position_; }

private:
    const double step_;
    const double amplitude_;
    int64_t position_ = 0;
};

// Amplitude of the |frequency| component of |samples| (a single-bin DFT).
double amplitudeAt(const std::vector<float>& samples, double frequency, double rate)
{
    double re = 0;
    double im = 0;
    for (size_t i = 0; i < samples.size(); ++i)
    {
        const double phase = 2.0 * M_PI * frequency * static_cast<double>(i) / rate;
        re += samples[i] * std::cos(phase);
        im += samples[i] * std::sin(phase);
    }
    return 2.0 * std::sqrt(re * re + im * im) / static_cast<double>(samples.size());
}

} // namespace

// At 44100 Hz the ratio is 0.91875, so the first chunk is 496 / 0.91875 = 539.9, cut to 539, and a
// later one 512 / 0.91875 = 557.3, cut to 557. The kernel centre is 0.9 divided by the ratio when
// that is above one: 0.45 for 96000 Hz, where the ratio is 2.
TEST(SincResamplerTest, BlockAndChunkSizesFollowTheRatio)
{
    struct Case
    {
        int input_rate;
        int first_chunk;
        int later_chunk;
        float kernel_centre;
    };
    // The centre tap of the zero-offset kernel is the window's peak (1) times the sinc scale.
    const Case cases[] = {
        { 44100, 539, 557, 0.9f },
        { 96000, 248, 256, 0.45f },
        { 192000, 124, 128, 0.225f },
    };

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.input_rate);
        SineSource source(1000, c.input_rate);
        int reads = 0;
        SincResampler resampler(c.input_rate / 48000.0, SincResampler::kDefaultRequestSize,
                                [&](int frames, float* destination)
        {
            EXPECT_EQ(frames, SincResampler::kDefaultRequestSize);
            ++reads;
            source.read(frames, destination);
        });

        // The 512 frames of the request less half a kernel, which is held back as right context.
        EXPECT_EQ(resampler.blockSize(), 496);
        EXPECT_EQ(resampler.chunkSize(), c.first_chunk);
        EXPECT_FLOAT_EQ(resampler.kernelStorage()[SincResampler::kKernelSize / 2], c.kernel_centre);

        // A chunk never needs more than the priming read.
        std::vector<float> output(static_cast<size_t>(c.first_chunk));
        // After 539 frames at 44100 Hz the position is 495.2, still inside the block. One more
        // frame takes it to 496.1, and the frame after that has to read.
        resampler.Resample(c.first_chunk, output.data());
        EXPECT_EQ(reads, 1);

        // The next request is read within two more frames.
        resampler.Resample(2, output.data());
        EXPECT_EQ(reads, 2);
        EXPECT_EQ(resampler.blockSize(), 512);
        EXPECT_EQ(resampler.chunkSize(), c.later_chunk);
    }
}

TEST(SincResamplerTest, ZeroFramesNeitherPrimesNorReads)
{
    int reads = 0;
    SincResampler resampler(44100 / 48000.0, SincResampler::kDefaultRequestSize,
                            [&](int, float*) { ++reads; });
    // The null destination also shows that nothing is written.
    resampler.Resample(0, nullptr);
    EXPECT_EQ(reads, 0);
}

TEST(SincResamplerTest, ConvertsAToneWithoutChangingPitchOrLevel)
{
    struct Case
    {
        int input_rate;
        double frequency;
        bool avx2;
    };
    // The tones lie well below the kernel's cutoff, so their level should survive. From 44100 Hz
    // the cutoff is 0.9 * 22050 = 19845 Hz; from 96000 and 192000 Hz it is 0.9 * 24000 = 21600 Hz.
    const Case cases[] = { { 44100, 1000, true },  { 44100, 15000, true }, { 96000, 440, true },
                           { 192000, 5000, true }, { 44100, 1000, false }, { 44100, 15000, false },
                           { 192000, 5000, false } };

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.input_rate);
        SCOPED_TRACE(c.avx2 ? "eight lanes where available" : "four lanes");
        // Must precede the construction below, where the convolution is chosen.
        SincResampler::setAvx2AllowedForTesting(c.avx2);
        SCOPED_TRACE(c.frequency);
        SineSource source(c.frequency, c.input_rate);
        SincResampler resampler(c.input_rate / 48000.0, SincResampler::kDefaultRequestSize,
                                [&](int frames, float* destination) { source.read(frames, destination); });

        // One second, in packet-sized calls; the first 10 ms hold the kernel's start-up.
        std::vector<float> output(48000);
        // 960 frames take 882 input samples at 44100 Hz, so the calls end at varying places within
        // a block and test the state carried between them.
        for (size_t done = 0; done < output.size(); done += 960)
            resampler.Resample(960, output.data() + done);
        output.erase(output.begin(), output.begin() + 480);

        EXPECT_NEAR(amplitudeAt(output, c.frequency, 48000), 0.5, 0.005);
        // Nothing of the tone leaks to a neighbouring frequency.
        EXPECT_LT(amplitudeAt(output, c.frequency * 1.05, 48000), 0.005);
        // Input is consumed at the input rate, read ahead by less than two requests.
        EXPECT_GE(source.position(), c.input_rate);
        // At 44100 Hz the last frame sits near input sample 44099. Reaching it takes 87 reads of
        // 512, which is 44544 samples.
        EXPECT_LT(source.position(), c.input_rate + 2 * SincResampler::kDefaultRequestSize);
    }
    SincResampler::setAvx2AllowedForTesting(true);
}

// Where the processor lacks AVX2 or FMA, both passes run the four-lane code and the comparison
// holds trivially.
TEST(SincResamplerTest, BothConvolutionsAgree)
{
    std::vector<float> outputs[2];
    for (bool avx2 : { false, true })
    {
        SincResampler::setAvx2AllowedForTesting(avx2);
        SineSource source(3000, 44100, 0.9);
        SincResampler resampler(44100 / 48000.0, SincResampler::kDefaultRequestSize,
                                [&](int frames, float* destination) { source.read(frames, destination); });
        std::vector<float>& output = outputs[avx2];
        output.resize(4800);
        resampler.Resample(static_cast<int>(output.size()), output.data());
    }
    SincResampler::setAvx2AllowedForTesting(true);

    // A tolerance is needed because a fused multiply-add rounds once where separate steps round
    // twice, and the lanes are summed in another order.
    for (size_t i = 0; i < outputs[0].size(); ++i)
        ASSERT_NEAR(outputs[0][i], outputs[1][i], 1e-5) << i;
}

TEST(MultiChannelResamplerTest, EveryChannelMatchesItsOwnResampler)
{
    constexpr int kChannels = 3;
    constexpr double kRatio = 44100 / 48000.0;

    std::vector<SineSource> sources;
    for (int c = 0; c < kChannels; ++c)
        sources.emplace_back(500.0 * (c + 1), 44100);

    std::vector<int> delays;
    MultiChannelResampler resampler(kChannels, kRatio, [&](int frame_delay, AudioBus* bus)
    {
        // A failed ASSERT here leaves the callback, not the test.
        ASSERT_EQ(bus->channels(), kChannels);
        delays.push_back(frame_delay);
        for (int c = 0; c < kChannels; ++c)
            sources[static_cast<size_t>(c)].read(bus->frames(), bus->channel(c));
    });

    // The same signals through independent single-channel resamplers.
    std::vector<SineSource> reference_sources(sources);
    std::vector<std::unique_ptr<SincResampler>> references;
    for (int c = 0; c < kChannels; ++c)
    {
        // |c| is captured by value, since the callbacks run after this loop has ended.
        references.push_back(std::make_unique<SincResampler>(
            kRatio, SincResampler::kDefaultRequestSize, [&, c](int frames, float* destination)
        {
            reference_sources[static_cast<size_t>(c)].read(frames, destination);
        }));
    }

    std::unique_ptr<AudioBus> output = AudioBus::allocate(kChannels, 960);
    std::vector<float> expected(960);
    for (int call = 0; call < 20; ++call)
    {
        delays.clear();
        resampler.Resample(960, output.get());
        // |delays| is cleared before each call, so the limits apply to reads made during this one:
        // a delay must point inside its 960 frames.
        for (int delay : delays)
        {
            EXPECT_GE(delay, 0);
            EXPECT_LT(delay, 960);
        }

        for (int c = 0; c < kChannels; ++c)
        {
            references[static_cast<size_t>(c)]->Resample(960, expected.data());
            // Compares for exact equality, so a channel must go through the same arithmetic as its
            // reference.
            ASSERT_EQ(std::vector<float>(output->channel(c), output->channel(c) + 960), expected)
                << "channel " << c << " call " << call;
        }
    }
}

} // namespace base
