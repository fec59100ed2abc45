#include "base/audio/audio_encoder_opus.h"

#include "base/audio/audio_channel_mixer.h"
#include "base/audio/log_capture_test_util.h"
#include "base/audio/tone_test_util.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numeric>

namespace base {

namespace {

// Feeds packets of |packet_frames| frames of silence; returns the encoded frame count per packet.
std::vector<int> encodeSilence(AudioEncoderOpus* encoder, int rate, int channels,
                               const std::vector<int>& packet_frames)
{
    std::vector<int> elements;
    for (int frames : packet_frames)
    {
        proto::AudioPacket encoded;
        const bool sent = encoder->encode(
            makeRawPacket(rate, channels, std::vector<int16_t>(static_cast<size_t>(frames * channels))),
            &encoded);
        EXPECT_EQ(sent, encoded.data_size() > 0);
        elements.push_back(encoded.data_size());
    }
    return elements;
}

} // namespace

TEST(AudioEncoderOpusTest, FramesAndLeftoverAcrossPackets)
{
    struct Case
    {
        int rate;
        std::vector<int> packet_frames;
        std::vector<int> expected_elements;
        int expected_leftover;
    };
    const Case cases[] = {
        // 480 frames are kept until the next packet completes a 20 ms frame.
        { 48000, { 480, 480 }, { 0, 1 }, 0 },
        { 48000, { 2000 }, { 2 }, 80 },
        { 48000, { 700, 700, 700 }, { 0, 1, 1 }, 180 },
        // With resampling a frame needs 882 + 512 input frames.
        { 44100, { 441, 441, 441, 441 }, { 0, 0, 0, 1 }, 740 },
        { 44100, { 1393 }, { 0 }, 1393 },
        { 44100, { 1394 }, { 1 }, 370 },
        { 96000, { 2431, 1 }, { 0, 1 }, 384 },
        { 192000, { 4352 }, { 1 }, 256 },
    };

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.rate);
        AudioEncoderOpus encoder;
        EXPECT_EQ(encodeSilence(&encoder, c.rate, 2, c.packet_frames), c.expected_elements);
        EXPECT_EQ(encoder.leftoverFrames(), c.expected_leftover);
    }
}

TEST(AudioEncoderOpusTest, LongStreamsKeepTheirPace)
{
    // Ten seconds in packets of odd sizes come out as ten seconds, give or take the frames the
    // resampler still holds.
    for (int rate : { 44100, 48000, 96000, 192000 })
    {
        SCOPED_TRACE(rate);
        AudioEncoderOpus encoder;
        std::vector<int> packets;
        int total = 0;
        for (int i = 0; total < rate * 10; ++i)
        {
            packets.push_back(rate / 100 + (i % 7) * 37);
            total += packets.back();
        }
        const std::vector<int> elements = encodeSilence(&encoder, rate, 2, packets);
        const int frames = std::accumulate(elements.begin(), elements.end(), 0);
        const double seconds = static_cast<double>(total) / rate;
        EXPECT_NEAR(frames, seconds * 50, 1.5);
        EXPECT_LT(encoder.leftoverFrames(), rate / 50 + 512);
    }
}

TEST(AudioEncoderOpusTest, ToneSurvivesEncodingAtEveryRateAndLayout)
{
    struct Case
    {
        int rate;
        int channels;
        // Level of the tone in each decoded channel relative to the input's.
        double expected_level;
    };
    const Case cases[] = {
        { 48000, 2, 1.0 }, { 44100, 2, 1.0 }, { 96000, 2, 1.0 }, { 192000, 2, 1.0 },
        // Mono goes to both sides unchanged.
        { 44100, 1, 1.0 },
        // The same tone in every channel of 5.1: front + centre + back at -3 dB, scaled to fit.
        { 48000, 6, 1.0 },
    };

    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " channels");
        AudioEncoderOpus encoder;
        OpusTestDecoder decoder;

        // One second in 10 ms packets.
        const int packet_frames = c.rate / 100;
        for (int i = 0; i < 100; ++i)
        {
            proto::AudioPacket encoded;
            const std::vector<int16_t> tone =
                makeTone(c.rate, c.channels, packet_frames, 1000, 0.5, int64_t{ i } * packet_frames);
            if (encoder.encode(makeRawPacket(c.rate, c.channels, tone), &encoded))
            {
                EXPECT_EQ(encoded.encoding(), proto::AUDIO_ENCODING_OPUS);
                EXPECT_EQ(encoded.bytes_per_sample(), proto::AudioPacket::BYTES_PER_SAMPLE_INVALID);
                ASSERT_TRUE(decoder.decode(encoded));
            }
        }

        std::vector<int16_t>& pcm = decoder.samples();
        ASSERT_GT(pcm.size(), 2u * 48000 * 9 / 10);
        // Past the codec's and the resampler's start-up.
        pcm.erase(pcm.begin(), pcm.begin() + 2 * 4800);

        for (int channel = 0; channel < 2; ++channel)
        {
            EXPECT_EQ(dominantFrequency(pcm, 2, channel, 48000), 1000);
            EXPECT_NEAR(toneAmplitude(pcm, 2, channel, 1000, 48000), 0.5 * c.expected_level, 0.03);
        }
    }
}

