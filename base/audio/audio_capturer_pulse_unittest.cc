#include "base/audio/audio_capturer_pulse.h"

#include "base/audio/audio_channel_layout.h"
#include "base/audio/log_capture_test_util.h"
#include "base/audio/pulse_audio_server_test_util.h"
#include "base/audio/tone_test_util.h"
#include "base/task_runner.h"
#include "base/threading/thread.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace base {

namespace {

constexpr std::chrono::seconds kHangGuard{ 60 };

// Runs a capturer on a thread of its own with an ASIO loop and keeps every packet it delivers.
class CaptureThread final : public Thread::Delegate
{
public:
    CaptureThread() { thread_.start(MessageLoop::TYPE_ASIO, this); }
    ~CaptureThread() final { thread_.stop(); }

    bool start()
    {
        std::promise<bool> started;
        thread_.taskRunner()->postTask([&]()
        {
            capturer_ = std::make_unique<AudioCapturerPulse>();
            started.set_value(capturer_->start([this](std::unique_ptr<proto::AudioPacket> packet)
            {
                std::lock_guard<std::mutex> guard(lock_);
                packets_.push_back(std::move(packet));
                packet_added_.notify_all();
            }));
        });
        return started.get_future().get();
    }

    // Waits (with a hang guard) until the captured samples hold |condition|.
    bool waitFor(const std::function<bool(const std::vector<std::unique_ptr<proto::AudioPacket>>&)>& condition)
    {
        std::unique_lock<std::mutex> guard(lock_);
        return packet_added_.wait_for(guard, kHangGuard, [&]() { return condition(packets_); });
    }

    std::vector<std::unique_ptr<proto::AudioPacket>> takePackets()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return std::move(packets_);
    }

protected:
    void onAfterThreadRunning() final { capturer_.reset(); }

private:
    Thread thread_;
    std::unique_ptr<AudioCapturerPulse> capturer_;
    std::mutex lock_;
    std::condition_variable packet_added_;
    std::vector<std::unique_ptr<proto::AudioPacket>> packets_;
};

// All samples of the packets, in order.
std::vector<int16_t> samplesOf(const std::vector<std::unique_ptr<proto::AudioPacket>>& packets)
{
    std::vector<int16_t> samples;
    for (const auto& packet : packets)
    {
        const std::string& data = packet->data(0);
        const int16_t* begin = reinterpret_cast<const int16_t*>(data.data());
        samples.insert(samples.end(), begin, begin + data.size() / 2);
    }
    return samples;
}

// Frames of packets (at |rate|, when given) that hold a sample louder than |threshold|: cheap
// enough to run on every packet while waiting.
int loudFrames(const std::vector<std::unique_ptr<proto::AudioPacket>>& packets, int threshold,
               int rate = 0)
{
    int frames = 0;
    for (const auto& packet : packets)
    {
        if (rate && static_cast<int>(packet->sampling_rate()) != rate)
            continue;
        const std::string& data = packet->data(0);
        const int16_t* samples = reinterpret_cast<const int16_t*>(data.data());
        const size_t count = data.size() / 2;
        if (std::any_of(samples, samples + count, [&](int16_t s) { return std::abs(s) > threshold; }))
            frames += static_cast<int>(count) / static_cast<int>(packet->channels());
    }
    return frames;
}

// One 20 ms window of a captured stream: its strongest tone and that tone's amplitude.
struct Window
{
    double frequency;
    double amplitude;
};

std::vector<Window> windowsOf(const std::vector<int16_t>& samples, int rate, int channels)
{
    std::vector<Window> windows;
    const size_t window_samples = static_cast<size_t>(rate / 50 * channels);
    for (size_t start = 0; start + window_samples <= samples.size(); start += window_samples)
    {
        const std::vector<int16_t> window(samples.begin() + static_cast<ptrdiff_t>(start),
                                          samples.begin() + static_cast<ptrdiff_t>(start + window_samples));
        Window result{ 0, 0 };
        for (double frequency : { 1000.0, 2000.0, 3000.0 })
        {
            const double amplitude = toneAmplitude(window, channels, 0, frequency, rate);
            if (amplitude > result.amplitude)
                result = { frequency, amplitude };
        }
        windows.push_back(result);
    }
    return windows;
}

