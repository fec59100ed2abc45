#include "base/codec/video_decoder_zstd.h"

#include "base/codec/pixel_translator.h"
#include "base/desktop/frame_aligned.h"
#include "base/logging.h"

#include <zstd.h>
#include <zstd_errors.h>

namespace base {

void VideoDecoderZstd::DStreamDeleter::operator()(ZSTD_DCtx* stream) const
{
    ZSTD_freeDStream(stream);
}

VideoDecoderZstd::VideoDecoderZstd()
    : stream_(ZSTD_createDStream())
{
    CHECK(stream_);
}

VideoDecoderZstd::~VideoDecoderZstd() = default;

bool VideoDecoderZstd::applyFormat(const proto::VideoPacketFormat& format)
{
    source_frame_.reset();
    translator_.reset();

    const int32_t width = format.video_rect().width();
    const int32_t height = format.video_rect().height();
    if (width <= 0 || height <= 0 || int64_t(width) * height > kMaxFramePixels)
    {
        LOG(WARNING) << "Invalid frame size: " << width << "x" << height;
        return false;
    }

    const PixelFormat source_format = PixelFormat::fromProto(format.pixel_format());

    // Null for byte sizes other than 1, 2 or 4 and for formats whose components do not fit; then
    // no picture is allocated for a format that cannot be shown anyway.
    std::unique_ptr<PixelTranslator> translator =
        PixelTranslator::create(source_format, PixelFormat::ARGB());
    if (!translator)
        return false;

    source_frame_ = FrameAligned::create(Size(width, height), source_format);
    if (!source_frame_)
    {
        LOG(WARNING) << "Unable to allocate a source frame of " << width << "x" << height;
        return false;
    }

    translator_ = std::move(translator);
    return true;
}

bool VideoDecoderZstd::decode(const proto::VideoPacket& packet, Frame* frame)
{
    if (packet.has_format())
        applyFormat(packet.format());

    if (!source_frame_ || !translator_)
    {
        LOG(WARNING) << "A packet with image information was not received";
        return false;
    }

    if (!frame || !frame->frameData() || frame->format().bytesPerPixel() != 4)
        return false;

    size_t ret = ZSTD_initDStream(stream_.get());
    if (ZSTD_isError(ret))
    {
        LOG(WARNING) << "ZSTD_initDStream failed: " << ZSTD_getErrorName(ret);
        return false;
    }

    const std::string& data = packet.data();
    ZSTD_inBuffer input = { data.data(), data.size(), 0 };

    const Size& source_size = source_frame_->size();
    const int bytes_per_pixel = source_frame_->format().bytesPerPixel();
    const int source_stride = source_frame_->stride();

    for (int i = 0; i < packet.dirty_rect_size(); ++i)
    {
        const proto::Rect& rect = packet.dirty_rect(i);

        // The translation writes at the same place of the caller's frame, so the rectangle must
        // fit both pictures.
        if (!isRectInside(rect.x(), rect.y(), rect.width(), rect.height(),
                          source_size.width(), source_size.height()) ||
            !isRectInside(rect.x(), rect.y(), rect.width(), rect.height(),
                          frame->size().width(), frame->size().height()))
        {
            LOG(WARNING) << "The rectangle is outside the screen area";
            return false;
        }

        uint8_t* source = source_frame_->frameDataAtPos(rect.x(), rect.y());
        const size_t row_size = size_t(rect.width()) * bytes_per_pixel;

        uint8_t* row = source;
        for (int y = 0; y < rect.height(); ++y)
        {
            ZSTD_outBuffer output = { row, row_size, 0 };

            while (output.pos < output.size)
            {
                const size_t in_before = input.pos;
                const size_t out_before = output.pos;

                ret = ZSTD_decompressStream(stream_.get(), &output, &input);
                if (ZSTD_isError(ret))
                {
                    LOG(WARNING) << "ZSTD_decompressStream failed: " << ZSTD_getErrorName(ret);
                    return false;
                }

                // The data ended (or the zstd frame closed) before the rectangles were filled:
                // without this the loop would wait for input that never comes.
                if (input.pos == in_before && output.pos == out_before)
                {
                    LOG(WARNING) << "ZSTD_decompressStream failed: "
                                 << ZSTD_getErrorString(ZSTD_error_srcSize_wrong);
                    return false;
                }
            }

            row += source_stride;
        }

        translator_->translate(source, source_stride,
                               frame->frameDataAtPos(rect.x(), rect.y()), frame->stride(),
                               rect.width(), rect.height());
    }

    return true;
}

} // namespace base
