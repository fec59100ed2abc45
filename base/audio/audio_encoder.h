#ifndef BASE_AUDIO_AUDIO_ENCODER_H
#define BASE_AUDIO_AUDIO_ENCODER_H

#include "proto/desktop_session.pb.h"

namespace base {

// Turns the raw audio packets of the desktop agent into packets for one client. Used on one
// thread only.
class AudioEncoder
{
public:
    virtual ~AudioEncoder() = default;

    // |encoded_packet| is cleared by the caller. True when it holds at least one encoded frame
    // and is to be sent.
    virtual bool encode(const proto::AudioPacket& packet, proto::AudioPacket* encoded_packet) = 0;

    // Output bits per second.
    virtual int bitrate() = 0;
};

} // namespace base

#endif // BASE_AUDIO_AUDIO_ENCODER_H
