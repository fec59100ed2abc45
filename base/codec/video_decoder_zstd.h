#ifndef BASE_CODEC_VIDEO_DECODER_ZSTD_H
#define BASE_CODEC_VIDEO_DECODER_ZSTD_H

#include "base/codec/video_decoder.h"
#include "base/desktop/geometry.h"
#include "base/desktop/pixel_format.h"

#include <memory>

typedef struct ZSTD_DCtx_s ZSTD_DCtx;

namespace base {

class PixelTranslator;

// Lossless stream: the changed rectangles in the host's pixel format, packed one after another
// and compressed as one zstd frame per packet. The packet is decompressed into a reused buffer in
// one pass when the frame states a size its rectangles hold (row by row otherwise), and each
// rectangle is translated from there into the ARGB frame. The buffer never outgrows the picture.
class VideoDecoderZstd final : public VideoDecoder
{
public:
    VideoDecoderZstd();
    ~VideoDecoderZstd() final;

    VideoDecoderZstd(const VideoDecoderZstd&) = delete;
    VideoDecoderZstd& operator=(const VideoDecoderZstd&) = delete;

    bool decode(const proto::VideoPacket& packet, Frame* frame) final;

    // Bytes held for decompression between packets.
    size_t bufferSize() const { return buffer_size_; }

private:
    // Takes a packet's format block; false (no format kept) when the host asks for a picture or
    // pixel format we cannot hold.
    bool applyFormat(const proto::VideoPacketFormat& format);
    bool reserveBuffer(size_t size);
    // Whether |rect| lies inside both the host's picture and |frame|.
    bool fitsBoth(const proto::Rect& rect, const Frame* frame) const;
    // Writes |width| x |height| source pixels (rows |row_size| bytes apart) into |frame| at x, y.
    void translate(const uint8_t* pixels, size_t row_size, int x, int y, int width, int height,
                   Frame* frame) const;

    struct DStreamDeleter
    {
        void operator()(ZSTD_DCtx* stream) const;
    };

    std::unique_ptr<ZSTD_DCtx, DStreamDeleter> stream_;
    std::unique_ptr<PixelTranslator> translator_;
    Size source_size_;
    PixelFormat source_format_;

    // Decompressed pixels of the current packet, rectangle after rectangle without padding.
    std::unique_ptr<uint8_t[]> buffer_;
    size_t buffer_size_ = 0;
};

} // namespace base

#endif // BASE_CODEC_VIDEO_DECODER_ZSTD_H
