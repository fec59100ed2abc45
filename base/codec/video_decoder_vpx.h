#ifndef BASE_CODEC_VIDEO_DECODER_VPX_H
#define BASE_CODEC_VIDEO_DECODER_VPX_H

#include "base/codec/video_decoder.h"

#include <vpx/vpx_decoder.h>

#include <memory>

namespace base {

// VP8 or VP9 through libvpx; the changed rectangles of each decoded I420 picture are converted
// into the ARGB frame with libyuv.
class VideoDecoderVPX final : public VideoDecoder
{
public:
    // |encoding| is VIDEO_ENCODING_VP8 or VIDEO_ENCODING_VP9.
    explicit VideoDecoderVPX(proto::VideoEncoding encoding);
    ~VideoDecoderVPX() final;

    VideoDecoderVPX(const VideoDecoderVPX&) = delete;
    VideoDecoderVPX& operator=(const VideoDecoderVPX&) = delete;

    bool decode(const proto::VideoPacket& packet, Frame* frame) final;

    // The threads libvpx decodes |encoding| on.
    static unsigned int threads(proto::VideoEncoding encoding);

private:
    struct CodecDeleter
    {
        void operator()(vpx_codec_ctx_t* codec) const;
    };

    std::unique_ptr<vpx_codec_ctx_t, CodecDeleter> codec_;
};

} // namespace base

#endif // BASE_CODEC_VIDEO_DECODER_VPX_H