// Windows that carry |frequency| clearly, and the median amplitude among them.
std::pair<int, double> toneWindows(const std::vector<Window>& windows, double frequency)
{
    std::vector<double> amplitudes;
    for (const Window& window : windows)
    {
        if (window.frequency == frequency && window.amplitude > 0.01)
            amplitudes.push_back(window.amplitude);
    }
    if (amplitudes.empty())
        return { 0, 0 };
    std::sort(amplitudes.begin(), amplitudes.end());
    return { static_cast<int>(amplitudes.size()), amplitudes[amplitudes.size() / 2] };
}

} // namespace

TEST(AudioCapturerPulseTest, TimerPeriodAndBufferFollowTheDevicePeriod)
{
    struct Case
    {
        int64_t default_period; // 100-ns units.
        int64_t timer_ms;
        int64_t buffer_ms;
    };
    const Case cases[] = {
        { 100000, 30, 60 }, { 100001, 30, 60 }, { 400000, 40, 70 }, { 400001, 41, 71 }, { 0, 30, 60 },
    };
    for (const Case& c : cases)
    {
        const std::chrono::milliseconds period = AudioCapturerPulse::devicePeriodMs(c.default_period);
        EXPECT_EQ(period.count(), c.timer_ms) << c.default_period;
        EXPECT_EQ(AudioCapturerPulse::bufferDuration(period).count(), c.buffer_ms) << c.default_period;
    }
}

TEST(AudioCapturerPulseTest, CapturesTheToneOfTheDefaultSinkInItsOwnFormat)
{
    struct Case
    {
        int rate;
        int channels;
    };
    const Case cases[] = { { 44100, 2 }, { 48000, 6 }, { 96000, 1 } };

    PulseAudioServerForTest server;
    ASSERT_TRUE(server.isRunning());

    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " channels");
        const std::string sink = "out" + std::to_string(c.channels);
        const int module = server.addNullSink(sink, c.rate, c.channels);
        ASSERT_GE(module, 0);
        ASSERT_TRUE(server.setDefaultSink(sink));

        auto capture = std::make_unique<CaptureThread>();
        ASSERT_TRUE(capture->start());

        // Tone at half of full scale in every channel, in pieces of a fifth of a second with
        // continuous phase, until the capturer has heard enough of it: a busy machine may start
        // the capture stream late, and the tone goes on until then.
        const int needed_frames = c.rate * 8 / 10;
        std::atomic<bool> heard = false;
        std::thread player([&]()
        {
            for (int64_t piece = 0; !heard && piece < 300; ++piece)
            {
                server.play(sink, c.rate, c.channels,
                            makeTone(c.rate, c.channels, c.rate / 5, 1000, 0.5, piece * c.rate / 5));
            }
        });
        const bool captured = capture->waitFor([&](const auto& packets)
        {
            return loudFrames(packets, 8000) >= needed_frames;
        });
        heard = true;
        player.join();
        ASSERT_TRUE(captured);
        const std::vector<std::unique_ptr<proto::AudioPacket>> packets = capture->takePackets();
        capture.reset();

        for (const auto& packet : packets)
        {
            ASSERT_EQ(packet->data_size(), 1);
            EXPECT_EQ(packet->encoding(), proto::AUDIO_ENCODING_RAW);
            EXPECT_EQ(static_cast<int>(packet->sampling_rate()), c.rate);
            EXPECT_EQ(static_cast<int>(packet->channels()), c.channels);
            EXPECT_EQ(packet->bytes_per_sample(), proto::AudioPacket::BYTES_PER_SAMPLE_2);
            EXPECT_EQ(packet->data(0).size() % static_cast<size_t>(2 * c.channels), 0u);
        }

        // Every channel carries the tone at the level it was played with; the server leaves the
        // LFE channel out of its remixing.
        const std::vector<int16_t> samples = samplesOf(packets);
        for (int channel = 0; channel < c.channels; ++channel)
        {
            if (audioChannelLayout(c.channels)[static_cast<size_t>(channel)] == AudioChannel::LOW_FREQUENCY)
                continue;

            std::vector<int16_t> mono;
            for (size_t i = static_cast<size_t>(channel); i < samples.size(); i += static_cast<size_t>(c.channels))
                mono.push_back(samples[i]);
            const auto [count, amplitude] = toneWindows(windowsOf(mono, c.rate, 1), 1000);
            EXPECT_GE(count * c.rate / 50, needed_frames) << "channel " << channel;
            EXPECT_NEAR(amplitude, 0.5, 0.02) << "channel " << channel;
        }

        ASSERT_TRUE(server.removeModule(module));
    }
}

