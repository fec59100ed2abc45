/*
 * Checks the player's queueing and conversion, the output's chunk filling and the whole path to a
 * sound server. The AudioPlayerTest cases call addPacket and onMoreDataRequired on a player
 * without an output, so no second thread is involved and byte counts are exact. The chunk test
 * drives fillBuffer with scripted answers. The AudioPlayerPulseTest cases use
 * AudioPlayer::create(): two feed it an Opus-coded tone and judge what is recorded from a sink's
 * monitor, and one expects no player at all.
 */
#include "base/audio/audio_player.h"

#include "base/audio/audio_decoder_opus.h"
#include "base/audio/audio_encoder_opus.h"
#include "base/audio/audio_output.h"
#include "base/audio/audio_output_pulse.h"
#include "base/audio/pulse_audio_server_test_util.h"
#include "base/audio/tone_test_util.h"

#include <gtest/gtest.h>

#include <opus/opus.h>

#include <atomic>
#include <thread>

namespace base {

namespace {

// A decoded packet of |bytes| bytes, each byte its index modulo 251.
std::unique_ptr<proto::AudioPacket> pcmPacket(size_t bytes, int channels = 2, uint8_t first = 0)
{
    auto packet = std::make_unique<proto::AudioPacket>();
    packet->set_encoding(proto::AUDIO_ENCODING_RAW);
    packet->set_sampling_rate(proto::AudioPacket::SAMPLING_RATE_48000);
    packet->set_bytes_per_sample(proto::AudioPacket::BYTES_PER_SAMPLE_2);
    packet->set_channels(static_cast<proto::AudioPacket::Channels>(channels));
    std::string data(bytes, '\0');
    // 251 divides neither 1000 nor 1920, so a skipped or repeated stretch of that size breaks the
    // pattern. |first| lets one packet carry on where another ended.
    for (size_t i = 0; i < bytes; ++i)
        data[i] = static_cast<char>((first + i) % 251);
    packet->add_data(data);
    return packet;
}

// Makes |requests| requests of |request| bytes and returns the count each one got. The buffer is
// reused, so the sound itself is not kept.
std::vector<size_t> drain(AudioPlayer* player, size_t request, int requests)
{
    std::vector<size_t> written;
    std::vector<uint8_t> buffer(request);
    for (int i = 0; i < requests; ++i)
        written.push_back(player->onMoreDataRequired(buffer.data(), buffer.size()));
    return written;
}

// Exposes the chunking of the output's base class.
class ChunkedOutput final : public AudioOutput
{
public:
    using AudioOutput::AudioOutput;
    using AudioOutput::fillBuffer;
    // No device is opened; the test calls fillBuffer itself.
    bool start() final { return true; }
    bool stop() final { return true; }
};

} // namespace

TEST(AudioPlayerTest, RequestsAreServedPacketByPacket)
{
    {
        // The incoming queue is taken only once the work queue is empty.
        AudioPlayer player;
        player.addPacket(pcmPacket(1000));
        std::vector<uint8_t> buffer(1920);
        // The request is larger than the one queued packet, so it is answered short and leaves the
        // work queue empty.
        EXPECT_EQ(player.onMoreDataRequired(buffer.data(), 1920), 1000u);
        player.addPacket(pcmPacket(3000));
        // The 3000 bytes come as 1920 and 1080; the third request finds both queues empty.
        EXPECT_EQ(drain(&player, 1920, 3), (std::vector<size_t>{ 1920, 1080, 0 }));
    }
    {
        AudioPlayer player;
        player.addPacket(pcmPacket(5000));
        EXPECT_EQ(drain(&player, 1920, 4), (std::vector<size_t>{ 1920, 1920, 1160, 0 }));
    }
    {
        // Bytes come out in order across packets and requests.
        AudioPlayer player;
        player.addPacket(pcmPacket(1500, 2, 0));
        // 1500 % 251 is 245, the value after the first packet's last byte of 244, so a single
        // check covers both packets.
        player.addPacket(pcmPacket(1500, 2, 1500 % 251));
        std::vector<uint8_t> out(3000);
        EXPECT_EQ(player.onMoreDataRequired(out.data(), 1000), 1000u);
        // Crosses a packet boundary within one request: the 500 bytes left of the first packet,
        // then all 1500 of the second.
        EXPECT_EQ(player.onMoreDataRequired(out.data() + 1000, 2000), 2000u);
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ(out[i], i % 251) << i;
    }
}

TEST(AudioPlayerTest, MonoIsPlayedOnBothChannels)
{
    AudioPlayer player;
    auto packet = pcmPacket(4, 1);
    // Copied now, because the packet is moved into the player next.
    const std::string mono = packet->data(0);
    player.addPacket(std::move(packet));

    std::vector<uint8_t> out(16);
    // Two 2-byte samples become two 4-byte stereo frames, so only 8 of the 16 bytes asked for are
    // written.
    ASSERT_EQ(player.onMoreDataRequired(out.data(), out.size()), 8u);
    const uint8_t expected[] = { uint8_t(mono[0]), uint8_t(mono[1]), uint8_t(mono[0]), uint8_t(mono[1]),
                                 uint8_t(mono[2]), uint8_t(mono[3]), uint8_t(mono[2]), uint8_t(mono[3]) };
    EXPECT_TRUE(std::equal(std::begin(expected), std::end(expected), out.begin()));
}

TEST(AudioPlayerTest, TheQueueKeepsTheNewest200Milliseconds)
{
    AudioPlayer player;
    // A second of 20 ms packets, each marked by its first byte.
    for (int i = 0; i < 50; ++i)
        player.addPacket(pcmPacket(3840, 2, static_cast<uint8_t>(i)));
    // The 50 packets are 192000 bytes in total. The limit of 38400 holds exactly ten of them, and
    // dropping stops once the sum no longer exceeds it.
    EXPECT_EQ(player.queuedBytes(), AudioPlayer::kMaxQueuedBytes);

    std::vector<uint8_t> out(3840);
    ASSERT_EQ(player.onMoreDataRequired(out.data(), out.size()), 3840u);
    EXPECT_EQ(out[0], 40); // Packets 0 to 39 were dropped.
    // That one request moved all ten packets into the work queue, though it played only the first,
    // and the work queue is not counted.
    EXPECT_EQ(player.queuedBytes(), 0u);
}

TEST(AudioPlayerTest, PacketsTheOutputCannotPlayAreRefused)
{
    // Each case changes a valid stereo packet of 1920 bytes; |played| is what a single request,
    // larger than the packet, then returns.
    struct Case
    {
        const char* name;
        std::function<void(proto::AudioPacket*)> change;
        size_t played;
    };
    const Case cases[] = {
        { "44.1 kHz", [](proto::AudioPacket* p) { p->set_sampling_rate(proto::AudioPacket::SAMPLING_RATE_44100); }, 0 },
        { "six channels", [](proto::AudioPacket* p) { p->set_channels(proto::AudioPacket::CHANNELS_5_1); }, 0 },
        { "two blocks", [](proto::AudioPacket* p) { p->add_data("abcd"); }, 0 },
        { "torn last frame", [](proto::AudioPacket* p) { p->mutable_data(0)->resize(1003); }, 1000 },
        { "less than a frame", [](proto::AudioPacket* p) { p->mutable_data(0)->resize(3); }, 0 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        AudioPlayer player;
        auto packet = pcmPacket(1920);
        c.change(packet.get());
        player.addPacket(std::move(packet));
        std::vector<uint8_t> out(4000);
        EXPECT_EQ(player.onMoreDataRequired(out.data(), out.size()), c.played);
    }
}

TEST(AudioOutputTest, ChunksArePartlyFilledOnlyWithSilence)
{
    struct Case
    {
        const char* name;
        size_t buffer;
        std::vector<size_t> answers; // What the callback returns, call by call.
        size_t expected_calls;
        size_t expected_sound; // Leading bytes that carry the callback's 0x55 pattern.
    };
    // A chunk is 1920 bytes, so 4224 is two chunks and 384 bytes that are silenced without a call.
    // A short answer counts up to its last byte, 1920 + 1000 = 2920, while an answer of 0 silences
    // the chunk before it as well.
    const Case cases[] = {
        { "two whole chunks and a tail", 4224, { 1920, 1920 }, 2, 3840 },
        { "a partial chunk", 3840, { 1920, 1000 }, 2, 2920 },
        { "nothing to play silences all", 3840, { 1920, 0 }, 2, 0 },
        { "less than a chunk asks nothing", 1000, {}, 0, 0 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        size_t calls = 0;
        ChunkedOutput output([&](void* data, size_t size)
        {
            EXPECT_EQ(size, AudioOutput::kChunkBytes);
            // at() throws on a call beyond the listed answers, so a surplus request fails the test
            // instead of reading past the vector.
            const size_t answer = c.answers.at(calls++);
            memset(data, 0x55, answer);
            return answer;
        });
        // The fill value is neither the pattern nor silence, so a byte that fillBuffer leaves
        // untouched shows up below.
        std::vector<uint8_t> buffer(c.buffer, 0xEE);
        output.fillBuffer(buffer.data(), buffer.size());
        EXPECT_EQ(calls, c.expected_calls);
        for (size_t i = 0; i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], i < c.expected_sound ? 0x55 : 0) << i;
    }
}

namespace {

// A host's tone in Opus packets of 20 ms, decoded as the client does.
class ToneSource
{
public:
    explicit ToneSource(int channels) : channels_(channels)
    {
        int error = 0;
        encoder_ = opus_encoder_create(48000, channels, OPUS_APPLICATION_AUDIO, &error);
        // EXPECT rather than ASSERT, since ASSERT returns from the function and cannot be used in
        // a constructor.
        EXPECT_EQ(error, OPUS_OK);
    }
    ~ToneSource() { opus_encoder_destroy(encoder_); }

    // Makes the next 20 ms, 960 frames at 48 kHz. Opus carries state from packet to packet, so
    // encoder, decoder and frame count live as long as the source, and one source has to feed one
    // stream in order.
    std::unique_ptr<proto::AudioPacket> next(double frequency)
    {
        const std::vector<int16_t> pcm = makeTone(48000, channels_, 960, frequency, 0.5, frame_);
        frame_ += 960;

        proto::AudioPacket packet;
        packet.set_encoding(proto::AUDIO_ENCODING_OPUS);
        packet.set_sampling_rate(proto::AudioPacket::SAMPLING_RATE_48000);
        packet.set_bytes_per_sample(proto::AudioPacket::BYTES_PER_SAMPLE_2);
        packet.set_channels(static_cast<proto::AudioPacket::Channels>(channels_));
        std::string* frame = packet.add_data();
        // Room for the encoder to write into; cut to the coded size below.
        frame->resize(4000);
        const int size = opus_encode(encoder_, pcm.data(), 960,
                                     reinterpret_cast<unsigned char*>(frame->data()), 4000);
        EXPECT_GT(size, 0);
        // opus_encode returns a negative code on failure, which would become a huge size without
        // the max.
        frame->resize(static_cast<size_t>(std::max(size, 0)));
        return decoder_.decode(packet);
    }

private:
    const int channels_;
    OpusEncoder* encoder_ = nullptr;
    int64_t frame_ = 0;
    AudioDecoderOpus decoder_;
};

// Plays tone through |player| at the pace it drains (never more than 40 ms ahead) while the
// sink's monitor is recorded, until the recording holds |loud_windows| windows of the tone at the
// level it is played with (or a minute has been recorded); returns the recording.
std::vector<int16_t> playAndRecord(PulseAudioServerForTest* server, const std::string& sink,
                                   AudioPlayer* player, ToneSource* source, double frequency,
                                   int loud_windows,
                                   const std::function<void(int packet)>& on_packet = {})
{
    std::vector<int16_t> recorded;
    // Cleared by the recorder thread once record() returns, which ends the feeding loop below.
    // |recorded| belongs to that thread until join().
    std::atomic<bool> recording{ true };
    std::thread recorder([&]()
    {
        server->record(sink + ".monitor", 48000, 2, 48000 * 60, &recorded,
                       [&](const std::vector<int16_t>& samples)
        {
            return loudToneWindows(samples, frequency) >= loud_windows;
        });
        recording = false;
    });

    int packet = 0;
    while (recording)
    {
        // A packet is added while fewer than two are waiting. With 3840 bytes each the incoming
        // queue stops at 7680, far below the 38400 at which the player starts to drop packets, so
        // no part of the tone is lost there.
        if (player->queuedBytes() < 2 * 3840)
        {
            player->addPacket(source->next(frequency));
            // Runs on the feeding thread, after the packet with this number (from 0) was queued.
            if (on_packet)
                on_packet(packet);
            ++packet;
        }
        else
        {
            // Gives the output time to drain the queue without spinning.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    recorder.join();
    return recorded;
}

} // namespace

TEST(AudioPlayerPulseTest, AnOpusStreamIsPlayedOnTheDefaultSink)
{
    PulseAudioServerForTest server;
    ASSERT_TRUE(server.isRunning());
    ASSERT_GE(server.addNullSink("out", 48000, 2), 0);
    ASSERT_TRUE(server.setDefaultSink("out"));

    // The mono pass also goes through the player's upmix, so the tone has to be found in both
    // recorded channels there too.
    for (int channels : { 2, 1 })
    {
        SCOPED_TRACE(channels);
        std::unique_ptr<AudioPlayer> player = AudioPlayer::create();
        ASSERT_TRUE(player);
        ToneSource source(channels);

        // More than a second of the tone at its level, however late a busy machine plays it.
        const std::vector<int16_t> recorded = playAndRecord(&server, "out", player.get(), &source, 1000, 61);
        // Recording also ends after a minute, so the number of windows has to be checked again
        // here.
        EXPECT_GT(loudToneWindows(recorded, 1000), 60);
        // 9600 interleaved samples are the last 100 ms in stereo.
        const std::vector<int16_t> tail(recorded.end() - 9600, recorded.end());
        EXPECT_EQ(dominantFrequency(tail, 2, 0, 48000), 1000);
        EXPECT_EQ(dominantFrequency(tail, 2, 1, 48000), 1000);
    }
}

TEST(AudioPlayerPulseTest, SoundGoesOnWhenItsDeviceIsRemoved)
{
    PulseAudioServerForTest server;
    ASSERT_TRUE(server.isRunning());
    const int speakers = server.addNullSink("speakers", 48000, 2);
    ASSERT_GE(speakers, 0);
    ASSERT_GE(server.addNullSink("headset", 48000, 2), 0);
    ASSERT_TRUE(server.setDefaultSink("speakers"));

    std::unique_ptr<AudioPlayer> player = AudioPlayer::create();
    ASSERT_TRUE(player);
    ToneSource source(2);

    // Half a second in, the playing device goes away and the other one is the default; the
    // recorded headset then carries the tone (it is silent before).
    const std::vector<int16_t> recorded =
        playAndRecord(&server, "headset", player.get(), &source, 2000, 41, [&](int packet)
    {
        if (packet == 25)
        {
            // The default is switched before the old sink goes, so the stream has another sink to
            // go to when it loses its own. Packet 25 comes after 25 x 20 ms of tone.
            EXPECT_TRUE(server.setDefaultSink("headset"));
            EXPECT_TRUE(server.removeModule(speakers));
        }
    });
    EXPECT_GT(loudToneWindows(recorded, 2000), 40);
}

TEST(AudioPlayerPulseTest, NoSoundDeviceGivesNoPlayer)
{
    {
        ScopedNoPulseAudioServer no_server;
        EXPECT_FALSE(AudioPlayer::create());
    }
    {
        // A server without any sink.
        PulseAudioServerForTest server;
        // Rules out a server that failed to start, so that the missing player below is down to the
        // missing sink.
        ASSERT_TRUE(server.isRunning());
        EXPECT_FALSE(AudioPlayer::create());
    }
}

} // namespace base
