/*
 * Checks the Opus decoder with frames made directly by libopus and with the output of
 * AudioEncoderOpus. opusPacket() fills a packet with copies of one frame from opusFrame(), and the
 * tests then change its encoding, labels or data to reach the refusals. Captured log text tells
 * the refusals apart, since decode() returns null for them alike. Some tests keep one decoder
 * across several calls because the result depends on what it was given before.
 */
#include "base/audio/audio_decoder_opus.h"

#include "base/audio/audio_encoder_opus.h"
#include "base/audio/log_capture_test_util.h"
#include "base/audio/tone_test_util.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <opus/opus.h>

namespace base {

namespace {

// One 20 ms Opus frame of a 1 kHz tone with |channels| channels, straight from libopus.
std::string opusFrame(int channels)
{
    int error = 0;
    OpusEncoder* encoder = opus_encoder_create(48000, channels, OPUS_APPLICATION_AUDIO, &error);
    EXPECT_EQ(error, OPUS_OK);
    const std::vector<int16_t> pcm = makeTone(48000, channels, 960, 1000, 0.5);
    std::string frame(4000, '\0');
    const int size = opus_encode(encoder, pcm.data(), 960,
                                 reinterpret_cast<unsigned char*>(frame.data()),
                                 static_cast<opus_int32>(frame.size()));
    opus_encoder_destroy(encoder);
    EXPECT_GT(size, 0);
    // EXPECT_GT does not end the function, so a negative error code gets this far; without the
    // clamp the cast would turn it into a huge size.
    frame.resize(static_cast<size_t>(std::max(size, 0)));
    return frame;
}

// |rate| is only a label: the frame inside is encoded at 48 kHz whatever is passed. With |frames|
// at 0 the packet has no data entries.
proto::AudioPacket opusPacket(int channels, int frames, int rate = 48000)
{
    proto::AudioPacket packet;
    packet.set_encoding(proto::AUDIO_ENCODING_OPUS);
    packet.set_sampling_rate(static_cast<proto::AudioPacket::SamplingRate>(rate));
    packet.set_bytes_per_sample(proto::AudioPacket::BYTES_PER_SAMPLE_2);
    packet.set_channels(static_cast<proto::AudioPacket::Channels>(channels));
    const std::string frame = opusFrame(channels);
    for (int i = 0; i < frames; ++i)
        packet.add_data(frame);
    return packet;
}

} // namespace

TEST(AudioDecoderOpusTest, PacketsAreDecodedOrRefused)
{
    struct Case
    {
        const char* name;
        proto::AudioPacket packet;
        size_t expected_bytes; // 0: refused.
        const char* expected_log;
    };
    // The payload is still a valid Opus frame; only the encoding label is wrong.
    proto::AudioPacket raw = opusPacket(2, 1);
    raw.set_encoding(proto::AUDIO_ENCODING_RAW);

    // Sizes are frames * 960 samples * 2 bytes * channels: 3840 for one stereo frame, 5760 for
    // three mono ones. 100 and 101 frames lie on either side of kMaxFramesPerPacket.
    const Case cases[] = {
        { "one stereo frame", opusPacket(2, 1), 960 * 4, "" },
        { "a hundred frames", opusPacket(2, 100), 100 * 960 * 4, "" },
        { "a hundred and one frames", opusPacket(2, 101), 0, "Received an packet with too many frames." },
        { "mono stays mono", opusPacket(1, 3), 3 * 960 * 2, "" },
        { "raw packet", raw, 0,
          "Received an audio packet with encoding 2 when an OPUS packet was expected." },
        { "no frames", opusPacket(2, 0), 0, "" },
    };

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new decoder per case keeps the channel count of one case from affecting the next.
        AudioDecoderOpus decoder;
        ScopedLogCapture log;
        std::unique_ptr<proto::AudioPacket> decoded = decoder.decode(c.packet);
        if (!c.expected_bytes)
        {
            EXPECT_FALSE(decoded);
            EXPECT_THAT(log.text(), testing::HasSubstr(c.expected_log));
            continue;
        }
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->encoding(), proto::AUDIO_ENCODING_RAW);
        EXPECT_EQ(decoded->sampling_rate(), 48000);
        EXPECT_EQ(decoded->bytes_per_sample(), 2);
        EXPECT_EQ(decoded->channels(), c.packet.channels());
        // The frames of a packet are joined into one entry, so a hundred stereo frames arrive as a
        // single block of 384000 bytes.
        ASSERT_EQ(decoded->data_size(), 1);
        EXPECT_EQ(decoded->data(0).size(), c.expected_bytes);
    }
}