TEST(AudioCapturerPulseTest, MuteDropsAndVolumeScalesOnce)
{
    PulseAudioServerForTest server;
    ASSERT_TRUE(server.isRunning());
    ASSERT_GE(server.addNullSink("speakers", 48000, 2), 0);
    ASSERT_TRUE(server.setDefaultSink("speakers"));

    CaptureThread capture;
    ASSERT_TRUE(capture.start());

    // The capture stream is live before the tones start: a warm-up tone in short pieces until the
    // capturer hears it (a busy machine may connect the stream late); its packets are dropped.
    {
        std::atomic<bool> heard = false;
        std::thread player([&]()
        {
            for (int64_t piece = 0; !heard && piece < 300; ++piece)
                server.play("speakers", 48000, 2, makeTone(48000, 2, 4800, 500, 0.5, piece * 4800));
        });
        const bool warm = capture.waitFor([](const auto& packets) { return loudFrames(packets, 8000) >= 4800; });
        heard = true;
        player.join();
        ASSERT_TRUE(warm);
        capture.takePackets();
    }

    // Muted, nothing of the first tone is sent; at 50 % (0.125 in amplitude) the second tone is
    // as quiet as the local user hears it, not scaled a second time.
    ASSERT_TRUE(server.setSinkMute("speakers", true));
    ASSERT_TRUE(server.play("speakers", 48000, 2, makeTone(48000, 2, 24000, 1000, 0.5)));
    ASSERT_TRUE(server.setSinkMute("speakers", false));
    ASSERT_TRUE(server.setSinkVolume("speakers", "50%"));
    ASSERT_TRUE(server.play("speakers", 48000, 2, makeTone(48000, 2, 24000, 2000, 0.5)));
    ASSERT_TRUE(server.setSinkVolume("speakers", "100%"));
    ASSERT_TRUE(server.play("speakers", 48000, 2, makeTone(48000, 2, 24000, 3000, 0.5)));

    // Only the last tone is this loud.
    ASSERT_TRUE(capture.waitFor([](const auto& packets) { return loudFrames(packets, 8000) >= 15000; }));
    const std::vector<Window> windows = windowsOf(samplesOf(capture.takePackets()), 48000, 2);

    EXPECT_EQ(toneWindows(windows, 1000).first, 0);
    const auto [quiet_count, quiet_amplitude] = toneWindows(windows, 2000);
    EXPECT_GE(quiet_count, 15);
    EXPECT_NEAR(quiet_amplitude, 0.5 * 0.125, 0.005);
    EXPECT_NEAR(toneWindows(windows, 3000).second, 0.5, 0.02);
}

TEST(AudioCapturerPulseTest, FollowsTheDefaultSinkAndALostSink)
{
    PulseAudioServerForTest server;
    ASSERT_TRUE(server.isRunning());
    ASSERT_GE(server.addNullSink("first", 48000, 2), 0);
    const int second = server.addNullSink("second", 44100, 2);
    ASSERT_GE(second, 0);
    ASSERT_TRUE(server.setDefaultSink("first"));

    ScopedLogCapture log;
    CaptureThread capture;
    ASSERT_TRUE(capture.start());

    // Plays |frequency| into |sink| in short pieces until the capture has it.
    auto captureFrom = [&](const std::string& sink, int rate, double frequency)
    {
        std::atomic<bool> heard = false;
        std::thread player([&]()
        {
            for (int64_t piece = 0; !heard && piece < 300; ++piece)
                server.play(sink, rate, 2, makeTone(rate, 2, rate / 5, frequency, 0.5, piece * rate / 5));
        });
        const bool result = capture.waitFor([&](const auto& packets)
        {
            return loudFrames(packets, 8000, rate) >= rate / 10;
        });
        heard = true;
        player.join();

        std::vector<std::unique_ptr<proto::AudioPacket>> packets = capture.takePackets();
        std::erase_if(packets, [&](const auto& packet)
        {
            return static_cast<int>(packet->sampling_rate()) != rate;
        });
        return result && toneWindows(windowsOf(samplesOf(packets), rate, 2), frequency).first >= 5;
    };

    EXPECT_TRUE(captureFrom("first", 48000, 1000));

    ASSERT_TRUE(server.setDefaultSink("second"));
    EXPECT_TRUE(captureFrom("second", 44100, 2000));

    // The captured sink goes away: the server falls back to the other one, and so does capture.
    ASSERT_TRUE(server.removeModule(second));
    EXPECT_TRUE(captureFrom("first", 48000, 3000));

    EXPECT_THAT(log.text(), testing::HasSubstr("Deinitialize audio capturer"));
}