TEST(AudioEncoderOpusTest, RateChangeDropsTheOldLeftover)
{
    AudioEncoderOpus encoder;
    EXPECT_EQ(encodeSilence(&encoder, 48000, 2, { 500 }), std::vector<int>{ 0 });
    EXPECT_EQ(encoder.leftoverFrames(), 500);

    // 500 + 1000 frames would make a frame at one rate; at 44.1 kHz the new packet stands alone.
    EXPECT_EQ(encodeSilence(&encoder, 44100, 2, { 1000 }), std::vector<int>{ 0 });
    EXPECT_EQ(encoder.leftoverFrames(), 1000);
    EXPECT_EQ(encodeSilence(&encoder, 44100, 2, { 394 }), std::vector<int>{ 1 });
}

TEST(AudioEncoderOpusTest, UnsupportedFormatsAreRefusedWithOneLine)
{
    struct Case
    {
        int rate;
        int channels;
    };
    const Case cases[] = { { 48000, 9 }, { 22050, 2 }, { 48000, 0 }, { 0, 0 } };

    for (const Case& c : cases)
    {
        AudioEncoderOpus encoder;
        ScopedLogCapture log;
        proto::AudioPacket packet = makeRawPacket(c.rate, 2, std::vector<int16_t>(2000));
        packet.set_channels(static_cast<proto::AudioPacket::Channels>(c.channels));
        proto::AudioPacket encoded;
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_FALSE(encoder.encode(packet, &encoded));
            EXPECT_EQ(encoded.data_size(), 0);
        }

        const std::string expected = "Unsupported OPUS parameters: " + std::to_string(c.channels) +
            " channels with " + std::to_string(c.rate) + " samples per second.";
        const std::string& text = log.text();
        // Once when the format appears, not for every packet.
        const size_t first = text.find(expected);
        ASSERT_NE(first, std::string::npos) << text;
        EXPECT_EQ(text.find(expected, first + 1), std::string::npos) << text;
        EXPECT_THAT(text, testing::HasSubstr("Encoder initialization failed"));
    }
}

TEST(AudioEncoderOpusTest, PacketWithoutSamplesEncodesNothing)
{
    AudioEncoderOpus encoder;
    proto::AudioPacket packet = makeRawPacket(48000, 2, {});
    packet.clear_data();
    proto::AudioPacket encoded;
    EXPECT_FALSE(encoder.encode(packet, &encoded));
    EXPECT_EQ(encoder.leftoverFrames(), 0);

    // An odd byte count leaves out the incomplete frame.
    packet.add_data()->assign(4 * 960 + 3, '\0');
    EXPECT_TRUE(encoder.encode(packet, &encoded));
    EXPECT_EQ(encoder.leftoverFrames(), 0);
}

TEST(AudioChannelMixerTest, WeightsPerLayout)
{
    struct Case
    {
        int channels;
        int loud_channel; // The only channel that carries a sample of 16000.
        int16_t left;
        int16_t right;
    };
    // 5.1: the front sides weigh 1 / (1 + 2 * 0.7071) = 0.4142; centre and back 0.2929.
    const Case cases[] = {
        { 1, 0, 16000, 16000 },
        { 3, 2, 6627, 6627 },   // Centre: 0.7071 / 1.7071 = 0.4142.
        { 6, 0, 6627, 0 },
        { 6, 2, 4686, 4686 },
        { 6, 3, 0, 0 },         // LFE.
        { 6, 5, 0, 4686 },
        { 8, 6, 3624, 0 },      // 7.1 side left: 0.7071 / (1 + 3 * 0.7071) = 0.2265.
    };

    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.channels << " channels, loud " << c.loud_channel);
        AudioChannelMixer mixer(c.channels);
        std::vector<int16_t> frame(static_cast<size_t>(c.channels));
        frame[static_cast<size_t>(c.loud_channel)] = 16000;
        int16_t stereo[2];
        mixer.mixToStereo(frame.data(), 1, stereo);
        EXPECT_NEAR(stereo[0], c.left, 1);
        EXPECT_NEAR(stereo[1], c.right, 1);
    }

    // Full scale in every channel stays in range.
    for (int channels = 1; channels <= 8; ++channels)
    {
        AudioChannelMixer mixer(channels);
        for (int16_t value : { int16_t{ 32767 }, int16_t{ -32768 } })
        {
            const std::vector<int16_t> frame(static_cast<size_t>(channels), value);
            int16_t stereo[2];
            mixer.mixToStereo(frame.data(), 1, stereo);
            EXPECT_LE(std::abs(stereo[0] - value), value > 0 ? 32767 : 32768) << channels;
            EXPECT_EQ(stereo[0] > 0, value > 0) << channels;
        }
    }
}

} // namespace base
