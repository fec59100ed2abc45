#ifndef BASE_CODEC_VIDEO_ENCODER_VPX_H
#define BASE_CODEC_VIDEO_ENCODER_VPX_H

#include "base/codec/video_encoder.h"
#include "base/memory/byte_array.h"

#include <vpx/vp8cx.h>
#include <vpx/vpx_encoder.h>

#include <memory>

namespace base {

class Region;

// Lossy VP8 or VP9 stream. Only the changed parts of a frame are colour-converted, and the active
// map tells the codec which 16 x 16 blocks to encode. A new codec (and key picture) starts with
// the first frame and at every size change.
class VideoEncoderVPX final : public VideoEncoder
{
public:
    // |encoding| is VIDEO_ENCODING_VP8 or VIDEO_ENCODING_VP9.
    explicit VideoEncoderVPX(proto::VideoEncoding encoding);
    ~VideoEncoderVPX() final;

    VideoEncoderVPX(const VideoEncoderVPX&) = delete;
    VideoEncoderVPX& operator=(const VideoEncoderVPX&) = delete;

    bool encode(const Frame* frame, proto::VideoPacket* packet) final;

    // Encoder threads of the VP8 codec for frames of |size| on a computer with
    // |hardware_threads|: one per started 1920 x 1080 worth of pixels, at most half of the
    // hardware threads. VP8's threads wait for each other's rows by spinning, so a thread more
    // than a frame needs burns a core without making the frame any sooner.
    static unsigned int vp8ThreadCount(const Size& size, unsigned int hardware_threads);

private:
    struct CodecDeleter
    {
        void operator()(vpx_codec_ctx_t* codec) const;
    };
    using ScopedVpxCodec = std::unique_ptr<vpx_codec_ctx_t, CodecDeleter>;

    void createImage(const Size& size);
    void createActiveMap(const Size& size);
    void createVp8Codec(const Size& size);
    void createVp9Codec(const Size& size);
    void applyCommonConfig(const Size& size);
    void prepareImageAndActiveMap(bool is_key_frame, const Frame* frame,
                                  proto::VideoPacket* packet);
    void setActiveMapFromRect(const Rect& rect);

    vpx_codec_enc_cfg_t config_;
    ScopedVpxCodec codec_;

    ByteArray active_map_buffer_;
    vpx_active_map_t active_map_;

    std::unique_ptr<vpx_image_t> image_;
    ByteArray image_buffer_;
};

} // namespace base

#endif // BASE_CODEC_VIDEO_ENCODER_VPX_H
