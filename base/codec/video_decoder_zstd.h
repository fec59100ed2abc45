#ifndef BASE_CODEC_VIDEO_DECODER_ZSTD_H
#define BASE_CODEC_VIDEO_DECODER_ZSTD_H

#include "base/codec/video_decoder.h"

#include <memory>

typedef struct ZSTD_DCtx_s ZSTD_DCtx;

namespace base {

class FrameAligned;
class PixelTranslator;

// Lossless stream: the changed rectangles in the host's pixel format, one zstd frame per packet.
// They are decompressed straight into a source frame that keeps the host's pixels between
// packets, then translated into the ARGB frame.
class VideoDecoderZstd final : public VideoDecoder
{
public:
    VideoDecoderZstd();
    ~VideoDecoderZstd() final;

    VideoDecoderZstd(const VideoDecoderZstd&) = delete;
    VideoDecoderZstd& operator=(const VideoDecoderZstd&) = delete;

    bool decode(const proto::VideoPacket& packet, Frame* frame) final;

private:
    // Replaces the source frame and the translator for a packet's format block; false (both
    // left empty) when the host asks for a picture or pixel format we cannot hold.
    bool applyFormat(const proto::VideoPacketFormat& format);

    struct DStreamDeleter
    {
        void operator()(ZSTD_DCtx* stream) const;
    };

    std::unique_ptr<ZSTD_DCtx, DStreamDeleter> stream_;
    std::unique_ptr<PixelTranslator> translator_;
    std::unique_ptr<FrameAligned> source_frame_;
};

} // namespace base

#endif // BASE_CODEC_VIDEO_DECODER_ZSTD_H
