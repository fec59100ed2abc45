#ifndef BASE_AUDIO_AUDIO_CAPTURER_WRAPPER_H
#define BASE_AUDIO_AUDIO_CAPTURER_WRAPPER_H

#include "base/threading/thread.h"

#include <memory>

namespace proto {
class AudioPacket;
namespace internal {
class DesktopToService;
} // namespace internal
} // namespace proto

namespace base {

class AudioCapturer;
class IpcChannelProxy;

// The desktop agent's audio capture: a thread of its own that captures what the computer plays
// and sends every raw packet to the service as a DesktopToService message with its audio_packet
// set. Without a sound device nothing is sent and nothing else changes. Created, started and
// destroyed on one thread; destruction stops the capture.
class AudioCapturerWrapper final : public Thread::Delegate
{
public:
    explicit AudioCapturerWrapper(std::shared_ptr<IpcChannelProxy> channel_proxy);
    ~AudioCapturerWrapper() final;

    AudioCapturerWrapper(const AudioCapturerWrapper&) = delete;
    AudioCapturerWrapper& operator=(const AudioCapturerWrapper&) = delete;

    void start();

protected:
    // Thread::Delegate, on the capture thread.
    void onBeforeThreadRunning() final;
    void onAfterThreadRunning() final;

private:
    void onPacketCaptured(std::unique_ptr<proto::AudioPacket> packet);

    std::shared_ptr<IpcChannelProxy> channel_proxy_;
    std::unique_ptr<Thread> thread_;
    // Lives on the capture thread while it runs.
    std::unique_ptr<AudioCapturer> capturer_;
    std::unique_ptr<proto::internal::DesktopToService> outgoing_message_;
};

} // namespace base

#endif // BASE_AUDIO_AUDIO_CAPTURER_WRAPPER_H
