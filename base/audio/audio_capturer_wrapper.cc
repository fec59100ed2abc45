/*
 * Runs a PulseAudio capturer on its own thread and passes its packets on over IPC. start()
 * launches the thread, whose delegate hooks create the capturer there and destroy it there again.
 * In between, onPacketCaptured() puts each packet into one reused message and sends its serialized
 * form through the channel proxy.
 */
#include "base/audio/audio_capturer_wrapper.h"

#include "base/audio/audio_capturer_pulse.h"
#include "base/ipc/ipc_channel_proxy.h"
#include "base/logging.h"
#include "proto/desktop_internal.pb.h"
#include "proto/serialization.h"

#include <sys/resource.h>
#include <unistd.h>

namespace base {

namespace {

// Sound that arrives late is lost, so capture runs ahead of ordinary work when allowed to.
void raiseCurrentThreadPriority()
{
    constexpr int kHighestNormalNice = -2;
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kHighestNormalNice) != 0)
        PLOG(INFO) << "The audio capture thread keeps its priority";
}

} // namespace

AudioCapturerWrapper::AudioCapturerWrapper(std::shared_ptr<IpcChannelProxy> channel_proxy)
    : channel_proxy_(std::move(channel_proxy)),
      thread_(std::make_unique<Thread>()),
      outgoing_message_(std::make_unique<proto::internal::DesktopToService>())
{
    LOG(INFO) << "Ctor";
}

AudioCapturerWrapper::~AudioCapturerWrapper()
{
    LOG(INFO) << "Dtor";
    // Must happen before the members go: they are destroyed in reverse order, so outgoing_message_
    // and capturer_ would go before thread_.
    thread_->stop();
}

void AudioCapturerWrapper::start()
{
    thread_->start(MessageLoop::TYPE_ASIO, this);
}

void AudioCapturerWrapper::onBeforeThreadRunning()
{
    raiseCurrentThreadPriority();

    capturer_ = std::make_unique<AudioCapturerPulse>();
    // Without sound the session goes on; the capturer has logged why.
    capturer_->start([this](std::unique_ptr<proto::AudioPacket> packet)
    {
        onPacketCaptured(std::move(packet));
    });
}

void AudioCapturerWrapper::onAfterThreadRunning()
{
    capturer_.reset();
}

void AudioCapturerWrapper::onPacketCaptured(std::unique_ptr<proto::AudioPacket> packet)
{
    // The message takes ownership and frees the packet it held before, so nothing piles up between
    // calls.
    outgoing_message_->set_allocated_audio_packet(packet.release());
    channel_proxy_->send(serialize(*outgoing_message_));
}

} // namespace base
