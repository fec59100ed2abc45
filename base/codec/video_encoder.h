#ifndef BASE_CODEC_VIDEO_ENCODER_H
#define BASE_CODEC_VIDEO_ENCODER_H

#include "base/desktop/geometry.h"
#include "base/threading/thread_checker.h"
#include "proto/desktop_session.pb.h"

namespace base {

class Frame;

// Turns frames into video packets for one client. Used on one thread only.
class VideoEncoder
{
public:
    virtual ~VideoEncoder() = default;

    // |packet| is cleared by the caller. Returns false when nothing is to be sent for this frame
    // (the encoder then encodes the next frame whole). When the packet comes back with a format
    // block, the caller adds the screen size and the capturer type before sending it.
    virtual bool encode(const Frame* frame, proto::VideoPacket* packet) = 0;

    proto::VideoEncoding encoding() const { return encoding_; }

protected:
    explicit VideoEncoder(proto::VideoEncoding encoding);

    // Sets the encoding, and the format block with the video rectangle when the frame size differs
    // from the last one (always for the first frame).
    void fillPacketInfo(const Frame* frame, proto::VideoPacket* packet);
    // Makes the next packet carry the format block again.
    void resetPacketInfo() { last_size_ = Size(); }

private:
    const proto::VideoEncoding encoding_;
    Size last_size_;
    // Bound by the first frame: an encoder may be made on another thread than the one using it.
    ThreadChecker thread_checker_{ ThreadChecker::Binding::FIRST_USE };
};

} // namespace base

#endif // BASE_CODEC_VIDEO_ENCODER_H