TEST(AudioCapturerPulseTest, AFailureStreakIsLoggedOnce)
{
    PulseAudioServerForTest server;
    ASSERT_TRUE(server.isRunning());
    ASSERT_GE(server.addNullSink("good", 48000, 2), 0);
    ASSERT_GE(server.addNullSink("odd", 22050, 2), 0);
    ASSERT_TRUE(server.setDefaultSink("good"));

    ScopedLogCapture log;
    CaptureThread capture;
    ASSERT_TRUE(capture.start());

    const std::string failure = "Host sampling rate is neither 44.1 kHz nor 48 kHz. 22050";
    auto count = [&log](const std::string& text)
    {
        const std::string all = log.text();
        size_t found = 0;
        for (size_t pos = all.find(text); pos != std::string::npos; pos = all.find(text, pos + 1))
            ++found;
        return found;
    };

    // An unusable default sink is retried on every 30 ms tick until it is usable again; the
    // log can be read only once, so the streak is given many ticks' time.
    ASSERT_TRUE(server.setDefaultSink("odd"));
    ASSERT_TRUE(log.waitFor(failure));
    std::this_thread::sleep_for(std::chrono::seconds(1));

    ASSERT_TRUE(server.setDefaultSink("good"));
    std::atomic<bool> heard = false;
    std::thread player([&]()
    {
        for (int64_t piece = 0; !heard && piece < 300; ++piece)
            server.play("good", 48000, 2, makeTone(48000, 2, 48000 / 5, 1000, 0.5, piece * 48000 / 5));
    });
    const bool captured = capture.waitFor([](const auto& packets)
    {
        return loudFrames(packets, 8000, 48000) >= 48000 / 10;
    });
    heard = true;
    player.join();
    EXPECT_TRUE(captured);

    // Every tick of the streak failed the same way; one line tells it. Capture started before
    // and after it (on a busy machine a change notice that arrives a tick late may start it once
    // more).
    EXPECT_EQ(count(failure), 1u);
    EXPECT_GE(count("Audio capturer initialized"), 2u);
}

TEST(AudioCapturerPulseTest, WithoutAUsableDeviceCaptureNeverStarts)
{
    struct Case
    {
        const char* sink_format; // Null: no sink; "none": no server at all.
        int rate;
        int channels;
        const char* line;
    };
    const Case cases[] = {
        { "none", 0, 0, "No sound server in this session: no audio is captured (" },
        { nullptr, 0, 0, "Failed to get IMMDevice. Error " },
        { "s16le", 22050, 2, "Host sampling rate is neither 44.1 kHz nor 48 kHz. 22050" },
        { "alaw", 48000, 2, "Failed to force 16-bit PCM" },
        { "s16le", 48000, 9, "Unsupported channels 9" },
        { "float32le", 192000, 8, "Audio capturer initialized" },
    };

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.line);
        std::unique_ptr<ScopedNoPulseAudioServer> no_server;
        std::unique_ptr<PulseAudioServerForTest> server;
        if (c.sink_format && std::string(c.sink_format) == "none")
        {
            no_server = std::make_unique<ScopedNoPulseAudioServer>();
        }
        else
        {
            server = std::make_unique<PulseAudioServerForTest>();
            ASSERT_TRUE(server->isRunning());
            if (c.sink_format)
            {
                ASSERT_GE(server->addNullSink("device", c.rate, c.channels, c.sink_format), 0);
            }
        }

        ScopedLogCapture log;
        {
            CaptureThread capture;
            EXPECT_EQ(capture.start(), std::string(c.line) == "Audio capturer initialized");
        }
        EXPECT_THAT(log.text(), testing::HasSubstr(c.line));
    }
}

} // namespace base
