#ifndef BASE_AUDIO_AUDIO_CAPTURER_H
#define BASE_AUDIO_AUDIO_CAPTURER_H

#include "proto/desktop_session.pb.h"

#include <functional>
#include <memory>

namespace base {

// Captures what the computer plays as raw 16-bit packets at the device's rate. Created, started
// and destroyed on one thread with an ASIO loop; packets are delivered on that thread.
class AudioCapturer
{
public:
    using PacketCapturedCallback = std::function<void(std::unique_ptr<proto::AudioPacket> packet)>;

    virtual ~AudioCapturer() = default;

    // False when there is nothing to capture from (no sound server, no output device, or a
    // format that cannot be sent); capture then never begins.
    virtual bool start(const PacketCapturedCallback& callback) = 0;
};

} // namespace base

#endif // BASE_AUDIO_AUDIO_CAPTURER_H
