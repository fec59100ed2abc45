#include "base/audio/audio_capturer_wrapper.h"

#include "base/audio/audio_encoder_opus.h"
#include "base/audio/log_capture_test_util.h"
#include "base/audio/pulse_audio_server_test_util.h"
#include "base/audio/tone_test_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/ipc/ipc_channel.h"
#include "base/ipc/ipc_channel_proxy.h"
#include "base/ipc/ipc_server.h"
#include "base/message_loop/message_loop.h"
#include "base/task_runner.h"
#include "proto/desktop_internal.pb.h"
#include "proto/serialization.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

#include <thread>

namespace base {

namespace {

// The service's end: takes the agent's channel and turns every audio packet into Opus for one
// client, decoding it again as that client would.
class Service final : public IpcServer::Delegate, public IpcChannel::Listener
{
public:
    explicit Service(MessageLoop* loop) : loop_(loop) {}

    void onNewConnection(std::unique_ptr<IpcChannel> channel) final
    {
        channel_ = std::move(channel);
        channel_->setListener(this);
        channel_->resume();
        loop_->quit();
    }
    void onErrorOccurred() final { ADD_FAILURE() << "IPC server error"; }
    void onDisconnected() final { ADD_FAILURE() << "The agent's channel closed"; }

    void onMessageReceived(const ByteArray& buffer) final
    {
        proto::internal::DesktopToService message;
        ASSERT_TRUE(parse(buffer, &message));
        ASSERT_TRUE(message.has_audio_packet());
        EXPECT_FALSE(message.has_screen_list() || message.has_screen_captured() ||
                     message.has_clipboard_event() || message.has_cursor_position());
        ++audio_messages;

        proto::AudioPacket encoded;
        if (encoder_.encode(message.audio_packet(), &encoded))
        {
            ASSERT_TRUE(decoder.decode(encoded));
        }

        // 0.6 s of the tone at the level it was played with, in 20 ms windows: a busy machine may
        // drop pieces of the capture, and the tone goes on until then.
        if (loudToneWindows(decoder.samples(), 1000) >= 30)
            loop_->quit();
    }

    OpusTestDecoder decoder;
    int audio_messages = 0;

private:
    MessageLoop* loop_;
    std::unique_ptr<IpcChannel> channel_;
    AudioEncoderOpus encoder_;
};

bool runWithHangGuard(MessageLoop* loop)
{
    bool expired = false;
    auto guard = std::make_shared<bool*>(&expired);
    std::weak_ptr<bool*> weak_guard = guard;
    loop->taskRunner()->postDelayedTask([loop, weak_guard]()
    {
        if (auto flag = weak_guard.lock())
        {
            **flag = true;
            loop->quit();
        }
    }, std::chrono::seconds(60));
    loop->run();
    return !expired;
}

} // namespace

TEST(AudioCapturerWrapperTest, ToneOnTheComputerReachesTheServiceAndComesOutOfOpus)
{
    PulseAudioServerForTest sound_server;
    ASSERT_TRUE(sound_server.isRunning());
    ASSERT_GE(sound_server.addNullSink("speakers", 44100, 2), 0);
    ASSERT_TRUE(sound_server.setDefaultSink("speakers"));

    ScopedTempDir temp;
    IpcChannel::setRuntimeDirectoryForTesting(temp.path() / "run");

    MessageLoop loop(MessageLoop::TYPE_ASIO);
    Service service(&loop);
    IpcServer ipc_server;
    const std::u16string channel_id = IpcServer::createUniqueId();
    ASSERT_TRUE(ipc_server.start(channel_id, &service));

    IpcChannel agent_channel;
    ASSERT_TRUE(agent_channel.connect(channel_id));
    agent_channel.resume();
    ASSERT_TRUE(runWithHangGuard(&loop));

    {
        AudioCapturerWrapper wrapper(agent_channel.channelProxy());
        wrapper.start();

        // Tone at half of full scale in pieces of a fifth of a second with continuous phase.
        std::atomic<bool> stop = false;
        std::thread player([&]()
        {
            for (int64_t piece = 0; !stop && piece < 300; ++piece)
            {
                sound_server.play("speakers", 44100, 2,
                                  makeTone(44100, 2, 44100 / 5, 1000, 0.5, piece * 44100 / 5));
            }
        });
        const bool heard = runWithHangGuard(&loop);
        stop = true;
        player.join();
        ASSERT_TRUE(heard) << service.audio_messages << " audio messages";
    }

    IpcChannel::setRuntimeDirectoryForTesting({});

    // The tone came through the capture, the IPC channel and Opus at its frequency and level.
    const std::vector<int16_t>& pcm = service.decoder.samples();
    EXPECT_GE(loudToneWindows(pcm, 1000), 30);
    // A busy machine may drop a piece of the capture inside any one tenth of a second, which
    // smears its spectrum, so the tenths that hold the tone whole must show exactly its frequency.
    int clean_tenths = 0;
    for (size_t start = 0; start + 2 * 4800 <= pcm.size(); start += 2 * 4800)
    {
        const std::vector<int16_t> tenth(pcm.begin() + static_cast<ptrdiff_t>(start),
                                         pcm.begin() + static_cast<ptrdiff_t>(start + 2 * 4800));
        if (dominantFrequency(tenth, 2, 0, 48000) == 1000 &&
            dominantFrequency(tenth, 2, 1, 48000) == 1000)
        {
            ++clean_tenths;
        }
    }
    EXPECT_GE(clean_tenths, 3);
}

TEST(AudioCapturerWrapperTest, WithoutSoundTheAgentGoesOn)
{
    ScopedNoPulseAudioServer no_server;
    ScopedLogCapture log;

    // Nothing to send to: the proxy of a channel that never connected drops whatever it gets.
    MessageLoop loop(MessageLoop::TYPE_ASIO);
    IpcChannel channel;
    {
        AudioCapturerWrapper wrapper(channel.channelProxy());
        wrapper.start();
    }

    EXPECT_THAT(log.text(),
                testing::HasSubstr("No sound server in this session: no audio is captured ("));
}

} // namespace base
