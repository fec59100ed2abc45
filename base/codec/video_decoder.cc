/*
 * Picks the decoder for an encoding, with VP8 and VP9 sharing one class that is told which of them
 * it serves, and checks rectangles against the picture bounds.
 */
#include "base/codec/video_decoder.h"

#include "base/codec/video_decoder_vpx.h"
#include "base/codec/video_decoder_zstd.h"

namespace base {

// static
std::unique_ptr<VideoDecoder> VideoDecoder::create(proto::VideoEncoding encoding)
{
    switch (encoding)
    {
        case proto::VIDEO_ENCODING_ZSTD:
            return std::make_unique<VideoDecoderZstd>();

        case proto::VIDEO_ENCODING_VP8:
        case proto::VIDEO_ENCODING_VP9:
            return std::make_unique<VideoDecoderVPX>(encoding);

        default:
            return nullptr;
    }
}

// static
bool VideoDecoder::isRectInside(int32_t x, int32_t y, int32_t rect_width, int32_t rect_height,
                                int32_t width, int32_t height)
{
    if (x < 0 || y < 0 || rect_width <= 0 || rect_height <= 0)
        return false;
    // Widening first keeps 2147483647 + 2147483647 from wrapping to -2, which would pass the
    // comparison.
    return int64_t(x) + rect_width <= width && int64_t(y) + rect_height <= height;
}

} // namespace base
