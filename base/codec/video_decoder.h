#ifndef BASE_CODEC_VIDEO_DECODER_H
#define BASE_CODEC_VIDEO_DECODER_H

#include "proto/desktop_session.pb.h"

#include <cstdint>
#include <memory>

namespace base {

class Frame;

// Turns the host's video packets back into pixels. Only the rectangles a packet names as changed
// are written into the frame; the rest keeps the previous picture. Used on one thread only.
class VideoDecoder
{
public:
    virtual ~VideoDecoder() = default;

    // True when every changed rectangle of |packet| has been written into |frame| (a 32-bit ARGB
    // frame of the size of the latest format). After false the decoder stays usable.
    virtual bool decode(const proto::VideoPacket& packet, Frame* frame) = 0;

    // Null for an encoding without a decoder.
    static std::unique_ptr<VideoDecoder> create(proto::VideoEncoding encoding);

    // The largest picture a host may make us allocate, in pixels.
    static constexpr int64_t kMaxFramePixels = int64_t(1) << 26;

    // A rectangle lies inside a |width| x |height| picture and is not empty; computed without
    // overflow, so no value a host sends can pass and point outside.
    static bool isRectInside(int32_t x, int32_t y, int32_t rect_width, int32_t rect_height,
                             int32_t width, int32_t height);
};

} // namespace base

#endif // BASE_CODEC_VIDEO_DECODER_H
