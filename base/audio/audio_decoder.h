#ifndef BASE_AUDIO_AUDIO_DECODER_H
#define BASE_AUDIO_AUDIO_DECODER_H

#include "proto/desktop_session.pb.h"

#include <memory>

namespace base {

// Turns one received audio packet into one packet of interleaved 16-bit PCM. One thread only.
class AudioDecoder
{
public:
    virtual ~AudioDecoder() = default;

    // Null when nothing was decoded.
    virtual std::unique_ptr<proto::AudioPacket> decode(const proto::AudioPacket& packet) = 0;

    // Null (and an error in the log) for an encoding without a decoder.
    static std::unique_ptr<AudioDecoder> create(proto::AudioEncoding encoding);
};

} // namespace base

#endif // BASE_AUDIO_AUDIO_DECODER_H
