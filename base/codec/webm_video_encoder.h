#ifndef BASE_CODEC_WEBM_VIDEO_ENCODER_H
#define BASE_CODEC_WEBM_VIDEO_ENCODER_H

#include "base/desktop/geometry.h"
#include "proto/desktop_session.pb.h"

#include <vpx/vpx_encoder.h>
#include <vpx/vpx_image.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace base {

class Frame;

// Re-encodes whole desktop frames with VP8 for a session recording: real time, constant 1 Mbit/s,
// screen-content tuning, one key frame when the codec starts. A packet made after a change of the
// frame size carries a format with the new size. One thread only.
class WebmVideoEncoder
{
public:
    WebmVideoEncoder();
    ~WebmVideoEncoder();

    WebmVideoEncoder(const WebmVideoEncoder&) = delete;
    WebmVideoEncoder& operator=(const WebmVideoEncoder&) = delete;

    // |frame| is 32-bit ARGB. True also when libvpx made no frame this time (the packet's data
    // then stays empty).
    bool encode(const Frame& frame, proto::VideoPacket* packet);

private:
    struct CodecDeleter
    {
        void operator()(vpx_codec_ctx_t* codec) const;
    };

    void createImage();
    bool createCodec();

    Size last_size_;
    std::unique_ptr<vpx_image_t> image_;
    std::vector<uint8_t> image_buffer_;
    vpx_codec_enc_cfg_t config_;
    std::unique_ptr<vpx_codec_ctx_t, CodecDeleter> codec_;
};

} // namespace base

#endif // BASE_CODEC_WEBM_VIDEO_ENCODER_H