TEST(AudioDecoderOpusTest, TheHostsStreamComesBackAsTheTone)
{
    AudioEncoderOpus encoder;
    AudioDecoderOpus decoder;
    std::vector<int16_t> samples;

    for (int i = 0; i < 50; ++i)
    {
        proto::AudioPacket encoded;
        const std::vector<int16_t> tone = makeTone(48000, 2, 480, 1000, 0.5, i * 480);
        // 480 frames are half an Opus frame, so every other call returns false and 25 packets of
        // 960 frames reach the decoder.
        if (!encoder.encode(makeRawPacket(48000, 2, tone), &encoded))
            continue;
        std::unique_ptr<proto::AudioPacket> decoded = decoder.decode(encoded);
        ASSERT_TRUE(decoded);
        const int16_t* begin = reinterpret_cast<const int16_t*>(decoded->data(0).data());
        samples.insert(samples.end(), begin, begin + decoded->data(0).size() / 2);
    }

    // Half a second, minus the codec's start-up.
    ASSERT_EQ(samples.size(), 24000u * 2);
    // 9600 interleaved samples are 4800 stereo frames, or 100 ms; the remaining 400 ms are
    // measured.
    const std::vector<int16_t> tail(samples.begin() + 9600, samples.end());
    EXPECT_EQ(dominantFrequency(tail, 2, 0, 48000), 1000);
    EXPECT_NEAR(toneAmplitude(tail, 2, 1, 1000, 48000), 0.5, 0.05);
}

TEST(AudioDecoderOpusTest, UnsupportedParametersAreRefusedOnceWhenTheyChange)
{
    AudioDecoderOpus decoder;
    {
        ScopedLogCapture log;
        // The decoder starts with rate and channels at 0, so the first packet counts as a change.
        EXPECT_FALSE(decoder.decode(opusPacket(2, 1, 44100)));
        EXPECT_THAT(log.text(),
                    testing::HasSubstr("Unsupported OPUS parameters: 2 channels with 44100 samples per second."));
    }
    // The same label again: Opus decodes it at 48 kHz.
    std::unique_ptr<proto::AudioPacket> decoded = decoder.decode(opusPacket(2, 1, 44100));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->sampling_rate(), 48000);

    // Three channels can never be decoded.
    proto::AudioPacket three = opusPacket(2, 1);
    three.set_channels(proto::AudioPacket::CHANNELS_SURROUND);
    EXPECT_FALSE(decoder.decode(three));
    // Capturing starts after the first refusal, so the message has to come from the second call,
    // whose parameters are unchanged.
    ScopedLogCapture log;
    EXPECT_FALSE(decoder.decode(three));
    EXPECT_THAT(log.text(), testing::HasSubstr("Failed to create OPUS decoder"));
}

TEST(AudioDecoderOpusTest, ABrokenFrameDropsThePacketAndTheStateButNotTheStream)
{
    AudioDecoderOpus decoder;
    proto::AudioPacket broken = opusPacket(2, 2);
    // A code-3 packet header announcing more frames than the data holds.
    broken.set_data(1, std::string("\xff\xff\xff", 3));
    {
        ScopedLogCapture log;
        EXPECT_FALSE(decoder.decode(broken));
        EXPECT_THAT(log.text(), testing::HasSubstr("Failed decoding Opus frame. Error code: "));
    }
    EXPECT_TRUE(decoder.decode(opusPacket(2, 1)));
}

TEST(AudioDecoderTest, OnlyOpusHasADecoder)
{
    EXPECT_TRUE(AudioDecoder::create(proto::AUDIO_ENCODING_OPUS));
    for (proto::AudioEncoding encoding : { proto::AUDIO_ENCODING_RAW, proto::AUDIO_ENCODING_DEFAULT,
                                           proto::AUDIO_ENCODING_UNKNOWN })
    {
        ScopedLogCapture log;
        EXPECT_FALSE(AudioDecoder::create(encoding));
        EXPECT_THAT(log.text(), testing::HasSubstr("NOT IMPLEMENTED"));
    }
}

} // namespace base
